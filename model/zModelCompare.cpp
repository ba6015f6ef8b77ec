/*
 * Compares two data dictionaries, or two tables, and collects one report line per difference.
 * TComparer first turns every object into a TItem with a kind, a match key, a content signature, a
 * report label and an ordered list of property and value pairs. CompareLists pairs the items of
 * both sides, first by key and then by signature, and hands each pair to CompareItems, which
 * compares their properties. When both items of a pair are tables, CompareTables repeats the same
 * steps for their columns, column order, constraints, indexes, triggers and foreign keys, using
 * the table's label as a prefix. All lines are appended to FOut in this traversal order.
 */
#include "zModelCompare.h"

#include "zAttribute.h"
#include "zConstraint.h"
#include "zDataDictionary.h"
#include "zDatatype.h"
#include "zDomain.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zProcedure.h"
#include "zRelationship.h"
#include "zSequence.h"
#include "zStringUtils.h"
#include "zTrigger.h"
#include "zView.h"

#include <QRegularExpression>

#include <algorithm>

// The names of the attributes of the IDs, joined with ",".
QString AttributeNames(const TQVREntity *E, const TQVRAttributeIDs &IDs)
{
    QStringList names;
    // IDs with no matching attribute are skipped, so the result can hold fewer names than
    // IDs.Count(): for IDs 3 and 9 where only 3 exists, only that one name is returned.
    for (int I = 0; I < IDs.Count(); ++I)
        if (const TQVRNamedObject *A = E->Attributes->FindByID(IDs.IDAt(I)))
            names << A->GetName();
    return names.join(QLatin1Char(','));
}

