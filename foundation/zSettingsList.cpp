#include "zSettingsList.h"

#include "zQVRException.h"
#include "zStringUtils.h"
#include "zXMLUtils.h"

#include <QHash>
#include <vector>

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
    UpdateAt(IndexOf(Name), Name, Value);
}

void TQVRSettingsList::UpdateAt(int I, const QString &Name, const QString &Value)
{
    if (I < 0) {
        FNames.append(Name);
        FValues.append(Value);
        if (OnChange)
            OnChange(this);
        return;
    }
    if (FValues[I] == Value)
        return;
    FValues[I] = Value;
    if (OnChange)
        OnChange(this);
}

void TQVRSettingsList::SetValues(const QStringList &Values)
{
    if (Values.size() != FNames.size())
        throw EQVRException(QStringLiteral("%1 values given for %2 settings.").arg(Values.size()).arg(FNames.size()));
    FValues = Values;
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
    // One pass over the tags finds, for every name, its first element and whether that element
    // is closed; each value is then read from its own opening tag. Reading every name from the
    // start of the text, and looking every name up by a scan of the list, made blocks of many
    // pairs quadratic.
    //
    // A pair with the empty name is written as "<>", which must neither end the collection (the
    // pairs behind it would be lost) nor be found again.
    struct TElement
    {
        QString Name;
        int Open = 0; // 1-based position of its "<"
        bool Closed = false;
    };
    std::vector<TElement> elements;
    QHash<QString, qsizetype> firstOf; // folded name -> its entry in elements
    int position = 0;
    for (;;) {
        const int before = position;
        const QString name = NextXMLTagName(Text, position);
        const int open = position - int(name.size()) - 1;
        if (name.isEmpty()) {
            if (position == before)
                break;
            ++position;
        }
        if (name.startsWith(u'/')) {
            const auto it = firstOf.constFind(UpperCase(name.mid(1)));
            if (it != firstOf.cend())
                elements[size_t(*it)].Closed = true;
            continue;
        }
        const QString key = UpperCase(name);
        if (!firstOf.contains(key)) {
            firstOf.insert(key, qsizetype(elements.size()));
            elements.push_back({name, open, false});
        }
    }

    // Later elements of a name would set the value of the first one again, which changes
    // nothing; the pairs the list already holds are found through an index of their own.
    QHash<QString, int> present;
    for (int i = 0; i < Count(); ++i)
        present.insert(UpperCase(FNames[i]), i);
    for (const TElement &element : elements) {
        QString value;
        if (element.Closed) {
            int from = element.Open;
            value = ReadXMLValue(element.Name, from, Text);
        }
        int i = present.value(UpperCase(element.Name), -1);
        // A change handler may have rearranged the list meanwhile.
        if (i >= Count() || (i >= 0 && !SameText(FNames[i], element.Name)))
            i = IndexOf(element.Name);
        if (i < 0)
            present.insert(UpperCase(element.Name), Count());
        UpdateAt(i, element.Name, value);
    }
}
