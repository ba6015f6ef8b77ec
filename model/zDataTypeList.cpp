/*
 * Holds the data-type list of a target database and turns its entries into type text. Each
 * ';'-separated entry line is parsed into a TDefRec, and its name, aliases and first words are
 * filed in hash look-ups. A file is checked line by line and takes effect only when every check
 * passes. Type, options and autonumber templates are expanded with a column's values: '%'
 * placeholders are replaced, a '[...]' part is dropped unless a placeholder in its own text has a
 * value, and '~' escapes a bracket. MatchNativeType falls back from a native code to the list
 * name, an alias, a type family and finally the default entry.
 */
#include "zDataTypeList.h"

#include "zDatabaseSettings.h"
#include "zFileUtils.h"
#include "zIniFile.h"
#include "zQVRException.h"
#include "zStringUtils.h"

#include <QFile>
#include <QHash>
#include <QFileInfo>

#include <array>

// ---------------------------------------------------------------------------------------------
// Groups and families

TDataTypeGroup TypeGroupIndex(const QString &GroupName)
{
    // A group name must equal one of the 11 names exactly, letter case kept, and its position in
    // DataTypeGroupNames is the enum value.
    for (int I = 0; I < 11; ++I)
        if (GroupName == QLatin1String(DataTypeGroupNames[I]))
            return TDataTypeGroup(I);
    throw EQVRException(QStringLiteral("Unknown string for typegroup in data types file."));
}

namespace {

// Names listed in two families are found in the earlier one; the later families list them so
// that a boolean or autonumber type can fall back on an integer or a character type.
const QList<QStringList> &TypeFamilies()
{
    static const QList<QStringList> Families = {
        {"INTEGER", "INT", "INT2", "INT4", "INT8", "TINYINT", "MEDIUMINT", "SMALLINT", "BIGINT", "LARGEINT"},
        {"VARCHAR2", "VARCHAR", "CHAR", "NVARCHAR", "NCHAR", "TEXT", "TXT", "STRING", "CHARACTER", "CHAR VARYING",
         "CHARACTER VARYING", "LONGTEXT", "MEMO", "NTEXT"},
        {"BLOB", "CLOB", "NCLOB", "BINARY", "VARBINARY", "BINARY VARYING", "LONGBINARY", "IMAGE", "LONG",
         "LONG RAW", "BYTES", "VARBYTES"},
        {"BOOLEAN", "BOOL", "BIT", "INTEGER", "INT", "TINYINT", "CHAR"},
        {"DATETIME", "DATE", "TIME", "TIMESTAMP", "TIME WITH TIMEZONE", "TIMESTAMP WITH TIMEZONE",
         "DATE WITH TIMEZONE", "DATETIME WITH TIMEZONE", "SMALLDATETIME", "YEAR"},
        {"COUNTER", "SERIAL", "AUTONUMBER", "SERIAL8", "AUTOINC", "AUTOINCREMENT", "IDENTITY", "INTEGER", "INT",
         "INT8", "INT4", "INT2", "TINYINT"},
        {"NUMERIC", "DECIMAL", "NUMBER", "DEC", "DOUBLE", "DOUBLE PRECISION", "FLOAT", "FLOAT4", "FLOAT8", "REAL",
         "MONEY", "SMALLMONEY", "CURRENCY", "CURDOUBLE"},
    };
    return Families;
}

} // namespace

