/*
 * Loads a target database system's definition and quotes names and literals for it. Load clears
 * the lists, checks that DBMSID names an existing ".def" file in the definitions folder, and reads
 * its ini keys into same-named members through X-macro key lists. It then reads the reserved-words
 * and keywords files those keys name, and calls OnLoad last. Parameter keys become settings lists,
 * and REDB parameters are expanded from their group notation first. Free helpers split dotted
 * names into parts, quote them with given delimiters, detect default words in a value and parse
 * the prefix and referential-integrity keys.
 */
#include "zDatabaseSettings.h"

#include "zFileUtils.h"
#include "zIniFile.h"
#include "zMiscUtils.h"
#include "zQVRException.h"
#include "zSettingsList.h"
#include "zStringUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// A DBMS id names a file of the definitions folder and nothing else: a path, a drive or a
// way up out of the folder is no id.
bool IsBareFileName(const QString &Name)
{
    // Example: "mysql" passes, while "../x", "a..b", "sub/x" and "C:x" are refused.
    if (Name.isEmpty() || Name.contains(QLatin1String("..")))
        return false;
    for (const QChar C : Name)
        if (C == QLatin1Char('/') || C == QLatin1Char('\\') || C == QLatin1Char(':') || C.unicode() == 0)
            return false;
    return true;
}

namespace {

// A words file that is not text is refused, naming the file and the line; one that cannot be
// opened gives no words.
QStringList ReadLines(const QString &FileName, const QString &Kind)
{
    QFile F(FileName);
    // A file that cannot be opened gives no words rather than an error.
    if (!F.open(QIODevice::ReadOnly))
        return {};
    // The kind and native path are passed to TextFileLines to name the file in its errors.
    QStringList Lines =
        TextFileLines(F.readAll(), QStringLiteral("%1 \"%2\"").arg(Kind, QDir::toNativeSeparators(FileName)));
    // The empty entry after a final line break is dropped.
    if (Lines.last().isEmpty())
        Lines.removeLast();
    return Lines;
}

// A words file named without a folder lives beside the definitions.
QString WordsFilePath(const QString &Value)
{
    // A value with any slash or backslash is used as the path unchanged.
    if (Value.contains(QLatin1Char('/')) || Value.contains(QLatin1Char('\\')))
        return Value;
    return DefinitionsFolder() + Value;
}

QStringList LoadWordsFile(const QString &Value, const QString &Kind)
{
    if (Value.isEmpty())
        return {};
    const QString Path = WordsFilePath(Value);
    // A named words file that does not exist gives no words and raises nothing.
    if (!QFileInfo(Path).isFile())
        return {};
    return ReadLines(Path, Kind);
}

void FillParams(TQVRSettingsList &List, const QStringList &Lines)
{
    for (const QString &Line : Lines) {
        if (Line.trimmed().isEmpty())
            continue;
        // A line without "=" gives a name with an empty value. The name is trimmed but the value
        // keeps its spaces, and the first line for a name wins over later ones.
        const qsizetype Eq = Line.indexOf(QLatin1Char('='));
        const QString Name = (Eq < 0 ? Line : Line.left(Eq)).trimmed();
        const QString Value = Eq < 0 ? QString() : Line.mid(Eq + 1);
        if (List.IndexOf(Name) < 0)
            List.SetValue(Name, Value);
    }
}

} // namespace

const char *const TQVRDatabaseSettings::SQLCommandKeys[scSQLCommandCount] = {
#define QVR_X(Key) #Key,
    QVR_SQL_COMMANDS(QVR_X)
#undef QVR_X
};

TQVRDatabaseSettings::TQVRDatabaseSettings()
    : REDBParams(std::make_unique<TQVRSettingsList>()),
      FEDBParams(std::make_unique<TQVRSettingsList>()),
      ModDBParams(std::make_unique<TQVRSettingsList>())
{
}

TQVRDatabaseSettings::~TQVRDatabaseSettings() = default;

void TQVRDatabaseSettings::ClearLists()
{
    FEDBParams->Clear();
    REDBParams->Clear();
    ModDBParams->Clear();
#define QVR_X(Key) Key##List.clear();
    QVR_DEF_CODE_LISTS(QVR_X)
#undef QVR_X
    ReservedWords.clear();
    Keywords.clear();
    DefaultWords.clear();
}

