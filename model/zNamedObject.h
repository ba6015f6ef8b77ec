#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "zSettingsList.h"
#include "zStringUtils.h"

#include <functional>
#include <memory>
#include <type_traits>

class TQVRObject;
class TQVRNamedObject;
class TQVRSettingsList;

// Class references. Every class of the object tree carries one static description with its
// name, its parent's description and a factory, so that code can ask "is this object of that
// class or a descendant" and create an object of a class it only knows by reference (the
// virtual constructor).
struct TQVRClassInfo
{
    const char *ClassName;
    const TQVRClassInfo *Parent;
    TQVRObject *(*Construct)(TQVRObject *Owner);

    bool InheritsFrom(const TQVRClassInfo *Ancestor) const;
};
using TQVRClass = const TQVRClassInfo *;
using TQVRNamedObjectClass = const TQVRClassInfo *;

template <class T>
TQVRObject *QVRConstructObject([[maybe_unused]] TQVRObject *Owner)
{
    if constexpr (std::is_abstract_v<T>)
        return nullptr;
    else if constexpr (std::is_constructible_v<T, TQVRObject *>)
        return new T(Owner);
    else if constexpr (std::is_default_constructible_v<T>)
        return new T();
    else
        return nullptr;
}

// Put QVR_CLASS(ThisClass) into the public part of every class of the tree, and
// QVR_CLASS_IMPL(ThisClass, ParentClass) into its .cpp.
#define QVR_CLASS(ThisClass)                                                                  \
    static const TQVRClassInfo ClassInfo;                                                      \
    TQVRClass ClassType() const override { return &ThisClass::ClassInfo; }

#define QVR_CLASS_IMPL(ThisClass, ParentClass)                                                \
    const TQVRClassInfo ThisClass::ClassInfo{#ThisClass, &ParentClass::ClassInfo,                \
                                             &QVRConstructObject<ThisClass>};

// The root of every object that can own named objects or be held by reference in them.
class TQVRObject
{
public:
    static const TQVRClassInfo ClassInfo;

    TQVRObject() = default;
    TQVRObject(const TQVRObject &) = delete;
    TQVRObject &operator=(const TQVRObject &) = delete;
    virtual ~TQVRObject();

    virtual TQVRClass ClassType() const { return &ClassInfo; }
    QString ClassName() const;
    // True when this object is of the class or one of its descendants.
    bool InheritsFrom(TQVRClass Class) const;
};

// The base that copies state between objects; a class that does not know the source raises
// the cannot-assign error.
class TQVRPersistent : public TQVRObject
{
public:
    QVR_CLASS(TQVRPersistent)

    virtual void Assign(const TQVRPersistent *Source);

protected:
    virtual void AssignTo(TQVRPersistent *Dest) const;
};

enum TProblemSeverity : quint8 { psFound = 0, psHint = 1, psWarning = 2, psError = 3, psInfo = 4 };
extern const char *const ProblemSeverityNames[5];

enum TPropertyAccess : quint8 { paEditable = 0, paReadOnly = 1, paNotAvailable = 2 };

// Sender, severity, the object concerned and the text; an empty handler is valid.
using TProblemEvent =
    std::function<void(TQVRObject *Sender, TProblemSeverity Severity, TQVRNamedObject *Obj, const QString &Text)>;
using TNamedObjectEvent = std::function<void(TQVRNamedObject *Sender)>;

// The property names a named object keeps in its extra properties ("ep_" and the name) and in
// its user-defined properties ("udp_" and the definition's ID).
inline const QString ExtraPropertyPrefix = QStringLiteral("ep_");
inline const QString UserDefinedPropertyPrefix = QStringLiteral("udp_");

// A settings list that is part of the object holding it, reached as through a pointer (->, *,
// get()), also from a const object. A model read from a catalogue has tens of thousands of
// objects with three lists each; a list of their own costs none an allocation.
class TQVROwnedSettings
{
public:
    TQVRSettingsList *operator->() const { return &FList; }
    TQVRSettingsList &operator*() const { return FList; }
    TQVRSettingsList *get() const { return &FList; }

private:
    mutable TQVRSettingsList FList;
};

class TQVRNamedObject : public TQVRPersistent
{
public:
    QVR_CLASS(TQVRNamedObject)

