/*
 * Implements the shared part of the native database interface: case-insensitive name/value
 * settings, the process-wide connect-timeout advice, parameter values and the collection that
 * follows the SQL text, the link between a connection and the queries it made, and the preparation
 * of a statement for binding by position. Params rescans only when the SQL text differs from the
 * last scan. BindStatement reuses that scan's occurrences, and SplitBound then cuts the bound
 * statement at the ranges StatementRanges gives. A dying connection unbinds its queries, and a
 * dying query leaves its owner's list.
 */
#include "zNativeDB.h"

#include "zQVRException.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTime>

#include <cmath>
#include <mutex>

namespace {

// The first entry whose name matches ignoring case gets the new value, so an entry keeps its first
// position and first spelling: setting "Port" then "port" leaves one entry "Port" with the second
// value. An unknown name is appended.
void SetNamedValue(QList<QPair<QString, QString>> &List, const QString &Name, const QString &Value)
{
    for (auto &entry : List)
        if (SameTextView(entry.first, Name)) {
            entry.second = Value;
            return;
        }
    List.append({Name, Value});
}

// The first match ignoring case wins; with no match the result is a null text.
QString NamedValue(const QList<QPair<QString, QString>> &List, const QString &Name)
{
    for (const auto &entry : List)
        if (SameTextView(entry.first, Name))
            return entry.second;
    return QString();
}

// Set on the thread that opens connections, read also by attempts that run on threads of their own.
std::mutex TimeoutAdviceLock;
// Read and written only under TimeoutAdviceLock; the reader returns a copy taken while the lock is
// held.
QString TimeoutAdvice;

} // namespace

void SetConnectTimeoutAdvice(const QString &Text)
{
    const std::lock_guard lock(TimeoutAdviceLock);
    TimeoutAdvice = Text;
}

QString ConnectTimeoutAdvice()
{
    const std::lock_guard lock(TimeoutAdviceLock);
    return TimeoutAdvice;
}

TFieldType FieldTypeOfMetaType(QMetaType Type)
{
    // Unsigned types share the field type of their signed width, Long joins the 64-bit types as
    // ftLargeint, and Float joins Double as ftFloat.
    switch (Type.id()) {
    case QMetaType::Bool:
        return ftBoolean;
    case QMetaType::Short:
    case QMetaType::UShort:
        return ftSmallint;
    case QMetaType::Int:
    case QMetaType::UInt:
        return ftInteger;
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return ftLargeint;
    case QMetaType::Double:
    case QMetaType::Float:
        return ftFloat;
    case QMetaType::QDate:
        return ftDate;
    case QMetaType::QTime:
        return ftTime;
    case QMetaType::QDateTime:
        return ftDateTime;
    case QMetaType::QByteArray:
        return ftBlob;
    case QMetaType::QString:
        return ftString;
    default:
        return ftUnknown;
    }
}

// ---------------------------------------------------------------------------------------------
// TNativeParam

void TNativeParam::SetValue(const QVariant &NewValue)
{
    Value = NewValue;
    Bound = true;
}

void TNativeParam::Clear()
{
    Value = QVariant();
    // Clearing also marks the parameter as bound, so after ClearValues BindStatement replaces the
    // placeholders with NULLs instead of running the text raw.
    Bound = true;
}

bool TNativeParam::IsNull() const
{
    // Both an invalid QVariant and a typed null QVariant count as NULL.
    return !Value.isValid() || Value.isNull();
}

void TNativeParam::LoadFromFile(const QString &FileName, TFieldType ValueType)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EQVRException(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    // The data type is updated before it is tested, so a call with ftUnknown decides by the type
    // the parameter already had.
    if (ValueType != ftUnknown)
        DataType = ValueType;
    // Only the memo types are decoded as UTF-8; every other type, ftString included, receives the
    // raw bytes.
    if (DataType == ftMemo || DataType == ftWideMemo || DataType == ftFmtMemo)
        SetValue(QString::fromUtf8(bytes));
    else
        SetValue(bytes);
}

// ---------------------------------------------------------------------------------------------
// TNativeParams

TNativeParam *TNativeParams::FindParam(const QString &Name)
{
    const int index = IndexOf(Name);
    // The pointer points into FItems and no longer holds once Assign or Clear rebuilds the list.
    return index < 0 ? nullptr : &FItems[index];
}

int TNativeParams::IndexOf(const QString &Name) const
{
    for (int i = 0; i < FItems.size(); ++i)
        if (SameTextView(FItems.at(i).Name, Name))
            return i;
    return -1;
}

