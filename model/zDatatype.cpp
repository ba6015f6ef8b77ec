/*
 * Holds the physical data type of a column or domain as a list name plus its parameter values, and
 * checks and renders them against the data-type list that GetDataTypes returns. Every setter goes
 * through Store, which writes only a differing value and then calls Changed; Changed just marks
 * the cached template expansions stale, and Texts expands them again on the next read. The
 * property methods map grid names onto fields: GetPropertyAccess takes editability from the list's
 * parameter flags, CheckPropertyValue checks one edit, and Validate checks and corrects the whole
 * set. XML writing leaves out values at their defaults, and loading supplies the same defaults, so
 * an omitted element reads back as the value it stood for.
 */
#include "zDatatype.h"

#include "zIniFile.h"
#include "zQVRException.h"
#include "zStringUtils.h"
#include "zXMLUtils.h"

#include <utility>

namespace {

// The properties whose access follows the parameters of the type, with their flag.
struct TParameterProperty
{
    // Compared through Is with the property name the grid asks about.
    const char *Name;
    // A dtp bit, tested both against the list's SupportedParameters and against the parameter
    // flags of the current type.
    quint32 Flag;
};
// Only GetPropertyAccess reads this table. A name missing from it, such as AllowZeroLength or
// DataType, is always reported as editable.
constexpr TParameterProperty ParameterProperties[] = {
    {"Length", dtpLength},           {"Precision", dtpPrecision},     {"ZeroFill", dtpZeroFill},
    {"Unsigned", dtpUnsigned},       {"Seed", dtpSeed},               {"Increment", dtpIncrement},
    {"Items", dtpItems},             {"AutoNumber", dtpAutonumber},   {"Expression", dtpExpression},
    {"CharacterSet", dtpCharacterSet}, {"SubType", dtpSubType},       {"SegmentSize", dtpSegmentSize},
    {"DTOptions", dtpDTOptions},     {"ArrayOptions", dtpArrayOptions}, {"Collation", dtpCollation}};

// Every property-name dispatch in this file goes through this, so names are matched by SameText
// and never by ==.
bool Is(const QString &PropName, const char *Name)
{
    return SameText(PropName, QLatin1String(Name));
}

} // namespace

QVR_CLASS_IMPL(TQVRDataType, TQVRDatabaseObject)

TQVRDataType::TQVRDataType(TQVRObject *Owner) : TQVRDatabaseObject(Owner)
{
    SetPrecision(0);
    SetSeed(1);
    SetIncrement(1);
    SetLength(QStringLiteral("0"));
    // Without a list, or without a default entry, SetDataType receives an empty string. That
    // equals the still-empty DataType, so it returns at once and the type stays unset.
    const TQVRDataTypeList *List = GetDataTypes();
    const TDefRec *Default = List ? List->DefaultEntry() : nullptr;
    SetDataType(Default ? Default->ListName : QString());
    // The type's default length and precision, as ResetToListDefaults sets them; every other
    // value starts as that leaves it.
    if (const TDefRec *Rec = List ? List->EntryAt(List->IndexOfListName(DataType)) : nullptr) {
        SetLength(QString::number(Rec->DefaultLength));
        SetPrecision(Rec->DefaultPrecision);
    }
}

// The value is compared before it is assigned, so storing the same value twice calls Changed only
// once and leaves the cached texts fresh. T needs operator==.
template <class T>
void TQVRDataType::Store(T &Field, const T &Value)
{
    if (Field == Value)
        return;
    Field = Value;
    Changed();
}

// The early return compares the raw Value before alias mapping. Passing an alias of the current
// type therefore still runs the lookup and calls Changed, even though DataType ends up with the
// same list name. When the lookup yields no entry, Value stays stored exactly as given.
void TQVRDataType::SetDataType(const QString &Value)
{
    if (Value == DataType)
        return;
    DataType = Value;
    const TQVRDataTypeList *List = GetDataTypes();
    // An alias is stored as the list name of its type.
    if (const TDefRec *Rec = List ? List->EntryAt(List->IndexOfNameOrAlias(Value)) : nullptr)
        DataType = Rec->ListName;
    // This runs after the alias mapping, so the stale texts are expanded later from the final list
    // name.
    Changed();
}

