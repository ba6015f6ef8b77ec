/*
 * Expands a name template for a model object. Expand picks a set of placeholders from the object's
 * dynamic class. TExpansion computes a value only for the placeholders the template holds and
 * keeps the first value given for each. Result then substitutes them in one left-to-right pass.
 * While this runs, TExpandingScope keeps the object on a shared stack, and GetNameFromTemplate
 * consults that stack to return the stored name instead of expanding again; LiteralNameTemplate
 * and SetLiteralName double each "%" so a given name expands back to itself.
 */
#include "zNameTemplate.h"

#include "zAttribute.h"
#include "zConstraint.h"
#include "zDataDictionary.h"
#include "zDatabaseObject.h"
#include "zDomain.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zRelationship.h"
#include "zSequence.h"
#include "zStringUtils.h"
#include "zTrigger.h"
#include "zView.h"

#include <QHash>
#include <QList>

#include <functional>

QVR_CLASS_IMPL(TQVRNameTemplate, TQVRObject)

namespace {

// The objects whose templates are being expanded, innermost last.
QList<const TQVRNamedObject *> &ExpandingObjects()
{
    // Shared by every expansion; one started from inside another is pushed on top of it.
    static QList<const TQVRNamedObject *> Objects;
    return Objects;
}

// Pushes the object when constructed and pops it when destroyed, so the stack is restored even
// when a value lambda throws; copying is deleted because a copy would pop a second time.
class TExpandingScope
{
public:
    explicit TExpandingScope(const TQVRNamedObject *Object) { ExpandingObjects().append(Object); }
    ~TExpandingScope() { ExpandingObjects().removeLast(); }
    TExpandingScope(const TExpandingScope &) = delete;
    TExpandingScope &operator=(const TExpandingScope &) = delete;
};

// The template being expanded. A placeholder's value is computed only when the placeholder
// occurs in the template, and the first value given for it holds; the name is then made in one
// pass over the template, so that nothing a value brings in (a table named "%counter%") is ever
// read as a placeholder. "%%" stands for one "%": that is how a name holding "%" is kept as a
// template (LiteralNameTemplate).
class TExpansion
{
public:
    explicit TExpansion(const QString &Template) : Template(Template) {}

    const QString Template;

    bool HasPercent() const { return Template.contains(QLatin1Char('%')); }
    bool Has(const QString &Placeholder) const { return PosTextFrom(Placeholder, Template, 1) > 0; }
    // Value is called before Put returns and is never stored, so a lambda may capture locals by
    // reference; because an existing key is kept, whichever caller puts a placeholder first
    // decides its value.
    void Put(const QString &Placeholder, const std::function<QString()> &Value)
    {
        if (!Has(Placeholder))
            return;
        // Result upper-cases each template slice too, so a placeholder written in any letter case
        // finds its value.
        const QString Key = UpperCase(Placeholder);
        if (!FValues.contains(Key))
            FValues.insert(Key, Value());
    }
    void Put(const char *Placeholder, const std::function<QString()> &Value) { Put(QLatin1String(Placeholder), Value); }

