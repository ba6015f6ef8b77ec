// What a Firebird rebuild asks before its first statement, and what it carries over beyond the
// model. The rebuild makes the new table under a name of its own, fills it, drops the old one and
// makes the keys, checks, indexes, foreign keys, triggers and grants again, all in one
// transaction: what the model does not hold would be lost on the way, and what the rows break
// would be refused, in the server's words, only once every row was copied. So the catalogue and
// the rows are asked first, as they are at the moment of the rebuild, with a fixed number of
// catalogue statements for the table whatever the size of the database and in time that grows
// with the rows, and the rebuild refuses before it changes anything.

#include "zInterBaseDriver.h"

#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUuid>

#include <algorithm>
#include <utility>

#include "zAttribute.h"
#include "zCatalogueRows.h"
#include "zConstraint.h"
#include "zDBQuery.h"
#include "zDDLUtils.h"
#include "zDataDictionary.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zQVRException.h"
#include "zRelationship.h"
#include "zSQLUtils.h"
#include "zStringUtils.h"
#include "zTrigger.h"

using namespace RevEng;

QString InterBaseQuotedName(const QString &Name)
{
    return QLatin1Char('"') + QString(Name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

namespace {

using K = TInterBaseConnection;

const QString UnchangedHint = QStringLiteral(" Change it with the database's own tools.");

// A name as a catalogue row gives it, without the blanks that pad it: those at its start are
// its own.
QString CatalogueName(TRevEngRow Row, const QString &Column)
{
    return TCatalogueRows::WithoutPadding(Text(Row, Column));
}

QString Quoted(const QString &Name)
{
    return QLatin1Char('"') + Name + QLatin1Char('"');
}

// A text between single quotes as a literal of the system.
QString Literal(const QString &Text)
{
    return QLatin1Char('\'') + QString(Text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// The name a DDL name is kept under: a quoted name as it stands, any other in upper case.
QString StoredName(const QString &DDLName)
{
    if (DDLName.size() >= 2 && DDLName.startsWith(QLatin1Char('"')) && DDLName.endsWith(QLatin1Char('"')))
        return DDLName.mid(1, DDLName.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return UpperCase(DDLName);
}

// What decides whether a foreign key may point at a column: the server compares the kinds its
// indexes keep the columns' values as (all numbers up to 32 bits and floats alike, 64-bit ones,
// each kind of date and time, a text by its character set and collation), and refuses a key
// whose column is of another kind than the column it points at.
struct TKeyType
{
    QString Kind;
    // The type as the message shows it.
    QString Shown;
};

TKeyType TextKeyType(const QString &Shown, const QString &CharacterSet, const QString &Collation)
{
    const QString set = UpperCase(CharacterSet.trimmed());
    // Collation 0 is the set's own, which is named as the set.
    const QString collation = Collation.trimmed().isEmpty() ? set : UpperCase(Collation.trimmed());
    return {QStringLiteral("text ") + set + u' ' + collation,
            Shown + QStringLiteral(" CHARACTER SET ") + set + QStringLiteral(" COLLATE ") + collation};
}

TKeyType CatalogueKeyType(TRevEngRow Row, const QString &Side)
{
    const int fieldType = Integer(Row, QStringLiteral("RE_%1TYPE").arg(Side));
    const QString shown = InterBaseTypeName(fieldType, 0);
    switch (fieldType) {
    case 7:
    case 8:
    case 10:
    case 11:
    case 27:
        return {QStringLiteral("number"), shown};
    case 16:
        return {QStringLiteral("int64"), shown};
    case 14:
    case 15:
    case 37:
    case 40:
        return TextKeyType(shown, Text(Row, QStringLiteral("RE_%1CHARSET").arg(Side)),
                           Text(Row, QStringLiteral("RE_%1COLLATION").arg(Side)));
    default:
        return {shown, shown};
    }
}

TKeyType ModelKeyType(const TQVRAttribute *Attribute, const QString &DefaultCharacterSet)
{
    const TQVRDataType *type = Attribute->DataType.get();
    const QString name = UpperCase(type->DataType);
    const QString shown = type->GetDisplayText().isEmpty() ? name : type->GetDisplayText();
    if (name == QLatin1String("SMALLINT") || name == QLatin1String("INTEGER") || name == QLatin1String("FLOAT")
        || name == QLatin1String("DOUBLE PRECISION"))
        return {QStringLiteral("number"), shown};
    if (name == QLatin1String("BIGINT"))
        return {QStringLiteral("int64"), shown};
    // Up to 9 digits a number is kept in 32 bits, beyond in 64.
    if (name == QLatin1String("NUMERIC") || name == QLatin1String("DECIMAL"))
        return {type->Length.toInt() > 9 ? QStringLiteral("int64") : QStringLiteral("number"), shown};
    if (name == QLatin1String("CHAR") || name == QLatin1String("VARCHAR"))
        return TextKeyType(shown, type->CharacterSet.trimmed().isEmpty() ? DefaultCharacterSet : type->CharacterSet,
                           Attribute->Collate);
    return {name, shown};
}

// A grantee as GRANT names it, by the kind the catalogue keeps it as; empty for a kind it
// cannot name.
QString GranteeText(const QString &Name, int Type)
{
    switch (Type) {
    case 8:
        return Name == QLatin1String("PUBLIC") ? Name : QStringLiteral("USER ") + InterBaseQuotedName(Name);
    case 13:
        return QStringLiteral("ROLE ") + InterBaseQuotedName(Name);
    case 1:
        return QStringLiteral("VIEW ") + InterBaseQuotedName(Name);
    case 2:
        return QStringLiteral("TRIGGER ") + InterBaseQuotedName(Name);
    case 5:
        return QStringLiteral("PROCEDURE ") + InterBaseQuotedName(Name);
    case 15:
        return QStringLiteral("FUNCTION ") + InterBaseQuotedName(Name);
    case 18:
        return QStringLiteral("PACKAGE ") + InterBaseQuotedName(Name);
    default:
        return QString();
    }
}

// A privilege on a table or view by its catalogue letter; empty for one that is none.
QString TablePrivilege(const QString &Letter)
{
    static const QHash<QString, QString> privileges = {{QStringLiteral("S"), QStringLiteral("SELECT")},
                                                       {QStringLiteral("I"), QStringLiteral("INSERT")},
                                                       {QStringLiteral("U"), QStringLiteral("UPDATE")},
                                                       {QStringLiteral("D"), QStringLiteral("DELETE")},
                                                       {QStringLiteral("R"), QStringLiteral("REFERENCES")}};
    return privileges.value(Letter);
}

// "<privilege> ON <object>" of a grant on another kind of object than a table, by the object's
// catalogue kind; empty for one the rebuild does not know.
QString RoutinePrivilege(const QString &Letter, int ObjectType, const QString &Object)
{
    const QString name = InterBaseQuotedName(Object);
    if (Letter == QLatin1String("X") && ObjectType == 5)
        return QStringLiteral("EXECUTE ON PROCEDURE ") + name;
    if (Letter == QLatin1String("X") && ObjectType == 15)
        return QStringLiteral("EXECUTE ON FUNCTION ") + name;
    if (Letter == QLatin1String("X") && ObjectType == 18)
        return QStringLiteral("EXECUTE ON PACKAGE ") + name;
    if (Letter == QLatin1String("G") && ObjectType == 14)
        return QStringLiteral("USAGE ON SEQUENCE ") + name;
    if (Letter == QLatin1String("G") && ObjectType == 7)
        return QStringLiteral("USAGE ON EXCEPTION ") + name;
    return QString();
}

// The object of the database that uses the table, as the user knows it: a check or computed
// column by its table, a check named by the server by its table alone, a domain's check by its
// domain.
QString DependentText(TRevEngRow Row)
{
    const QString name = CatalogueName(Row, QStringLiteral("RE_NAME"));
    const QString part = CatalogueName(Row, QStringLiteral("RE_PART"));
    const QString table = CatalogueName(Row, QStringLiteral("RE_TABLENAME"));
    const QString ofTable = table.isEmpty() ? QString() : QStringLiteral(" of table ") + Quoted(table);
    switch (Integer(Row, QStringLiteral("RE_KIND"))) {
    case 1:
        return QStringLiteral("view ") + Quoted(name);
    case 2:
        if (!part.isEmpty())
            return IsInterBaseServerConstraintName(part) ? QStringLiteral("a check constraint") + ofTable
                                                         : QStringLiteral("check constraint ") + Quoted(part) + ofTable;
        return QStringLiteral("trigger ") + Quoted(name) + ofTable;
    case 3:
        return QStringLiteral("computed column ") + Quoted(part) + ofTable;
    case 4:
        return QStringLiteral("domain ") + Quoted(name);
    case 5:
        return QStringLiteral("procedure ") + Quoted(name);
    case 6:
        return QStringLiteral("index ") + Quoted(name) + ofTable;
    case 15:
        return QStringLiteral("function ") + Quoted(name);
    case 18:
    case 19:
        return QStringLiteral("package ") + Quoted(name);
    default:
        return Quoted(name);
    }
}

// A constraint as a message names it: by its table and name, or, where it has none (the server
// names it when it is made), by its table alone.
QString ConstraintName(const TQVRConstraint *Constraint)
{
    if (Constraint->GetName().trimmed().isEmpty()) {
        const auto *table = dynamic_cast<const TQVRNamedObject *>(Constraint->Owner);
        return QStringLiteral("of table ") + Quoted(table ? table->GetDisplayName() : QString());
    }
    return Quoted(Constraint->GetDisplayName());
}

// A foreign key as the catalogue holds it: the constraint of one table, its column pairs in key
// order.
struct TCatalogueKey
{
    QString Name;
    QString Child;
    QString Parent;
    QStringList ChildColumns;
    QStringList ParentColumns;
    QList<TKeyType> ChildTypes;
    QList<TKeyType> ParentTypes;
    QString UpdateRule;
    QString DeleteRule;
    // The key of the old model it stands for.
    TQVRConstraint *Model = nullptr;
};

// The checks of one rebuild, with the catalogue of the old table. Whether another client changed
// the table since the model was read is the restructure base's to tell, which reads the table
// with this driver's reader and compares it with the old model (columns with their identity,
// keys, unique and check constraints, indexes, triggers, comments); the reader itself fails on
// a trigger whose source the database does not keep. What is asked here is what neither sees:
// - what the reader does not give: the table's owner and kind (a global temporary, external or
//   virtual table), an identity GENERATED ALWAYS (read as BY DEFAULT) and its step, an inactive
//   index, the index a key uses (its name and order), the name of a NOT NULL constraint, the
//   grants, and what uses the table from elsewhere;
// - the foreign keys, both the table's and those pointing at it, which the base leaves out of
//   its comparison because it reads the table alone: a key the old model lacks is refused here;
// - what the new model asks of the old table's rows and of the keys made again, and a trigger
//   that names a column the new table lacks;
// and what the rebuild needs later: the keys the server named, the NO ACTION rules a key keeps
// as written, and the grants to give again.
class TRebuildCheck
{
public:
    TRebuildCheck(TInterBaseRestructure &Restructure, TInterBaseConnection &Connection, TQVREntity *NewEntity,
                  TQVREntity *OldEntity)
        : FRestructure(Restructure), FConnection(Connection), FNew(NewEntity), FOld(OldEntity),
          FTable(OldEntity->GetName())
    {
    }

    // Empty when the rebuild may go on; else why not. Grants are the statements that give the
    // table's grants again; Script leaves out what only the moment a script runs can tell (the
    // objects that use the table, and the rows).
    QString Run(QStringList &Grants, QHash<const TQVRConstraint *, QString> &ServerNames,
                QHash<const TQVRConstraint *, QString> &NoActionRules, bool Script)
    {
        for (const auto &step : {&TRebuildCheck::CheckTable, &TRebuildCheck::CheckColumns, &TRebuildCheck::CheckIndexes,
                                 &TRebuildCheck::CheckConstraints, &TRebuildCheck::CheckTriggers,
                                 &TRebuildCheck::CheckForeignKeys})
            if (QString reason = (this->*step)(); !reason.isEmpty())
                return reason;
        for (const TCatalogueKey &key : std::as_const(FKeys))
            if (IsInterBaseServerConstraintName(key.Name))
                ServerNames.insert(key.Model, key.Name);
        // A rule the key keeps as the server wrote it, for the key made again and for the old one
        // put back by an undo.
        for (const auto &[relationship, key] : KeysMadeAgain()) {
            QString rules;
            if (key->UpdateRule == QLatin1String("NO ACTION") && relationship->UpdateRule == riaNone)
                rules += QStringLiteral(" ON UPDATE NO ACTION");
            if (key->DeleteRule == QLatin1String("NO ACTION") && relationship->DeleteRule == riaNone)
                rules += QStringLiteral(" ON DELETE NO ACTION");
            if (!rules.isEmpty()) {
                NoActionRules.insert(relationship->FKConstraint.get(), rules);
                NoActionRules.insert(key->Model, rules);
            }
        }
        if (QString reason = CollectGrants(Grants); !reason.isEmpty())
            return reason;
        if (Script)
            return QString();
        if (QString reason = CheckDependents(); !reason.isEmpty())
            return reason;
        return CheckRows();
    }

private:
    // Walks the rows of the kind for the table; false, with none, when the driver has no text
    // for the kind, which leaves the check it serves out.
    bool ForEach(int Kind, const std::function<void(TRevEngRow)> &Each)
    {
        const QString text = FConnection.GetRevEngSQL(Kind);
        if (text.isEmpty())
            return false;
        FConnection.ForEachRow(text, FConnection.CatalogueValues(FTable), Each);
        return true;
    }

    // The reason the first row of the kind that gives one gives to refuse the rebuild; empty when
    // none does.
    QString FirstReason(int Kind, const std::function<QString(TRevEngRow)> &Reason)
    {
        QString found;
        ForEach(Kind, [&](TRevEngRow Row) {
            if (found.isEmpty())
                found = Reason(Row);
        });
        return found;
    }

    QString CheckTable()
    {
        const QString reason = FirstReason(K::rqRebuildTable, [&](TRevEngRow Row) {
            FUser = CatalogueName(Row, QStringLiteral("RE_USER"));
            FCharacterSet = CatalogueName(Row, QStringLiteral("RE_CHARACTERSET"));
            FOwner = CatalogueName(Row, QStringLiteral("RE_OWNER"));
            const int kind = Integer(Row, QStringLiteral("RE_RELATIONTYPE"));
            if (kind == 4 || kind == 5)
                return QStringLiteral("it is a global temporary table, which the rebuild would make a table of its own.")
                       + UnchangedHint;
            if (kind != 0 || !Text(Row, QStringLiteral("RE_EXTERNALFILE")).trimmed().isEmpty())
                return QStringLiteral("it is not a table whose rows the database keeps itself (an external or virtual "
                                      "table), which the rebuild would make one.")
                       + UnchangedHint;
            if (FOwner != FUser)
                return QStringLiteral("it belongs to ") + Quoted(FOwner) + QStringLiteral(", and made again by ")
                       + Quoted(FUser) + QStringLiteral(" it would belong to ") + Quoted(FUser) + u'.';
            return QString();
        });
        if (FCharacterSet.isEmpty())
            FCharacterSet = QStringLiteral("NONE");
        return reason;
    }

    QString CheckColumns()
    {
        return FirstReason(K::rqRebuildColumns, [&](TRevEngRow Row) {
            const QString name = CatalogueName(Row, QStringLiteral("RE_COLUMNNAME"));
            if (!HasValue(Row, QStringLiteral("RE_IDENTITY")))
                return QString();
            if (Integer(Row, QStringLiteral("RE_IDENTITY")) == 0)
                return QStringLiteral("its column ") + Quoted(name)
                       + QStringLiteral(" is an identity GENERATED ALWAYS, which the rebuild would make GENERATED BY "
                                        "DEFAULT.")
                       + UnchangedHint;
            if (const int step = Integer(Row, QStringLiteral("RE_INCREMENT"), 1); step != 1)
                return QStringLiteral("its identity column ") + Quoted(name) + QStringLiteral(" counts in steps of ")
                       + QString::number(step) + QStringLiteral(", which the rebuild would make steps of 1.")
                       + UnchangedHint;
            return QString();
        });
    }

    QString CheckIndexes()
    {
        return FirstReason(K::rqRebuildIndexes, [&](TRevEngRow Row) {
            const QString index = CatalogueName(Row, QStringLiteral("RE_INDEXNAME"));
            const QString constraint = CatalogueName(Row, QStringLiteral("RE_CONNAME"));
            if (Integer(Row, QStringLiteral("RE_INACTIVE")) == 1)
                return QStringLiteral("its index ") + Quoted(index)
                       + QStringLiteral(" is inactive, and the rebuild would make it active.") + UnchangedHint;
            if (constraint.isEmpty())
                return QString();
            // A key's index is named after the key, or by the server for a key it named, and
            // ascending: the rebuild makes it so.
            const bool serverNamed = IsInterBaseServerConstraintName(constraint);
            if ((serverNamed ? IsSystemObjectName(index) : index == constraint) && Integer(Row, QStringLiteral("RE_DESCENDING")) == 0)
                return QString();
            return QStringLiteral("its ") + UpperCase(Text(Row, QStringLiteral("RE_CONTYPE")).trimmed()) + u' '
                   + (serverNamed ? QString() : Quoted(constraint) + u' ') + QStringLiteral("uses the index ") + Quoted(index)
                   + QStringLiteral(", which the rebuild would make ascending under the key's own name.") + UnchangedHint;
        });
    }

    QString CheckConstraints()
    {
        return FirstReason(K::rqRebuildConstraints, [&](TRevEngRow Row) {
            const QString name = CatalogueName(Row, QStringLiteral("RE_CONNAME"));
            if (Text(Row, QStringLiteral("RE_CONTYPE")).trimmed() != QLatin1String("NOT NULL") || IsInterBaseServerConstraintName(name))
                return QString();
            return QStringLiteral("its NOT NULL constraint ") + Quoted(name) + QStringLiteral(" of column ")
                   + Quoted(CatalogueName(Row, QStringLiteral("RE_COLUMNNAME")))
                   + QStringLiteral(" has a name, which the rebuild would not keep.") + UnchangedHint;
        });
    }

    QString CheckTriggers()
    {
        return FirstReason(K::rqRebuildTriggers, [&](TRevEngRow Row) {
            const QString name = CatalogueName(Row, QStringLiteral("RE_TRIGGERNAME"));
            const auto *old = dynamic_cast<TQVRTrigger *>(FOld->Triggers->FindByName(name));
            if (!old || old->GetName() != name)
                return QString();
            const QString used = CatalogueName(Row, QStringLiteral("RE_COLUMNNAME"));
            const auto *trigger = dynamic_cast<TQVRTrigger *>(FNew->Triggers->FindSameObject(old));
            const TQVRAttribute *column = ColumnNamed(FOld, used);
            if (used.isEmpty() || !trigger || !column || trigger->Code != old->Code)
                return QString();
            // The trigger is made again as it was, naming the column as it was named.
            const auto *newColumn = dynamic_cast<TQVRAttribute *>(FNew->Attributes->FindSameObject(column));
            if (newColumn && newColumn->GetName() == used)
                return QString();
            return QStringLiteral("its trigger ") + Quoted(name) + QStringLiteral(" uses column ") + Quoted(used)
                   + QStringLiteral(", which the new table does not have under that name.");
        });
    }

    // The foreign keys of the table and those pointing at it, each matched with the key of the
    // old model it stands for.
    QString ReadForeignKeys()
    {
        QList<TCatalogueKey> keys;
        ForEach(K::rqRebuildForeignKeys, [&](TRevEngRow Row) {
            const QString name = CatalogueName(Row, QStringLiteral("RE_CONNAME"));
            const QString child = CatalogueName(Row, QStringLiteral("RE_CHILD"));
            if (keys.isEmpty() || keys.last().Name != name || keys.last().Child != child)
                keys.append(TCatalogueKey{name, child, CatalogueName(Row, QStringLiteral("RE_PARENT")), {}, {}, {}, {},
                                          Text(Row, QStringLiteral("RE_UPDATERULE")).trimmed(),
                                          Text(Row, QStringLiteral("RE_DELETERULE")).trimmed()});
            TCatalogueKey &key = keys.last();
            key.ChildColumns.append(CatalogueName(Row, QStringLiteral("RE_CHILDCOLUMN")));
            key.ParentColumns.append(CatalogueName(Row, QStringLiteral("RE_PARENTCOLUMN")));
            key.ChildTypes.append(CatalogueKeyType(Row, QStringLiteral("CHILD")));
            key.ParentTypes.append(CatalogueKeyType(Row, QStringLiteral("PARENT")));
        });
        // The keys of the old model: the table's own and those of other tables pointing at it.
        QList<TQVRRelationship *> models;
        for (TQVRRelationship *relationship : Relationships(FOld))
            models.append(relationship);
        for (TCatalogueKey &key : keys) {
            const bool serverNamed = IsInterBaseServerConstraintName(key.Name);
            for (qsizetype i = 0; i < models.size() && !key.Model; ++i) {
                TQVRRelationship *relationship = models.at(i);
                const TQVREntity *child = relationship->GetChildEntity();
                const TQVREntity *parent = relationship->GetParentEntity();
                if (!child || !parent || child->GetName() != key.Child || parent->GetName() != key.Parent)
                    continue;
                QList<TQVRAttribute *> columns;
                relationship->GetChildAttributes(columns);
                QStringList names;
                for (const TQVRAttribute *column : std::as_const(columns))
                    names.append(column->GetName());
                const QString modelName = relationship->FKConstraint->GetName();
                if (serverNamed ? (modelName.isEmpty() && names == key.ChildColumns) : modelName == key.Name) {
                    key.Model = relationship->FKConstraint.get();
                    models.removeAt(i);
                }
            }
            // The base's comparison leaves foreign keys out, so a key made since the model was read
            // is found here.
            if (!key.Model)
                return QStringLiteral("the database holds its foreign key ") + (serverNamed ? QString() : Quoted(key.Name) + u' ')
                       + (key.Child == FTable ? QStringLiteral("to table ") + Quoted(key.Parent)
                                              : QStringLiteral("of table ") + Quoted(key.Child) + QStringLiteral(" pointing at it"))
                       + QStringLiteral(", which the model the rebuild starts from lacks, so the rebuild would not make it "
                                        "again. Read the table from the database again.");
        }
        FKeys = keys;
        return QString();
    }

    // The relationships of the entity's model that the rebuild drops and makes again: those of
    // the table and those of other tables that point at it.
    static QList<TQVRRelationship *> Relationships(TQVREntity *Entity)
    {
        QList<TQVRRelationship *> found;
        const TQVRDataDictionary *model = DictionaryOf(Entity);
        if (!model)
            return found;
        TQVRNamedObjectsList relationships;
        model->GetRelationships(relationships);
        for (TQVRNamedObject *obj : relationships) {
            auto *relationship = static_cast<TQVRRelationship *>(obj);
            TQVREntity *child = relationship->GetChildEntity();
            if (child == Entity || (child && relationship->GetParentEntity() == Entity
                                    && child->GetForeignKeyConstraints()->IndexOf(relationship->FKConstraint.get()) >= 0))
                found.append(relationship);
        }
        return found;
    }

    // The foreign keys the rebuild makes once the old table is gone: those of the new model,
    // both ways, whose counterparts it drops; each with the catalogue's key it stands for.
    QList<std::pair<TQVRRelationship *, const TCatalogueKey *>> KeysMadeAgain()
    {
        QList<std::pair<TQVRRelationship *, const TCatalogueKey *>> made;
        const TQVRDataDictionary *oldModel = DictionaryOf(FOld);
        if (!oldModel)
            return made;
        for (TQVRRelationship *relationship : Relationships(FNew)) {
            const TQVRNamedObject *old = oldModel->FindSameObject(relationship->FKConstraint.get());
            for (const TCatalogueKey &key : std::as_const(FKeys))
                if (key.Model && key.Model == old)
                    made.append({relationship, &key});
        }
        return made;
    }

    // The columns of the new table that the key's pairs name on the side of Entity.
    static QList<TQVRAttribute *> Side(const TQVRRelationship *Relationship, bool Parent)
    {
        QList<TQVRAttribute *> columns;
        if (Parent)
            Relationship->GetParentAttributes(columns);
        else
            Relationship->GetChildAttributes(columns);
        return columns;
    }

    QString CheckForeignKeys()
    {
        if (QString reason = ReadForeignKeys(); !reason.isEmpty())
            return reason;
        for (const auto &[relationship, key] : KeysMadeAgain()) {
            const QList<TQVRAttribute *> parents = Side(relationship, true);
            const QList<TQVRAttribute *> children = Side(relationship, false);
            const bool parentIsNew = relationship->GetParentEntity() == FNew;
            const bool childIsNew = relationship->GetChildEntity() == FNew;
            const QString keyText = KeyText(relationship);
            if (parentIsNew && !HasKeyOn(parents))
                return keyText + QStringLiteral(" needs a primary or unique key of the new table on its columns (")
                       + Names(parents) + QStringLiteral("), which the new table does not have.");
            for (qsizetype i = 0; i < parents.size() && i < children.size(); ++i) {
                const bool fromCatalogue = key->ParentTypes.size() == parents.size();
                const TKeyType parent = parentIsNew || !fromCatalogue ? ModelKeyType(parents.at(i), FCharacterSet)
                                                                      : key->ParentTypes.at(i);
                const TKeyType child = childIsNew || !fromCatalogue ? ModelKeyType(children.at(i), FCharacterSet)
                                                                    : key->ChildTypes.at(i);
                if (parent.Kind != child.Kind)
                    return keyText + QStringLiteral(" would have its column ") + Quoted(children.at(i)->GetName())
                           + QStringLiteral(" (") + child.Shown + QStringLiteral(") point at column ")
                           + Quoted(parents.at(i)->GetName()) + QStringLiteral(" (") + parent.Shown
                           + QStringLiteral("), which the server refuses for these types; it would be lost once the old "
                                            "table is gone.");
            }
        }
        return QString();
    }

    QString KeyText(const TQVRRelationship *Relationship) const
    {
        const QString name = Relationship->FKConstraint->GetName();
        const TQVREntity *child = Relationship->GetChildEntity();
        return QStringLiteral("foreign key ") + (name.isEmpty() ? QString() : Quoted(name) + u' ')
               + QStringLiteral("of table ") + Quoted(child == FNew ? FNew->GetName() : child->GetName());
    }

    static QString Names(const QList<TQVRAttribute *> &Columns)
    {
        QStringList names;
        for (const TQVRAttribute *column : Columns)
            names.append(Quoted(column->GetName()));
        return names.join(QStringLiteral(", "));
    }

    bool HasKeyOn(const QList<TQVRAttribute *> &Columns) const
    {
        for (const TQVRNamedObject *obj : *FNew->GetAllConstraints()) {
            const auto *c = static_cast<const TQVRConstraint *>(obj);
            if (c->Type != ctPrimaryKey && c->Type != ctUnique)
                continue;
            QList<TQVRAttribute *> key;
            c->GetAttributeIDs().GetAttributes(key);
            if (key == Columns)
                return true;
        }
        return false;
    }

    QString CollectGrants(QStringList &Grants)
    {
        const QString newTable = FNew->GetQuotedQualifiedName();
        return FirstReason(K::rqRebuildGrants, [&](TRevEngRow Row) {
            const QString grantee = CatalogueName(Row, QStringLiteral("RE_GRANTEE"));
            const int granteeType = Integer(Row, QStringLiteral("RE_GRANTEETYPE"));
            const QString grantor = CatalogueName(Row, QStringLiteral("RE_GRANTOR"));
            const QString letter = Text(Row, QStringLiteral("RE_PRIVILEGE")).trimmed();
            const QString object = CatalogueName(Row, QStringLiteral("RE_OBJECT"));
            const int objectType = Integer(Row, QStringLiteral("RE_OBJECTTYPE"));
            const QString column = CatalogueName(Row, QStringLiteral("RE_COLUMNNAME"));
            const bool onTable = object == FTable && objectType == 0;
            // The owner's own rights come with the new table.
            if (onTable && grantee == FOwner && granteeType == 8 && grantor == FOwner && column.isEmpty())
                return QString();
            QString granteeText = GranteeText(grantee, granteeType);
            if (granteeType == 2 && !onTable) {
                // A grant to a trigger of the table goes with the trigger, and comes back with it.
                const TQVRNamedObject *old = FOld->Triggers->FindByName(grantee);
                const TQVRNamedObject *trigger = old ? FNew->Triggers->FindSameObject(old) : nullptr;
                if (!trigger)
                    return QString();
                granteeText = QStringLiteral("TRIGGER ") + InterBaseQuotedName(trigger->GetName());
            }
            QString privilege = TablePrivilege(letter);
            if (!onTable)
                privilege = objectType == 0 && !privilege.isEmpty() ? privilege + QStringLiteral(" ON ") + InterBaseQuotedName(object)
                                                                    : RoutinePrivilege(letter, objectType, object);
            const QString described = QStringLiteral("grant of ") + letter + QStringLiteral(" on ") + Quoted(object)
                                      + QStringLiteral(" to ") + Quoted(grantee);
            if (privilege.isEmpty() || granteeText.isEmpty())
                return QStringLiteral("the ") + described + QStringLiteral(" is of a kind the rebuild cannot give again.")
                       + UnchangedHint;
            if (grantor != FUser)
                return QStringLiteral("the ") + described + QStringLiteral(" was given by ") + Quoted(grantor)
                       + QStringLiteral(", and the connected user ") + Quoted(FUser)
                       + QStringLiteral(" cannot give it again in that name.");
            if (onTable && !column.isEmpty()) {
                // A grant on a column the new table lacks goes with the column.
                const TQVRAttribute *old = ColumnNamed(FOld, column);
                const auto *now = old ? dynamic_cast<TQVRAttribute *>(FNew->Attributes->FindSameObject(old)) : nullptr;
                if (!now)
                    return QString();
                privilege += QStringLiteral(" (") + now->GetQuotedQualifiedName() + u')';
            }
            if (onTable)
                privilege += QStringLiteral(" ON ") + newTable;
            Grants.append(QStringLiteral("GRANT ") + privilege + QStringLiteral(" TO ") + granteeText
                          + (Integer(Row, QStringLiteral("RE_GRANTOPTION")) == 1 ? QStringLiteral(" WITH GRANT OPTION") : QString()));
            return QString();
        });
    }

    QString CheckDependents()
    {
        QStringList dependents;
        ForEach(K::rqTableDependents, [&](TRevEngRow Row) {
            const QString text = DependentText(Row);
            if (!dependents.contains(text))
                dependents.append(text);
        });
        if (dependents.isEmpty())
            return QString();
        // The server would refuse the drop only at its commit, and its client then keeps that
        // transaction open, which blocks every later change of the catalogue, the undo included.
        return QStringLiteral("the old table is in use by ") + dependents.join(QStringLiteral(", "))
               + QStringLiteral(", so it cannot be dropped.");
    }

    // ---- the rows ----------------------------------------------------------------------

    // The type a column's value is cast to in the new table's rows; empty for a type whose
    // values are taken as they are.
    static QString CastType(const TQVRAttribute *Column)
    {
        const TQVRDataType *type = Column->DataType.get();
        switch (type->GetTypeGroup()) {
        case dtgExactNumeric:
        case dtgApproximateNumeric:
        case dtgDateAndTime:
        case dtgBoolean:
            return type->GetDisplayText();
        case dtgString:
            return type->GetDisplayText()
                   + (type->CharacterSet.trimmed().isEmpty() ? QString() : QStringLiteral(" CHARACTER SET ") + type->CharacterSet);
        default:
            return QString();
        }
    }

    static QString AsColumn(const QString &Value, const TQVRAttribute *Column)
    {
        const QString type = CastType(Column);
        QString text = type.isEmpty() ? Value : QStringLiteral("CAST(") + Value + QStringLiteral(" AS ") + type + u')';
        if (!type.isEmpty() && !Column->Collate.trimmed().isEmpty())
            text += QStringLiteral(" COLLATE ") + Column->Collate;
        return text;
    }

    // The column of the old table each column of the new table takes its values from.
    using TSources = QHash<const TQVRAttribute *, const TQVRAttribute *>;
    TSources Sources()
    {
        TSources sources;
        for (const TDBRestructure::TCopyColumn &column : FRestructure.RebuildCopyColumns(FNew, FOld))
            sources.insert(column.Target, column.Source);
        return sources;
    }

    // The rows of the new table as the copy makes them from Sources, read from the old table:
    // each column the copy fills in its new type, the others by their default, the computed ones
    // computed.
    QString Image(const TSources &Sources)
    {
        QStringList stored;
        QStringList computed;
        for (const TQVRNamedObject *obj : *FNew->Attributes) {
            const auto *column = static_cast<const TQVRAttribute *>(obj);
            const QString name = column->GetQuotedQualifiedName();
            if (column->DataType->GetTypeGroup() == dtgComputedBy) {
                computed.append(u'(' + column->DataType->Expression + QStringLiteral(") AS ") + name);
                continue;
            }
            const TQVRAttribute *source = Sources.value(column);
            const QString value = source ? QStringLiteral("O.") + source->GetQuotedQualifiedName()
                                  : column->GetDefaultValue().trimmed().isEmpty() ? QStringLiteral("NULL")
                                                                                  : column->GetDefaultValue();
            stored.append(AsColumn(value, column) + QStringLiteral(" AS ") + name);
        }
        QString rows = QStringLiteral("SELECT ") + stored.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
                       + FOld->GetQuotedQualifiedName() + QStringLiteral(" O");
        if (!computed.isEmpty())
            rows = QStringLiteral("SELECT I.*, ") + computed.join(QStringLiteral(", ")) + QStringLiteral(" FROM (") + rows
                   + QStringLiteral(") I");
        return u'(' + rows + u')';
    }

    // Whether the statement finds a row; Error takes the server's message when it fails.
    bool Finds(const QString &SQL, QString &Error)
    {
        try {
            std::unique_ptr<TDBQuery> query = FConnection.CreateQuery();
            SetStringsText(query->GetSQL(), SQL);
            query->Open();
            return !query->Eof();
        } catch (const std::exception &E) {
            Error = ExceptionText(E);
            return false;
        }
    }

    // Empty when no row is found; else why the rebuild stops.
    QString RowsBreak(const QString &What, const QString &SQL)
    {
        QString error;
        if (Finds(SQL, error))
            return QStringLiteral("its rows break ") + What
                   + QStringLiteral(", which would be made only once the old table is gone.");
        if (!error.isEmpty())
            return QStringLiteral("its rows could not be checked against ") + What + QStringLiteral(": ") + error;
        return QString();
    }

    // Rows that repeat a key whose values are not all NULL.
    QString Repeats(const QString &What, const QString &Rows, const QStringList &Columns)
    {
        QStringList allNull;
        for (const QString &column : Columns)
            allNull.append(column + QStringLiteral(" IS NULL"));
        return RowsBreak(What, QStringLiteral("SELECT FIRST 1 1 FROM ") + Rows + QStringLiteral(" N WHERE NOT (")
                                   + allNull.join(QStringLiteral(" AND ")) + QStringLiteral(") GROUP BY ")
                                   + Columns.join(QStringLiteral(", ")) + QStringLiteral(" HAVING COUNT(*) > 1"));
    }

    QString CheckRows()
    {
        const TSources sources = Sources();
        const QString rows = Image(sources);
        const QString table = FNew->GetQuotedQualifiedName();
        for (TQVRNamedObject *obj : *FNew->GetAllConstraints()) {
            auto *c = static_cast<TQVRConstraint *>(obj);
            const QString what = (c->Type == ctPrimaryKey ? QStringLiteral("primary key ")
                                  : c->Type == ctUnique  ? QStringLiteral("unique constraint ")
                                                         : QStringLiteral("check constraint "))
                                 + ConstraintName(c);
            QString reason;
            if (c->Type == ctPrimaryKey || c->Type == ctUnique) {
                QList<TQVRAttribute *> key;
                c->GetAttributeIDs().GetAttributes(key);
                QStringList columns;
                for (const TQVRAttribute *column : std::as_const(key))
                    columns.append(column->GetQuotedQualifiedName());
                if (!columns.isEmpty())
                    reason = Repeats(what, rows, columns);
            } else if (c->Type == ctCheck && !c->GetDDLValue().trimmed().isEmpty()) {
                reason = RowsBreak(what, QStringLiteral("SELECT FIRST 1 1 FROM ") + rows + u' ' + table
                                             + QStringLiteral(" WHERE NOT (") + c->GetDDLValue() + u')');
            }
            if (!reason.isEmpty())
                return reason;
        }
        for (const TQVRNamedObject *obj : *FNew->Indexes) {
            const auto *index = static_cast<const TQVRIndex *>(obj);
            QStringList columns;
            for (int i = 0; i < index->Columns->Count(); ++i) {
                const TQVRIndexColumn *column = index->Column(i);
                columns.append(column->IsExpression ? u'(' + column->Expression + u')' : column->GetQuotedQualifiedName());
            }
            const QString what = QStringLiteral("index ") + Quoted(index->GetDisplayName());
            QString reason;
            if (SameText(index->IndexType.trimmed(), QStringLiteral("UNIQUE")))
                reason = Repeats(QStringLiteral("unique ") + what, rows, columns);
            else if (index->HasExpressionColumns())
                // An expression that names what the new table lacks would fail the index.
                reason = RowsBreak(what, QStringLiteral("SELECT FIRST 1 ") + columns.join(QStringLiteral(", "))
                                             + QStringLiteral(" FROM ") + rows + u' ' + table + QStringLiteral(" WHERE 1 = 0"));
            if (!reason.isEmpty())
                return reason;
        }
        for (const auto &[relationship, key] : KeysMadeAgain()) {
            // The rows keep the key the server holds for them now, which it never lets them break.
            if (KeepsValues(Side(relationship, true), key->ParentColumns, relationship->GetParentEntity() == FNew, sources)
                && KeepsValues(Side(relationship, false), key->ChildColumns, relationship->GetChildEntity() == FNew, sources))
                continue;
            if (QString reason = CheckKeyRows(relationship, rows); !reason.isEmpty())
                return reason;
        }
        return QString();
    }

    // Whether the columns of one side of a key hold, once the rebuild is done, the values the
    // catalogue's key pairs now: the same columns, and on the new table each copied from that
    // column in a type that leaves its values as they are.
    static bool KeepsValues(const QList<TQVRAttribute *> &Columns, const QStringList &CatalogueColumns, bool OnNewTable,
                            const TSources &Sources)
    {
        if (Columns.size() != CatalogueColumns.size())
            return false;
        for (qsizetype i = 0; i < Columns.size(); ++i) {
            const TQVRAttribute *column = Columns.at(i);
            const TQVRAttribute *source = OnNewTable ? Sources.value(column) : column;
            if (!source || source->GetName() != CatalogueColumns.at(i))
                return false;
            if (OnNewTable && (CastType(column) != CastType(source) || column->Collate.trimmed() != source->Collate.trimmed()))
                return false;
        }
        return true;
    }

    // Rows of the key's child that would find no row of its parent once the rebuild is done.
    // Where the parent is another table, each child row looks its values up in the index of
    // the parent's key. Where the parent is the new table, whose rows the old table's give only
    // through the copy's types, no index serves them: the values of both sides are sorted
    // together instead, and a value the child has and the parent does not shows as a group of
    // child rows alone. Either way the check grows with the rows, not with their product.
    QString CheckKeyRows(const TQVRRelationship *Relationship, const QString &Rows)
    {
        const bool childIsNew = Relationship->GetChildEntity() == FNew;
        const bool parentIsNew = Relationship->GetParentEntity() == FNew;
        const QList<TQVRAttribute *> parents = Side(Relationship, true);
        const QList<TQVRAttribute *> children = Side(Relationship, false);
        QStringList set;
        QStringList match;
        QStringList childValues;
        QStringList parentValues;
        QStringList groups;
        for (qsizetype i = 0; i < parents.size() && i < children.size(); ++i) {
            const QString child = QStringLiteral("C.") + children.at(i)->GetQuotedQualifiedName();
            const QString parent = QStringLiteral("P.") + parents.at(i)->GetQuotedQualifiedName();
            set.append(child + QStringLiteral(" IS NOT NULL"));
            match.append(parent + QStringLiteral(" = ") + child);
            const QString group = QStringLiteral("K%1").arg(i + 1);
            childValues.append(child + QStringLiteral(" AS ") + group);
            parentValues.append(parent);
            groups.append(group);
        }
        if (set.isEmpty())
            return QString();
        const QString childRows = childIsNew ? Rows : Relationship->GetChildEntity()->GetQuotedQualifiedName();
        const QString parentRows = parentIsNew ? Rows : Relationship->GetParentEntity()->GetQuotedQualifiedName();
        const QString where = QStringLiteral(" C WHERE ") + set.join(QStringLiteral(" AND "));
        if (!parentIsNew)
            return RowsBreak(KeyText(Relationship), QStringLiteral("SELECT FIRST 1 1 FROM ") + childRows + where
                                                        + QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM ") + parentRows
                                                        + QStringLiteral(" P WHERE ") + match.join(QStringLiteral(" AND ")) + u')');
        return RowsBreak(KeyText(Relationship),
                         QStringLiteral("SELECT FIRST 1 1 FROM (SELECT ") + childValues.join(QStringLiteral(", "))
                             + QStringLiteral(", 1 AS CHILD_SIDE FROM ") + childRows + where + QStringLiteral(" UNION ALL SELECT ")
                             + parentValues.join(QStringLiteral(", ")) + QStringLiteral(", 0 FROM ") + parentRows
                             + QStringLiteral(" P) K GROUP BY ") + groups.join(QStringLiteral(", "))
                             + QStringLiteral(" HAVING MIN(CHILD_SIDE) = 1"));
    }

    // The column of the entity of exactly that name.
    static TQVRAttribute *ColumnNamed(const TQVREntity *Entity, const QString &Name)
    {
        for (TQVRNamedObject *obj : *Entity->Attributes)
            if (obj->GetName() == Name)
                return static_cast<TQVRAttribute *>(obj);
        return nullptr;
    }

    TInterBaseRestructure &FRestructure;
    TInterBaseConnection &FConnection;
    TQVREntity *const FNew;
    TQVREntity *const FOld;
    const QString FTable;
    QString FUser;
    QString FOwner;
    QString FCharacterSet;
    QList<TCatalogueKey> FKeys;
};

} // namespace

bool TInterBaseRestructure::CheckRebuild(TQVREntity *NewEntity, TQVREntity *OldEntity, QString &Reason)
{
    FGrants.clear();
    FServerNames.clear();
    FNoActionRules.clear();
    if (NewEntity->GetName() == OldEntity->GetName()) {
        Reason = QStringLiteral("Firebird cannot rename a table, so the new table needs a name of its own.");
        return false;
    }
    auto *connection = dynamic_cast<TInterBaseConnection *>(Connection);
    // A script written without a database to ask is the user's to check.
    if (!connection || !connection->IsConnected())
        return true;
    // Read before the table is compared with the model: whatever changes after it, the rebuild's
    // transaction sees.
    FDigest.clear();
    try {
        FDigest = CatalogueDigest(OldEntity);
    } catch (const std::exception &E) {
        Reason = QStringLiteral("the table's catalogue could not be read: ") + ExceptionText(E);
        return false;
    }
    if (!TDBRestructure::CheckRebuild(NewEntity, OldEntity, Reason))
        return false;
    Reason = TRebuildCheck(*this, *connection, NewEntity, OldEntity).Run(FGrants, FServerNames, FNoActionRules, ScriptMode);
    return Reason.isEmpty();
}

bool TInterBaseRestructure::DropFKConstraint(TQVRConstraint *Constraint)
{
    const QString serverName = FRebuilding ? FServerNames.value(Constraint) : QString();
    if (serverName.isEmpty() || !Constraint->GetName().trimmed().isEmpty())
        return TDBRestructure::DropFKConstraint(Constraint);
    TTemporaryName name(Constraint);
    name.Set(serverName, Constraint->SchemaName);
    return TDBRestructure::DropFKConstraint(Constraint);
}

bool TInterBaseRestructure::AddFKConstraint(TQVRConstraint *Constraint)
{
    const QString rules = FRebuilding ? FNoActionRules.value(Constraint) : QString();
    if (rules.isEmpty())
        return TDBRestructure::AddFKConstraint(Constraint);
    QString statement = Filler().FillConstraintOnce(Constraint, Settings().SQLAddFKConstraint);
    const QString terminator = Settings().TERMINATOR;
    const qsizetype end = statement.trimmed().endsWith(terminator) && !terminator.isEmpty()
                              ? statement.lastIndexOf(terminator)
                              : statement.size();
    return ExecuteSQL(statement.insert(end, rules), Constraint);
}

bool TInterBaseRestructure::CarryIdentityValues(TQVREntity *NewEntity, TQVREntity *OldEntity)
{
    // The generators of identity columns are the server's own, named by it: each is looked up
    // by its column when the statement runs, in a script too, and the new one is moved by the
    // difference, which means the same on every version of the server.
    for (const TQVRNamedObject *obj : *NewEntity->Attributes) {
        const auto *column = static_cast<const TQVRAttribute *>(obj);
        const auto *old = dynamic_cast<const TQVRAttribute *>(OldEntity->Attributes->FindSameObject(column));
        if (!column->DataType->AutoNumber || !old || !old->DataType->AutoNumber)
            continue;
        const auto generator = [](const TQVRDatabaseObject *Table, const TQVRAttribute *Column, const char *Into) {
            return QStringLiteral("  SELECT RDB$GENERATOR_NAME FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = ")
                   + Literal(StoredName(Table->GetQuotedQualifiedName())) + QStringLiteral(" AND RDB$FIELD_NAME = ")
                   + Literal(StoredName(Column->GetQuotedQualifiedName())) + QStringLiteral(" INTO :")
                   + QLatin1String(Into) + QStringLiteral(";\r\n");
        };
        const QString statement =
            QStringLiteral("EXECUTE BLOCK AS\r\n"
                           "  DECLARE OLD_GENERATOR TYPE OF COLUMN RDB$RELATION_FIELDS.RDB$GENERATOR_NAME;\r\n"
                           "  DECLARE NEW_GENERATOR TYPE OF COLUMN RDB$RELATION_FIELDS.RDB$GENERATOR_NAME;\r\n"
                           "  DECLARE DIFFERENCE BIGINT;\r\n"
                           "BEGIN\r\n")
            + generator(OldEntity, old, "OLD_GENERATOR") + generator(NewEntity, column, "NEW_GENERATOR")
            + QStringLiteral("  EXECUTE STATEMENT 'SELECT GEN_ID(\"' || TRIM(OLD_GENERATOR) || '\", 0) - GEN_ID(\"' || "
                             "TRIM(NEW_GENERATOR) || '\", 0) FROM RDB$DATABASE' INTO :DIFFERENCE;\r\n"
                             "  EXECUTE STATEMENT 'SELECT GEN_ID(\"' || TRIM(NEW_GENERATOR) || '\", ' || DIFFERENCE || ') "
                             "FROM RDB$DATABASE' INTO :DIFFERENCE;\r\n"
                             "END");
        if (!ExecuteSQL(statement, NewEntity))
            return false;
    }
    return true;
}

namespace {

const QString RebuildLineBreak = QStringLiteral("\r\n");
// What the rebuild's transaction stops with when the table's catalogue is not as it was read,
// and when the table is not there at all.
const QString TableChangedStop = QStringLiteral("Rebuild not run: table changed since it was read");
const QString TableGoneStop = QStringLiteral("Rebuild not run: its table is gone");

QString TableGoneReason(const QString &OldStored)
{
    return QStringLiteral("another client dropped table ") + Quoted(OldStored)
           + QStringLiteral(", or rebuilt it under another name, after the rebuild read it.");
}
// The session's note of the copy a rebuild made, which its other steps ask for: a step of a
// script that isql runs after an earlier one failed must not take another table for the copy.
const QString CopyNote = QStringLiteral("RDB$GET_CONTEXT('USER_SESSION', 'REBUILD_COPY')");

// A statement of a PSQL block that stops the block with Message: the server cannot turn it into
// a number, and its error shows it (a text of up to 50 characters; a longer one it only calls
// too long).
QString StopStatement(const QString &Message)
{
    return QStringLiteral("EXECUTE STATEMENT ") + Literal(QStringLiteral("SELECT CAST(") + Literal(Message)
                                                          + QStringLiteral(" AS INTEGER) FROM RDB$DATABASE"))
           + QStringLiteral(" INTO :STOP;");
}

QString TableExists(const QString &StoredTableName)
{
    return QStringLiteral("EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ") + Literal(StoredTableName)
           + u')';
}

// Firebird cannot fill a table in the transaction that makes it, so a rebuild's copy is made and
// committed, empty, before the transaction that fills it. Until that transaction commits, the
// copy's comment is the rebuild's mark, which names it for what it is: to the rebuild, which
// drops it by this mark alone after a failure (on a new connection too, and never another
// run's copy, each run's mark being its own), and to whoever finds it in a backup taken in the
// moment. The transaction that fills it clears the mark.
QString RebuildMark()
{
    return QStringLiteral("Empty copy made by a table rebuild (%1); the rebuild clears this comment as it is committed. "
                          "A copy left with it holds no rows and may be dropped.")
        .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
}

QString MarkedBy(const QString &StoredTableName, const QString &Mark)
{
    return QStringLiteral("EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ") + Literal(StoredTableName)
           + QStringLiteral(" AND RDB$DESCRIPTION = ") + Literal(Mark) + u')';
}

// What the catalogue holds of the table, as one text: for its columns with their types, defaults,
// checks and comments, its indexes with their columns, its constraints, triggers with their code,
// and its grants, how many there are and a sum of their hashes. The table's own comment is left
// out: the rebuild's transaction clears it before it compares.
QString CatalogueDigestSQL(const QString &StoredTableName)
{
    const QString name = Literal(StoredTableName);
    const auto value = [](const QString &Column) {
        return QStringLiteral("COALESCE(CAST(%1 AS VARCHAR(40)), '-')").arg(Column);
    };
    const auto hashed = [&value](const QString &Column) { return value(QStringLiteral("HASH(%1)").arg(Column)); };
    const struct
    {
        QString From;
        QStringList Values;
        QStringList Texts;
    } parts[] = {
        {QStringLiteral("RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE WHERE "
                        "rf.RDB$RELATION_NAME = %1"),
         {QStringLiteral("rf.RDB$FIELD_NAME"), QStringLiteral("rf.RDB$FIELD_SOURCE"), QStringLiteral("rf.RDB$FIELD_POSITION"),
          QStringLiteral("rf.RDB$NULL_FLAG"), QStringLiteral("rf.RDB$COLLATION_ID"), QStringLiteral("rf.RDB$IDENTITY_TYPE"),
          QStringLiteral("f.RDB$FIELD_TYPE"), QStringLiteral("f.RDB$FIELD_SUB_TYPE"), QStringLiteral("f.RDB$FIELD_LENGTH"),
          QStringLiteral("f.RDB$FIELD_SCALE"), QStringLiteral("f.RDB$FIELD_PRECISION"), QStringLiteral("f.RDB$CHARACTER_LENGTH"),
          QStringLiteral("f.RDB$CHARACTER_SET_ID"), QStringLiteral("f.RDB$NULL_FLAG")},
         {QStringLiteral("rf.RDB$DEFAULT_SOURCE"), QStringLiteral("rf.RDB$DESCRIPTION"), QStringLiteral("f.RDB$DEFAULT_SOURCE"),
          QStringLiteral("f.RDB$VALIDATION_SOURCE"), QStringLiteral("f.RDB$COMPUTED_SOURCE")}},
        {QStringLiteral("RDB$INDICES i WHERE i.RDB$RELATION_NAME = %1"),
         {QStringLiteral("i.RDB$INDEX_NAME"), QStringLiteral("i.RDB$UNIQUE_FLAG"), QStringLiteral("i.RDB$INDEX_INACTIVE"),
          QStringLiteral("i.RDB$INDEX_TYPE"), QStringLiteral("i.RDB$FOREIGN_KEY")},
         {QStringLiteral("i.RDB$EXPRESSION_SOURCE"), QStringLiteral("i.RDB$DESCRIPTION")}},
        {QStringLiteral("RDB$INDEX_SEGMENTS s JOIN RDB$INDICES i ON i.RDB$INDEX_NAME = s.RDB$INDEX_NAME WHERE "
                        "i.RDB$RELATION_NAME = %1"),
         {QStringLiteral("s.RDB$INDEX_NAME"), QStringLiteral("s.RDB$FIELD_NAME"), QStringLiteral("s.RDB$FIELD_POSITION")},
         {}},
        {QStringLiteral("RDB$RELATION_CONSTRAINTS c WHERE c.RDB$RELATION_NAME = %1"),
         {QStringLiteral("c.RDB$CONSTRAINT_NAME"), QStringLiteral("c.RDB$CONSTRAINT_TYPE"), QStringLiteral("c.RDB$INDEX_NAME")},
         {}},
        {QStringLiteral("RDB$TRIGGERS t WHERE t.RDB$RELATION_NAME = %1"),
         {QStringLiteral("t.RDB$TRIGGER_NAME"), QStringLiteral("t.RDB$TRIGGER_TYPE"), QStringLiteral("t.RDB$TRIGGER_SEQUENCE"),
          QStringLiteral("t.RDB$TRIGGER_INACTIVE")},
         {QStringLiteral("t.RDB$TRIGGER_SOURCE"), QStringLiteral("t.RDB$DESCRIPTION")}},
        {QStringLiteral("RDB$USER_PRIVILEGES p WHERE p.RDB$RELATION_NAME = %1"),
         {QStringLiteral("p.RDB$USER"), QStringLiteral("p.RDB$GRANTOR"), QStringLiteral("p.RDB$PRIVILEGE"),
          QStringLiteral("p.RDB$GRANT_OPTION"), QStringLiteral("p.RDB$FIELD_NAME"), QStringLiteral("p.RDB$USER_TYPE")},
         {}},
    };
    QStringList sums;
    for (const auto &part : parts) {
        QStringList row;
        for (const QString &column : part.Values)
            row.append(value(column));
        for (const QString &column : part.Texts)
            row.append(hashed(column));
        // Each row's hash is kept small, so that the sum of thousands cannot overflow.
        sums.append(QStringLiteral("(SELECT COUNT(*) || ':' || COALESCE(SUM(MOD(HASH(%1), 1000000007)), 0) FROM %2)")
                        .arg(row.join(QStringLiteral(" || '|' || ")), part.From.arg(name)));
    }
    return QStringLiteral("(SELECT ") + sums.join(QStringLiteral(" || '/' || ")) + QStringLiteral(" FROM RDB$DATABASE)");
}

QString Block(const QStringList &Lines)
{
    return QStringLiteral("EXECUTE BLOCK AS") + RebuildLineBreak + QStringLiteral("  DECLARE STOP INTEGER;") + RebuildLineBreak
           + QStringLiteral("BEGIN") + RebuildLineBreak + QStringLiteral("  ") + Lines.join(RebuildLineBreak + QStringLiteral("  "))
           + RebuildLineBreak + QStringLiteral("END");
}

// The three steps of a rebuild as statements of the server, the same for the program and for a
// script that isql runs at its defaults, which goes on after a failed statement: each step
// stops before it changes anything when the one before it did not do its part.
struct TRebuildBlocks
{
    // Makes the empty copy, marked, unless a table of its name is there, and notes it in the
    // session.
    QString MakeCopy;
    // In the transaction that reserves the old table: everything else, at once.
    QString Rebuild;
    // Drops the copy this session made while it is still marked and holds no rows, and forgets
    // the note.
    QString DropCopy;
    // The same on any session, by the mark alone: after a failure, also on a new connection.
    QString DropLeftCopy;
    // The line of Rebuild at which each step begins, counted from 1 as the server counts them.
    QList<int> StepLines;
};

// Drops the copy when it still bears the mark, and, where SessionsOwn, only when this session
// made it; never while it holds rows, which only another client can have written into it.
QString DropCopyBlock(const QString &CopyStored, const QString &Mark, bool SessionsOwn)
{
    const QString copy = InterBaseQuotedName(CopyStored);
    return Block({QStringLiteral("IF (") + (SessionsOwn ? CopyNote + QStringLiteral(" IS NOT DISTINCT FROM ") + Literal(CopyStored)
                                                              + QStringLiteral(" AND ")
                                                        : QString())
                      + MarkedBy(CopyStored, Mark) + QStringLiteral(") THEN"),
                  QStringLiteral("BEGIN"),
                  QStringLiteral("  EXECUTE STATEMENT ")
                      + Literal(QStringLiteral("SELECT COUNT(*) FROM (SELECT FIRST 1 1 AS ONE_ROW FROM ") + copy + u')')
                      + QStringLiteral(" INTO :STOP;"),
                  QStringLiteral("  IF (STOP = 0) THEN"),
                  QStringLiteral("    EXECUTE STATEMENT ") + Literal(QStringLiteral("DROP TABLE ") + copy) + u';',
                  QStringLiteral("END"),
                  QStringLiteral("RDB$SET_CONTEXT('USER_SESSION', 'REBUILD_COPY', NULL);")});
}

TRebuildBlocks RebuildBlocks(const QString &OldTable, const QString &OldStored, const QString &CopyStored,
                             const QString &CreateCopy, const QStringList &Steps, int LockTimeout, const QString &Digest,
                             const QString &Mark)
{
    TRebuildBlocks blocks;
    const QString copy = Literal(CopyStored);
    const QString copyTable = InterBaseQuotedName(CopyStored);
    blocks.MakeCopy = Block({QStringLiteral("IF (") + TableExists(CopyStored) + QStringLiteral(") THEN"),
                             QStringLiteral("  ") + StopStatement(QStringLiteral("Rebuild not begun: its copy's name is taken")),
                             QStringLiteral("EXECUTE STATEMENT ") + Literal(CreateCopy) + u';',
                             QStringLiteral("EXECUTE STATEMENT ")
                                 + Literal(QStringLiteral("COMMENT ON TABLE ") + copyTable + QStringLiteral(" IS ") + Literal(Mark))
                                 + u';',
                             QStringLiteral("RDB$SET_CONTEXT('USER_SESSION', 'REBUILD_COPY', ") + copy + QStringLiteral(");")});
    QStringList rebuild{
        QStringLiteral("IF (") + CopyNote + QStringLiteral(" IS DISTINCT FROM ") + copy
            + QStringLiteral(" OR RDB$GET_CONTEXT('SYSTEM', 'LOCK_TIMEOUT') IS DISTINCT FROM '")
            + QString::number(LockTimeout) + QStringLiteral("') THEN"),
        QStringLiteral("  ") + StopStatement(QStringLiteral("Rebuild not run: no copy or no reservation")),
        QStringLiteral("IF (NOT ") + TableExists(OldStored) + QStringLiteral(") THEN"),
        QStringLiteral("  ") + StopStatement(TableGoneStop),
        // Another client's change of the table's definition (an index, say) now waits for this
        // transaction or fails, where it would otherwise be made on a table being dropped.
        QStringLiteral("EXECUTE STATEMENT ") + Literal(QStringLiteral("COMMENT ON TABLE ") + OldTable + QStringLiteral(" IS NULL"))
            + u';',
        // Committed, the copy is the table and no longer bears the mark; a comment of its own
        // follows among the steps.
        QStringLiteral("EXECUTE STATEMENT ") + Literal(QStringLiteral("COMMENT ON TABLE ") + copyTable + QStringLiteral(" IS NULL"))
            + u';'};
    // What another client made on the table since it was read would go with the old table.
    if (!Digest.isEmpty())
        rebuild << QStringLiteral("IF (") + CatalogueDigestSQL(OldStored) + QStringLiteral(" IS DISTINCT FROM ") + Literal(Digest)
                       + QStringLiteral(") THEN")
                << QStringLiteral("  ") + StopStatement(TableChangedStop);
    // The block's first three lines declare it.
    int line = 4;
    for (const QString &text : std::as_const(rebuild))
        line += int(text.count(u'\n')) + 1;
    for (const QString &step : Steps) {
        rebuild.append(QStringLiteral("EXECUTE STATEMENT ") + Literal(step) + u';');
        blocks.StepLines.append(line);
        line += int(rebuild.last().count(u'\n')) + 1;
    }
    blocks.Rebuild = Block(rebuild);
    blocks.DropCopy = DropCopyBlock(CopyStored, Mark, true);
    blocks.DropLeftCopy = DropCopyBlock(CopyStored, Mark, false);
    return blocks;
}

// Why the server would refuse a step of the rebuild for its length; empty when none is too long.
// Each step runs as a text literal inside a block, and Firebird 3 takes a literal of at most
// 65535 bytes in the widest form of the connection's character set: 16383 characters in the UTF8
// the program speaks, 65535 bytes in the NONE of isql at its defaults. The blocks themselves may
// be longer: the server ran one of 200 KB, from the program and from isql.
QString TooLongForServer(const QStringList &Steps, bool Script)
{
    const qsizetype most = Script ? 65535 : 16383;
    for (const QString &step : Steps)
        if (const qsizetype length = Script ? step.toUtf8().size() : step.size(); length > most)
            return QStringLiteral("a statement of the rebuild would be %1 %3 long, and Firebird 3 takes at most %2 (64 KB "
                                  "in the connection's character set) in a text of the statement that runs it.")
                .arg(length)
                .arg(most)
                .arg(Script ? QStringLiteral("bytes") : QStringLiteral("characters"));
    return QString();
}

// What the server holds after a failed rebuild, asked once the copy was dropped where it still
// bore this rebuild's mark.
struct TRebuildLeftover
{
    // The server could be asked, on a new connection when it had ended this one (Lost).
    bool Asked = false;
    bool Lost = false;
    bool OldThere = false;
    bool CopyThere = false;
    // The copy still bears the mark: the rebuild's transaction was not committed.
    bool CopyMarked = false;
    // Why the marked copy could not be dropped; empty when it could, or when it held rows.
    QString DropFailure;
};

TRebuildLeftover AskLeftover(TInterBaseConnection &Connection, const QString &DropLeftCopy, const QString &OldStored,
                             const QString &CopyStored, const QString &Mark, int LockTimeout)
{
    TRebuildLeftover left;
    left.Lost = Connection.ConnectionLost();
    try {
        if (left.Lost) {
            Connection.Disconnect();
            Connection.Connect();
        }
        try {
            Connection.RunReserving({}, LockTimeout, DropLeftCopy);
        } catch (const std::exception &E) {
            left.DropFailure = ExceptionText(E);
        }
        std::unique_ptr<TDBQuery> query = Connection.CreateQuery();
        SetStringsText(query->GetSQL(), QStringLiteral("SELECT IIF(") + TableExists(OldStored) + QStringLiteral(", 1, 0), IIF(")
                                            + TableExists(CopyStored) + QStringLiteral(", 1, 0), IIF(")
                                            + MarkedBy(CopyStored, Mark) + QStringLiteral(", 1, 0) FROM RDB$DATABASE"));
        query->Open();
        left.OldThere = query->GetFieldAsString(0) == QLatin1String("1");
        left.CopyThere = query->GetFieldAsString(1) == QLatin1String("1");
        left.CopyMarked = query->GetFieldAsString(2) == QLatin1String("1");
        left.Asked = true;
    } catch (const std::exception &) {
        // Nothing can be said of what the server holds.
    }
    return left;
}

// The state a failed rebuild leaves, as the server holds it; the last sentence names the copy
// when it is left, and what to do with it.
QString LeftoverState(const TRebuildLeftover &Left, bool RebuildRan, const QString &OldStored, const QString &CopyStored)
{
    const QString old = Quoted(OldStored);
    const QString copy = Quoted(CopyStored);
    if (!Left.Asked) {
        const QString leftCopy = QStringLiteral(" A table ") + copy + QStringLiteral(" beside ") + old
                                 + QStringLiteral(" is this rebuild's empty copy, as its comment says: drop it (DROP TABLE ")
                                 + InterBaseQuotedName(CopyStored) + QStringLiteral(").");
        return QStringLiteral("The connection to the server was lost, and what the server holds could not be asked on a new "
                              "one: ")
               + (RebuildRan ? QStringLiteral("when table ") + old
                                   + QStringLiteral(" is still there, the rebuild was taken back and it keeps its rows; when "
                                                    "it is gone, the rebuild took effect and ")
                                   + copy + QStringLiteral(" is the rebuilt table.")
                             : QStringLiteral("the rebuild had not begun to change the table, which keeps its rows."))
               + leftCopy;
    }
    QString state;
    if (!Left.OldThere)
        state = QStringLiteral("Table ") + old + QStringLiteral(" is no longer there.");
    else if (Left.Lost)
        state = QStringLiteral("A new connection shows that the server took the rebuild back: the table keeps its rows.");
    else
        state = QStringLiteral("The table keeps its rows.");
    if (!Left.CopyThere || !Left.CopyMarked)
        return Left.OldThere ? state : state + QStringLiteral(" Nothing of this rebuild is left.");
    if (!Left.DropFailure.isEmpty())
        return state + QStringLiteral(" The rebuild's copy ") + copy + QStringLiteral(", which holds no rows, could not be dropped (")
               + Left.DropFailure + QStringLiteral("): drop it (DROP TABLE ") + InterBaseQuotedName(CopyStored)
               + QStringLiteral(") once nobody uses it.");
    return state + QStringLiteral(" The rebuild's copy ") + copy
           + QStringLiteral(" is left, as another client wrote rows into it: see to them, then drop it.");
}

} // namespace

void TInterBaseRestructure::RebuildStopped(TQVREntity *OldEntity, const QString &Reason, const QString &State)
{
    // While the statements are collected nothing has run: the reason stops the rebuild later.
    if (FCollecting) {
        if (FCollectStop.isEmpty())
            FCollectStop = Reason;
        return;
    }
    // The statement ran inside the rebuild's one block, where the base does not see it fail;
    // what the server holds afterwards was asked by the rebuild itself.
    const QString failed = std::exchange(FFailedStep, QString());
    const QString state = FEndState.isEmpty() ? State : FEndState;
    TDBRestructure::RebuildStopped(OldEntity, Reason,
                                   failed.isEmpty() ? state
                                                    : state + RebuildLineBreak + QStringLiteral("The statement that failed:")
                                                          + RebuildLineBreak + failed);
}

bool TInterBaseRestructure::CollectRebuildSteps(TQVREntity *NewEntity, TQVREntity *OldEntity, QStringList &Statements,
                                                QStringList &Reasons, QString &Failure)
{
    const bool wasScript = ScriptMode;
    QStringList kept = std::exchange(Script, {});
    ScriptMode = true;
    FCollecting = true;
    FCollectStop.clear();
    const auto restore = qScopeGuard([&] {
        ScriptMode = wasScript;
        FCollecting = false;
        Script = std::move(kept);
    });
    QList<TQVRConstraint *> dropped;
    QList<quint8> droppedStates;
    const QString terminator = Settings().TERMINATOR;
    // The statements a step collected, each with the reason the rebuild stops for when it fails.
    qsizetype taken = 0;
    const auto step = [&](bool Made, const QString &Reason) {
        for (const qsizetype line : ScriptStatementLines(taken)) {
            Statements.append(RemoveTrailingTerminator(Script.at(line), terminator).trimmed());
            Reasons.append(Reason);
        }
        taken = Script.size();
        if (!Made && Failure.isEmpty())
            Failure = FCollectStop.isEmpty() ? Reason : FCollectStop;
        return Made;
    };
    const bool made =
        step(CreateRebuildCopy(NewEntity, {}), QStringLiteral("the new table could not be created."))
        && step(CopyRebuildRows(NewEntity, OldEntity), QStringLiteral("the rows could not be copied."))
        && step(CarryIdentityValues(NewEntity, OldEntity),
                QStringLiteral("the identity columns could not go on from the old table's values."))
        && step(DropTableKeys(OldEntity, dropped, droppedStates), QStringLiteral("the old table's constraints could not be dropped."))
        && step(DropOldTable(OldEntity), QStringLiteral("the old table could not be dropped."))
        && step(RemakeTableObjects(NewEntity, OldEntity, dropped),
                QStringLiteral("what the old table had could not all be made again on the new one."))
        // The grants went with the old table, those given to its triggers too.
        && step(std::all_of(FGrants.cbegin(), FGrants.cend(), [&](const QString &Grant) { return ExecuteSQL(Grant, NewEntity); }),
                QStringLiteral("the grants could not all be given again."));
    if (made && FCollectStop.isEmpty() && !Statements.isEmpty())
        return true;
    if (Failure.isEmpty())
        Failure = FCollectStop.isEmpty() ? QStringLiteral("not every statement of the rebuild could be made.") : FCollectStop;
    return false;
}

QString TInterBaseRestructure::CatalogueDigest(TQVREntity *Table)
{
    auto *reader = dynamic_cast<TInterBaseConnection *>(Connection);
    if (!reader || !reader->IsConnected())
        return QString();
    std::unique_ptr<TDBQuery> query = reader->CreateQuery();
    SetStringsText(query->GetSQL(), QStringLiteral("SELECT ") + CatalogueDigestSQL(StoredName(Table->GetQuotedQualifiedName()))
                                        + QStringLiteral(" FROM RDB$DATABASE"));
    query->Open();
    return query->GetFieldAsString(0);
}

bool TInterBaseRestructure::RebuildTable(TQVREntity *NewEntity, TQVREntity *OldEntity)
{
    // What the check found is this rebuild's alone.
    FRebuilding = true;
    const auto forget = qScopeGuard([this] {
        FRebuilding = false;
        FGrants.clear();
        FServerNames.clear();
        FNoActionRules.clear();
    });
    return RunRebuild(NewEntity, OldEntity, [this, NewEntity, OldEntity] {
        QStringList statements;
        QStringList reasons;
        QString failure;
        FFailedStep.clear();
        // Collecting the statements marks the model as if they had run; a rebuild stopped before
        // any runs puts the marks back.
        TMarks collected;
        collected.TakeTable(NewEntity);
        collected.TakeTable(OldEntity);
        for (TQVRConstraint *key : ReferringKeys(NewEntity) + ReferringKeys(OldEntity))
            collected.Take(key);
        if (!CollectRebuildSteps(NewEntity, OldEntity, statements, reasons, failure))
            return UndoAndStopRebuild(NewEntity, OldEntity, false, {}, {}, failure);
        // Nothing has run yet: a statement the server would refuse for its length stops the
        // rebuild here rather than after the copy was made.
        if (const QString tooLong = TooLongForServer(statements, ScriptMode); !tooLong.isEmpty()) {
            collected.Restore();
            return StopRebuild(OldEntity, tooLong, QStringLiteral("The table is unchanged."));
        }
        const QString oldStored = StoredName(OldEntity->GetQuotedQualifiedName());
        const QString copyStored = StoredName(NewEntity->GetQuotedQualifiedName());
        const int lockTimeout = RebuildLockWait > 0 ? RebuildLockWait : 1;
        const QString mark = RebuildMark();
        const TRebuildBlocks blocks = RebuildBlocks(OldEntity->GetQuotedQualifiedName(), oldStored, copyStored,
                                                    statements.first(), statements.mid(1), lockTimeout, FDigest, mark);
        if (ScriptMode) {
            // isql commits a statement of the structure at once but rows only when told, and it
            // goes on after a failed statement: the rebuild is one statement in the transaction
            // that reserves the table, committed or, when its commit is refused, taken back, and
            // whatever failed, the copy goes again while it still bears the mark.
            for (const QString &line :
                 {QStringLiteral("SET TERM ^ ;"), blocks.MakeCopy + u'^', QStringLiteral("COMMIT^"),
                  QStringLiteral("SET TRANSACTION WAIT LOCK TIMEOUT %1 RESERVING %2 FOR PROTECTED WRITE^")
                      .arg(lockTimeout)
                      .arg(OldEntity->GetQuotedQualifiedName()),
                  blocks.Rebuild + u'^', QStringLiteral("COMMIT^"), QStringLiteral("ROLLBACK^"), blocks.DropCopy + u'^',
                  QStringLiteral("COMMIT^"), QStringLiteral("SET TERM ; ^")}) {
                Script.append(QString());
                Script.append(line);
            }
            return true;
        }
        auto *connection = dynamic_cast<TInterBaseConnection *>(Connection);
        if (!connection)
            return UndoAndStopRebuild(NewEntity, OldEntity, false, {}, {},
                                      QStringLiteral("the restructure object has no Firebird connection."));
        // Each block is committed as soon as it ran: Qt's driver would keep the transaction of a
        // block open, with what it did, until the connection's next statement.
        QString error;
        const auto run = [&](const QString &Block, const QStringList &Reserved) {
            try {
                connection->RunReserving(Reserved, lockTimeout, Block);
            } catch (const std::exception &E) {
                error = ExceptionText(E);
                // Every step of a rebuild runs with errors logged, not raised.
                Log(psError, NewEntity, error + RebuildLineBreak + Block);
                return false;
            }
            Log(psInfo, NewEntity, QStringLiteral("SQL executed: ") + RebuildLineBreak + Block);
            return true;
        };
        // After a failure: what the server holds, the copy dropped where it is this rebuild's.
        const auto stop = [&](bool RebuildRan, QString Reason) {
            const TRebuildLeftover left = AskLeftover(*connection, blocks.DropLeftCopy, oldStored, copyStored, mark, lockTimeout);
            // Whatever statement was running, it failed for the lost connection.
            if (left.Lost) {
                Reason = QStringLiteral("the connection to the server was lost on the way: ") + error;
                FFailedStep.clear();
            }
            if (left.Asked && left.Lost && RebuildRan && !left.OldThere && left.CopyThere && !left.CopyMarked) {
                Log(psInfo, NewEntity,
                    QStringLiteral("The connection to the server was lost as the rebuild was being committed; on a new "
                                   "connection the server holds table ")
                        + Quoted(copyStored) + QStringLiteral(" and no longer ") + Quoted(oldStored)
                        + QStringLiteral(": the rebuild took effect."));
                return true;
            }
            FEndState = LeftoverState(left, RebuildRan, oldStored, copyStored);
            const auto forgetState = qScopeGuard([this] { FEndState.clear(); });
            return UndoAndStopRebuild(NewEntity, OldEntity, false, {}, {},
                                      left.Asked && !left.OldThere ? TableGoneReason(oldStored) : Reason);
        };
        if (!run(blocks.MakeCopy, {}))
            return stop(false, QStringLiteral("the new table \"") + copyStored + QStringLiteral("\" could not be created: ") + error);
        if (!run(blocks.Rebuild, {oldStored})) {
            // The server says at which line of the block a statement failed; a failure without
            // one is the transaction's own (not begun, or its commit refused).
            // A step that is a block itself names its own line first, then the one of the step.
            static const QRegularExpression blockLine(QStringLiteral("At block line: (\\d+)"));
            int failedLine = 0;
            for (auto match = blockLine.globalMatch(error); match.hasNext();)
                failedLine = match.next().captured(1).toInt();
            QString reason = QStringLiteral("its transaction, which holds every step from the copy of the rows on, was taken "
                                            "back: ") + error;
            if (error.contains(TableChangedStop))
                reason = QStringLiteral("another client changed table \"") + oldStored
                         + QStringLiteral("\" (its columns, indexes, constraints, triggers, grants or comments) since the "
                                          "rebuild read it. Read the table from the database again.");
            if (error.contains(TableGoneStop))
                reason = TableGoneReason(oldStored);
            if (error.startsWith(QLatin1String("The transaction could not be begun")))
                reason = QStringLiteral("another transaction writes to table \"") + oldStored
                         + QStringLiteral("\" and did not let go of it within %1 seconds: ").arg(lockTimeout) + error;
            if (failedLine > 0)
                for (qsizetype i = 0; i < blocks.StepLines.size(); ++i)
                    if (blocks.StepLines.at(i) <= failedLine) {
                        reason = reasons.value(i + 1);
                        FFailedStep = statements.value(i + 1);
                    }
            return stop(true, reason);
        }
        // Only the session's note of the copy is left to forget: the copy is the table now.
        run(blocks.DropCopy, {});
        return true;
    });
}