// Each of these one-line setters relies on Store. The header initializers are the values these
// setters leave untouched until a different value arrives.
void TQVRDataType::SetLength(const QString &Value) { Store(Length, Value); }
void TQVRDataType::SetPrecision(qint32 Value) { Store(Precision, Value); }
void TQVRDataType::SetSeed(qint32 Value) { Store(Seed, Value); }
void TQVRDataType::SetIncrement(qint32 Value) { Store(Increment, Value); }
void TQVRDataType::SetUnsigned(bool Value) { Store(Unsigned, Value); }
void TQVRDataType::SetZeroFill(bool Value) { Store(ZeroFill, Value); }
void TQVRDataType::SetAllowZeroLength(bool Value) { Store(AllowZeroLength, Value); }
void TQVRDataType::SetAutoNumber(bool Value) { Store(AutoNumber, Value); }
void TQVRDataType::SetItems(const QString &Value) { Store(Items, Value); }
void TQVRDataType::SetExpression(const QString &Value) { Store(Expression, Value); }
void TQVRDataType::SetCharacterSet(const QString &Value) { Store(CharacterSet, Value); }
void TQVRDataType::SetCollation(const QString &Value) { Store(Collation, Value); }
void TQVRDataType::SetSubType(const QString &Value) { Store(SubType, Value); }
void TQVRDataType::SetSegmentSize(const QString &Value) { Store(SegmentSize, Value); }
void TQVRDataType::SetDTOptions(const QString &Value) { Store(DTOptions, Value); }
void TQVRDataType::SetArrayOptions(const QString &Value) { Store(ArrayOptions, Value); }

// When DataType has no entry, Length and Precision keep their current values while everything
// below still resets. Seed and Increment return to 1, the same as the header initializers.
void TQVRDataType::ResetToListDefaults()
{
    if (const TDefRec *Rec = Entry()) {
        SetLength(QString::number(Rec->DefaultLength));
        SetPrecision(Rec->DefaultPrecision);
    }
    SetSeed(1);
    SetIncrement(1);
    SetUnsigned(false);
    SetZeroFill(false);
    SetAllowZeroLength(false);
    SetAutoNumber(false);
    SetItems(QString());
    SetExpression(QString());
    SetCharacterSet(QString());
    SetCollation(QString());
    SetSubType(QString());
    SetSegmentSize(QString());
    SetDTOptions(QString());
    SetArrayOptions(QString());
}

// The lookup is by list name only, because SetDataType has already mapped aliases. Every method
// here that depends on the entry reaches it through this lookup.
const TDefRec *TQVRDataType::Entry() const
{
    const TQVRDataTypeList *List = GetDataTypes();
    return List ? List->EntryAt(List->IndexOfListName(DataType)) : nullptr;
}

// On success this copy-assigns the entry into Rec. On false, Rec is left as the caller passed it.
bool TQVRDataType::GetEntryRecord(TDefRec &Rec) const
{
    const TDefRec *Found = Entry();
    if (!Found)
        return false;
    Rec = *Found;
    return true;
}

// The group comes from the entry's TypeGroup text through TypeGroupIndex. A DataType with no
// entry, or no list, gives dtgUnknown.
TDataTypeGroup TQVRDataType::GetTypeGroup() const
{
    TDefRec Rec;
    return GetEntryRecord(Rec) ? TypeGroupIndex(Rec.TypeGroup) : dtgUnknown;
}

// False without a list. Otherwise the list decides from the stored DataType alone.
bool TQVRDataType::IsLengthRequired() const
{
    const TQVRDataTypeList *List = GetDataTypes();
    return List && List->IsLengthRequired(DataType);
}

// The stored Length is passed along, so the answer can change with the current length as well as
// with the type.
bool TQVRDataType::IsPrecisionRequired() const
{
    const TQVRDataTypeList *List = GetDataTypes();
    return List && List->IsPrecisionRequired(DataType, Length);
}