    QString Result() const
    {
        if (!HasPercent())
            return Template;
        QString Text;
        Text.reserve(Template.size());
        for (qsizetype I = 0; I < Template.size();) {
            if (Template.at(I) != QLatin1Char('%')) {
                Text += Template.at(I++);
                continue;
            }
            const qsizetype Close = Template.indexOf(QLatin1Char('%'), I + 1);
            // At least one character must lie between the two signs; Close is -1 when no second
            // "%" follows.
            if (Close > I + 1) {
                const auto Value = FValues.constFind(UpperCase(Template.mid(I, Close - I + 1)));
                if (Value != FValues.constEnd()) {
                    Text += *Value;
                    I = Close + 1;
                    continue;
                }
            }
            // "%%" (Close == I + 1) gives one "%" and skips both signs; a lone or unknown "%" is
            // copied and scanning resumes right after it, so the closing "%" of an unknown
            // placeholder is examined as an opening one.
            Text += QLatin1Char('%');
            I += Close == I + 1 ? 2 : 1;
        }
        return Text;
    }

private:
    QHash<QString, QString> FValues;
};

// 1-based position of Item in List; 0 when List is null or does not hold Item, as IndexOf then
// gives -1.
int PositionIn(const TQVRNamedObjectsList *List, const TQVRNamedObject *Item)
{
    return List ? List->IndexOf(Item) + 1 : 0;
}

QString Abbreviation(const TQVREntity *Entity)
{
    return Entity ? Entity->Abbreviation : QString();
}

// The quoted and unquoted, qualified and simple forms of a table's name.
void PutTableForms(TExpansion &E, const TQVREntity *Entity)
{
    E.Put("%quotedqualifiedtablename%", [Entity] { return Entity->GetQuotedQualifiedName(); });
    E.Put("%nonquotedqualifiedtablename%", [Entity] { return Entity->GetNonQuotedQualifiedName(); });
    E.Put("%quotedsimpletablename%", [Entity] { return Entity->GetQuotedSimpleName(); });
    E.Put("%nonquotedsimpletablename%", [Entity] { return Entity->GetNonQuotedSimpleName(); });
}

// A null entity, such as a trigger or index without a table, adds nothing, and its table
// placeholders stay in the output as written.
void PutTableGroup(TExpansion &E, const TQVREntity *Entity)
{
    if (!Entity)
        return;
    PutTableForms(E, Entity);
    E.Put("%tablename%", [Entity] { return Entity->GetNonQuotedSimpleName(); });
    E.Put("%table%", [Entity] { return Entity->GetNonQuotedSimpleName(); });
    E.Put("%tableabbreviation%", [Entity] { return Abbreviation(Entity); });
    E.Put("%tableabb%", [Entity] { return Abbreviation(Entity); });
}

// The parent or the child end of a relationship, Prefix being "parent" or "child".
void PutRelationshipEnd(TExpansion &E, const TQVREntity *Entity, const QString &Prefix, const QString &Column)
{
    // With Prefix "parent", P("column") gives "%parentcolumn%"; the bare "%parent%" or "%child%"
    // is built separately below.
    const auto P = [&Prefix](const char *Name) { return QLatin1Char('%') + Prefix + QLatin1String(Name) + QLatin1Char('%'); };
    E.Put(P("quotedqualifiedtablename"), [Entity] { return Entity->GetQuotedQualifiedName(); });
    E.Put(P("nonquotedqualifiedtablename"), [Entity] { return Entity->GetNonQuotedQualifiedName(); });
    E.Put(P("quotedsimpletablename"), [Entity] { return Entity->GetQuotedSimpleName(); });
    E.Put(P("nonquotedsimpletablename"), [Entity] { return Entity->GetNonQuotedSimpleName(); });
    E.Put(P("tablename"), [Entity] { return Entity->GetNonQuotedSimpleName(); });
    E.Put(QLatin1Char('%') + Prefix + QLatin1Char('%'), [Entity] { return Entity->GetNonQuotedSimpleName(); });
    // Only one of the two abbreviation forms is taken, the long one first.
    if (E.Has(P("tableabbreviation")))
        E.Put(P("tableabbreviation"), [Entity] { return Entity->Abbreviation; });
    else
        E.Put(P("abb"), [Entity] { return Entity->Abbreviation; });
    // Column is the name of the first key attribute at that end, empty when there is none.
    E.Put(P("column"), [&Column] { return Column; });
}

QString FirstName(const QList<TQVRAttribute *> &Attributes)
{
    // Empty for an empty list or a null first entry.
    return Attributes.isEmpty() || !Attributes.first() ? QString() : Attributes.first()->GetName();
}

void PutRelationshipGroup(TExpansion &E, const TQVRRelationship *R)
{
    if (!R || !E.HasPercent())
        return;
    E.Put("%quotedqualifiedrelname%", [R] { return R->GetQuotedQualifiedName(); });
    E.Put("%nonquotedqualifiedrelname%", [R] { return R->GetNonQuotedQualifiedName(); });
    E.Put("%quotedsimplerelname%", [R] { return R->GetQuotedSimpleName(); });
    E.Put("%nonquotedsimplerelname%", [R] { return R->GetNonQuotedSimpleName(); });
    E.Put("%relname%", [R] { return R->GetNonQuotedSimpleName(); });
    E.Put("%relationshipname%", [R] { return R->GetNonQuotedSimpleName(); });
    if (const TQVREntity *Parent = R->GetParentEntity()) {
        QList<TQVRAttribute *> Keys;
        R->GetParentAttributes(Keys);
        PutRelationshipEnd(E, Parent, QStringLiteral("parent"), FirstName(Keys));
    }
    if (const TQVREntity *Child = R->GetChildEntity()) {
        QList<TQVRAttribute *> Keys;
        R->GetChildAttributes(Keys);
        PutRelationshipEnd(E, Child, QStringLiteral("child"), FirstName(Keys));
    }
    // The 1-based rank of R among the relationships of its owning data dictionary that share its
    // child object: with A, B, C listed and A and C sharing a child, C gets "2". Empty when the
    // owner is not a data dictionary or R is not found there.
    E.Put("%counter%", [R] {
        int Counter = 0;
        const auto *List = dynamic_cast<const TQVRDataDictionary *>(R->Owner);
        if (!List)
            return QString();
        const TQVRNamedObject *Child = R->GetChildObject();
        for (int I = 0; I < List->Count(); ++I) {
            const auto *Other = dynamic_cast<const TQVRRelationship *>(List->Items(I));
            if (Other && Other->GetChildObject() == Child) {
                ++Counter;
                if (Other == R)
                    return QString::number(Counter);
            }
        }
        return QString();
    });
}

// A must not be null. Unlike PutTableGroup, %table% and %tablename% here give the entity's
// GetName, and %counter% is the column's 1-based position among the entity's attributes.
void PutColumnGroup(TExpansion &E, const TQVRAttribute *A)
{
    if (!E.HasPercent())
        return;
    E.Put("%columnname%", [A] { return A->GetName(); });
    E.Put("%column%", [A] { return A->GetName(); });
    const TQVREntity *Entity = A->GetEntity();
    if (!Entity)
        return;
    PutTableForms(E, Entity);
    E.Put("%tablename%", [Entity] { return Entity->GetName(); });
    E.Put("%table%", [Entity] { return Entity->GetName(); });
    E.Put("%tableabbreviation%", [Entity] { return Entity->Abbreviation; });
    E.Put("%tableabb%", [Entity] { return Entity->Abbreviation; });
    E.Put("%counter%", [Entity, A] { return QString::number(PositionIn(Entity->Attributes.get(), A)); });
}

// Four quoted and unquoted forms of the object itself, Noun being "domain", "view", "seq" ...
void PutOwnNames(TExpansion &E, const TQVRDatabaseObject *O, const char *Noun)
{
    // With Noun "seq", the four placeholders run from "%quotedqualifiedseqname%" to
    // "%nonquotedsimpleseqname%".
    const QString N = QLatin1String(Noun);
    E.Put(QStringLiteral("%quotedqualified") + N + QStringLiteral("name%"), [O] { return O->GetQuotedQualifiedName(); });
    E.Put(QStringLiteral("%nonquotedqualified") + N + QStringLiteral("name%"), [O] { return O->GetNonQuotedQualifiedName(); });
    E.Put(QStringLiteral("%quotedsimple") + N + QStringLiteral("name%"), [O] { return O->GetQuotedSimpleName(); });
    E.Put(QStringLiteral("%nonquotedsimple") + N + QStringLiteral("name%"), [O] { return O->GetNonQuotedSimpleName(); });
}

// The owner decides the placeholders. A constraint owned by a relationship is named as the
// relationship is. One owned by a column gets only its single column's group. One owned by a table
// gets the table's names and its 1-based position among the table's constraints.
void PutConstraint(TExpansion &E, const TQVRConstraint *C)
{
    if (auto *R = dynamic_cast<const TQVRRelationship *>(C->Owner)) {
        PutRelationshipGroup(E, R);
        return;
    }
    if (!E.HasPercent())
        return;
    if (dynamic_cast<const TQVRAttribute *>(C->Owner)) {
        if (C->Level == clColumnConstraint && C->GetAttributeIDs().Count() == 1)
            if (const TQVRAttribute *Column = C->GetAttributeIDs().GetAttribute(0))
                PutColumnGroup(E, Column);
        return;
    }
    auto *Entity = dynamic_cast<TQVREntity *>(C->Owner);
    if (!Entity)
        return;
    E.Put("%counter%", [Entity, C] { return QString::number(PositionIn(Entity->Constraints.get(), C)); });
    PutTableForms(E, Entity);
    E.Put("%tablename%", [Entity] { return Entity->GetNonQuotedSimpleName(); });
    E.Put("%tableabb%", [Entity] { return Entity->Abbreviation; });
    E.Put("%tableabbreviation%", [Entity] { return Entity->Abbreviation; });
    E.Put("%table%", [Entity] { return Entity->GetNonQuotedSimpleName(); });
    // Only a unique constraint over exactly one column offers %column%: the column's non-quoted
    // simple name, empty when the attribute is not resolved.
    if (C->Type == ctUnique && C->GetAttributeIDs().Count() == 1) {
        const TQVRAttribute *Column = C->GetAttributeIDs().GetAttribute(0);
        const QString Name = Column ? Column->GetNonQuotedSimpleName() : QString();
        E.Put("%column%", [&Name] { return Name; });
        E.Put("%columnname%", [&Name] { return Name; });
    }
}

} // namespace

