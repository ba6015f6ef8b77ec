#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TQVRAttribute;
class TQVREntity;

// The columns of a key, index, constraint or relationship end, named by attribute ID, one
// decimal ID a line. Entity is the table whose attributes the IDs name; the owner binds it before
// use. An ID that names no attribute of the entity is skipped by every look-up, never followed.
class TQVRAttributeIDs
{
public:
    TQVREntity *Entity = nullptr;
    QStringList Strings;

    int Count() const { return int(Strings.size()); }
    void Clear() { Strings.clear(); }
    void Add(qint32 ID) { Strings.append(QString::number(ID)); }
    // The ID of a line; raises the conversion error for a line that is not a decimal integer.
    qint32 IDAt(int Index) const;
    int IndexOfID(qint32 ID) const;

    TQVRAttribute *GetAttribute(int Index) const;
    void GetAttributes(QList<TQVRAttribute *> &List) const;
    void GetAttributeNames(QStringList &Names) const;
    QString GetAttributeNamesText() const;
    void AddAttribute(const TQVRAttribute *Attribute);
    void RemoveAttribute(const TQVRAttribute *Attribute);
    bool HasAttribute(const TQVRAttribute *Attribute) const;
    QString GetQuotedNames(const QString &Begin, const QString &End) const;
    QString GetXML() const;
    void LoadFromXML(const QString &Text);
    void Assign(const TQVRAttributeIDs &Source) { Strings = Source.Strings; }
};