// This bundle feeds the list's text builders and ExpandTypeTemplate. AutoNumber is not part of it;
// GetPhysicalText and GetAutonumberText receive it as a separate argument.
TDataTypeValues TQVRDataType::Values() const
{
    TDataTypeValues V;
    V.Length = Length;
    V.Precision = Precision;
    V.Items = Items;
    V.Expression = Expression;
    V.CharacterSet = CharacterSet;
    V.Collation = Collation;
    V.SubType = SubType;
    V.SegmentSize = SegmentSize;
    V.DTOptions = DTOptions;
    V.ArrayOptions = ArrayOptions;
    V.AllowZeroLength = AllowZeroLength;
    V.ZeroFill = ZeroFill;
    V.Unsigned = Unsigned;
    V.Seed = Seed;
    V.Increment = Increment;
    return V;
}

// An empty DataType is still passed to the list, just like a known list name. Only a non-empty
// name that the list lacks takes the literal path below.
QString TQVRDataType::GetPhysicalDataType() const
{
    const TQVRDataTypeList *List = GetDataTypes();
    if (!List)
        return QString();
    if (DataType.isEmpty() || List->IndexOfListName(DataType) >= 0)
        return List->GetPhysicalText(AutoNumber, DataType, Values());
    // A type the list does not know (a type of the user's, an enum, a domain read from a
    // catalogue) is written as it was read, never as an empty type.
    QString Text = DataType;
    // For example, DataType "mytype" with Length "10" and Precision 2 gives "mytype(10,2)". With
    // Precision 0 it gives "mytype(10)", and with Length "0" or empty it gives just "mytype".
    if (!Length.isEmpty() && Length != QLatin1String("0"))
        Text += QLatin1Char('(') + Length + (Precision > 0 ? QLatin1Char(',') + QString::number(Precision) : QString()) + QLatin1Char(')');
    // ArrayOptions is appended as stored, after any parentheses.
    return Text + ArrayOptions;
}

QString TQVRDataType::GetAutonumberText() const
{
    const TQVRDataTypeList *List = GetDataTypes();
    return List ? List->GetAutonumberText(AutoNumber, DataType, Values()) : QString();
}

QString TQVRDataType::GetDisplayText() const
{
    const TQVRDataTypeList *List = GetDataTypes();
    return List ? List->GetTypeText(DataType, Values()) : QString();
}

// Integers come back as decimal text and flags through BoolToYesNo. An unknown name yields an
// empty string, and TQVRDomain relies on that to fall back from its own properties to this one's.
// Reading "PhysName" expands the templates first if they are stale.
QString TQVRDataType::GetPropertyValue(const QString &PropName) const
{
    if (Is(PropName, "DataType"))
        return DataType;
    if (Is(PropName, "Length"))
        return Length;
    if (Is(PropName, "Precision"))
        return QString::number(Precision);
    if (Is(PropName, "Seed"))
        return QString::number(Seed);
    if (Is(PropName, "Increment"))
        return QString::number(Increment);
    if (Is(PropName, "AutoNumber"))
        return BoolToYesNo(AutoNumber);
    if (Is(PropName, "Unsigned"))
        return BoolToYesNo(Unsigned);
    if (Is(PropName, "ZeroFill"))
        return BoolToYesNo(ZeroFill);
    if (Is(PropName, "Items"))
        return Items;
    if (Is(PropName, "Expression"))
        return Expression;
    if (Is(PropName, "CharacterSet"))
        return CharacterSet;
    if (Is(PropName, "Collation"))
        return Collation;
    if (Is(PropName, "SubType"))
        return SubType;
    if (Is(PropName, "SegmentSize"))
        return SegmentSize;
    if (Is(PropName, "DTOptions"))
        return DTOptions;
    if (Is(PropName, "ArrayOptions"))
        return ArrayOptions;
    if (Is(PropName, "PhysName"))
        return PhysName();
    return QString();
}

