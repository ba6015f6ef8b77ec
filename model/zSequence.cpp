/*
 * Implements the sequence object's property access, copying, validation and XML persistence. A
 * local table ties each text property's name, XML element and member together, so lookups,
 * copying, writing and reading all walk the same seven entries. Increment and Seed, both integers,
 * are handled by hand in each method. Most methods first ask GetDatabaseSettings for the target's
 * settings and fall back to the base class or to permissive answers when there are none. Validate
 * clears code fields the target does not offer and reports each one as a warning.
 */
#include "zSequence.h"

#include "zAttribute.h"
#include "zDatabaseSettings.h"
#include "zERDUtils.h"
#include "zIniFile.h"
#include "zModelXML.h"
#include "zQVRException.h"
#include "zXMLUtils.h"

QVR_CLASS_IMPL(TQVRSequence, TQVRDatabaseObject)

namespace {

// The sequence's text properties with their elements, in the order they are written.
struct TSequenceText
{
    // Matched case-insensitively by the property getter and setter; "Max" and "Min" map to
    // MaxValue and MinValue.
    const char *Property;
    // Element name used both when writing and when reading XML.
    const char *Tag;
    // Member pointer through which every table loop reads or writes the string.
    QString TQVRSequence::*Field;
};
// Adding a text field here makes property get and set, AssignObject, WriteXMLContent and
// LoadFromXML cover it, but GetPropertyAccess and Validate keep their own name checks.
const TSequenceText SequenceTexts[] = {
    {"Max", "MAX", &TQVRSequence::MaxValue},
    {"Min", "MIN", &TQVRSequence::MinValue},
    {"Cache", "CACHE", &TQVRSequence::Cache},
    {"CacheCode", "CACHECODE", &TQVRSequence::CacheCode},
    {"Cycle", "CYCLE", &TQVRSequence::Cycle},
    {"Order", "ORDER", &TQVRSequence::Order},
    {"IntegerType", "INTEGERTYPE", &TQVRSequence::IntegerType},
};

// Linear, case-insensitive search that returns the first entry whose property name matches, or
// nullptr so the caller falls through to the base class.
const TSequenceText *FindText(const QString &Property)
{
    for (const TSequenceText &T : SequenceTexts)
        if (SameText(Property, QLatin1String(T.Property)))
            return &T;
    return nullptr;
}

} // namespace

TQVRSequence::TQVRSequence(TQVRObject *Owner) : TQVRDatabaseObject(Owner)
{
    Kind = okSequence;
}

// Leaves every field as it was when there are no settings, and each code alone when its list is
// empty; MaxValue, MinValue and Cache are never touched.
void TQVRSequence::TakeDefaultCodes()
{
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    if (!S)
        return;
    if (!S->seqcyclecodesList.isEmpty())
        Cycle = S->seqcyclecodesList.first();
    if (!S->seqordercodesList.isEmpty())
        Order = S->seqordercodesList.first();
    if (!S->seqcachecodesList.isEmpty())
        CacheCode = S->seqcachecodesList.first();
    if (!S->seqintegertypesList.isEmpty())
        IntegerType = S->seqintegertypesList.first();
}

bool TQVRSequence::CanDelete() const
{
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    const auto *Model = dynamic_cast<const TQVRNamedObjectsList *>(GetRootOwner());
    // Deletion is allowed outright when there are no settings, sequences are disabled for the
    // target, or the root owner is not a named-object list to search for using attributes.
    if (!S || !S->enablesequences || !Model)
        return true;
    TQVRNamedObjectsList Users;
    FindAttributesOfSequence(ID, Model, Users);
    // Refuses by throwing rather than returning false; with three using attributes the message
    // reads "... because 3 attributes are associated ...".
    if (Users.Count() > 0)
        throw EQVRException(
            QStringLiteral("Unable to delete sequence \"%1\" because %2 attributes are associated with this sequence.")
                .arg(GetName())
                .arg(Users.Count()));
    return true;
}

QString TQVRSequence::GetPropertyValue(const QString &P) const
{
    // Increment and Seed are given as decimal text, while the table's texts are returned exactly
    // as stored.
    if (SameText(P, QStringLiteral("Increment")))
        return QString::number(Increment);
    if (SameText(P, QStringLiteral("Seed")))
        return QString::number(Seed);
    if (const TSequenceText *T = FindText(P))
        return this->*T->Field;
    return TQVRDatabaseObject::GetPropertyValue(P);
}

void TQVRSequence::SetPropertyValue(const QString &P, const QString &Value)
{
    if (SameText(P, QStringLiteral("Increment")))
        Increment = StrToInt(Value);
    else if (SameText(P, QStringLiteral("Seed"))) {
        qint32 Number = 0;
        // A Seed text that is not a number, such as "abc", sets Seed to 0 instead of failing.
        Seed = TryStrToInt(Value, Number) ? Number : 0;
    } else if (const TSequenceText *T = FindText(P))
        this->*T->Field = Value;
    else
        TQVRDatabaseObject::SetPropertyValue(P, Value);
}