void TNativeParams::ClearValues()
{
    for (TNativeParam &param : FItems)
        param.Clear();
}

void TNativeParams::Assign(const QStringList &Names)
{
    QList<TNativeParam> items;
    items.reserve(Names.size());
    for (const QString &name : Names) {
        // The old entry is found ignoring case, but the new spelling is stored: rewriting ":ID" as
        // ":id" keeps the value and bound mark under the name "id".
        const int old = IndexOf(name);
        TNativeParam param = old >= 0 ? FItems.at(old) : TNativeParam();
        param.Name = name;
        items.append(param);
    }
    FItems = items;
}

// ---------------------------------------------------------------------------------------------
// TNativeConnection

TNativeConnection::~TNativeConnection()
{
    // Queries still alive lose their owner, so their destructors do not touch the list of a
    // connection that is gone.
    for (TNativeQuery *query : std::as_const(FQueries))
        query->FOwner = nullptr;
}

void TNativeConnection::CloseQueries()
{
    for (TNativeQuery *query : std::as_const(FQueries))
        query->Close();
}

void TNativeConnection::SetSpecificOption(const QString &Name, const QString &Value)
{
    SetNamedValue(FOptions, Name, Value);
}

void TNativeConnection::SetConnectAttribute(const QString &Name, const QString &Value)
{
    SetNamedValue(FAttributes, Name, Value);
}

QString TNativeConnection::SpecificOption(const QString &Name) const
{
    return NamedValue(FOptions, Name);
}

QStringList TNativeConnection::DatabaseNames(const QString &)
{
    throw EQVRException(QStringLiteral("This database library cannot list databases."));
}

QStringList TNativeConnection::NameList(const QString &SQL, bool TrimTrailing)
{
    // Anything Open raises passes on to the caller, and the query is destroyed when the function
    // returns.
    std::unique_ptr<TNativeQuery> query = CreateQuery();
    query->SetSQLText(SQL);
    query->Open();
    QStringList names;
    for (; !query->Eof(); query->Next()) {
        QString name = query->FieldAsString(0);
        if (TrimTrailing) {
            // Only trailing spaces are removed; tabs and other blanks stay.
            while (name.endsWith(QLatin1Char(' ')))
                name.chop(1);
        }
        names.append(name);
    }
    return names;
}

// ---------------------------------------------------------------------------------------------
// TNativeQuery

TNativeQuery::TNativeQuery(TNativeConnection *Owner) : FOwner(Owner)
{
    // The pointer is not owning; the destructor below removes it again.
    if (FOwner)
        FOwner->FQueries.append(this);
}

TNativeQuery::~TNativeQuery()
{
    if (FOwner)
        FOwner->FQueries.removeAll(this);
}

void TNativeQuery::SetSQLText(const QString &Text)
{
    // Empty text gives no lines at all. A text ending in "\n" keeps an empty last line.
    FSQL = Text.isEmpty() ? QStringList() : Text.split(QLatin1Char('\n'));
}

TNativeParams &TNativeQuery::Params()
{
    const QString text = SQLText();
    // Comparing the text also catches edits made through the SQL() reference, which cannot raise a
    // flag.
    if (!FScanned || text != FScannedText) {
        FScannedOccurrences = ScanParams(text, ScanOptions());
        FParams.Assign(DistinctParamNames(FScannedOccurrences));
        FScannedText = text;
        FScanned = true;
    }
    return FParams;
}

void TNativeQuery::SetSpecificOption(const QString &Name, const QString &Value)
{
    SetNamedValue(FOptions, Name, Value);
}

QString TNativeQuery::SpecificOption(const QString &Name) const
{
    return NamedValue(FOptions, Name);
}

int TNativeQuery::FieldIndex(const QString &Name) const
{
    const QList<TNativeFieldDef> defs = FieldDefs();
    for (int i = 0; i < defs.size(); ++i)
        if (SameTextView(defs.at(i).Name, Name))
            return i;
    return -1;
}

bool TNativeQuery::FieldIsNull(int Index) const
{
    const QVariant value = FieldValue(Index);
    return !value.isValid() || value.isNull();
}

QString TNativeQuery::FieldAsString(int Index) const
{
    return ValueAsString(FieldValue(Index));
}