// Unmatched names are ignored, which lets TQVRDomain forward every property name here.
void TQVRDataType::SetPropertyValue(const QString &PropName, const QString &Value)
{
    if (Is(PropName, "DataType")) {
        if (Value != DataType) {
            // SetDataType runs first, so ResetToListDefaults reads the new type's entry. Changing
            // the type therefore clears every parameter and sets that type's default length and
            // precision. Setting the same name again keeps all values.
            SetDataType(Value);
            ResetToListDefaults();
        }
    } else if (Is(PropName, "Length"))
        SetLength(Value);
    else if (Is(PropName, "Precision"))
        SetPrecision(StrToInt(Value));
    else if (Is(PropName, "Seed"))
        SetSeed(StrToInt(Value));
    else if (Is(PropName, "Increment"))
        SetIncrement(StrToInt(Value));
    else if (Is(PropName, "AutoNumber"))
        SetAutoNumber(IsYes(Value));
    else if (Is(PropName, "Unsigned"))
        SetUnsigned(IsYes(Value));
    else if (Is(PropName, "ZeroFill"))
        SetZeroFill(IsYes(Value));
    else if (Is(PropName, "Items"))
        SetItems(Value);
    else if (Is(PropName, "Expression"))
        SetExpression(Value);
    else if (Is(PropName, "CharacterSet"))
        SetCharacterSet(Value);
    else if (Is(PropName, "Collation"))
        SetCollation(Value);
    else if (Is(PropName, "SubType"))
        SetSubType(Value);
    else if (Is(PropName, "SegmentSize"))
        SetSegmentSize(Value);
    else if (Is(PropName, "DTOptions"))
        SetDTOptions(Value);
    else if (Is(PropName, "ArrayOptions"))
        SetArrayOptions(Value);
}

// For example, "Precision" gives paNotAvailable when the list supports no precision at all,
// paReadOnly when the list does but the current type lacks dtpPrecision, and paEditable when the
// type has it.
TPropertyAccess TQVRDataType::GetPropertyAccess(const QString &PropName) const
{
    for (const TParameterProperty &P : ParameterProperties) {
        if (!Is(PropName, P.Name))
            continue;
        // Without a list nothing is supported.
        const TQVRDataTypeList *List = GetDataTypes();
        // The list-wide check comes before the per-type check, so a parameter that the target
        // never uses is hidden instead of shown read-only.
        if (!List || !(List->SupportedParameters() & P.Flag))
            return paNotAvailable;
        return (List->GetParameterFlags(DataType) & P.Flag) ? paEditable : paReadOnly;
    }
    return paEditable;
}

// Checks a candidate value against the stored type without storing it. Problems are reported with
// an empty event and nothing is thrown. Without a list, no check runs.
void TQVRDataType::CheckPropertyValue(const QString &PropName, const QString &Value)
{
    const TQVRDataTypeList *List = GetDataTypes();
    if (!List)
        return;
    const quint32 Flags = List->GetParameterFlags(DataType);
    const qint32 N = StrToIntIfNumeric(Value);
    TDefRec Rec;
    const bool HasEntry = GetEntryRecord(Rec);
    const auto Error = [this](const QString &Text) { ReportProblem(psError, Text, {}); };
    if (Is(PropName, "Length")) {
        // A length with any non-digit character skips both checks.
        if ((Flags & dtpLength) && IsDigitsOnly(Value)) {
            // A MaxLength below 1 means there is no limit here. With MaxLength 255, "300" is
            // reported; with MaxLength 0, no length is ever too long.
            if (HasEntry && Rec.MaxLength >= 1 && N > Rec.MaxLength)
                Error(QStringLiteral("Length for data type \"%1\" exceeds max length.").arg(DataType));
            // IsLengthRequired looks at the stored DataType, not at the value being checked.
            if (N == 0 && IsLengthRequired())
                Error(QStringLiteral("Length is required for data type \"%1\".").arg(DataType));
        }
    } else if (Is(PropName, "Precision")) {
        if (Flags & dtpPrecision) {
            if (N < 0)
                Error(QStringLiteral("Precision may not be less than zero."));
            // IsPrecisionRequired passes the stored Length, so the required state follows the
            // length already set.
            if (N == 0 && IsPrecisionRequired())
                Error(QStringLiteral("Precision is required for data type \"%1\".").arg(DataType));
        }
    } else if (Is(PropName, "Items")) {
        // Only types in the set group need items. A value that is blank or whitespace only counts
        // as having none.
        if ((Flags & dtpItems) && GetTypeGroup() == dtgSet && Value.trimmed().isEmpty())
            Error(QStringLiteral("At least one item is required for data type \"%1\".").arg(DataType));
    } else if (Is(PropName, "Increment")) {
        if ((Flags & dtpIncrement) && N == 0)
            Error(QStringLiteral("Increment can not be zero for data type \"%1\".").arg(DataType));
    } else if (Is(PropName, "DataType")) {
        // Only list names pass this check; an alias is not looked up here.
        if (List->IndexOfListName(Value) < 0)
            Error(QStringLiteral("Data type \"%1\" does not exist in list of data types.").arg(Value));
    }
}

