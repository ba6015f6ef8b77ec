/*
 * Gives a database object a caption, copied on assignment and saved and loaded as one extra XML
 * element after the base object's content.
 */
#include "zGroupbox.h"

#include "zModelXML.h"
#include "zXMLUtils.h"

QVR_CLASS_IMPL(TQVRGroupbox, TQVRDatabaseObject)

TQVRGroupbox::TQVRGroupbox(TQVRObject *Owner) : TQVRDatabaseObject(Owner)
{
    Kind = okGroupbox;
}

void TQVRGroupbox::AssignObject(const TQVRPersistent *Source, bool CopyList)
{
    TQVRDatabaseObject::AssignObject(Source, CopyList);
    // A source of another class still has its base fields copied, but the caption is left
    // unchanged.
    if (const auto *S = dynamic_cast<const TQVRGroupbox *>(Source))
        Caption = S->Caption;
}

void TQVRGroupbox::WriteXMLContent(QString &Text) const
{
    TQVRDatabaseObject::WriteXMLContent(Text);
    // Written under the same tag that LoadFromXML reads back.
    Text += MakeXMLElement(QStringLiteral("OBJECTCAPTION"), Caption);
}

bool TQVRGroupbox::LoadFromXML(const QString &Text)
{
    const bool Result = TQVRDatabaseObject::LoadFromXML(Text);
    Caption = TQVRModelXMLReader(Text).Value(QStringLiteral("OBJECTCAPTION"));
    return Result;
}