TQVRNameTemplate::TQVRNameTemplate(const TQVRDatabaseObject *ForObject, const QString &TemplateText)
    : Object(ForObject), Template(TemplateText)
{
}

QString TQVRNameTemplate::Expand() const
{
    TExpansion E(Template);
    // With no object, or no "%" in the template, the template is returned as it stands, "%%" pairs
    // included.
    if (!Object || !E.HasPercent())
        return Template;
    // If a value's lambda reaches this object's GetNameFromTemplate while Scope lives, it gets the
    // stored Name instead of a second expansion.
    const TExpandingScope Scope(Object);
    // The first class that matches picks the placeholders; an object of none of these classes gets
    // no values, so Result only collapses "%%" and leaves other placeholders as text.
    if (auto *Entity = dynamic_cast<const TQVREntity *>(Object)) {
        if (E.HasPercent())
            PutTableGroup(E, Entity);
    } else if (auto *Domain = dynamic_cast<const TQVRDomain *>(Object)) {
        if (E.HasPercent()) {
            PutOwnNames(E, Domain, "domain");
            E.Put("%domainname%", [Domain] { return Domain->GetNonQuotedSimpleName(); });
        }
    } else if (auto *R = dynamic_cast<const TQVRRelationship *>(Object)) {
        PutRelationshipGroup(E, R);
    } else if (auto *Trigger = dynamic_cast<const TQVRTrigger *>(Object)) {
        if (E.HasPercent()) {
            PutTableGroup(E, Trigger->GetEntity());
            // All six trigger placeholders, the quoted and qualified forms too, give the trigger's
            // non-quoted simple name.
            for (const char *P : {"%quotedqualifiedtriggername%", "%nonquotedqualifiedtriggername%",
                                  "%quotedsimpletriggername%", "%nonquotedsimpletriggername%", "%triggername%",
                                  "%trigger%"})
                E.Put(P, [Trigger] { return Trigger->GetNonQuotedSimpleName(); });
        }
    } else if (auto *View = dynamic_cast<const TQVRView *>(Object)) {
        if (E.HasPercent()) {
            PutOwnNames(E, View, "view");
            E.Put("%viewname%", [View] { return View->GetName(); });
            E.Put("%view%", [View] { return View->GetName(); });
        }
    } else if (auto *A = dynamic_cast<const TQVRAttribute *>(Object)) {
        PutColumnGroup(E, A);
    } else if (auto *Index = dynamic_cast<const TQVRIndex *>(Object)) {
        if (E.HasPercent()) {
            const TQVREntity *Owner = Index->GetEntity();
            PutTableGroup(E, Owner);
            // 1-based position of the index in its table's index list; 0 without a table or when
            // it is not listed there.
            E.Put("%counter%", [Owner, Index] {
                return QString::number(Owner ? PositionIn(Owner->Indexes.get(), Index) : 0);
            });
            // The first index column's attribute name, or the column's own name when it has no
            // attribute; empty for an index without columns.
            E.Put("%column%", [Index] {
                if (Index->Columns->Count() == 0)
                    return QString();
                const TQVRIndexColumn *C = Index->Column(0);
                const TQVRAttribute *A = C->GetAttribute();
                return A ? A->GetName() : C->GetName();
            });
        }
    } else if (auto *Sequence = dynamic_cast<const TQVRSequence *>(Object)) {
        PutOwnNames(E, Sequence, "seq");
        E.Put("%seqname%", [Sequence] { return Sequence->GetName(); });
    } else if (auto *C = dynamic_cast<const TQVRConstraint *>(Object)) {
        PutConstraint(E, C);
    }
    return E.Result();
}