// The base part is always assigned. The fields are copied directly, which skips Store's
// comparisons and SetDataType's alias mapping, and a single Changed at the end stales the texts.
// If Source is not a data type, or is this object, nothing beyond the base part is copied.
void TQVRDataType::AssignObject(const TQVRPersistent *Source, bool CopyList)
{
    TQVRDatabaseObject::AssignObject(Source, CopyList);
    const auto *S = dynamic_cast<const TQVRDataType *>(Source);
    if (!S || S == this)
        return;
    Precision = S->Precision;
    Seed = S->Seed;
    Increment = S->Increment;
    Unsigned = S->Unsigned;
    ZeroFill = S->ZeroFill;
    AllowZeroLength = S->AllowZeroLength;
    AutoNumber = S->AutoNumber;
    Length = S->Length;
    Items = S->Items;
    Expression = S->Expression;
    CharacterSet = S->CharacterSet;
    Collation = S->Collation;
    SubType = S->SubType;
    SegmentSize = S->SegmentSize;
    DTOptions = S->DTOptions;
    ArrayOptions = S->ArrayOptions;
    DataType = S->DataType;
    Changed();
}

// Always returns true. Its results are the problems it reports and the corrections it makes in
// place.
bool TQVRDataType::Validate(const TProblemEvent &OnProblem)
{
    const TQVRDataTypeList *List = GetDataTypes();
    if (!List)
        return true;
    // A name the list lacks is replaced by the list name of its native match, and the matcher's
    // message becomes a warning. If the match has no list name, the entry lookup below fails.
    if (List->IndexOfListName(DataType) < 0) {
        TDefRec Match;
        QString Message;
        List->MatchNativeType(0, DataType, Match, Message);
        SetDataType(Match.ListName);
        if (!Message.isEmpty())
            ReportProblem(psWarning, Message, OnProblem);
    }
    TDefRec Rec;
    if (!GetEntryRecord(Rec)) {
        // An empty list stops validation with an exception, since no entry is left to check
        // against.
        if (List->Count() == 0)
            throw EQVRException(QStringLiteral("Cannot validate datatype(s). Please ensure that the database type "
                                               "file(*.typ) located in the definitions folder of your installation "
                                               "folder is valid."));
        // From here on, checks use the first entry's flags and limits, while DataType itself stays
        // as it was.
        List->GetEntry(0, Rec);
    }
    // Flags come from Rec rather than from GetParameterFlags(DataType), so the fallback record
    // applies too.
    const quint32 Flags = DefRecParameterFlags(Rec);
    const QString &Name = Rec.ListName;
    // Error fills %1 with the entry's list name. The two messages below that have no placeholder
    // bypass it and call ReportProblem directly.
    const auto Error = [&](const QString &Text) { ReportProblem(psError, Text.arg(Name), OnProblem); };
    const qint32 LengthValue = StrToIntIfNumeric(Length);

    // The group is compared as text on Rec rather than through GetTypeGroup, because Rec may be
    // the fallback entry and not DataType's own.
    if ((Flags & dtpItems) && Rec.TypeGroup == QLatin1String(DataTypeGroupNames[dtgSet]) && Items.trimmed().isEmpty())
        Error(QStringLiteral("At least one item is required for data type \"%1\"."));
    if ((Flags & dtpLength) && LengthValue > 0 && Rec.MaxLength >= 1 && LengthValue > Rec.MaxLength)
        Error(QStringLiteral("Length for data type \"%1\" exceeds max length."));
    if ((Flags & dtpLength) && LengthValue < 0)
        ReportProblem(psError, QStringLiteral("Length may not be less than zero."), OnProblem);
    if ((Flags & dtpPrecision) && Precision < 0)
        ReportProblem(psError, QStringLiteral("Precision may not be less than zero."), OnProblem);
    // Zero increment matters only for an autonumber. This check sees AutoNumber before the
    // correction further down can clear it.
    if ((Flags & dtpIncrement) && AutoNumber && Increment == 0)
        Error(QStringLiteral("Increment can not be zero for data type \"%1\"."));
    // Each disallowed value is reported as an error and then reset through its setter, so Changed
    // runs and the cached texts expand again.
    if (!(Flags & dtpUnsigned) && Unsigned) {
        Error(QStringLiteral("Unsigned not allowed for data type \"%1\". Unsigned set to false."));
        SetUnsigned(false);
    }
    if (!(Flags & dtpZeroFill) && ZeroFill) {
        Error(QStringLiteral("Zerofill not allowed for data type \"%1\". Zerofill set to false."));
        SetZeroFill(false);
    }
    if (!(Flags & dtpAutonumber) && AutoNumber) {
        Error(QStringLiteral("Identity not allowed for data type \"%1\". Identity set to false."));
        SetAutoNumber(false);
    }
    if (!(Flags & dtpLength) && Length != QLatin1String("0")) {
        Error(QStringLiteral("No length allowed for data type \"%1\". Length set to zero."));
        SetLength(QStringLiteral("0"));
    }
    if (!(Flags & dtpPrecision) && Precision != 0) {
        Error(QStringLiteral("No precision allowed for data type \"%1\". Precision set to zero."));
        SetPrecision(0);
    }
    if (!(Flags & dtpItems) && !Items.isEmpty()) {
        Error(QStringLiteral("No items allowed for data type \"%1\". Items deleted."));
        SetItems(QString());
    }
    // A length of "0" is an error for a type that takes a length, unless the type template holds
    // either of these markers.
    if ((Flags & dtpLength) && Length == QLatin1String("0") && !Rec.TypeTemplate.contains(QLatin1String("[(%L"))
        && !Rec.TypeTemplate.contains(QLatin1String("[%L")))
        Error(QStringLiteral("Length is required for data type \"%1\"."));
    return true;
}