QString TNativeQuery::ValueAsString(const QVariant &Value)
{
    if (!Value.isValid() || Value.isNull())
        return QString();
    switch (Value.typeId()) {
    case QMetaType::Bool:
        return Value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float: {
        // Plain digits where a reader expects them; exponents only for very large or small values.
        const double number = Value.toDouble();
        const double magnitude = std::fabs(number);
        // Zero and magnitudes from 1e-5 up to 1e15 take fixed notation with the shortest digits
        // that read back exactly (123.5 gives "123.5"); larger or smaller values use exponent
        // form, as 2e20 gives "2e+20". QString::number always writes "." and no group separators.
        const bool plain = magnitude == 0 || (magnitude >= 1e-5 && magnitude < 1e15);
        return QString::number(number, plain ? 'f' : 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::QDateTime:
        // Milliseconds and time zone are left out of the text.
        return Value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case QMetaType::QDate:
        return Value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return Value.toTime().toString(QStringLiteral("hh:mm:ss"));
    case QMetaType::QByteArray:
        return QString::fromUtf8(Value.toByteArray());
    default:
        return Value.toString();
    }
}

QString TNativeQuery::Trimmed(const QString &Text, bool FixedWidth) const
{
    // FixedWidth chooses which of the two trim settings applies; when that one is off, the text
    // comes back as it is.
    if (!(FixedWidth ? FTrimFixedChar : FTrimVarChar))
        return Text;
    int end = Text.size();
    while (end > 0 && Text.at(end - 1) == QLatin1Char(' '))
        --end;
    return Text.left(end);
}

QList<std::pair<qsizetype, qsizetype>> TNativeConnection::StatementRanges(QStringView Text) const
{
    // Without a splitter, the whole text is one range from 0 to its length.
    if (FStatementSplitter)
        return FStatementSplitter(Text);
    return {{0, Text.size()}};
}

QList<TNativeQuery::TBoundStatement> TNativeQuery::SplitBound(const TBoundStatement &Statement,
                                                              const QList<std::pair<qsizetype, qsizetype>> &Ranges)
{
    QList<TBoundStatement> parts;
    // Each range covers start up to end, end excluded. An occurrence goes to the range its start
    // falls in, and its start is shifted relative to that range.
    for (const auto &[start, end] : Ranges) {
        TBoundStatement part;
        part.Source = Statement.Source.mid(start, end - start);
        for (qsizetype i = 0; i < Statement.Occurrences.size(); ++i) {
            const TParamOccurrence &o = Statement.Occurrences[i];
            if (o.Start < start || o.Start >= end)
                continue;
            TParamOccurrence shifted = o;
            shifted.Start = int(o.Start - start);
            part.Occurrences.append(shifted);
            // value() yields nullptr where the whole statement has no values, as for a raw one.
            part.Values.append(Statement.Values.value(i));
        }
        // A part without occurrences runs raw even when the whole was bound, and every part of a
        // raw whole stays raw; a raw part's text is its source slice.
        part.Raw = Statement.Raw || part.Occurrences.isEmpty();
        part.Text = part.Raw ? part.Source : ReplaceParams(part.Source, part.Occurrences);
        parts.append(part);
    }
    return parts;
}

QString TNativeQuery::StatementFailure(const QString &Message, qsizetype Index, qsizetype Count, const QString &Statement)
{
    // The statement is named by its first line, long enough to be found in the text.
    QString shown = Statement.simplified();
    // Cutting at 117 and adding "..." keeps the shown text at 120 characters at most.
    if (shown.size() > 120)
        shown = shown.left(117) + QStringLiteral("...");
    // The index is shown counting from 1, so Index 0 of Count 3 reads "Statement 1 of 3".
    return Message + QStringLiteral("\r\nStatement %1 of %2 failed: %3").arg(Index + 1).arg(Count).arg(shown);
}

TNativeQuery::TBoundStatement TNativeQuery::BindStatement()
{
    TBoundStatement result;
    const QString text = SQLText();
    // A blank text raises before any parameter scan runs.
    if (text.trimmed().isEmpty())
        throw EQVRException(QStringLiteral("SQL statement is empty."));
    TNativeParams &params = Params();
    // Params() has just brought the scan up to date, so its occurrences are copied rather than
    // scanned again.
    const QList<TParamOccurrence> occurrences = FScannedOccurrences;
    bool anyBound = false;
    for (int i = 0; i < params.Count(); ++i)
        anyBound = anyBound || params.Item(i).Bound;
    result.Text = text;
    result.Source = text;
    // With no bound parameter, placeholders stay in the text as written and no values are passed.
    if (!anyBound || occurrences.isEmpty())
        return result;
    result.Raw = false;
    result.Occurrences = occurrences;
    result.Text = ReplaceParams(text, occurrences);
    for (const TParamOccurrence &o : occurrences)
        result.Values.append(params.FindParam(o.Name));
    return result;
}
