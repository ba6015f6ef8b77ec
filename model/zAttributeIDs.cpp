/*
 * Resolves the stored decimal ID lines against the bound entity's attributes, and writes or reads
 * them as an ATTRIBUTEIDS block of ATTRIBUTEID elements. Every look-up by attribute compares text,
 * so the lines are kept in the form QString::number gives.
 */
#include "zAttributeIDs.h"

#include "zAttribute.h"
#include "zEntity.h"
#include "zIniFile.h"
#include "zModelXML.h"
#include "zXMLUtils.h"

qint32 TQVRAttributeIDs::IDAt(int Index) const
{
    return StrToInt(Strings.at(Index));
}

// The ID is turned into its decimal text and searched as a string; with duplicate lines the first
// index is returned.
int TQVRAttributeIDs::IndexOfID(qint32 ID) const
{
    const QString Text = QString::number(ID);
    return int(Strings.indexOf(Text));
}

// Null without a bound entity, for an index outside 0..Count()-1, or when the ID finds no object
// or one that is not an attribute.
TQVRAttribute *TQVRAttributeIDs::GetAttribute(int Index) const
{
    if (!Entity || Index < 0 || Index >= Count())
        return nullptr;
    return dynamic_cast<TQVRAttribute *>(Entity->Attributes->FindByID(IDAt(Index)));
}

// Unresolved IDs are skipped, so the list can hold fewer items than Count(); a caller can compare
// the two to spot a missing column.
void TQVRAttributeIDs::GetAttributes(QList<TQVRAttribute *> &List) const
{
    List.clear();
    for (int I = 0; I < Count(); ++I)
        if (TQVRAttribute *A = GetAttribute(I))
            List.append(A);
}

void TQVRAttributeIDs::GetAttributeNames(QStringList &Names) const
{
    Names.clear();
    for (int I = 0; I < Count(); ++I)
        if (TQVRAttribute *A = GetAttribute(I))
            Names.append(A->GetName());
}

QString TQVRAttributeIDs::GetAttributeNamesText() const
{
    QStringList Names;
    GetAttributeNames(Names);
    return Names.join(QStringLiteral(", "));
}

void TQVRAttributeIDs::AddAttribute(const TQVRAttribute *Attribute)
{
    Add(Attribute->ID);
}

// Only the first line holding the ID is removed.
void TQVRAttributeIDs::RemoveAttribute(const TQVRAttribute *Attribute)
{
    const int Index = IndexOfID(Attribute->ID);
    if (Index >= 0)
        Strings.removeAt(Index);
}

bool TQVRAttributeIDs::HasAttribute(const TQVRAttribute *Attribute) const
{
    return IndexOfID(Attribute->ID) >= 0;
}

QString TQVRAttributeIDs::GetQuotedNames(const QString &Begin, const QString &End) const
{
    QStringList Names;
    GetAttributeNames(Names);
    // A name that already starts with Begin, or already ends with End, is left as it is; with "["
    // and "]", Qty becomes [Qty].
    for (QString &N : Names)
        if (!N.startsWith(Begin) && !N.endsWith(End))
            N = Begin + N + End;
    return Names.join(QStringLiteral(", "));
}

QString TQVRAttributeIDs::GetXML() const
{
    QString Content;
    for (const QString &Line : Strings)
        Content += MakeXMLElement(QStringLiteral("ATTRIBUTEID"), Line);
    return MakeXMLBlock(QStringLiteral("ATTRIBUTEIDS"), Content);
}

void TQVRAttributeIDs::LoadFromXML(const QString &Text)
{
    Strings.clear();
    // Each value goes through StrToInt and back to decimal text, so IndexOfID, which compares
    // text, finds it.
    ForEachXMLElement(QStringLiteral("ATTRIBUTEID"), Text,
                      [this](const QString &Value) { Strings.append(QString::number(StrToInt(Value))); });
}