TPropertyAccess TQVRSequence::GetPropertyAccess(const QString &P) const
{
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    // Without settings, every property, including those handled here, takes the base class access.
    if (S) {
        const auto Available = [](bool Yes) { return Yes ? paEditable : paNotAvailable; };
        if (SameText(P, QStringLiteral("Increment")))
            return Available(S->EnableSeqIncrement);
        if (SameText(P, QStringLiteral("Max")))
            return Available(S->EnableSeqMax);
        if (SameText(P, QStringLiteral("Min")))
            return Available(S->EnableSeqMin);
        // Cache and CacheCode share one flag, so they become editable or unavailable together.
        if (SameText(P, QStringLiteral("Cache")) || SameText(P, QStringLiteral("CacheCode")))
            return Available(S->EnableSeqCache);
        // Code properties are editable only when the target lists at least one code of that kind.
        if (SameText(P, QStringLiteral("Cycle")))
            return Available(!S->seqcyclecodesList.isEmpty());
        if (SameText(P, QStringLiteral("Order")))
            return Available(!S->seqordercodesList.isEmpty());
        if (SameText(P, QStringLiteral("IntegerType")))
            return Available(!S->seqintegertypesList.isEmpty());
    }
    // Properties not named above, such as Seed, get the base class access.
    return TQVRDatabaseObject::GetPropertyAccess(P);
}

void TQVRSequence::CheckPropertyValue(const QString &P, const QString &Value)
{
    // Only the object name is checked here; any other property's value passes unchecked.
    if (!SameText(P, QStringLiteral("ObjectName")))
        return;
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    // A length limit of -1 is passed when there are no settings.
    CheckName(Value, QStringLiteral("Sequence name"), dynamic_cast<const TQVRNamedObjectsList *>(GetRootOwner()),
              S ? S->maxsequencenamelength : -1, nullptr, false, false);
}

void TQVRSequence::AssignObject(const TQVRPersistent *Source, bool CopyList)
{
    // The base part is copied first; the sequence fields follow only when Source is itself a
    // sequence, so any other kind copies just the base fields.
    TQVRDatabaseObject::AssignObject(Source, CopyList);
    if (const auto *S = dynamic_cast<const TQVRSequence *>(Source)) {
        Increment = S->Increment;
        Seed = S->Seed;
        for (const TSequenceText &T : SequenceTexts)
            this->*T.Field = S->*T.Field;
    }
}

bool TQVRSequence::Validate(const TProblemEvent &OnProblem)
{
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    // The subject comes from the target's seqlabel, so with no settings the message speaks of
    // "Sequence name".
    CheckQualifiedName(GetNonQuotedQualifiedName(), (S ? S->seqlabel : QStringLiteral("Sequence")) + QStringLiteral(" name"),
                       dynamic_cast<const TQVRDatabaseObjectsList *>(GetRootOwner()), S ? S->maxsequencenamelength : -1,
                       OnProblem, false, false);
    // Without settings only the name is checked.
    if (!S)
        return true;
    // Each unsupported code is cleared on the object itself and reported as a warning; the method
    // still returns true, so these cases never fail validation.
    if (S->seqcyclecodesList.isEmpty() && !Cycle.isEmpty()) {
        Cycle.clear();
        ReportProblem(psWarning, QStringLiteral("Cycle code not supported by target DBMS. Cycle code deleted."), OnProblem);
    }
    // Lack of cache support clears both Cache and CacheCode, but only when Cache holds text.
    if (!S->EnableSeqCache && !Cache.isEmpty()) {
        Cache.clear();
        CacheCode.clear();
        ReportProblem(psWarning, QStringLiteral("Cache code not supported by target DBMS. Cache code deleted."), OnProblem);
    }
    if (S->seqordercodesList.isEmpty() && !Order.isEmpty()) {
        Order.clear();
        ReportProblem(psWarning, QStringLiteral("Order code not supported by target DBMS. Order code deleted."), OnProblem);
    }
    if (S->seqintegertypesList.isEmpty() && !IntegerType.isEmpty()) {
        IntegerType.clear();
        ReportProblem(psWarning, QStringLiteral("Integer type not supported by target DBMS. integer type deleted."),
                      OnProblem);
    }
    return true;
}

void TQVRSequence::WriteXMLContent(QString &Text) const
{
    TQVRDatabaseObject::WriteXMLContent(Text);
    // Base content comes first, then INCREMENT, SEED and the table elements in table order, the
    // same tags LoadFromXML reads.
    Text += MakeXMLElement(QStringLiteral("INCREMENT"), QString::number(Increment));
    Text += MakeXMLElement(QStringLiteral("SEED"), QString::number(Seed));
    for (const TSequenceText &T : SequenceTexts)
        Text += MakeXMLElement(QLatin1String(T.Tag), this->*T.Field);
}

bool TQVRSequence::LoadFromXML(const QString &Text)
{
    // The base result is returned, but the sequence fields are read whatever it was.
    const bool Result = TQVRDatabaseObject::LoadFromXML(Text);
    const TQVRModelXMLReader R(Text);
    // "1" is passed as the default text for both Increment and Seed.
    Increment = R.Integer(QStringLiteral("INCREMENT"), QStringLiteral("1"));
    Seed = R.Integer(QStringLiteral("SEED"), QStringLiteral("1"));
    for (const TSequenceText &T : SequenceTexts)
        this->*T.Field = R.Value(QLatin1String(T.Tag));
    return Result;
}
