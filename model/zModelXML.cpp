/*
 * Gives typed reads of one object's own XML elements. Each read starts again at position 0, so a
 * repeated tag always yields its first occurrence. The integer, enumeration and flag readers all
 * convert the text that Element returns.
 */
#include "zModelXML.h"

#include "zIniFile.h"
#include "zQVRException.h"
#include "zXMLUtils.h"

QString TQVRModelXMLReader::Element(const QString &Tag, const QString &Default) const
{
    int Position = 0;
    return FOwn.ReadElement(Tag, Position, Default);
}

QString TQVRModelXMLReader::Value(const QString &Tag, const QString &Default) const
{
    int Position = 0;
    return FOwn.ReadValue(Tag, Position, Default);
}

qint32 TQVRModelXMLReader::Integer(const QString &Tag, const QString &Default) const
{
    // Default is text as well, so a missing element's default goes through the same decimal
    // conversion as a present one.
    return StrToInt(Element(Tag, Default));
}

quint8 TQVRModelXMLReader::Enum(const QString &Tag, int Count) const
{
    // A missing element reads as 0, the first enumeration value; a Count of 0 or less rejects
    // every value, 0 included.
    const qint32 Number = Integer(Tag, QStringLiteral("0"));
    if (Number < 0 || Number >= Count)
        throw EQVRException(QStringLiteral("The value %1 of element %2 is out of range.").arg(Number).arg(Tag));
    return quint8(Number);
}

bool TQVRModelXMLReader::Flag(const QString &Tag) const
{
    return IsOneOrYes(Element(Tag, QStringLiteral("0")));
}

void ForEachXMLElement(const QString &Tag, const QString &Text, const std::function<void(const QString &)> &Read)
{
    qsizetype From = 0;
    QStringView Element;
    // An empty element ends the loop, so elements after it are never passed to Read.
    while (FindMatchedXMLElement(Tag, Text, From, Element) == TXMLElementFound::Found && !Element.isEmpty())
        Read(Element.toString());
}
