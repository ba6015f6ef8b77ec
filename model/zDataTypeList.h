#pragma once

#include "zERDTypes.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// One entry of a data-type list, parsed from its line of 16 fields separated by ";".
struct TDefRec
{
    QString ListName;
    QString TypeTemplate;
    QString OptionsTemplate;
    QString AutonumberTemplate;
    QString TypeGroup;
    qint32 DefaultLength = 0;
    qint32 DefaultPrecision = 0;
    bool IsDefault = false;
    bool AutonumberAllowed = false;
    bool Unused10 = false;
    QString Unused11;
    qint32 MaxLength = 0;
    QString Aliases;
    qint32 NativeTypeID = 0;
    bool Unused15 = false;
    bool UsesCreateType = false;
};

constexpr int DefRecFieldCount = 16;

// Parameter flags: which placeholders the templates of an entry use.
enum TDataTypeParameter : quint32 {
    dtpLength = 1,
    dtpPrecision = 2,
    dtpZeroFill = 4,
    dtpUnsigned = 8,
    dtpSeed = 16,
    dtpIncrement = 32,
    dtpItems = 64,
    dtpAutonumber = 128,
    dtpAllowZeroLength = 1024,
    dtpExpression = 2048,
    dtpCharacterSet = 4096,
    dtpSubType = 8192,
    dtpSegmentSize = 16384,
    dtpDTOptions = 32768,
    dtpArrayOptions = 65536,
    dtpCollation = 131072
};

// The values a type template is expanded with: those of a data type object.
struct TDataTypeValues
{
    QString Length = QStringLiteral("0");
    qint32 Precision = 0;
    QString Items;
    QString Expression;
    QString CharacterSet;
    QString Collation;
    QString SubType;
    QString SegmentSize;
    QString DTOptions;
    QString ArrayOptions;
    bool AllowZeroLength = false;
    bool ZeroFill = false;
    bool Unsigned = false;
    qint32 Seed = 0;
    qint32 Increment = 0;
};

// The group's number; raises "Unknown string for typegroup in data types file." for any text
// that is not one of the eleven names exactly.
TDataTypeGroup TypeGroupIndex(const QString &GroupName);
// Appends the names of the first family of equivalent type names that holds the upper-cased
// name; false when none does.
bool FindTypeFamily(const QString &NativeName, QStringList &List);
// Optional parts between "[" and "]" are kept only when a placeholder in them has a value;
// "~[" and "~]" write brackets. Substituted values are never scanned again.
QString ExpandTypeTemplate(const QString &Template, const TDataTypeValues &Values, bool Optional);
// Parses one entry line; integer fields that are no integer read as 0.
void ParseDefRec(const QString &Line, TDefRec &Rec);
quint32 DefRecParameterFlags(const TDefRec &Rec);

// The data types of one target database system, in the order of its data types file.
class TQVRDataTypeList
{
public:
    TQVRDataTypeList() = default;

    // The entry lines, one per data type.
    const QStringList &Lines() const { return FLines; }
    int Count() const { return int(FLines.size()); }
    // The parameters the system supports at all: every flag of any entry.
    quint32 SupportedParameters() const { return FSupportedParameters; }

    void Clear();
    // Adds an entry line to the end.
    void Add(const QString &Line);
    void SetLines(const QStringList &Lines);
    // Reads a data types file: one entry a line, blank lines and lines that begin with "#"
    // skipped. A missing file or a broken line raises an error naming the file and the line;
    // the list is left as it was.
    void LoadFromFile(const QString &FileName);
    // The same for the bytes of such a file; FileName names it in the errors.
    void LoadFromBytes(QByteArray Bytes, const QString &FileName);
    // Reads definitions/<DBMSID>.typ.
    void LoadForDBMS(const QString &DBMSID);
    static QString FileNameOf(const QString &DBMSID);

    int IndexOfListName(const QString &Name) const;
    int IndexOfNameOrAlias(const QString &Name) const;
    // Whether a list name or alias of two words or more begins with this word (ignoring case):
    // a type written in several words can only be one of those.
    bool BeginsLongerName(const QString &Word) const;
    QString ListNameOfAlias(const QString &Name) const;
    void GetEntry(int Position, TDefRec &Rec) const;
    // The entry itself, without a copy: none where there is none. A catalogue reading makes a
    // type for every column, and each would otherwise copy whole entries.
    const TDefRec *EntryAt(int Position) const;
    const TDefRec *DefaultEntry() const;
    void GetEntryByName(const QString &Name, TDefRec &Rec) const;
    int IndexOfNativeID(qint32 TypeCode) const;
    void GetDefaultEntry(TDefRec &Rec) const;
    void MatchNativeType(qint32 TypeCodeHint, const QString &NativeName, TDefRec &Rec, QString &Message) const;
    bool IsNumericType(const QString &ListName) const;
    bool EntryUsesCreateType(const QString &ListName) const;
    bool IsLengthRequired(const QString &ListName) const;
    bool IsPrecisionRequired(const QString &ListName, const QString &Length) const;
    quint32 GetParameterFlags(const QString &ListName) const;
    QString GetPhysicalText(bool WithAutonumber, const QString &ListName, const TDataTypeValues &Values) const;
    QString GetAutonumberText(bool WithAutonumber, const QString &ListName, const TDataTypeValues &Values) const;
    QString GetTypeText(const QString &ListName, const TDataTypeValues &Values) const;

private:
    QStringList FLines;
    QList<TDefRec> FEntries;
    // The first entry of each upper-cased list name and alias: a catalogue reading looks a
    // type up for every column.
    QHash<QString, int> FIndexOfName;
    QHash<QString, int> FIndexOfAlias;
    // The upper-cased first words of the names and aliases of more than one word.
    QSet<QString> FFirstWords;
    mutable int FDefaultIndex = -1;
    quint32 FSupportedParameters = 0;

    const TDefRec *Find(const QString &ListName) const;
};
