#include "zSettingsList.h"

#include "zStringUtils.h"
#include "zXMLUtils.h"

void TQVRSettingsList::Clear()
{
    FNames.clear();
    FValues.clear();
}

QString TQVRSettingsList::GetName(int Index) const
{
    return (Index >= 0 && Index < Count()) ? FNames[Index] : QString();
}

int TQVRSettingsList::IndexOf(const QString &Name) const
{
    return IndexOfText(FNames, Name);
}

QString TQVRSettingsList::GetValue(const QString &Name) const
{
    const int i = IndexOf(Name);
    return i < 0 ? QString() : FValues[i];
}

void TQVRSettingsList::SetValue(const QString &Name, const QString &Value)
{
    AddOrUpdate(Name, Value);
}

void TQVRSettingsList::AddOrUpdate(const QString &Name, const QString &Value)
{
    const int i = IndexOf(Name);
    if (i < 0) {
        FNames.append(Name);
        FValues.append(Value);
        if (OnChange)
            OnChange(this);
        return;
    }
    if (FValues[i] == Value)
        return;
    FValues[i] = Value;
    if (OnChange)
        OnChange(this);
}

void TQVRSettingsList::Assign(const TQVRSettingsList *Source)
{
    // Assigning a list to itself must not empty it.
    if (Source == this)
        return;
    Clear();
    if (Source) {
        FNames = Source->FNames;
        FValues = Source->FValues;
    }
}

void TQVRSettingsList::Assign(const QStringList &Source)
{
    const QStringList lines = Source;
    Clear();
    AssignStrings(lines);
}

static QString NamePart(const QString &Line)
{
    const qsizetype eq = Line.indexOf(u'=');
    return eq < 0 ? QString() : Line.left(eq);
}

void TQVRSettingsList::AssignStrings(const QStringList &Lines)
{
    QStringList names;
    names.reserve(Lines.size());
    for (const QString &line : Lines)
        names.append(NamePart(line));
    for (const QString &name : std::as_const(names)) {
        QString value;
        if (!name.isEmpty()) {
            const QString &first = Lines[IndexOfText(names, name)];
            value = first.mid(name.size() + 1);
        }
        AddOrUpdate(name, value);
    }
}

void TQVRSettingsList::Merge(const TQVRSettingsList &Other)
{
    const QStringList names = Other.FNames;
    const QStringList values = Other.FValues;
    for (qsizetype i = 0; i < names.size(); ++i)
        SetValue(names[i], values[i]);
}

QString TQVRSettingsList::AsText() const
{
    QString r;
    for (int i = 0; i < Count(); ++i)
        r += FNames[i] + u'=' + FValues[i] + u';';
    return DropLastChar(r);
}

void TQVRSettingsList::FromText(const QString &Text)
{
    QStringList parts;
    SplitDelimited(Text, parts, QStringLiteral(";"));
    AssignStrings(parts);
}

QString TQVRSettingsList::SaveToXML(const QString &Tag) const
{
    QString content;
    for (int i = 0; i < Count(); ++i)
        content += MakeXMLElement(FNames[i], FValues[i]);
    return MakeXMLBlock(Tag, content);
}

void TQVRSettingsList::LoadFromXML(const QString &Text)
{
    // The tag names are collected up to the end of the text. A pair with the empty name is
    // written as "<>", which must neither end the collection (the pairs behind it would be
    // lost) nor be found again.
    QStringList names;
    int position = 0;
    for (;;) {
        const int before = position;
        const QString name = NextXMLTagName(Text, position);
        if (name.isEmpty()) {
            if (position == before)
                break;
            ++position;
        }
        if (!name.startsWith(u'/'))
            names.append(name);
    }
    for (const QString &name : std::as_const(names)) {
        int from = 0;
        SetValue(name, ReadXMLValue(name, from, Text));
    }
}