void TQVRDatabaseSettings::Load()
{
    // The lists are cleared before the checks, so a failed load leaves them empty, while scalar
    // keys keep their earlier values.
    ClearLists();
    const QString FileName = DefinitionsFolder() + DBMSID + QStringLiteral(".def");
    // An id that is not a bare file name gets the same "not found" error as a missing file.
    if (!IsBareFileName(DBMSID) || !QFileInfo(FileName).isFile())
        throw EQVRException(QStringLiteral("Database definition file \"%1.def\" not found. Project is based on a non "
                                           "existing target DBMS. Did you remove a definition (*.def) file?")
                                .arg(DBMSID));
    {
        // The ini file is scoped so that it is released before the words files are read.
        TQVRIniFile Ini;
        Ini.LoadFromFile(FileName, QStringLiteral("Definition file"));
        ReadKeys(Ini);
    }
    // Must follow ReadKeys, because the words file names come from the reservedwordsfile and
    // keywordsfile keys.
    LoadReservedWords();
    LoadKeywords();
    if (OnLoad)
        OnLoad(this);
}

void TQVRDatabaseSettings::ReadKeys(const TQVRIniFile &Ini)
{
// Each macro expands to one assignment per key, reading the key whose name is the member's own
// name in its section, with its listed default.
#define QVR_X(Section, Key, Default) Key = Ini.ReadString(QStringLiteral(Section), QStringLiteral(#Key), QStringLiteral(Default));
    QVR_DEF_TEXT_KEYS(QVR_X)
#undef QVR_X
#define QVR_X(Section, Key, Default) Key = Ini.ReadBool(QStringLiteral(Section), QStringLiteral(#Key), Default);
    QVR_DEF_BOOL_KEYS(QVR_X)
#undef QVR_X
#define QVR_X(Section, Key, Default) Key = Ini.ReadInteger(QStringLiteral(Section), QStringLiteral(#Key), Default);
    QVR_DEF_INTEGER_KEYS(QVR_X)
#undef QVR_X
#define QVR_X(Key) Key = Ini.ReadString(QStringLiteral("sqlcommands"), QStringLiteral(#Key), QString());
    QVR_SQL_COMMANDS(QVR_X)
#undef QVR_X

    // Quoting needs a character; a definition that leaves QUOTE empty gets the default.
    if (QUOTE.isEmpty())
        QUOTE = QStringLiteral("\"");
    // A label key that is blank or only spaces gets the built-in label.
    if (schemalabel.trimmed().isEmpty())
        schemalabel = QStringLiteral("Schema");
    if (schemaslabel.trimmed().isEmpty())
        schemaslabel = QStringLiteral("Schemas");
    // The text "#13#10" in the autonumber templates stands for a line break and becomes CR LF.
    autonumbertriggertemplate = ReplaceText(autonumbertriggertemplate, QStringLiteral("#13#10"), QStringLiteral("\r\n"));
    autonumberdefaulttemplate = ReplaceText(autonumberdefaulttemplate, QStringLiteral("#13#10"), QStringLiteral("\r\n"));

    internaltextformat = CaseModeIndex(
        Ini.ReadString(QStringLiteral("scriptelements"), QStringLiteral("internaltextformat"), QStringLiteral("Mixed case")));
    applyprefixto = ParseApplyPrefixTo(Ini.ReadString(QStringLiteral("prefixes"), QStringLiteral("applyprefixto"), QStringLiteral("Entity")));
    // The on-delete default "RCND" enables all four actions, while a missing on-update key gives
    // riaNone alone.
    refintondelete = ParseRefIntLetters(Ini.ReadString(QStringLiteral("refint"), QStringLiteral("refintondelete"), QStringLiteral("RCND")));
    refintonupdate = ParseRefIntLetters(Ini.ReadString(QStringLiteral("refint"), QStringLiteral("refintonupdate"), QString()));

// Each code-list key is split on ";" into its list member.
#define QVR_X(Key) ParseDelimited(Key##List, Key, QStringLiteral(";"));
    QVR_DEF_CODE_LISTS(QVR_X)
#undef QVR_X

    FillParams(*REDBParams, ExpandParamGroups(redbparams));
    QStringList Lines;
    ParseDelimited(Lines, fedbparams, QStringLiteral(";"));
    FillParams(*FEDBParams, Lines);
    ParseDelimited(Lines, moddbparams, QStringLiteral(";"));
    FillParams(*ModDBParams, Lines);
}

void TQVRDatabaseSettings::LoadReservedWords()
{
    ReservedWords = LoadWordsFile(reservedwordsfile, QStringLiteral("Reserved words file"));
    DefaultWords.clear();
    // "DEFAULT:" lines stay among the reserved words, and the text after the prefix is also added
    // to DefaultWords. Example: "DEFAULT:CURRENT_DATE" adds "CURRENT_DATE".
    for (const QString &Line : std::as_const(ReservedWords))
        if (SameText(Line.left(8), QStringLiteral("DEFAULT:")))
            DefaultWords.append(Line.mid(8));
}

