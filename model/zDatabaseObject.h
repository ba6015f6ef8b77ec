#pragma once

#include "zERDTypes.h"
#include "zNamedObject.h"

#include <QString>
#include <QtGlobal>

#include <array>

class TQVRDatabaseSettings;
class TQVRDataTypeList;
class TQVRDatabaseObjectsList;

// What a model's top list offers the objects below it: the target database system's
// definition, its data-type list and the defaults of the user-defined properties. The data
// dictionary implements it; an object whose root owner does not has none of them.
class TQVRModelRoot
{
public:
    virtual ~TQVRModelRoot() = default;
    virtual TQVRDatabaseSettings *RootDatabaseSettings() const = 0;
    virtual TQVRDataTypeList *RootDataTypes() const = 0;
    // The default value of the user-defined property definition whose key ("udp_" + its ID)
    // is Key; false when the model has no such definition.
    virtual bool FindUserDefinedPropertyDefault(const QString &Key, QString &Value) const = 0;
};

// The definition that quotes names outside a model: double quotes around each part, no
// reserved words, no schemas.
const TQVRDatabaseSettings &DefaultDatabaseSettings();

// A named object that belongs to a target database: its kind, schema, comment and note, its
// names quoted for the target system, the checks of a name against that system's rules, and
// the marks that DDL generation leaves on it.
class TQVRDatabaseObject : public TQVRNamedObject
{
public:
    QVR_CLASS(TQVRDatabaseObject)

    explicit TQVRDatabaseObject(TQVRObject *Owner);
    ~TQVRDatabaseObject() override;

    TObjectKind Kind = okNone;
    QString SchemaName;
    QString Comment;
    // 2 once the comment has been generated, in the create statement or on its own.
    quint8 CommentState = 0;
    QString Note;
    // 0 untouched, 1 dropped, 2 created: an object is generated once.
    quint8 GenerationState = 0;
    // Comparison marks that restructuring reads when it decides which relationships to drop
    // and create again.
    std::array<bool, 5> RestructureFlags{};
    QString DateModified;

    virtual QString GetQuotedQualifiedName() const;
    // The name from the name template (zNameTemplate); the stored name while the object's own
    // template is being expanded.
    QString GetNameFromTemplate() const override;
    // Names the object Value exactly, as a catalogue or a script gives it: a name, never a
    // template, so that a "%" in it is a "%" and nothing in it is filled (zNameTemplate).
    void SetLiteralName(const QString &Value);
    // The root owner's definition; none outside a data dictionary.
    virtual TQVRDatabaseSettings *GetDatabaseSettings() const;
    // The root owner's data-type list; none outside a data dictionary.
    virtual TQVRDataTypeList *GetDataTypes() const;
    // Reports every problem of the name at level error: empty, not unique in List, too long,
    // a reserved word. MaxLength below 0 means no limit.
    virtual void CheckName(const QString &Name, const QString &Caption, const TQVRNamedObjectsList *List,
                           int MaxLength, const TProblemEvent &OnProblem, bool AllowEmpty, bool SkipUnique);
    // The same, with uniqueness decided on the qualified names of List.
    void CheckQualifiedName(const QString &Name, const QString &Caption, const TQVRDatabaseObjectsList *List,
                            int MaxLength, const TProblemEvent &OnProblem, bool AllowEmpty, bool SkipUnique);

    QString GetQualifiedName() const;
    QString GetNonQuotedQualifiedName() const;
    QString GetDMLQuotedQualifiedName() const;
    QString GetDMLNonQuotedQualifiedName() const;
    QString GetQuotedSimpleName() const;
    QString GetNonQuotedSimpleName() const;
    // True when the name is in the target's reserved words; false without a definition.
    bool IsReservedWord(const QString &Name) const;

    QString GetPropertyValue(const QString &PropName) const override;
    void SetPropertyValue(const QString &PropName, const QString &Value) override;
    TPropertyAccess GetPropertyAccess(const QString &PropName) const override;
    void AssignObject(const TQVRPersistent *Source, bool CopyList) override;
    bool Validate(const TProblemEvent &OnProblem) override;
    QString GetXML(const QString &Tag) const override;
    void WriteXMLContent(QString &Text) const override;
    bool LoadFromXML(const QString &Text) override;

protected:
    // The definition to quote with: the model's, else the default one.
    const TQVRDatabaseSettings &QuotingSettings() const;

private:
    void CheckNameRules(const QString &Name, const QString &Caption, bool IsUnique, int MaxLength,
                        const TProblemEvent &OnProblem, bool AllowEmpty);
};

// The base of the objects that diagram connections end at (entities).
class TQVRObjectWithConnections : public TQVRDatabaseObject
{
public:
    QVR_CLASS(TQVRObjectWithConnections)
    using TQVRDatabaseObject::TQVRDatabaseObject;
};

// How the DDL filler takes the code of a trigger, a procedure or a view.
enum class TCodeForm : quint8 {
    // A template of the model's own (a new object's, a definition's autonumber trigger): its
    // placeholders are filled.
    Template,
    // The text a catalogue or a script gave: it goes into the statement as it stands, every "%"
    // included.
    Text,
    // Such a text in which its reader put the object's name placeholder ("%viewname%",
    // "%triggername%" or "%quotedsimpletriggername%", "%procname%") in place of the name, before
    // anything read: the first one is filled with the object's name, the rest is text. A
    // trigger's reader may also put "%quotedsimpletablename%" in place of its table's name: the
    // first one after the name.
    TextWithName,
};

// The base of the objects with an SQL body: triggers, procedures and views.
class TQVRCodeObject : public TQVRDatabaseObject
{
public:
    QVR_CLASS(TQVRCodeObject)
    using TQVRDatabaseObject::TQVRDatabaseObject;

    QString Code;
    // Kept in the tag text (element CODEFORM) unless it is a template, as older files have it.
    TCodeForm CodeForm = TCodeForm::Template;

    // The code as a catalogue or a script gives it; TextWithName when the reader put the name
    // placeholder in place of the name.
    void SetReadCode(const QString &Text, TCodeForm Form = TCodeForm::Text)
    {
        Code = Text;
        CodeForm = Form;
    }

    virtual QString GetCode() const;

    QString GetPropertyValue(const QString &PropName) const override;
    void SetPropertyValue(const QString &PropName, const QString &Value) override;
    TPropertyAccess GetPropertyAccess(const QString &PropName) const override;
    void WriteXMLContent(QString &Text) const override;
    bool LoadFromXML(const QString &Text) override;
};

// The list of model objects, with look-up by qualified name.
class TQVRDatabaseObjectsList : public TQVRNamedObjectsList
{
public:
    QVR_CLASS(TQVRDatabaseObjectsList)

    // The item with the same ID and exactly the same class; none when absent.
    virtual TQVRNamedObject *FindSameObject(const TQVRNamedObject *Object) const;

    bool IsQualifiedNameUnique(const QString &Name, const TQVRNamedObject *Exclude) const;
    TQVRNamedObject *FindByQualifiedName(const QString &Name) const;
    // Reports every item whose qualified name another item already bears, the first bearer
    // once, at level error.
    void CheckUniqueQualifiedNames(const QString &Caption, const TProblemEvent &OnProblem) const;
};
