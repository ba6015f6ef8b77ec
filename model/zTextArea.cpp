/*
 * Implements two diagram objects with plain text content. A text area exposes its single Text
 * field as the "Text" property and stores it in a TEXT element. A stamp copies, writes and reads
 * six texts through a local table of XML tags and member pointers, plus a property list kept as
 * one semicolon-separated element. Both let the database object base class handle its part first.
 */
#include "zTextArea.h"

#include "zModelXML.h"
#include "zXMLUtils.h"

QVR_CLASS_IMPL(TQVRTextArea, TQVRDatabaseObject)
QVR_CLASS_IMPL(TQVRStamp, TQVRDatabaseObject)

TQVRTextArea::TQVRTextArea(TQVRObject *Owner) : TQVRDatabaseObject(Owner)
{
    Kind = okTextArea;
}

QString TQVRTextArea::GetPropertyValue(const QString &P) const
{
    // Only the "Text" property, matched case-insensitively, is answered here.
    return SameText(P, QStringLiteral("Text")) ? Text : TQVRDatabaseObject::GetPropertyValue(P);
}

void TQVRTextArea::SetPropertyValue(const QString &P, const QString &Value)
{
    if (SameText(P, QStringLiteral("Text")))
        Text = Value;
    else
        TQVRDatabaseObject::SetPropertyValue(P, Value);
}

void TQVRTextArea::AssignObject(const TQVRPersistent *Source, bool CopyList)
{
    TQVRDatabaseObject::AssignObject(Source, CopyList);
    // Text is copied only when Source is a text area; any other kind copies just the base part.
    if (const auto *S = dynamic_cast<const TQVRTextArea *>(Source))
        Text = S->Text;
}

void TQVRTextArea::WriteXMLContent(QString &XML) const
{
    TQVRDatabaseObject::WriteXMLContent(XML);
    XML += MakeXMLElement(QStringLiteral("TEXT"), Text);
}

bool TQVRTextArea::LoadFromXML(const QString &XML)
{
    const bool Result = TQVRDatabaseObject::LoadFromXML(XML);
    // The base result is returned, while Text is read whatever that result was.
    Text = TQVRModelXMLReader(XML).Value(QStringLiteral("TEXT"));
    return Result;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Tag and member pairs for the stamp's six texts, in the order they are written.
const struct {
    const char *Tag;
    QString TQVRStamp::*Field;
} StampTexts[] = {{"PROJECTNAME", &TQVRStamp::ProjectName}, {"CREATED", &TQVRStamp::Created},
                  {"MODIFIED", &TQVRStamp::Modified},       {"AUTHOR", &TQVRStamp::Author},
                  {"COPYRIGHT", &TQVRStamp::Copyright},     {"DBMSNAME", &TQVRStamp::DBMSName}};

} // namespace

TQVRStamp::TQVRStamp(TQVRObject *Owner) : TQVRDatabaseObject(Owner)
{
    Kind = okStamp;
}

void TQVRStamp::AssignObject(const TQVRPersistent *Source, bool CopyList)
{
    TQVRDatabaseObject::AssignObject(Source, CopyList);
    if (const auto *S = dynamic_cast<const TQVRStamp *>(Source)) {
        for (const auto &T : StampTexts)
            this->*T.Field = S->*T.Field;
        // Properties is copied along with the texts but kept outside the table because it is a
        // list.
        Properties = S->Properties;
    }
}

void TQVRStamp::WriteXMLContent(QString &Text) const
{
    TQVRDatabaseObject::WriteXMLContent(Text);
    // The entries are joined with ";" into one element that is written before the texts.
    Text += MakeXMLElement(QStringLiteral("PROPERTIES"), Properties.join(QLatin1Char(';')));
    for (const auto &T : StampTexts)
        Text += MakeXMLElement(QLatin1String(T.Tag), this->*T.Field);
}

bool TQVRStamp::LoadFromXML(const QString &Text)
{
    const bool Result = TQVRDatabaseObject::LoadFromXML(Text);
    const TQVRModelXMLReader R(Text);
    // Cleared before parsing so that the list holds only the loaded entries.
    Properties.clear();
    ParseDelimited(Properties, R.Value(QStringLiteral("PROPERTIES")), QStringLiteral(";"));
    for (const auto &T : StampTexts)
        this->*T.Field = R.Value(QLatin1String(T.Tag));
    return Result;
}