void TQVRDatabaseSettings::LoadKeywords()
{
    Keywords = LoadWordsFile(keywordsfile, QStringLiteral("Keywords file"));
}

QString TQVRDatabaseSettings::QuoteDDLName(const QString &Name) const
{
    return QuoteQualifiedName(Name, DELIMITERDDLBEGIN, DELIMITERDDLEND);
}

QString TQVRDatabaseSettings::QuoteDMLName(const QString &Name) const
{
    return QuoteQualifiedName(Name, DELIMITERDMLBEGIN, DELIMITERDMLEND);
}

QString TQVRDatabaseSettings::UnquoteDDLName(const QString &Name) const
{
    return StripQuoteChars(Name);
}

QString TQVRDatabaseSettings::UnquoteDMLName(const QString &Name) const
{
    return StripQuoteChars(Name);
}

QString TQVRDatabaseSettings::QuoteString(const QString &Text, bool Force) const
{
    // Empty text gives an empty result unless forced; forced, it gives two quote characters.
    if (Text.isEmpty() && !Force)
        return QString();
    QString Inner = Text;
    // A text that is already a literal loses its outer quotes; a lone quote character is no
    // literal and is kept, so that it comes out doubled.
    if (Inner.size() >= 2
        && ((Inner.startsWith(QLatin1Char('\'')) && Inner.endsWith(QLatin1Char('\'')))
            || (Inner.startsWith(QLatin1Char('"')) && Inner.endsWith(QLatin1Char('"')))))
        Inner = Inner.mid(1, Inner.size() - 2);
    // Only the first character of QUOTE is used.
    const QChar Q = QUOTE.isEmpty() ? QLatin1Char('"') : QUOTE.at(0);
    return Q + EscapeLiteral(Inner, Q) + Q;
}

QString TQVRDatabaseSettings::EscapeLiteral(const QString &Text, QChar Quote) const
{
    QString Result = Text;
    // The backslash first, so that the quotes doubled next are not escaped again.
    if (BACKSLASHESCAPES && Quote != QLatin1Char('`'))
        Result.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return Result.replace(Quote, QString(2, Quote));
}

QString TQVRDatabaseSettings::QuoteDefaultValue(const QString &Value, TDataTypeGroup Group) const
{
    // A value in square brackets is written raw without them: "[now()]" gives "now()". Numeric
    // groups, values containing a default word and values that begin with a quote are kept as they
    // are; anything else is quoted.
    if (Value.size() >= 2 && Value.startsWith(QLatin1Char('[')) && Value.endsWith(QLatin1Char(']')))
        return Value.mid(1, Value.size() - 2);
    if (Group != dtgExactNumeric && Group != dtgApproximateNumeric && !ContainsDefaultWord(Value, DefaultWords)
        && !Value.startsWith(QLatin1Char('\'')) && !Value.startsWith(QLatin1Char('"')))
        return QuoteString(Value, false);
    return Value;
}

QString &TQVRDatabaseSettings::SQLCommand(TQVRSQLCommand Index)
{
    // The non-const overload reuses the const look-up, so writes land in the member that the key
    // names.
    return const_cast<QString &>(std::as_const(*this).SQLCommand(Index));
}

const QString &TQVRDatabaseSettings::SQLCommand(TQVRSQLCommand Index) const
{
    // Each case returns the member named after its key; an index outside the enumeration throws.
    switch (Index) {
#define QVR_X(Key)                                                                                \
    case sc##Key:                                                                                 \
        return Key;
        QVR_SQL_COMMANDS(QVR_X)
#undef QVR_X
    default:
        break;
    }
    throw EQVRException(QStringLiteral("Template index %1 out of range.").arg(int(Index)));
}

int TQVRDatabaseSettings::SQLCommandIndex(const QString &Key)
{
    // A linear search with SameText; -1 for an unknown key.
    for (int I = 0; I < scSQLCommandCount; ++I)
        if (SameText(Key, QLatin1String(SQLCommandKeys[I])))
            return I;
    return -1;
}

QString DefinitionsFolder()
{
    // The trailing slash lets file names be appended directly.
    return AppFolder() + QStringLiteral("definitions/");
}

QString StripQuoteChars(const QString &Text)
{
    return RemoveQuoteChars(Text);
}

