#include "zNativeDB.h"

#include "zQVRException.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTime>

#include <cmath>

namespace {

void SetNamedValue(QList<QPair<QString, QString>> &list, const QString &name, const QString &value)
{
    for (auto &entry : list)
        if (SameNameAscii(entry.first, name)) {
            entry.second = value;
            return;
        }
    list.append({name, value});
}

QString NamedValue(const QList<QPair<QString, QString>> &list, const QString &name)
{
    for (const auto &entry : list)
        if (SameNameAscii(entry.first, name))
            return entry.second;
    return QString();
}

} // namespace

TFieldType FieldTypeOfMetaType(QMetaType type)
{
    switch (type.id()) {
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

void TNativeParam::SetValue(const QVariant &value)
{
    Value = value;
    Bound = true;
}

void TNativeParam::Clear()
{
    Value = QVariant();
    Bound = true;
}

bool TNativeParam::IsNull() const
{
    return !Value.isValid() || Value.isNull();
}

void TNativeParam::LoadFromFile(const QString &fileName, TFieldType dataType)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EQVRException(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (dataType != ftUnknown)
        DataType = dataType;
    if (DataType == ftMemo || DataType == ftWideMemo || DataType == ftFmtMemo)
        SetValue(QString::fromUtf8(bytes));
    else
        SetValue(bytes);
}

// ---------------------------------------------------------------------------------------------
// TNativeParams

TNativeParam *TNativeParams::FindParam(const QString &name)
{
    const int index = IndexOf(name);
    return index < 0 ? nullptr : &FItems[index];
}

int TNativeParams::IndexOf(const QString &name) const
{
    for (int i = 0; i < FItems.size(); ++i)
        if (SameNameAscii(FItems.at(i).Name, name))
            return i;
    return -1;
}

void TNativeParams::ClearValues()
{
    for (TNativeParam &param : FItems)
        param.Clear();
}

void TNativeParams::Assign(const QStringList &names)
{
    QList<TNativeParam> items;
    items.reserve(names.size());
    for (const QString &name : names) {
        const int old = IndexOf(name);
        TNativeParam param = old >= 0 ? FItems.at(old) : TNativeParam();
        param.Name = name;
        items.append(param);
    }
    FItems = items;
}

// ---------------------------------------------------------------------------------------------
// TNativeConnection

void TNativeConnection::SetSpecificOption(const QString &name, const QString &value)
{
    SetNamedValue(FOptions, name, value);
}

void TNativeConnection::SetConnectAttribute(const QString &name, const QString &value)
{
    SetNamedValue(FAttributes, name, value);
}

QString TNativeConnection::SpecificOption(const QString &name) const
{
    return NamedValue(FOptions, name);
}

QStringList TNativeConnection::DatabaseNames(const QString &)
{
    throw EQVRException(QStringLiteral("This database library cannot list databases."));
}

QStringList TNativeConnection::NameList(const QString &SQL, bool TrimTrailing)
{
    std::unique_ptr<TNativeQuery> query = CreateQuery();
    query->SetSQLText(SQL);
    query->Open();
    QStringList names;
    for (; !query->Eof(); query->Next()) {
        QString name = query->FieldAsString(0);
        if (TrimTrailing) {
            while (name.endsWith(QLatin1Char(' ')))
                name.chop(1);
        }
        names.append(name);
    }
    return names;
}

// ---------------------------------------------------------------------------------------------
// TNativeQuery

void TNativeQuery::SetSQLText(const QString &text)
{
    FSQL = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

TNativeParams &TNativeQuery::Params()
{
    const QString text = SQLText();
    if (!FScanned || text != FScannedText) {
        FScannedOccurrences = ScanParams(text, ScanOptions());
        FParams.Assign(DistinctParamNames(FScannedOccurrences));
        FScannedText = text;
        FScanned = true;
    }
    return FParams;
}

void TNativeQuery::SetSpecificOption(const QString &name, const QString &value)
{
    SetNamedValue(FOptions, name, value);
}

QString TNativeQuery::SpecificOption(const QString &name) const
{
    return NamedValue(FOptions, name);
}

int TNativeQuery::FieldIndex(const QString &name) const
{
    const QList<TNativeFieldDef> defs = FieldDefs();
    for (int i = 0; i < defs.size(); ++i)
        if (SameNameAscii(defs.at(i).Name, name))
            return i;
    return -1;
}

bool TNativeQuery::FieldIsNull(int index) const
{
    const QVariant value = FieldValue(index);
    return !value.isValid() || value.isNull();
}

QString TNativeQuery::FieldAsString(int index) const
{
    return ValueAsString(FieldValue(index));
}

QString TNativeQuery::ValueAsString(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float: {
        // Plain digits where a reader expects them; exponents only for very large or small values.
        const double number = value.toDouble();
        const double magnitude = std::fabs(number);
        const bool plain = magnitude == 0 || (magnitude >= 1e-5 && magnitude < 1e15);
        return QString::number(number, plain ? 'f' : 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("hh:mm:ss"));
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}

QString TNativeQuery::Trimmed(const QString &text, bool fixedWidth) const
{
    if (!(fixedWidth ? FTrimFixedChar : FTrimVarChar))
        return text;
    int end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.left(end);
}

TNativeQuery::TBoundStatement TNativeQuery::BindStatement()
{
    TBoundStatement result;
    const QString text = SQLText();
    if (text.trimmed().isEmpty())
        throw EQVRException(QStringLiteral("SQL statement is empty."));
    TNativeParams &params = Params();
    const QList<TParamOccurrence> occurrences = FScannedOccurrences;
    bool anyBound = false;
    for (int i = 0; i < params.Count(); ++i)
        anyBound = anyBound || params.Item(i).Bound;
    result.Text = text;
    result.Source = text;
    if (!anyBound || occurrences.isEmpty())
        return result;
    result.Raw = false;
    result.Occurrences = occurrences;
    result.Text = ReplaceParams(text, occurrences);
    for (const TParamOccurrence &o : occurrences)
        result.Values.append(params.FindParam(o.Name));
    return result;
}