// Appends every name of the first family that lists the upper-cased name, so a caller can try them
// in order. List is added to, not cleared, and it is left alone when no family lists the name.
bool FindTypeFamily(const QString &NativeName, QStringList &List)
{
    const QString Name = UpperCase(NativeName);
    for (const QStringList &Family : TypeFamilies())
        if (Family.contains(Name)) {
            List.append(Family);
            return true;
        }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Type templates

namespace {

enum TPlaceholder {
    phItems,
    phPrecision,
    phLength,
    phSegmentSize,
    phDTOptions,
    phArrayOptions,
    phSubType,
    phSeed,
    phIncrement,
    phUnsigned,
    phZeroFill,
    phAllowZeroLength,
    phExpression,
    phCharacterSet,
    phCollation
};

// In the order in which they are replaced: a placeholder that begins with another one
// ("%SUBTYPE" and "%S") comes first, so that the longer name wins where both match.
const std::array<QLatin1String, 15> PlaceholderNames = {
    QLatin1String("%ITEMS"),       QLatin1String("%P"),        QLatin1String("%L"),
    QLatin1String("%SEGMENTSIZE"), QLatin1String("%DTOPT"),    QLatin1String("%ARRAYOPTIONS"),
    QLatin1String("%SUBTYPE"),     QLatin1String("%S"),        QLatin1String("%I"),
    QLatin1String("%UNSIGNED"),    QLatin1String("%ZEROFILL"), QLatin1String("%ALLOWZEROLENGTH"),
    QLatin1String("%EXPRESSION"),  QLatin1String("%CHARACTERSET"), QLatin1String("%COLLATION")};

// The text that replaces a placeholder. Numbers are written in decimal without padding.
QString PlaceholderValue(TPlaceholder P, const TDataTypeValues &V)
{
    switch (P) {
    case phItems: return V.Items;
    case phPrecision: return QString::number(V.Precision);
    case phLength: return V.Length;
    // SegmentSize, SubType, CharacterSet and Collation are written after their keyword. An empty
    // value still produces the keyword, so only an enclosing optional part, which drops on an
    // empty value, leaves it out.
    case phSegmentSize: return QStringLiteral("SEGMENT SIZE ") + V.SegmentSize;
    case phDTOptions: return V.DTOptions;
    case phArrayOptions: return V.ArrayOptions;
    case phSubType: return QStringLiteral("SUB_TYPE ") + V.SubType;
    case phSeed: return QString::number(V.Seed);
    case phIncrement: return QString::number(V.Increment);
    // These three give a fixed word whatever the flag is. Whether the word appears depends on the
    // optional part around it, which survives only when the flag is set.
    case phUnsigned: return QStringLiteral("UNSIGNED");
    case phZeroFill: return QStringLiteral("ZEROFILL");
    case phAllowZeroLength: return QStringLiteral("True");
    case phExpression: return V.Expression;
    case phCharacterSet: return QStringLiteral("CHARACTER SET ") + V.CharacterSet;
    case phCollation: return QStringLiteral("COLLATE ") + V.Collation;
    }
    return QString();
}

// Whether an optional part keeps its place. The tests look for the plain text, letter case
// kept, so "%S" and "%I" are also satisfied by "%SUBTYPE", "%SEGMENTSIZE" or "%ITEMS" when a
// seed or an increment is set: templates written for the program rely on exactly this.
bool OptionalPartSurvives(const QString &Own, const TDataTypeValues &V)
{
    const auto Has = [&Own](const char *Name) { return Own.contains(QLatin1String(Name)); };
    return (Has("%P") && V.Precision >= 1) || (Has("%L") && V.Length != QLatin1String("0") && !V.Length.trimmed().isEmpty())
           || (Has("%ITEMS") && !V.Items.isEmpty()) || (Has("%SUBTYPE") && !V.SubType.isEmpty())
           || (Has("%S") && V.Seed != 0) || (Has("%I") && V.Increment != 0) || (Has("%UNSIGNED") && V.Unsigned)
           || (Has("%ZEROFILL") && V.ZeroFill) || (Has("%ALLOWZEROLENGTH") && V.AllowZeroLength)
           || (Has("%EXPRESSION") && !V.Expression.isEmpty()) || (Has("%CHARACTERSET") && !V.CharacterSet.isEmpty())
           || (Has("%COLLATION") && !V.Collation.isEmpty()) || (Has("%SEGMENTSIZE") && !V.SegmentSize.isEmpty())
           || (Has("%DTOPT") && !V.DTOptions.isEmpty()) || (Has("%ARRAYOPTIONS") && !V.ArrayOptions.isEmpty());
}

// Only the one character just before the bracket is looked at.
bool IsEscapedAt(const QString &T, qsizetype I)
{
    return I > 0 && T.at(I - 1) == QLatin1Char('~');
}

struct TOptionalPart
{
    qsizetype Open;
    qsizetype End;
};

// The optional parts of a template, outermost only, in one pass. The first unescaped "[" opens
// a part; an unescaped "]" at depth 0 ends it, and every later one at depth 0 moves its end, so
// the first part runs to the last "]" that closes nothing. Behind that point every "]" closes
// an earlier "[", and the parts there are ordinary bracket pairs. A "[" that is never closed
// opens no part.
QList<TOptionalPart> OptionalParts(const QString &T)
{
    QList<TOptionalPart> Parts;
    qsizetype First = 0;
    // Skips to the first unescaped '['. A template without one has no optional parts.
    while (First < T.size() && (T.at(First) != QLatin1Char('[') || IsEscapedAt(T, First)))
        ++First;
    if (First >= T.size())
        return Parts;
    // Depth counts brackets opened after the first '['. Openers and Closers record the outermost
    // pairs among them, and LastFloor records the latest ']' seen at depth 0.
    int Depth = 0;
    qsizetype LastFloor = -1;
    QList<qsizetype> Openers;
    QList<qsizetype> Closers;
    for (qsizetype I = First + 1; I < T.size(); ++I) {
        const QChar C = T.at(I);
        if ((C != QLatin1Char('[') && C != QLatin1Char(']')) || IsEscapedAt(T, I))
            continue;
        if (C == QLatin1Char('[')) {
            if (Depth == 0)
                Openers.append(I);
            ++Depth;
        } else if (Depth == 0) {
            LastFloor = I;
        } else if (--Depth == 0) {
            Closers.append(I);
        }
    }
    // The first '[' never closes, e.g. in "CHAR(%L[", so the template has no parts and every
    // bracket in it is written as text.
    if (LastFloor < 0)
        return Parts;
    // Worked example: in "A[%L][,%P]", First is 1 and the ']' at 4 sets LastFloor. The '[' at 5
    // and the ']' at 9 then form a pair, which gives the parts 1..4 and 5..9.
    Parts.append({First, LastFloor});
    qsizetype C = 0;
    // Openers inside the first part belong to it and are found again when its inside is expanded.
    // Each later opener is paired with the first closer after it, and an opener without a closer
    // ends the search.
    for (const qsizetype Open : std::as_const(Openers)) {
        if (Open < LastFloor)
            continue;
        while (C < Closers.size() && Closers.at(C) < Open)
            ++C;
        if (C >= Closers.size())
            break;
        Parts.append({Open, Closers.at(C)});
    }
    return Parts;
}

// Parts nested deeper than this are written as plain text: no template needs them, and the
// limit keeps a damaged template from exhausting the stack.
constexpr int MaxOptionalDepth = 32;

// The template's own text with its placeholders replaced and its escaped brackets written
// as brackets, in one pass, so that nothing a value brings in is read as template text.
void AppendSubstituted(QString &Out, QStringView Own, const TDataTypeValues &V)
{
    for (qsizetype I = 0; I < Own.size();) {
        const QChar C = Own.at(I);
        // "~[" and "~]" become a plain bracket. A '~' before any other character is written as it
        // stands.
        if (C == QLatin1Char('~') && I + 1 < Own.size()
            && (Own.at(I + 1) == QLatin1Char('[') || Own.at(I + 1) == QLatin1Char(']'))) {
            Out += Own.at(I + 1);
            I += 2;
            continue;
        }
        // At a '%' the names are tried in array order with letter case ignored, and the first
        // match is replaced, so "%SUBTYPE" wins before "%S" is tried. A '%' that starts no name is
        // written as text.
        if (C == QLatin1Char('%')) {
            bool Matched = false;
            for (size_t P = 0; P < PlaceholderNames.size(); ++P) {
                const QLatin1String Name = PlaceholderNames[P];
                if (Own.mid(I).startsWith(Name, Qt::CaseInsensitive)) {
                    Out += PlaceholderValue(TPlaceholder(P), V);
                    I += Name.size();
                    Matched = true;
                    break;
                }
            }
            if (Matched)
                continue;
        }
        Out += C;
        ++I;
    }
}

} // namespace

namespace {

// Expands one level of a template. Optional marks the inside of a bracket part, which collapses to
// the empty text unless its own text keeps a set value. Depth counts the nesting.
QString Expand(const QString &Template, const TDataTypeValues &Values, bool Optional, int Depth)
{
    if (Template.isEmpty())
        return QString();
    // Most types of a list are plain words.
    if (!Optional && !Template.contains(QLatin1Char('%')) && !Template.contains(QLatin1Char('['))
        && !Template.contains(QLatin1Char(']')) && !Template.contains(QLatin1Char('~')))
        return Template;
    // The template is cut into its own text and its optional parts; each part is expanded on
    // its own and its result is never looked at again.
    QStringList OwnPieces;
    // Expanded[i] is written between OwnPieces[i] and OwnPieces[i+1], so OwnPieces always ends up
    // one item longer than Expanded.
    QStringList Expanded;
    qsizetype From = 0;
    // At MaxOptionalDepth no parts are cut out, so the brackets at that depth pass through
    // AppendSubstituted as plain text.
    const QList<TOptionalPart> Parts = Depth < MaxOptionalDepth ? OptionalParts(Template) : QList<TOptionalPart>();
    for (const TOptionalPart &Part : Parts) {
        OwnPieces.append(Template.mid(From, Part.Open - From));
        // The part's own brackets go into neither list; only what lies between them is expanded.
        const QString Inside = Template.mid(Part.Open + 1, Part.End - Part.Open - 1);
        // An empty pair of brackets is written as it stands: it is the array mark of a type.
        Expanded.append(Inside.isEmpty() ? QStringLiteral("[]") : Expand(Inside, Values, true, Depth + 1));
        // The own text resumes just after the closing bracket.
        From = Part.End + 1;
    }
    OwnPieces.append(Template.mid(From));
    // Only the part's own text decides whether it stays; a nested part with a value does not keep
    // its parent. The NUL join stops a placeholder from forming across a cut. Worked:
    // "NUMERIC[(%L[,%P])]" with Length "10" and Precision 2 gives "NUMERIC(10,2)". With Precision
    // 0 the inner part drops, giving "NUMERIC(10)". With Length "0" the outer own text "(%L" and
    // ")" holds no set value, giving "NUMERIC".
    if (Optional && !OptionalPartSurvives(OwnPieces.join(QChar(0)), Values))
        return QString();
    QString Out;
    for (qsizetype I = 0; I < OwnPieces.size(); ++I) {
        AppendSubstituted(Out, OwnPieces.at(I), Values);
        if (I < Expanded.size())
            Out += Expanded.at(I);
    }
    return Out;
}

} // namespace

// Starts at depth 0. When Optional is set, the whole template is treated as one optional part and
// may expand to the empty text.
QString ExpandTypeTemplate(const QString &Template, const TDataTypeValues &Values, bool Optional)
{
    return Expand(Template, Values, Optional, 0);
}

// ---------------------------------------------------------------------------------------------
// Entries

namespace {

// An empty or unreadable field reads as 0, so a padded line's missing numbers become 0.
qint32 IntegerField(const QString &Text)
{
    qint32 Value = 0;
    return TryStrToInt(Text, Value) ? Value : 0;
}

// Accepts what a flag field may hold, ignoring letter case and surrounding blanks. An empty field
// passes too.
bool IsBooleanText(const QString &Text)
{
    const QString T = UpperCase(Text.trimmed());
    return T.isEmpty() || T == QLatin1String("0") || T == QLatin1String("1") || T == QLatin1String("YES")
           || T == QLatin1String("NO");
}

// What is wrong with an entry line, or the empty text.
QString EntryLineProblem(const QString &Line, const TDefRec &Rec)
{
    // Fields are counted from the raw line, because ParseDefRec pads the record and ignores extra
    // fields, which would hide a line with too many.
    QStringList Fields;
    ParseDelimited(Fields, Line, QStringLiteral(";"));
    if (Fields.size() > DefRecFieldCount)
        return QStringLiteral("%1 fields, at most %2 expected").arg(Fields.size()).arg(DefRecFieldCount);
    if (Rec.ListName.trimmed().isEmpty())
        return QStringLiteral("the list name is empty");
    // Uses the same exact, case-kept comparison as TypeGroupIndex, so a group accepted here cannot
    // make TypeGroupIndex raise.
    bool GroupKnown = false;
    for (const char *Name : DataTypeGroupNames)
        GroupKnown = GroupKnown || Rec.TypeGroup == QLatin1String(Name);
    if (!GroupKnown)
        return QStringLiteral("unknown type group \"%1\"").arg(Rec.TypeGroup);
    // Zero-based integer fields: default length, default precision, maximum length and native type
    // code. A blank one is allowed and reads as 0. The message numbers fields from 1.
    for (const int Index : {5, 6, 11, 13}) {
        qint32 Value = 0;
        if (Index < Fields.size() && !Fields.at(Index).trimmed().isEmpty() && !TryStrToInt(Fields.at(Index), Value))
            return QStringLiteral("field %1 \"%2\" is not an integer").arg(Index + 1).arg(Fields.at(Index));
    }
    // The flag fields read into IsDefault, AutonumberAllowed, Unused10, Unused15 and
    // UsesCreateType.
    for (const int Index : {7, 8, 9, 14, 15})
        if (Index < Fields.size() && !IsBooleanText(Fields.at(Index)))
            return QStringLiteral("field %1 \"%2\" is not 1, 0, Yes or No").arg(Index + 1).arg(Fields.at(Index));
    return QString();
}

} // namespace

// Reads the fixed field positions of one ';'-separated line and checks nothing; EntryLineProblem
// does that when a file is read. Padding first lets a line that stops early still fill every field
// with empty text.
void ParseDefRec(const QString &Line, TDefRec &Rec)
{
    QStringList F;
    ParseDelimited(F, Line, QStringLiteral(";"));
    while (F.size() < DefRecFieldCount)
        F.append(QString());
    Rec.ListName = F.at(0);
    Rec.TypeTemplate = F.at(1);
    Rec.OptionsTemplate = F.at(2);
    Rec.AutonumberTemplate = F.at(3);
    Rec.TypeGroup = F.at(4);
    Rec.DefaultLength = IntegerField(F.at(5));
    Rec.DefaultPrecision = IntegerField(F.at(6));
    Rec.IsDefault = IsOneOrYes(F.at(7));
    Rec.AutonumberAllowed = IsOneOrYes(F.at(8));
    Rec.Unused10 = IsOneOrYes(F.at(9));
    Rec.Unused11 = F.at(10);
    Rec.MaxLength = IntegerField(F.at(11));
    Rec.Aliases = F.at(12);
    Rec.NativeTypeID = IntegerField(F.at(13));
    Rec.Unused15 = IsOneOrYes(F.at(14));
    Rec.UsesCreateType = IsOneOrYes(F.at(15));
}

// Derives the parameters an entry takes from the placeholders in its templates. Each test looks
// for the plain text, letter case kept, and only in the template named.
quint32 DefRecParameterFlags(const TDefRec &Rec)
{
    const auto In = [](const QString &Template, const char *Placeholder) {
        return Template.contains(QLatin1String(Placeholder));
    };
    quint32 Flags = 0;
    if (In(Rec.TypeTemplate, "%L"))
        Flags |= dtpLength;
    if (In(Rec.TypeTemplate, "%P"))
        Flags |= dtpPrecision;
    if (In(Rec.OptionsTemplate, "%ZEROFILL"))
        Flags |= dtpZeroFill;
    if (In(Rec.OptionsTemplate, "%UNSIGNED"))
        Flags |= dtpUnsigned;
    // "%S" is also found inside any longer placeholder that begins with it, and "%I" inside
    // "%ITEMS". So these two flags follow the plain text, not the placeholder as expansion reads
    // it.
    if (In(Rec.AutonumberTemplate, "%S"))
        Flags |= dtpSeed;
    if (In(Rec.AutonumberTemplate, "%I"))
        Flags |= dtpIncrement;
    if (In(Rec.TypeTemplate, "%ITEMS"))
        Flags |= dtpItems;
    // The autonumber flag comes from the entry's flag field, not from a template.
    if (Rec.AutonumberAllowed)
        Flags |= dtpAutonumber;
    if (In(Rec.OptionsTemplate, "%ALLOWZEROLENGTH"))
        Flags |= dtpAllowZeroLength;
    if (In(Rec.TypeTemplate, "%EXPRESSION") || In(Rec.OptionsTemplate, "%EXPRESSION"))
        Flags |= dtpExpression;
    if (In(Rec.OptionsTemplate, "%CHARACTERSET"))
        Flags |= dtpCharacterSet;
    if (In(Rec.OptionsTemplate, "%SUBTYPE"))
        Flags |= dtpSubType;
    if (In(Rec.OptionsTemplate, "%SEGMENTSIZE"))
        Flags |= dtpSegmentSize;
    if (In(Rec.OptionsTemplate, "%DTOPT"))
        Flags |= dtpDTOptions;
    if (In(Rec.OptionsTemplate, "%ARRAYOPTIONS"))
        Flags |= dtpArrayOptions;
    if (In(Rec.OptionsTemplate, "%COLLATION"))
        Flags |= dtpCollation;
    return Flags;
}

// ---------------------------------------------------------------------------------------------
// TQVRDataTypeList

void TQVRDataTypeList::Clear()
{
    // Setting FDefaultIndex back to -1 makes DefaultEntry search again.
    FLines.clear();
    FEntries.clear();
    FIndexOfName.clear();
    FIndexOfAlias.clear();
    FFirstWords.clear();
    FDefaultIndex = -1;
    FSupportedParameters = 0;
}

// Appends one line without any checks; LoadFromBytes runs its checks before calling this. FLines
// and FEntries stay parallel, and the look-ups store positions into them.
void TQVRDataTypeList::Add(const QString &Line)
{
    TDefRec Rec;
    ParseDefRec(Line, Rec);
    FLines.append(Line);
    const int index = int(FEntries.size());
    FEntries.append(Rec);
    // The first entry of a name or alias is the one found, as a search of the list finds it.
    const auto keepFirst = [this, index](QHash<QString, int> &Hash, const QString &Key) {
        if (!Hash.contains(Key))
            Hash.insert(Key, index);
        // A key of several words also files its first word, e.g. "CHAR VARYING" files "CHAR", for
        // BeginsLongerName.
        if (const qsizetype blank = Key.indexOf(QLatin1Char(' ')); blank >= 0)
            FFirstWords.insert(Key.left(blank));
    };
    keepFirst(FIndexOfName, UpperCase(Rec.ListName));
    QStringList aliases;
    // Aliases are ','-separated, and each one is trimmed and upper-cased like the list name.
    ParseDelimited(aliases, Rec.Aliases, QStringLiteral(","));
    for (const QString &alias : std::as_const(aliases))
        keepFirst(FIndexOfAlias, UpperCase(alias.trimmed()));
    // FSupportedParameters gathers the flags of every entry added so far.
    FSupportedParameters |= DefRecParameterFlags(Rec);
}

// Replaces the list with the given lines in their order. Blank and '#' lines are not skipped here.
void TQVRDataTypeList::SetLines(const QStringList &Lines)
{
    Clear();
    for (const QString &Line : Lines)
        Add(Line);
}

QString TQVRDataTypeList::FileNameOf(const QString &DBMSID)
{
    return DefinitionsFolder() + DBMSID + QStringLiteral(".typ");
}

// An ID that IsBareFileName refuses is reported as a missing file before any path is built from
// it.
void TQVRDataTypeList::LoadForDBMS(const QString &DBMSID)
{
    if (!IsBareFileName(DBMSID))
        throw EQVRException(QStringLiteral("Data types file \"%1.typ\" not found.").arg(DBMSID));
    LoadFromFile(FileNameOf(DBMSID));
}

void TQVRDataTypeList::LoadFromFile(const QString &FileName)
{
    QFile F(FileName);
    // A path that names no regular file, or a file that cannot be opened, both give the not-found
    // error.
    if (!QFileInfo(FileName).isFile() || !F.open(QIODevice::ReadOnly))
        throw EQVRException(QStringLiteral("Data types file \"%1\" not found.").arg(FileName));
    LoadFromBytes(F.readAll(), FileName);
}

// The new list is built in Loaded and copied over this one only after every check passes, so an
// error leaves the current list unchanged.
void TQVRDataTypeList::LoadFromBytes(QByteArray Bytes, const QString &FileName)
{
    const auto Broken = [&FileName](int LineNo, const QString &Problem) {
        return EQVRException(QStringLiteral("Data types file \"%1\", line %2: %3.").arg(FileName).arg(LineNo).arg(Problem));
    };
    const QStringList Lines = TextFileLines(Bytes, QStringLiteral("Data types file \"%1\"").arg(FileName));

    TQVRDataTypeList Loaded;
    // The line of each list name read so far, by its upper-cased name: one look-up a line, so
    // that long files read in time linear in their length.
    QHash<QString, int> LineOfName;
    LineOfName.reserve(Lines.size());
    Loaded.FLines.reserve(Lines.size());
    Loaded.FEntries.reserve(Lines.size());
    for (int I = 0; I < Lines.size(); ++I) {
        const QString &Line = Lines.at(I);
        const QString Trimmed = Line.trimmed();
        // Blank lines and lines whose trimmed text starts with '#' are skipped but still counted.
        // Reported line numbers therefore count from 1 over the whole file.
        if (Trimmed.isEmpty() || Trimmed.startsWith(QLatin1Char('#')))
            continue;
        TDefRec Rec;
        ParseDefRec(Line, Rec);
        const QString Problem = EntryLineProblem(Line, Rec);
        if (!Problem.isEmpty())
            throw Broken(I + 1, Problem);
        const auto Twin = LineOfName.constFind(UpperCase(Rec.ListName));
        if (Twin != LineOfName.constEnd())
            throw Broken(I + 1, QStringLiteral("the list name \"%1\" is already used on line %2")
                                    .arg(Rec.ListName)
                                    .arg(Twin.value()));
        LineOfName.insert(UpperCase(Rec.ListName), I + 1);
        Loaded.Add(Line);
    }
    // Counted after all lines are read: zero marked entries and two marked entries both fail.
    int Defaults = 0;
    for (const TDefRec &Rec : std::as_const(Loaded.FEntries))
        Defaults += Rec.IsDefault ? 1 : 0;
    if (Defaults != 1)
        throw EQVRException(QStringLiteral("Data types file \"%1\": %2 entries are marked as the default type, "
                                           "exactly one must be.")
                                .arg(FileName)
                                .arg(Defaults));
    *this = Loaded;
}

// Case-insensitive, and null when the name is unknown. The pointer refers to the list's own entry,
// so it holds only until the list next changes.
const TDefRec *TQVRDataTypeList::Find(const QString &ListName) const
{
    const int I = IndexOfListName(ListName);
    return I < 0 ? nullptr : &FEntries.at(I);
}

int TQVRDataTypeList::IndexOfListName(const QString &Name) const
{
    return FIndexOfName.value(UpperCase(Name), -1);
}

// A list name is preferred over an alias that spells the same word.
int TQVRDataTypeList::IndexOfNameOrAlias(const QString &Name) const
{
    const QString key = UpperCase(Name);
    const int I = FIndexOfName.value(key, -1);
    return I >= 0 ? I : FIndexOfAlias.value(key, -1);
}

// True when the word, letter case ignored, is the first word of a multi-word list name or alias.
bool TQVRDataTypeList::BeginsLongerName(const QString &Word) const
{
    return FFirstWords.contains(UpperCase(Word));
}

// Gives the list name of the first entry carrying the alias, or the empty text when no entry does.
QString TQVRDataTypeList::ListNameOfAlias(const QString &Name) const
{
    const int I = FIndexOfAlias.value(UpperCase(Name), -1);
    return I < 0 ? QString() : FEntries.at(I).ListName;
}

void TQVRDataTypeList::GetEntry(int Position, TDefRec &Rec) const
{
    if (Position < 0 || Position >= FEntries.size())
        throw EQVRException(QStringLiteral("List index out of bounds (%1).").arg(Position));
    Rec = FEntries.at(Position);
}

// Looks up the list name first, then goes through the alias to the list name of the entry that
// carries it.
void TQVRDataTypeList::GetEntryByName(const QString &Name, TDefRec &Rec) const
{
    int I = IndexOfListName(Name);
    if (I < 0)
        I = IndexOfListName(ListNameOfAlias(Name));
    if (I < 0)
        throw EQVRException(QStringLiteral("Data type with list name \"%1\" not found.").arg(Name));
    Rec = FEntries.at(I);
}

// A linear search; the first entry with the code wins.
int TQVRDataTypeList::IndexOfNativeID(qint32 TypeCode) const
{
    for (int I = 0; I < FEntries.size(); ++I)
        if (FEntries.at(I).NativeTypeID == TypeCode)
            return I;
    return -1;
}

const TDefRec *TQVRDataTypeList::EntryAt(int Position) const
{
    return Position >= 0 && Position < FEntries.size() ? &FEntries.at(Position) : nullptr;
}

// FDefaultIndex caches the first entry marked as default; it stays -1 and the result is null while
// no entry is marked.
const TDefRec *TQVRDataTypeList::DefaultEntry() const
{
    if (FDefaultIndex < 0)
        for (int I = 0; I < FEntries.size() && FDefaultIndex < 0; ++I)
            if (FEntries.at(I).IsDefault)
                FDefaultIndex = I;
    return EntryAt(FDefaultIndex);
}

// Leaves Rec unchanged when there is no default entry.
void TQVRDataTypeList::GetDefaultEntry(TDefRec &Rec) const
{
    if (const TDefRec *Default = DefaultEntry())
        Rec = *Default;
}

void TQVRDataTypeList::MatchNativeType(qint32 TypeCodeHint, const QString &NativeName, TDefRec &Rec,
                                       QString &Message) const
{
    Message.clear();
    // A hint of 0 or less is not used as a code.
    int I = TypeCodeHint > 0 ? IndexOfNativeID(TypeCodeHint) : -1;
    if (I < 0)
        I = IndexOfListName(NativeName);
    if (I < 0)
        I = IndexOfListName(ListNameOfAlias(NativeName));
    // Family members are looked up as list names only, not as aliases. E.g. "INT4" with no entry
    // of its own finds "INTEGER" if listed, otherwise "INT".
    if (I < 0) {
        QStringList Family;
        if (FindTypeFamily(NativeName, Family))
            for (const QString &Member : std::as_const(Family))
                if ((I = IndexOfListName(Member)) >= 0)
                    break;
    }
    if (I >= 0) {
        Rec = FEntries.at(I);
        return;
    }
    // Message is set only on this path, and it names the entry that Rec holds once GetDefaultEntry
    // has run.
    GetDefaultEntry(Rec);
    Message = QStringLiteral("No exact match found for source data type \"%1\". Overall default data type will be "
                             "used:\"%2\".")
                  .arg(NativeName, Rec.ListName);
}

// Numeric means the entry's group is exact or approximate numeric. An unknown name is not numeric.
bool TQVRDataTypeList::IsNumericType(const QString &ListName) const
{
    const TDefRec *Rec = Find(ListName);
    return Rec && (Rec->TypeGroup == QLatin1String(DataTypeGroupNames[dtgExactNumeric])
                   || Rec->TypeGroup == QLatin1String(DataTypeGroupNames[dtgApproximateNumeric]));
}

bool TQVRDataTypeList::EntryUsesCreateType(const QString &ListName) const
{
    const TDefRec *Rec = Find(ListName);
    return Rec && Rec->UsesCreateType;
}

bool TQVRDataTypeList::IsLengthRequired(const QString &ListName) const
{
    const TDefRec *Rec = Find(ListName);
    if (!Rec)
        return false;
    TDataTypeValues Values;
    Values.Length = QStringLiteral("0");
    // Length "0" counts as unset, so an optional part around %L drops. A '0' therefore survives
    // only from required text: "VARCHAR(%L)" gives "VARCHAR(0)", so the length is required, while
    // "NUMERIC[(%L)]" gives "NUMERIC", so it is not.
    return ExpandTypeTemplate(Rec->TypeTemplate, Values, false).contains(QLatin1Char('0'));
}

bool TQVRDataTypeList::IsPrecisionRequired(const QString &ListName, const QString &Length) const
{
    const TDefRec *Rec = Find(ListName);
    if (!Rec || !Rec->TypeTemplate.contains(QLatin1String("%P")))
        return false;
    TDataTypeValues Values;
    Values.Length = Length;
    // Only the length is set. A precision written outside any optional part then shows as ",0",
    // e.g. "DECIMAL(%L,%P)" with Length "10" when Precision starts at 0, whereas an optional
    // precision part drops.
    return ExpandTypeTemplate(Rec->TypeTemplate, Values, false).contains(QLatin1String(",0"));
}

// Unknown names take no parameters and give 0.
quint32 TQVRDataTypeList::GetParameterFlags(const QString &ListName) const
{
    const TDefRec *Rec = Find(ListName);
    return Rec ? DefRecParameterFlags(*Rec) : 0;
}

// Brackets inside an expression or array options are values, not optional parts: the
// expansion never scans a value again, so they need no escape on their way through.
QString TQVRDataTypeList::GetPhysicalText(bool WithAutonumber, const QString &ListName,
                                          const TDataTypeValues &Values) const
{
    const TDefRec *Rec = Find(ListName);
    if (!Rec)
        return QString();
    QString Result = ExpandTypeTemplate(Rec->TypeTemplate, Values, false);
    // The options text is expanded only when its template is not blank.
    if (!Rec->OptionsTemplate.trimmed().isEmpty())
        Result += ExpandTypeTemplate(Rec->OptionsTemplate, Values, false);
    // The three texts are joined with no separator, so each template must carry its own spacing.
    return Result + GetAutonumberText(WithAutonumber, ListName, Values);
}

QString TQVRDataTypeList::GetAutonumberText(bool WithAutonumber, const QString &ListName,
                                            const TDataTypeValues &Values) const
{
    const TDefRec *Rec = Find(ListName);
    // Empty unless autonumber is asked for, the name is known and the entry has a non-blank
    // autonumber template.
    if (!Rec || !WithAutonumber || Rec->AutonumberTemplate.trimmed().isEmpty())
        return QString();
    return ExpandTypeTemplate(Rec->AutonumberTemplate, Values, false);
}

QString TQVRDataTypeList::GetTypeText(const QString &ListName, const TDataTypeValues &Values) const
{
    const TDefRec *Rec = Find(ListName);
    if (!Rec)
        return QString();
    const QString Text = ExpandTypeTemplate(Rec->TypeTemplate, Values, false);
    // An expansion that is exactly "AS" is replaced by the entry's list name.
    return Text == QLatin1String("AS") ? Rec->ListName : Text;
}