// The names that PostgreSQL, MariaDB, SQLite and Firebird give to keys, constraints and indexes
// made without one: "orders_pkey", "orders_cust_fkey", "PRIMARY", "orders_ibfk_1",
// "CONSTRAINT_1", "sqlite_autoindex_orders_1", "INTEG_12", "RDB$PRIMARY3", and the empty name.
bool IsSystemGeneratedName(const QString &Name)
{
    // Being static, the expression is built once on first use. The anchors make the whole name
    // match, and the empty alternative makes an empty name count as generated. Matching ignores
    // case, so "orders_PKEY" matches through the suffix group and "PRIMARY" through its literal,
    // while "Orders" matches nothing.
    static const QRegularExpression pattern(
        QStringLiteral("^(|PRIMARY|CONSTRAINT_[0-9]+|INTEG_[0-9]+|RDB\\$.*|sqlite_autoindex_.*|.*_ibfk_[0-9]+|"
                       ".*_(pkey|fkey|key|check|idx))$"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(Name).hasMatch();
}



namespace modelcompare {

// One model object as the comparer sees it: its kind, the key it is matched by (empty when its
// name does not count), what it holds (the key of a second matching), the text that names it in
// the report, and its properties in report order.
struct TItem
{
    QString Kind;
    // When this is empty, the item can only be paired in CompareLists' second pass, by signature.
    QString Key;
    // Only primary keys, constraints, indexes and foreign keys set this; when it is empty, the
    // item is never paired by content.
    QString Signature;
    QString Label;
    // This is a list rather than a map, so difference lines come out in the order the properties
    // were appended.
    QList<std::pair<QString, QString>> Properties;
    // Not owned. CompareItems casts it to decide whether to descend into a table, and
    // CompareColumnOrder reads its name.
    const TQVRNamedObject *Object = nullptr;
};

class TComparer
{
public:
    // O is only a reference, so Options must outlive the comparer; the two free functions below
    // use a temporary comparer for a single call.
    explicit TComparer(const TModelCompareOptions &Options) : O(Options) {}

    // Top-level tables recurse into their contents through CompareItems, so this one call builds
    // the whole report. FOut keeps what earlier calls on the same comparer added.
    QStringList Compare(const TQVRDataDictionary &First, const TQVRDataDictionary &Second)
    {
        CompareLists(TopItems(First), TopItems(Second));
        return FOut;
    }

    // This bypasses CompareLists, so the two tables are paired whatever their names are, and their
    // own properties are compared even when "table" is in IgnoreKinds.
    QStringList CompareTable(const TQVREntity &First, const TQVREntity &Second)
    {
        CompareItems(TopItem(QStringLiteral("table"), &First), TopItem(QStringLiteral("table"), &Second));
        return FOut;
    }

private:
    const TModelCompareOptions &O;
    QStringList FOut;

    static QString Quoted(const QString &Text) { return u'"' + Text + u'"'; }
    static QString YesNo(bool Value) { return Value ? QStringLiteral("Yes") : QStringLiteral("No"); }

    // Applied to every code-like value. simplified() trims the ends and turns each run of white
    // space into one blank, so "a  +\n b" becomes "a + b".
    QString Code(const QString &Text) const
    {
        if (!O.IgnoreCodeWhitespace)
            return Text;
        return Text.simplified();
    }

    // Both parts are lower-cased, so names that differ only in case always pair with each other;
    // whether that difference is then reported is decided by IgnoreNameCase in CompareItems. For
    // example, schema "Sales" with name "Orders" gives "sales.orders", and without a schema or
    // with IgnoreSchemas it gives "orders".
    QString NameKey(const TQVRDatabaseObject *Object) const
    {
        QString key = LowerCase(Object->GetName());
        if (!O.IgnoreSchemas && !Object->SchemaName.isEmpty())
            key = LowerCase(Object->SchemaName) + u'.' + key;
        return key;
    }

    // Follows the same schema rule as NameKey but keeps the original case, for labels and reported
    // values.
    QString QualifiedName(const TQVRDatabaseObject *Object) const
    {
        if (O.IgnoreSchemas || Object->SchemaName.isEmpty())
            return Object->GetName();
        return Object->SchemaName + u'.' + Object->GetName();
    }

    // An object matched by its (qualified) name, which is its first property.
    TItem NamedItem(const QString &Kind, const TQVRDatabaseObject *Object, const QString &Owner) const
    {
        TItem item;
        item.Object = Object;
        item.Kind = Kind;
        item.Key = NameKey(Object);
        // Owner is the parent's label followed by a blank, or empty at the top level, so a column
        // label reads as table "orders" column "qty".
        item.Label = Owner + Kind + u' ' + Quoted(QualifiedName(Object));
        // Only the unqualified name is compared, so a schema difference shows up only through
        // failed matching, as two "only in" lines.
        item.Properties.append({QStringLiteral("name"), Object->GetName()});
        return item;
    }

    // Whether a key's, constraint's, index's or foreign key's name counts.
    bool NameCounts(const QString &Name) const
    {
        // An empty name, or IgnoreConstraintNames, always means the name does not count. Otherwise
        // the name is dropped only when IgnoreGeneratedNames is set and a predicate is present
        // that accepts it; with the default predicate that is the case for "orders_pkey".
        if (Name.isEmpty() || O.IgnoreConstraintNames)
            return false;
        return !(O.IgnoreGeneratedNames && O.IsGeneratedName && O.IsGeneratedName(Name));
    }

    // A key, constraint, index or foreign key: named when its name counts, otherwise by what it holds.
    void NameConstraint(TItem &Item, const QString &Owner, const QString &Name, const QString &Shown) const
    {
        // When the name counts, it becomes the key and a compared property. Otherwise the key
        // stays empty as the callers create it, and the label shows Shown instead, as in table
        // "orders" index (a,b).
        if (NameCounts(Name)) {
            Item.Key = LowerCase(Name);
            Item.Label = Owner + Item.Kind + u' ' + Quoted(Name);
            Item.Properties.append({QStringLiteral("name"), Name});
        } else {
            Item.Label = Owner + Item.Kind + u' ' + Shown;
        }
    }

    // Columns and domains append the same fixed list, so their type values compare one property at
    // a time; numbers are turned into text because every property is compared as a string.
    void AddDataType(TItem &Item, const TQVRDataType &T) const
    {
        auto &P = Item.Properties;
        P.append({QStringLiteral("type"), T.DataType});
        P.append({QStringLiteral("length"), T.Length});
        P.append({QStringLiteral("precision"), QString::number(T.Precision)});
        P.append({QStringLiteral("unsigned"), YesNo(T.Unsigned)});
        P.append({QStringLiteral("zero fill"), YesNo(T.ZeroFill)});
        P.append({QStringLiteral("autonumber"), YesNo(T.AutoNumber)});
        // Seed and increment mean something only for an autonumber.
        P.append({QStringLiteral("seed"), T.AutoNumber ? QString::number(T.Seed) : QString()});
        P.append({QStringLiteral("increment"), T.AutoNumber ? QString::number(T.Increment) : QString()});
        P.append({QStringLiteral("items"), T.Items});
        P.append({QStringLiteral("computed"), Code(T.Expression)});
        P.append({QStringLiteral("character set"), T.CharacterSet});
        P.append({QStringLiteral("collation"), T.Collation});
        P.append({QStringLiteral("subtype"), T.SubType});
        P.append({QStringLiteral("segment size"), T.SegmentSize});
        P.append({QStringLiteral("array"), T.ArrayOptions});
        P.append({QStringLiteral("type options"), T.DTOptions});
    }

    // The kind of a model object compared on its own; empty for the others (relationships go
    // with their child tables, diagram objects do not count).
    static QString TopKind(const TQVRNamedObject *Object)
    {
        if (dynamic_cast<const TQVREntity *>(Object))
            return QStringLiteral("table");
        if (dynamic_cast<const TQVRView *>(Object))
            return QStringLiteral("view");
        if (dynamic_cast<const TQVRProcedure *>(Object))
            return QStringLiteral("procedure");
        if (dynamic_cast<const TQVRSequence *>(Object))
            return QStringLiteral("sequence");
        if (dynamic_cast<const TQVRDomain *>(Object))
            return QStringLiteral("domain");
        return QString();
    }

    TItem TopItem(const QString &Kind, const TQVRNamedObject *Object) const
    {
        // The static_cast relies on every object of a top kind being a TQVRDatabaseObject, since
        // its SchemaName and Comment are read.
        TItem item = NamedItem(Kind, static_cast<const TQVRDatabaseObject *>(Object), QString());
        auto &P = item.Properties;
        // This chain stops at the first cast that succeeds, so an object of more than one of these
        // kinds gets only the properties of the earliest branch.
        if (auto *C = dynamic_cast<const TQVRCodeObject *>(Object)) {
            P.append({QStringLiteral("code"), Code(C->Code)});
        } else if (auto *S = dynamic_cast<const TQVRSequence *>(Object)) {
            P.append({QStringLiteral("increment"), QString::number(S->Increment)});
            P.append({QStringLiteral("start"), QString::number(S->Seed)});
            P.append({QStringLiteral("minimum"), S->MinValue});
            P.append({QStringLiteral("maximum"), S->MaxValue});
            P.append({QStringLiteral("cycle"), S->Cycle});
            P.append({QStringLiteral("cache"), S->Cache});
            P.append({QStringLiteral("order"), S->Order});
            P.append({QStringLiteral("integer type"), S->IntegerType});
        } else if (auto *Dom = dynamic_cast<const TQVRDomain *>(Object)) {
            AddDataType(item, *Dom->DataType);
            P.append({QStringLiteral("default"), Code(Dom->GetDefaultValue())});
            P.append({QStringLiteral("check"), Code(Dom->GetCheck())});
            P.append({QStringLiteral("collate"), Dom->Collate});
        }
        // This check sits outside the chain above, so a table gets its options whichever branch
        // ran. The script property only exists when both sides use the same option, so it is never
        // one-sided.
        if (auto *E = dynamic_cast<const TQVREntity *>(Object)) {
            P.append({QStringLiteral("table options"), E->TableOptions});
            if (O.CompareTableScripts)
                P.append({QStringLiteral("table script"), Code(E->EndTableScript)});
        }
        P.append({QStringLiteral("comment"), static_cast<const TQVRDatabaseObject *>(Object)->Comment});
        return item;
    }

    QList<TItem> TopItems(const TQVRDataDictionary &D) const
    {
        QList<TItem> items;
        // Follows the dictionary's own order, so the report lists the first model's objects in
        // that order and then whatever is left of the second.
        for (const TQVRNamedObject *Object : D) {
            const QString kind = TopKind(Object);
            if (!kind.isEmpty())
                items.append(TopItem(kind, Object));
        }
        return items;
    }

    QList<TItem> ColumnItems(const TQVREntity *E, const QString &Owner) const
    {
        QList<TItem> items;
        for (const TQVRNamedObject *Object : *E->Attributes) {
            // Every item of Attributes is taken to be a TQVRAttribute, without a check.
            const auto *A = static_cast<const TQVRAttribute *>(Object);
            TItem item = NamedItem(QStringLiteral("column"), A, Owner);
            AddDataType(item, *A->DataType);
            const TQVRDomain *domain = A->GetDomain();
            // The domain is compared by its qualified name, or as empty when there is none, so
            // adding or removing a domain shows up as a changed value.
            item.Properties.append({QStringLiteral("domain"), domain ? QualifiedName(domain) : QString()});
            item.Properties.append({QStringLiteral("not null"), YesNo(A->IsNotNull())});
            item.Properties.append({QStringLiteral("default"), Code(A->GetDefaultValue())});
            item.Properties.append({QStringLiteral("check"), Code(A->CheckConstraint->Value)});
            item.Properties.append({QStringLiteral("collate"), A->Collate});
            item.Properties.append({QStringLiteral("options"), A->AttributeOptions});
            item.Properties.append({QStringLiteral("comment"), A->Comment});
            items.append(item);
        }
        return items;
    }

    QList<TItem> ConstraintItems(const TQVREntity *E, const QString &Owner) const
    {
        QList<TItem> items;
        // PKConstraint is read without a null check, so every entity needs one. A key with no
        // columns is treated as if there were no primary key.
        const TQVRConstraint *PK = E->PKConstraint.get();
        if (PK->AttributeIDs.Count() > 0) {
            TItem item;
            item.Object = PK;
            item.Kind = QStringLiteral("primary key");
            // A table has one: it always matches the other's.
            item.Signature = item.Kind;
            const QString columns = AttributeNames(E, PK->AttributeIDs);
            NameConstraint(item, Owner, PK->GetName(), u'(' + columns + u')');
            // The key is cleared even when the name counts, so primary keys pair only by their
            // fixed signature, and a renamed key shows up as a "name" difference rather than as
            // two unmatched keys.
            item.Key.clear();
            item.Properties.append({QStringLiteral("columns"), columns});
            items.append(item);
        }
        for (const TQVRNamedObject *Object : *E->Constraints) {
            const auto *C = static_cast<const TQVRConstraint *>(Object);
            TItem item;
            item.Object = C;
            // Unique and check constraints get short kinds; any other type uses its lower-cased
            // entry in ConstraintTypeNames, looked up by Type.
            item.Kind = C->Type == ctUnique  ? QStringLiteral("unique")
                        : C->Type == ctCheck ? QStringLiteral("check")
                                             : LowerCase(QString::fromLatin1(ConstraintTypeNames[C->Type]));
            const QString columns = AttributeNames(E, C->AttributeIDs);
            // The value goes through Code before it feeds both the signature and the property, so
            // with IgnoreCodeWhitespace a check that was only re-spaced still pairs. A unique
            // constraint on A,B with value V gets the signature "unique|a,b|V".
            const QString value = Code(C->Value);
            // A check is what it tests; the columns it names are not always read with it.
            item.Signature = item.Kind + u'|' + (C->Type == ctCheck ? QString() : LowerCase(columns)) + u'|' + value;
            NameConstraint(item, Owner, C->GetName(),
                           C->Type == ctCheck ? u'(' + value + u')' : u'(' + columns + u')');
            // Checks carry no columns property and unique constraints no expression property, so
            // those never produce difference lines; every other kind gets both.
            if (C->Type != ctCheck)
                item.Properties.append({QStringLiteral("columns"), columns});
            if (C->Type != ctUnique)
                item.Properties.append({QStringLiteral("expression"), value});
            item.Properties.append({QStringLiteral("comment"), C->Comment});
            items.append(item);
        }
        return items;
    }

    QList<TItem> IndexItems(const TQVREntity *E, const QString &Owner) const
    {
        QList<TItem> items;
        for (const TQVRNamedObject *Object : *E->Indexes) {
            const auto *I = static_cast<const TQVRIndex *>(Object);
            QStringList columns;
            for (int C = 0; C < I->Columns->Count(); ++C) {
                const TQVRIndexColumn *IC = I->Column(C);
                // Expression columns show their code and the others their name, with any sort
                // option added, as in "created DESC", so a changed direction also changes the
                // signature.
                const QString name = IC->IsExpression ? Code(IC->Expression) : IC->GetName();
                columns << (IC->SortOption.isEmpty() ? name : name + u' ' + IC->SortOption);
            }
            TItem item;
            item.Object = I;
            item.Kind = QStringLiteral("index");
            // The signature is only the lower-cased column list, so two unnamed indexes on the
            // same columns pair even when their type or options differ; those differences then
            // appear as property lines.
            item.Signature = LowerCase(columns.join(u','));
            NameConstraint(item, Owner, I->GetName(), u'(' + columns.join(u',') + u')');
            item.Properties.append({QStringLiteral("columns"), columns.join(u',')});
            item.Properties.append({QStringLiteral("index type"), I->IndexType});
            item.Properties.append({QStringLiteral("sort"), I->SortOption});
            item.Properties.append({QStringLiteral("case"), I->CaseOption});
            item.Properties.append({QStringLiteral("clustering"), I->Clustering});
            item.Properties.append({QStringLiteral("compression"), I->Compression});
            item.Properties.append({QStringLiteral("options"), I->IndexOptions});
            items.append(item);
        }
        return items;
    }

    QList<TItem> TriggerItems(const TQVREntity *E, const QString &Owner) const
    {
        QList<TItem> items;
        for (const TQVRNamedObject *Object : *E->Triggers) {
            const auto *T = static_cast<const TQVRTrigger *>(Object);
            TItem item = NamedItem(QStringLiteral("trigger"), T, Owner);
            item.Properties.append({QStringLiteral("code"), Code(T->Code)});
            item.Properties.append({QStringLiteral("comment"), T->Comment});
            items.append(item);
        }
        return items;
    }

    // The foreign keys whose child is the table, found in the whole model.
    QList<TItem> ForeignKeyItems(const TQVREntity *E, const QString &Owner) const
    {
        QList<TItem> items;
        // Relationships belong to the dictionary rather than the table, so a table whose Owner is
        // not a TQVRDataDictionary yields no foreign keys.
        const auto *D = dynamic_cast<const TQVRDataDictionary *>(E->Owner);
        if (!D)
            return items;
        for (const TQVRNamedObject *Object : *D) {
            const auto *R = dynamic_cast<const TQVRRelationship *>(Object);
            // The whole model is scanned for each table, and only relationships whose child is
            // this table are kept.
            if (!R || R->GetChildEntity() != E)
                continue;
            const TQVREntity *Parent = R->GetParentEntity();
            const QString parent = Parent ? QualifiedName(Parent) : QString();
            const QString columns = R->GetChildColumnNames();
            TItem item;
            item.Object = R;
            item.Kind = QStringLiteral("foreign key");
            // Joins the lower-cased child columns with the parent's key, as in
            // "cust_id|sales.customers"; when there is no parent, the part after the bar is empty.
            item.Signature = LowerCase(columns) + u'|' + (Parent ? NameKey(Parent) : QString());
            NameConstraint(item, Owner, R->FKConstraint->GetName(), u'(' + columns + QStringLiteral(") -> ") + Quoted(parent));
            item.Properties.append({QStringLiteral("columns"), columns});
            item.Properties.append({QStringLiteral("parent"), parent});
            item.Properties.append({QStringLiteral("parent columns"), R->GetParentColumnNames(false)});
            // The rule values are used directly as indexes into RefIntActionNames.
            item.Properties.append({QStringLiteral("on update"), QString::fromLatin1(RefIntActionNames[R->UpdateRule])});
            item.Properties.append({QStringLiteral("on delete"), QString::fromLatin1(RefIntActionNames[R->DeleteRule])});
            items.append(item);
        }
        return items;
    }

    bool Ignored(const QString &Kind) const { return O.IgnoreKinds.contains(Kind); }

    // Pairs the items by key, then the rest by signature; each pair's properties are compared and
    // what stays alone is reported.
    void CompareLists(QList<TItem> First, QList<TItem> Second)
    {
        // Ignored kinds are removed before pairing, so they produce neither difference lines nor
        // "only in" lines. The lists are taken by value, so this removal leaves the caller's lists
        // alone.
        First.removeIf([this](const TItem &I) { return Ignored(I.Kind); });
        Second.removeIf([this](const TItem &I) { return Ignored(I.Kind); });
        // partner points into Second, which does not change after this point, so the pointers stay
        // valid for the loops below.
        QList<const TItem *> partner(First.size(), nullptr);
        QList<bool> taken(Second.size(), false);
        // Greedy, in First's order: each unpaired item takes the first untaken item of the same
        // kind with an equal, non-empty key, or signature on the second pass. For example, two
        // unnamed indexes (a) and (b) have no keys, so they get partners only by signature.
        const auto pair = [&](bool ByKey) {
            for (int I = 0; I < First.size(); ++I) {
                const QString &wanted = ByKey ? First[I].Key : First[I].Signature;
                if (partner[I] || wanted.isEmpty())
                    continue;
                for (int J = 0; J < Second.size(); ++J) {
                    const QString &offered = ByKey ? Second[J].Key : Second[J].Signature;
                    if (!taken[J] && First[I].Kind == Second[J].Kind && offered == wanted) {
                        partner[I] = &Second[J];
                        taken[J] = true;
                        break;
                    }
                }
            }
        };
        pair(true);
        // The signature pass runs second, so a match by name always wins over a match by content,
        // and an item paired by key is never paired again.
        pair(false);
        for (int I = 0; I < First.size(); ++I) {
            if (partner[I])
                CompareItems(First[I], *partner[I]);
            else
                FOut << First[I].Label + QStringLiteral(": only in ") + O.FirstName;
        }
        // Items left over in Second are reported after all of First's results.
        for (int J = 0; J < Second.size(); ++J)
            if (!taken[J])
                FOut << Second[J].Label + QStringLiteral(": only in ") + O.SecondName;
    }

    void CompareItems(const TItem &First, const TItem &Second)
    {
        // By property name: a name that counts on one side only is compared on neither.
        for (const auto &entry : First.Properties) {
            // Plain names: clang 14 lets no lambda capture a structured binding.
            const auto &property = entry.first;
            const auto &value = entry.second;
            if (O.IgnoreProperties.contains(property))
                continue;
            // Linear search by property name. A property that only one side has, such as "name"
            // when only one name counts, is skipped.
            const auto other = std::find_if(Second.Properties.cbegin(), Second.Properties.cend(),
                                            [&property](const auto &P) { return P.first == property; });
            if (other == Second.Properties.cend())
                continue;
            // Only an empty value on the second side is skipped; an empty first value against a
            // filled second value is still reported.
            if (O.IgnoreEmptyInSecond && other->second.isEmpty())
                continue;
            // Case folding applies only to the "name" property; other values are compared exactly
            // unless Normalize changes them.
            const bool folded = O.IgnoreNameCase && property == QLatin1String("name");
            // Normalize only decides whether the values differ; the report line quotes the raw
            // values each model holds.
            const QString first = O.Normalize ? O.Normalize(property, value) : value;
            const QString second = O.Normalize ? O.Normalize(property, other->second) : other->second;
            if (folded ? LowerCase(first) != LowerCase(second) : first != second)
                FOut << First.Label + QStringLiteral(": ") + property + u' ' + Quoted(value) + QStringLiteral(" != ")
                            + Quoted(other->second);
        }
        const auto *E1 = dynamic_cast<const TQVREntity *>(First.Object);
        const auto *E2 = dynamic_cast<const TQVREntity *>(Second.Object);
        // The descent happens only when both objects are entities, which covers both paired
        // top-level tables and CompareTable's direct call.
        if (E1 && E2)
            CompareTables(First.Label + u' ', E1, E2);
    }

    void CompareTables(const QString &Owner, const TQVREntity *E1, const TQVREntity *E2)
    {
        // The column lists are built once and kept, because both the pairing and the order check
        // use them.
        const QList<TItem> columns1 = ColumnItems(E1, Owner);
        const QList<TItem> columns2 = ColumnItems(E2, Owner);
        CompareLists(columns1, columns2);
        // The order check runs independently of the column pairing and is skipped when columns are
        // ignored altogether.
        if (!O.IgnoreColumnOrder && !Ignored(QStringLiteral("column")))
            CompareColumnOrder(Owner, columns1, columns2);
        CompareLists(ConstraintItems(E1, Owner), ConstraintItems(E2, Owner));
        CompareLists(IndexItems(E1, Owner), IndexItems(E2, Owner));
        CompareLists(TriggerItems(E1, Owner), TriggerItems(E2, Owner));
        CompareLists(ForeignKeyItems(E1, Owner), ForeignKeyItems(E2, Owner));
    }

    // The order of the columns both tables have.
    void CompareColumnOrder(const QString &Owner, const QList<TItem> &First, const QList<TItem> &Second)
    {
        // Only columns whose key exists on both sides enter the order lists, so adding or dropping
        // a column does not count as a reorder. For example, a,b,c against a,c,b,d compares
        // "a,b,c" with "a,c,b" and gives one line.
        QStringList keys1;
        QStringList keys2;
        for (const TItem &item : First)
            keys1 << item.Key;
        for (const TItem &item : Second)
            keys2 << item.Key;
        QStringList order1;
        QStringList order2;
        for (const TItem &item : First)
            if (keys2.contains(item.Key))
                order1 << item.Object->GetName();
        for (const TItem &item : Second)
            if (keys1.contains(item.Key))
                order2 << item.Object->GetName();
        // Compared with case folded, so changing the case of a name alone is not a reorder.
        if (LowerCase(order1.join(u',')) != LowerCase(order2.join(u',')))
            FOut << Owner.trimmed() + QStringLiteral(": column order ") + Quoted(order1.join(u','))
                        + QStringLiteral(" != ") + Quoted(order2.join(u','));
    }
};

} // namespace modelcompare

// Each call uses a fresh comparer, so no output carries over between calls.
QStringList CompareModels(const TQVRDataDictionary &First, const TQVRDataDictionary &Second, const TModelCompareOptions &Options)
{
    return modelcompare::TComparer(Options).Compare(First, Second);
}

QStringList CompareTables(const TQVREntity &First, const TQVREntity &Second, const TModelCompareOptions &Options)
{
    return modelcompare::TComparer(Options).CompareTable(First, Second);
}