    // The virtual constructor: every class of the tree is created through its (Owner)
    // constructor, see CreateNamedObject.
    explicit TQVRNamedObject(TQVRObject *Owner);
    ~TQVRNamedObject() override;

    bool UseNameTemplate = false;
    TQVRObject *Owner = nullptr;
    QString Name;
    QString NameTemplate;
    qint32 ID = 0;
    const TQVROwnedSettings ExtraProperties;
    const TQVROwnedSettings UserDefinedProperties;
    const TQVROwnedSettings Links;
    QStringList Labels;
    qint32 PosNR = 0;
    bool Deleting = false;
    qint32 LoadedID = 0;
    QString ToDo;
    bool Marked = false;
    bool Selected = false;
    // Objects associated by the caller; the list is ours, the objects are not.
    QList<TQVRObject *> Objects;
    qint32 AOID = -1;
    bool DeleteWhenNotParent = false;
    bool DeleteWhenNotChild = false;
    TNamedObjectEvent OnNameChange;
    TNamedObjectEvent OnChange;

    virtual QString GetNameFromTemplate() const;
    virtual void SetName(const QString &Value);
    virtual QString GetName() const;
    virtual void SetID(qint32 Value);
    virtual void ReportProblem(TProblemSeverity Severity, const QString &Text, const TProblemEvent &OnProblem);
    virtual QString GetPropertyValue(const QString &PropName) const;
    virtual void SetPropertyValue(const QString &PropName, const QString &Value);
    virtual TPropertyAccess GetPropertyAccess(const QString &PropName) const;
    virtual void CheckPropertyValue(const QString &PropName, const QString &Value);
    virtual QString GetDisplayName() const;
    virtual void GetListColumns(QStringList &Strings) const;
    virtual void AssignObject(const TQVRPersistent *Source, bool CopyList);
    virtual bool Validate(const TProblemEvent &OnProblem);
    virtual void Changed();
    virtual void NameChanged();
    virtual void SetXML(const QString &Text);

    virtual bool CanDelete() const;
    virtual QString GetXML(const QString &Tag) const;
    virtual void WriteXMLContent(QString &Text) const;
    virtual void SaveToSettings(TQVRSettingsList *Settings) const;
    virtual bool LoadFromXML(const QString &Text);

    // Hook of the cascading delete: a connection (a diagram line or a relationship) answers
    // true and gives the IDs of the objects at its two ends.
    virtual bool GetConnectedIDs(qint32 &ParentID, qint32 &ChildID) const;
    // Whether GetName comes from Name, NameTemplate and UseNameTemplate alone, with a template's
    // text before its first placeholder kept as it stands. Lists index such objects by that
    // text; an object that answers false is compared on every look-up instead.
    virtual bool NameFollowsStoredText() const { return true; }

    void SetNameTemplate(const QString &Value);
    // The first owner up the chain that is not a named object.
    TQVRObject *GetRootOwner() const;

protected:
    // Tells the name indexes of the lists that Name or NameTemplate was written directly.
    void StoredNameChanged() const;
};

// The elements of one object's tag text that belong to the object itself: those on the top
// level of the text, or, when the text is the object's whole block with its tag, those inside
// that block. Elements inside nested child blocks are never found, so that a child's value
// cannot land in its parent. Positions are 1-based as in the tag-text reader.
class TQVROwnXMLElements
{
public:
    explicit TQVROwnXMLElements(const QString &Text);

    // The position of the first own opening tag of the name at or after From; 0 when none.
    int Find(const QString &Tag, int From) const;
    // As ReadXMLElement and ReadXMLValue, but only over the own elements, each ended by the
    // closing tag that matches it (a nested element of the same name does not end it).
    QString ReadElement(const QString &Tag, int &Position, const QString &Default) const;
    QString ReadValue(const QString &Tag, int &Position, const QString &Default) const;

    struct TElement
    {
        QStringView Name;     // into the text's data; compared with the ASCII letters folded
        int Open = 0;         // 1-based position of its "<"
        int ContentStart = 0; // 0-based index behind its opening tag
        int ContentEnd = -1;  // 0-based index of its closing tag; -1 when it is not closed
        int End = -1;         // 0-based index behind its closing tag
    };

private:
    void FindOpenings(QStringView Text);
    const TElement *FindElement(const QString &Tag, int From) const;

    // The names of the openings are views into FText's data, which FText keeps alive.
    QString FText;
    QList<TElement> FOpenings;
};

