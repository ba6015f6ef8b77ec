#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class TQVRSettingsList;

using TSettingsListChangeEvent = std::function<void(TQVRSettingsList *Sender)>;

// Named text values in the order of their first insertion; names are found with the ASCII
// letters folded and keep the letter case they were first written with. Owners copy lists
// with Assign, never by value, so that a change event is never copied along.
class TQVRSettingsList
{
public:
    TQVRSettingsList() = default;
    TQVRSettingsList(const TQVRSettingsList &) = delete;
    TQVRSettingsList &operator=(const TQVRSettingsList &) = delete;

    // Told when a pair is added or an existing pair's value changes (exact comparison).
    TSettingsListChangeEvent OnChange;

    const QStringList &Names() const { return FNames; }
    const QStringList &Values() const { return FValues; }

    void Clear();
    int Count() const { return int(FNames.size()); }
    QString GetName(int Index) const;
    int IndexOf(const QString &Name) const;
    QString GetValue(const QString &Name) const;
    void SetValue(const QString &Name, const QString &Value);
    void AddOrUpdate(const QString &Name, const QString &Value);
    // The values of all pairs at once, in the order of the pairs; the change event is not told.
    // Raises when the number of values is not the number of pairs.
    void SetValues(const QStringList &Values);

    // From another settings list the pairs are copied as they are, without the change event;
    // a null source leaves the list empty.
    void Assign(const TQVRSettingsList *Source);
    void Assign(const TQVRSettingsList &Source) { Assign(&Source); }
    // From name=value lines: Clear, then AssignStrings.
    void Assign(const QStringList &Source);
    // Several lines of one name all set the value of the first of them.
    void AssignStrings(const QStringList &Lines);
    void Merge(const TQVRSettingsList &Other);

    // name=value pairs joined by ";", nothing escaped.
    QString AsText() const;
    void FromText(const QString &Text);
    QString SaveToXML(const QString &Tag) const;
    // Text is a block's content: a run of elements, one per pair.
    void LoadFromXML(const QString &Text);

private:
    QStringList FNames;
    QStringList FValues;

    // AddOrUpdate of the pair at the index, -1 when the name is new.
    void UpdateAt(int Index, const QString &Name, const QString &Value);
};