QString ExpandNameTemplate(const TQVRDatabaseObject *Object, const QString &Template)
{
    const TQVRNameTemplate T(Object, Template);
    return T.Expand();
}

// Example: "A%B" becomes "A%%B", which Result turns back into "A%B".
QString LiteralNameTemplate(const QString &Name)
{
    QString Template = Name;
    return Template.replace(QLatin1Char('%'), QStringLiteral("%%"));
}

// Searches the whole stack, so this is true for every object whose expansion is in progress,
// nested ones included.
bool IsExpandingNameTemplate(const TQVRNamedObject *Object)
{
    return ExpandingObjects().contains(Object);
}

// Indexes, relationships and constraints carry name templates; while an object's own template
// is expanded, its own name is the stored one.
QString TQVRDatabaseObject::GetNameFromTemplate() const
{
    // During its own expansion the stored Name is returned, which stops the template from
    // expanding itself recursively.
    if (IsExpandingNameTemplate(this))
        return Name;
    return ExpandNameTemplate(this, NameTemplate);
}

void TQVRDatabaseObject::SetLiteralName(const QString &Value)
{
    // With templates in use the name is stored as a literal template, so expanding it gives Value
    // exactly; otherwise Value becomes the plain name.
    if (UseNameTemplate)
        SetNameTemplate(LiteralNameTemplate(Value));
    else
        SetName(Value);
}