void TQVRDataType::Changed()
{
    FTextsStale = true;
}

// Fills the mutable cache from a const method. The stale flag is cleared before the entry lookup,
// so a type without an entry keeps empty texts cached until the next Changed.
const TQVRDataType::TTexts &TQVRDataType::Texts() const
{
    if (!FTextsStale)
        return FTexts;
    FTexts = TTexts();
    FTextsStale = false;
    TDefRec Rec;
    if (!GetEntryRecord(Rec))
        return FTexts;
    const TDataTypeValues V = Values();
    FTexts.Phys = ExpandTypeTemplate(Rec.TypeTemplate, V, false);
    FTexts.Options = ExpandTypeTemplate(Rec.OptionsTemplate, V, false);
    FTexts.Autonumber = ExpandTypeTemplate(Rec.AutonumberTemplate, V, false);
    return FTexts;
}

// Wraps the elements from WriteXMLContent in a DT block; TQVRDomain embeds this block in its own
// XML.
QString TQVRDataType::GetXML(const QString &) const
{
    QString Content;
    WriteXMLContent(Content);
    return MakeXMLBlock(QStringLiteral("DT"), Content);
}

// A type whose values are all at the defaults writes only DTLISTNAME, SD 1 and INC 1.
void TQVRDataType::WriteXMLContent(QString &Text) const
{
    const auto Element = [&Text](const char *Tag, const QString &Value) {
        Text += MakeXMLElement(QLatin1String(Tag), Value);
    };
    const auto Flag = [&Element](const char *Tag, bool Value) {
        if (Value)
            Element(Tag, QStringLiteral("1"));
    };
    const auto NotEmpty = [&Element](const char *Tag, const QString &Value) {
        if (!Value.isEmpty())
            Element(Tag, Value);
    };
    // Written even when empty, so every block names its type.
    Element("DTLISTNAME", DataType);
    // Omitted at "0" and at precision 0, because LoadFromXML falls back to "0" for both.
    if (Length != QLatin1String("0"))
        Element("LE", Length);
    if (Precision != 0)
        Element("PR", QString::number(Precision));
    // Seed and increment are written even at their default of 1.
    Element("SD", QString::number(Seed));
    Element("INC", QString::number(Increment));
    // A flag is written as "1" only when set; absence reads back as false.
    Flag("UNS", Unsigned);
    Flag("ZF", ZeroFill);
    Flag("AZL", AllowZeroLength);
    // Empty strings are omitted, and LoadFromXML reads a missing element as an empty string.
    NotEmpty("ITMS", Items);
    Flag("AN", AutoNumber);
    NotEmpty("EXPR", Expression);
    NotEmpty("CHARSET", CharacterSet);
    NotEmpty("COLLATION", Collation);
    NotEmpty("SUBTYPE", SubType);
    NotEmpty("SGSIZE", SegmentSize);
    NotEmpty("DTOPT", DTOptions);
    NotEmpty("AROPT", ArrayOptions);
}

