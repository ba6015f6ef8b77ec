#pragma once

#include "zNamedObject.h"

#include <functional>

// Reads the own elements of one model object's tag text (nested child blocks are never
// searched), each from the start of the text, with the conversions the model classes share.
class TQVRModelXMLReader
{
public:
    explicit TQVRModelXMLReader(const QString &Text) : FOwn(Text) {}

    bool Has(const QString &Tag) const { return FOwn.Find(Tag, 0) != 0; }
    QString Element(const QString &Tag, const QString &Default = QString()) const;
    QString Value(const QString &Tag, const QString &Default = QString()) const;
    // The element as a decimal integer; anything else raises the conversion error.
    qint32 Integer(const QString &Tag, const QString &Default) const;
    // An integer that must be one of the Count values of an enumeration; raises otherwise, so
    // that no table of names is ever indexed beyond its end.
    quint8 Enum(const QString &Tag, int Count) const;
    // True for "1" or "YES" in any case.
    bool Flag(const QString &Tag) const;

private:
    TQVROwnXMLElements FOwn;
};

// Calls Read with the content of every Tag element of Text in turn, until one is missing or empty.
// A Tag element nested inside another is part of that one's content, not an element of its own.
void ForEachXMLElement(const QString &Tag, const QString &Text, const std::function<void(const QString &)> &Read);

// The name of an enumeration value, '' for a value beyond the table.
template <int N>
QString EnumName(const char *const (&Names)[N], int Value)
{
    return Value >= 0 && Value < N ? QString::fromLatin1(Names[Value]) : QString();
}

// The index of the name (ASCII case folded) in the table, -1 when it is none of them.
template <int N>
int EnumIndex(const char *const (&Names)[N], const QString &Name)
{
    for (int I = 0; I < N; ++I)
        if (SameText(QString::fromLatin1(Names[I]), Name))
            return I;
    return -1;
}