// Creates an object of the class through its virtual constructor; raises when the class
// reference is not a named-object class that can be created.
TQVRNamedObject *CreateNamedObject(TQVRNamedObjectClass Class, TQVRObject *Owner);
bool ContainsAnyChar(const QString &Text, const QString &Chars);

// The ordered list of the named objects of a model, with its ID counter. FreeAll and
// DeleteObject free the items; the destructor does not (owners call FreeAll first).
class TQVRNamedObjectsList : public TQVRObject
{
public:
    QVR_CLASS(TQVRNamedObjectsList)

    TQVRNamedObjectsList();
    ~TQVRNamedObjectsList() override;

    qint32 LastID = 1;
    TNamedObjectEvent OnObjectDeleted;

    // The list of pointers.
    int Count() const { return FItems.size(); }
    TQVRNamedObject *Items(int Index) const { return FItems.at(Index); }
    int Add(TQVRNamedObject *Item);
    void Insert(int Index, TQVRNamedObject *Item);
    int Remove(TQVRNamedObject *Item);
    void Delete(int Index);
    int IndexOf(const TQVRNamedObject *Item) const;
    void Move(int CurIndex, int NewIndex);
    void Exchange(int Index1, int Index2);
    void Clear();
    QList<TQVRNamedObject *>::const_iterator begin() const { return FItems.cbegin(); }
    QList<TQVRNamedObject *>::const_iterator end() const { return FItems.cend(); }

    virtual void ObjectDeleted(TQVRNamedObject *Item);
    virtual void DeleteObject(TQVRNamedObject *Item);
    virtual bool IsNameUnique(const QString &Name, const TQVRNamedObject *Exclude) const;
    virtual void ApplyCaseMode(TCaseMode Mode);

    qint32 NextID();
    void RecalcLastID();
    TQVRNamedObject *FindByName(const QString &Name) const;
    bool HasName(const QString &Name) const;
    TQVRNamedObject *FindByNameOfClass(TQVRNamedObjectClass Class, const QString &Name) const;
    TQVRNamedObject *FindByID(qint32 ID) const;
    bool HasID(qint32 ID) const;
    TQVRNamedObject *FindFirstOfClass(TQVRNamedObjectClass Class) const;
    TQVRNamedObject *FindNextOfClass(int Index, TQVRNamedObjectClass Class) const;
    void GetNames(QStringList &Strings) const;
    QString GetXML(TQVRNamedObjectClass Class, const QString &Tag) const;
    QString MakeUniqueName(const QString &Base, bool FromOne, const TQVRNamedObject *Exclude) const;
    QString GetUniqueName(const QString &Base, int MaxLength, bool FromOne, const TQVRNamedObject *Exclude) const;
    void SortByPosNR();
    void SortByName();
    void FreeAll();

    // Counts the changes of the list's make-up other than items appended at its end (those
    // show in Count) and of the ends of the connections it holds, so that look-ups kept beside
    // the list know when to rebuild and when to take in only the new tail.
    quint64 StructureVersion() const { return FVersion; }
    void StructureChanged() { ++FVersion; }
    // A connection held in this list now ends at other objects.
    virtual void ConnectionEndsChanged(TQVRNamedObject *Connection);

protected:
    // The items whose name may equal Name without regard to ASCII case and quote characters,
    // in list order; with Qualified, also those whose name may equal a part of Name after one
    // of its points (a qualified name's schema is not part of the object's own name). Callers
    // test each candidate themselves: the set may hold more than the matches, never fewer.
    QList<TQVRNamedObject *> NameCandidates(const QString &Name, bool Qualified) const;

private:
    class TNameIndex;

    QList<TQVRNamedObject *> FItems;
    quint64 FVersion = 0;
    mutable std::unique_ptr<TNameIndex> FNames;
};

// A list that owns its objects for the length of one scope: they are freed when the scope
// ends, also when an exception ends it.
struct TQVRScopedObjectsList
{
    TQVRNamedObjectsList List;

    TQVRScopedObjectsList() = default;
    TQVRScopedObjectsList(const TQVRScopedObjectsList &) = delete;
    TQVRScopedObjectsList &operator=(const TQVRScopedObjectsList &) = delete;
    ~TQVRScopedObjectsList() { List.FreeAll(); }
};