namespace {

QChar CloserOf(QChar Open)
{
    // "[" closes with "]", the three quote characters close with themselves, and any other
    // character opens nothing.
    switch (Open.unicode()) {
    case '[':
        return QLatin1Char(']');
    case '"':
    case '`':
    case '\'':
        return Open;
    default:
        return QChar();
    }
}

// The parts of a dotted name. A dot inside a quoted part belongs to the part; a part wholly
// enclosed in quote characters loses them (a doubled closer inside stands for one). Quote
// characters anywhere else are part of the name.
QStringList NameParts(const QString &Name)
{
    QStringList Parts;
    const int Size = int(Name.size());
    int At = 0;
    for (;;) {
        // When a trailing dot leaves At at the end, no opener is found and the dot search appends
        // an empty last part: "a." gives "a" and "".
        const QChar Close = At < Size ? CloserOf(Name.at(At)) : QChar();
        if (!Close.isNull()) {
            QString Inner;
            int I = At + 1;
            bool Closed = false;
            while (I < Size) {
                if (Name.at(I) == Close) {
                    // A doubled closer stands for one character: "[a]]b]" gives "a]b".
                    if (I + 1 < Size && Name.at(I + 1) == Close) {
                        Inner += Close;
                        I += 2;
                        continue;
                    }
                    Closed = true;
                    ++I;
                    break;
                }
                Inner += Name.at(I++);
            }
            // A quoted part counts only when it is followed by the end or a dot. Otherwise, as in
            // "\"a\"b", the text is rescanned from At as plain text up to the next dot, with its
            // quotes kept. Example: "\"x.y\".z" gives "x.y" and "z".
            if (Closed && (I == Size || Name.at(I) == QLatin1Char('.'))) {
                Parts.append(Inner);
                if (I == Size)
                    return Parts;
                At = I + 1;
                continue;
            }
        }
        const int Dot = int(Name.indexOf(QLatin1Char('.'), At));
        if (Dot < 0) {
            Parts.append(Name.mid(At));
            return Parts;
        }
        Parts.append(Name.mid(At, Dot - At));
        At = Dot + 1;
    }
}

bool HasQuoteChar(const QString &Name)
{
    for (const QChar C : Name)
        if (!CloserOf(C).isNull() || C == QLatin1Char(']'))
            return true;
    return false;
}

} // namespace

QString QuoteQualifiedName(const QString &Name, const QString &Begin, const QString &End)
{
    if (Name.isEmpty())
        return QString();
    // Without delimiters no quote character can be written safely, so they all go.
    if (Begin.isEmpty() && End.isEmpty())
        return StripQuoteChars(Name);
    // A name without quote characters takes the plain path, where each dot becomes End, dot,
    // Begin. Example with "[" and "]": "dbo.T" gives "[dbo].[T]".
    if (!HasQuoteChar(Name)) {
        QString S = Name;
        S.replace(QLatin1Char('.'), End + QLatin1Char('.') + Begin);
        return Begin + S + End;
    }
    QString Result;
    // Each part has its closing delimiter doubled and is then wrapped. Example with "[" and "]":
    // "[a]]b]" comes back as "[a]]b]".
    for (QString Part : NameParts(Name)) {
        if (!End.isEmpty())
            Part.replace(End, End + End);
        if (!Result.isEmpty())
            Result += QLatin1Char('.');
        Result += Begin + Part + End;
    }
    return Result;
}

bool ContainsDefaultWord(const QString &Text, const QStringList &DefaultWords)
{
    const QString Trimmed = Text.trimmed();
    // The untrimmed text is matched whole first, then the trimmed text is split into tokens at
    // spaces, parentheses and hyphens, and each separator is also a token of its own. Example:
    // "CURRENT_TIMESTAMP(3)" gives "CURRENT_TIMESTAMP", "(", "3" and ")".
    if (Trimmed.isEmpty() || DefaultWords.isEmpty())
        return false;
    if (IndexOfText(DefaultWords, Text) >= 0)
        return true;
    QStringList Parts;
    QString Part;
    for (const QChar C : Trimmed) {
        if (C == QLatin1Char(' ') || C == QLatin1Char('(') || C == QLatin1Char(')') || C == QLatin1Char('-')) {
            if (!Part.isEmpty())
                Parts.append(Part);
            Part.clear();
            Parts.append(QString(C));
        } else {
            Part += C;
        }
    }
    if (!Part.isEmpty())
        Parts.append(Part);
    for (const QString &P : std::as_const(Parts))
        if (IndexOfText(DefaultWords, P) >= 0)
            return true;
    return false;
}