// Each lookup starts again at Pos 1, so the order of the elements in Text does not matter. Fields
// are assigned directly, so a loaded DataType is not mapped from an alias.
bool TQVRDataType::LoadFromXML(const QString &Text)
{
    const auto Element = [&Text](const char *Tag, const QString &Default) {
        int Pos = 1;
        return ReadXMLElement(QLatin1String(Tag), Pos, Text, Default);
    };
    const auto Value = [&Text](const char *Tag) {
        int Pos = 1;
        return ReadXMLValue(QLatin1String(Tag), Pos, Text, QString());
    };
    // A block with no DTLISTNAME leaves DataType empty.
    DataType = Value("DTLISTNAME");
    // The length is written escaped like every element, so it is read back unescaped: a length
    // text with markup characters would otherwise grow with every save.
    Length = UnescapeXML(Element("LE", QStringLiteral("0")));
    // The defaults mirror what WriteXMLContent omits, so a missing PR, SD or INC restores 0, 1 and
    // 1.
    Precision = StrToIntIfNumeric(Element("PR", QStringLiteral("0")));
    Seed = StrToIntIfNumeric(Element("SD", QStringLiteral("1")));
    Increment = StrToIntIfNumeric(Element("INC", QStringLiteral("1")));
    // The "1" that WriteXMLContent writes reads back as true; a missing element falls back to "0".
    Unsigned = IsOneOrYes(Element("UNS", QStringLiteral("0")));
    ZeroFill = IsOneOrYes(Element("ZF", QStringLiteral("0")));
    AllowZeroLength = IsOneOrYes(Element("AZL", QStringLiteral("0")));
    AutoNumber = IsOneOrYes(Element("AN", QStringLiteral("0")));
    Items = Value("ITMS");
    Expression = Value("EXPR");
    CharacterSet = Value("CHARSET");
    Collation = Value("COLLATION");
    SubType = Value("SUBTYPE");
    SegmentSize = Value("SGSIZE");
    DTOptions = Value("DTOPT");
    ArrayOptions = Value("AROPT");
    // A single Changed after all fields are set, so the texts expand once from the loaded values.
    Changed();
    return true;
}