TObjectKinds ParseApplyPrefixTo(const QString &Text)
{
    TObjectKinds Kinds;
    QStringList Parts;
    SplitDelimited(Text, Parts, QStringLiteral(";"));
    for (const QString &Part : std::as_const(Parts)) {
        // Names are upper-cased before the comparison, and any unknown name is ignored.
        const QString U = UpperCase(Part);
        if (U == QLatin1String("ENTITY"))
            Kinds.insert(okEntity);
        else if (U == QLatin1String("INDEX"))
            Kinds.insert(okIndex);
        else if (U == QLatin1String("TRIGGER"))
            Kinds.insert(okTrigger);
        else if (U == QLatin1String("SEQUENCE"))
            Kinds.insert(okSequence);
        else if (U == QLatin1String("VIEW"))
            Kinds.insert(okView);
    }
    return Kinds;
}

TRefIntActions ParseRefIntLetters(const QString &Text)
{
    // riaNone is always in the set. The upper-case letters count anywhere and in any order: "RC"
    // gives none, restrict and cascade.
    TRefIntActions Actions{riaNone};
    if (Text.contains(QLatin1Char('R')))
        Actions.insert(riaRestrict);
    if (Text.contains(QLatin1Char('C')))
        Actions.insert(riaCascade);
    if (Text.contains(QLatin1Char('N')))
        Actions.insert(riaSetNull);
    if (Text.contains(QLatin1Char('D')))
        Actions.insert(riaSetDefault);
    return Actions;
}

QStringList ExpandParamGroups(const QString &Text)
{
    QString Rest = Text;
    QStringList Groups;
    for (;;) {
        // Each "((...))" group is replaced by "#n" so that the ";" inside it does not split the
        // list. Identical group texts are replaced together, and scanning stops when no "((" comes
        // before the next "))".
        const qsizetype Open = Rest.indexOf(QLatin1String("(("));
        const qsizetype Close = Rest.indexOf(QLatin1String("))"));
        if (Open < 0 || Close < 0 || Close < Open)
            break;
        const QString Group = Rest.mid(Open, Close + 2 - Open);
        Rest.replace(Group, QLatin1Char('#') + QString::number(Groups.size()));
        Groups.append(Group);
    }

    QStringList Parts;
    SplitDelimited(Rest, Parts, QStringLiteral(";"));
    QStringList Lines;
    // Only the first group reference found in a part is restored; parts without one are kept
    // unchanged.
    for (QString Part : std::as_const(Parts)) {
        bool UsedUp = false;
        for (int J = 0; J < Groups.size() && !UsedUp; ++J) {
            const QString Ref = QLatin1Char('#') + QString::number(J);
            const qsizetype At = Part.indexOf(Ref);
            if (At < 0)
                continue;
            Part.replace(At, Ref.size(), Groups.at(J));
            // Example: "cs=((u|l)(a=1;b=2|c=3))" gives "GRPcs=((u|l)(a=1;b=2|c=3))", then "cs=u"
            // with the first choice as value, then "a=1", "b=2" and "c=3" from the alternatives.
            Lines.append(QStringLiteral("GRP") + Part);

            const qsizetype Eq = Part.indexOf(QLatin1Char('='));
            // Without "=" the head is empty, so the line of the first choice has no name part.
            const QString Head = Eq < 0 ? QString() : Part.left(Eq + 1);
            const qsizetype ChoicesAt = Part.indexOf(QLatin1String("(("));
            const qsizetype ChoicesEnd = ChoicesAt < 0 ? -1 : Part.indexOf(QLatin1Char(')'), ChoicesAt + 2);
            if (ChoicesAt >= 0 && ChoicesEnd >= 0)
                Lines.append(Head + Part.mid(ChoicesAt + 2, ChoicesEnd - ChoicesAt - 2).section(QLatin1Char('|'), 0, 0));
            else
                Lines.append(Head);

            const qsizetype AltAt = Part.indexOf(QLatin1String(")("));
            const qsizetype AltEnd = AltAt < 0 ? -1 : Part.indexOf(QLatin1String("))"), AltAt + 2);
            if (AltAt >= 0 && AltEnd >= 0) {
                QStringList Alternatives;
                SplitDelimited(Part.mid(AltAt + 2, AltEnd - AltAt - 2), Alternatives, QStringLiteral("|"));
                for (const QString &Alternative : std::as_const(Alternatives)) {
                    QStringList Items;
                    SplitDelimited(Alternative, Items, QStringLiteral(";"));
                    Lines.append(Items);
                }
            }
            UsedUp = true;
        }
        if (!UsedUp)
            Lines.append(Part);
    }
    return Lines;
}
