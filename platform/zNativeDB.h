#pragma once

// The program's own connection and cursor interface to database libraries. The drivers of the
// database-access layer talk to a database only through these classes; one implementation runs
// over Qt SQL (zQtSqlConnection), the local table engine has its own, and tests use the
// recording connection (zRecordingConnection).
//
// Contract shared by every implementation:
// - Failures (connecting, SQL errors, lost connections) raise EQVRException with the library's
//   message. A message never holds a password or a connection string.
// - A failed Open leaves the connection closed; nothing stays half-open.
// - SQL text may hold named parameters (":name" or ":\"quoted name\""). The parameter collection
//   follows the SQL text: one parameter per distinct name (compared ignoring ASCII letter case),
//   in order of first appearance; values of parameters whose names survive an SQL change are
//   kept. When no parameter has been assigned (Bound), the statement runs as raw text.
// - Field text is the same for every implementation: NULL gives the empty text, booleans "1"
//   and "0", numbers with "." and no group separators (exact numerics digit for digit, as far
//   as the library hands them over exactly), date and time "yyyy-mm-dd hh:mm:ss", date
//   "yyyy-mm-dd", time "hh:mm:ss", bytes as UTF-8.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <utility>

#include "zParamScanner.h"

// Field and parameter data types. The numbers are those the program stores and compares
// (ftBlob 15, ftMemo 16), so only the first ones in this order may be relied upon by number.
enum TFieldType : int {
    ftUnknown = 0,
    ftString = 1,
    ftSmallint = 2,
    ftInteger = 3,
    ftWord = 4,
    ftBoolean = 5,
    ftFloat = 6,
    ftCurrency = 7,
    ftBCD = 8,
    ftDate = 9,
    ftTime = 10,
    ftDateTime = 11,
    ftBytes = 12,
    ftVarBytes = 13,
    ftAutoInc = 14,
    ftBlob = 15,
    ftMemo = 16,
    ftGraphic = 17,
    ftFmtMemo = 18,
    ftParadoxOle = 19,
    ftDBaseOle = 20,
    ftTypedBinary = 21,
    ftCursor = 22,
    ftFixedChar = 23,
    ftWideString = 24,
    ftLargeint = 25,
    ftADT = 26,
    ftArray = 27,
    ftReference = 28,
    ftDataSet = 29,
    ftOraBlob = 30,
    ftOraClob = 31,
    ftVariant = 32,
    ftInterface = 33,
    ftIDispatch = 34,
    ftGuid = 35,
    ftTimeStamp = 36,
    ftFMTBcd = 37,
    ftFixedWideChar = 38,
    ftWideMemo = 39
};

// The field type of values of a Qt type (ftUnknown for types no database returns); texts give
// ftString.
TFieldType FieldTypeOfMetaType(QMetaType Type);

// The database libraries the Qt SQL implementation reaches.
enum class TNativeProvider { SQLite, PostgreSQL, MySQL, InterBase, ODBC };

// Shape of a result column, known once a statement is open (or its field definitions refreshed).
struct TNativeFieldDef
{
    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;       // characters or bytes for texts and binaries; 0 when not known
    int Precision = 0;  // digits of exact numerics; 0 when not known
    int Scale = 0;      // digits after the point of exact numerics
    bool Required = false;
};

// One named parameter of a statement. A null Value (QVariant without value) is SQL NULL.
class TNativeParam
{
public:
    QString Name;                  // as written after the colon, without the double quotes
    TFieldType DataType = ftUnknown;
    QVariant Value;
    bool Bound = false;            // set when a value (NULL included) has been assigned

    void SetValue(const QVariant &Value); // assigns and marks as bound
    void Clear();                         // NULL, marked as bound
    bool IsNull() const;
    // Loads the file's bytes as the value: text for ftMemo/ftWideMemo/ftFmtMemo (UTF-8), bytes
    // otherwise. ftUnknown keeps the current data type. Raises when the file cannot be read.
    void LoadFromFile(const QString &FileName, TFieldType DataType);
};

// The ordered parameter collection of a query.
class TNativeParams
{
public:
    int Count() const { return FItems.size(); }
    TNativeParam &Item(int Index) { return FItems[Index]; }
    const TNativeParam &Item(int Index) const { return FItems[Index]; }
    TNativeParam *FindParam(const QString &Name); // ignoring ASCII letter case; nullptr when absent
    int IndexOf(const QString &Name) const;        // -1 when absent
    void Clear() { FItems.clear(); }
    void ClearValues();                            // every parameter NULL and bound
    // Rebuilds the collection for the given names (distinct, in order), keeping the data types,
    // values and bound marks of names that were there before.
    void Assign(const QStringList &Names);

private:
    QList<TNativeParam> FItems;
};

class TNativeQuery;

// How the message of a connection attempt given up after the connect timeout tells the user to
// allow more time: where the setting is kept, said by the layer that reads it. Empty (at first):
// the message speaks of the connect timeout setting in general.
void SetConnectTimeoutAdvice(const QString &Text);
QString ConnectTimeoutAdvice();

// A connection to one database (or server). Settings are taken when Open runs.
class TNativeConnection
{
public:
    TNativeConnection() = default;
    // The queries it made outlive it unbound.
    virtual ~TNativeConnection();
    TNativeConnection(const TNativeConnection &) = delete;
    TNativeConnection &operator=(const TNativeConnection &) = delete;

    // Connection settings. Port 0 means the library's default.
    virtual void SetHost(const QString &Host) { FHost = Host; }
    virtual void SetPort(int Port) { FPort = Port; }
    // A database name, a file path, or for InterBase/Firebird a server connection string.
    virtual void SetDatabase(const QString &Database) { FDatabase = Database; }
    virtual void SetUserName(const QString &UserName) { FUserName = UserName; }
    virtual void SetPassword(const QString &Password) { FPassword = Password; }
    // Options a library understands by name ("UseUnicode", "ClientLibrary", ...); unknown ones
    // are kept and ignored.
    virtual void SetSpecificOption(const QString &Name, const QString &Value);
    // One name=value attribute of an ODBC connection string ("DRIVER", "SERVER", ...), in the
    // order given; setting a name again replaces its value. Every value is brace-quoted.
    virtual void SetConnectAttribute(const QString &Name, const QString &Value);

    // How long Open waits for a server to answer before it gives up, in seconds.
    virtual void SetConnectTimeout(int Seconds) { FConnectTimeout = Seconds > 0 ? Seconds : DefaultConnectTimeout; }
    int ConnectTimeout() const { return FConnectTimeout; }
    static constexpr int DefaultConnectTimeout = 15;

    QString Host() const { return FHost; }
    int Port() const { return FPort; }
    QString Database() const { return FDatabase; }
    QString UserName() const { return FUserName; }
    QString SpecificOption(const QString &Name) const;
    QList<QPair<QString, QString>> ConnectAttributes() const { return FAttributes; }

    // Raises and stays closed on failure. Open while open does nothing, unless the connection
    // was made for another database (as after DatabaseNames).
    virtual void Open() = 0;
    virtual void Close() = 0;                // closes open queries' results too; no-op when closed
    virtual bool Connected() const = 0;

    virtual bool InTransaction() const = 0;
    virtual void StartTransaction() = 0;     // raises when one is already active
    virtual void Commit() = 0;               // raises when none is active
    virtual void Rollback() = 0;             // raises when none is active; closes open queries

    // A new, closed query bound to this connection; the caller owns it. A query may outlive its
    // connection object: it then raises on Open/Execute.
    virtual std::unique_ptr<TNativeQuery> CreateQuery() = 0;

    // Names of the databases of the server, read by the catalogue statement of the caller's
    // system (the drivers own catalogue SQL); connects to the server without a database first
    // when not connected (and stays connected). Raises where the library has no such list.
    virtual QStringList DatabaseNames(const QString &ListSQL);
    // The first column of every row of a statement, trailing blanks removed when TrimTrailing.
    QStringList NameList(const QString &SQL, bool TrimTrailing);

    // Where the statements of a text lie (start and end positions), as its system's own client
    // would run them one by one. The driver, which knows the system's dialect, sets it; without
    // one a text is one statement.
    using TStatementSplitter = std::function<QList<std::pair<qsizetype, qsizetype>>(QStringView Text)>;
    void SetStatementSplitter(TStatementSplitter Splitter) { FStatementSplitter = std::move(Splitter); }
    QList<std::pair<qsizetype, qsizetype>> StatementRanges(QStringView Text) const;

protected:
    // The queries this connection made that are still alive, in the order made.
    const QList<TNativeQuery *> &Queries() const { return FQueries; }
    // Ends the results of every query of the connection.
    void CloseQueries();

    QString FHost;
    int FPort = 0;
    int FConnectTimeout = DefaultConnectTimeout;
    QString FDatabase;
    QString FUserName;
    QString FPassword;
    QList<QPair<QString, QString>> FOptions;
    QList<QPair<QString, QString>> FAttributes;
    TStatementSplitter FStatementSplitter;

private:
    friend class TNativeQuery;
    QList<TNativeQuery *> FQueries;
};

// A statement with its parameters and, once open, its current row.
class TNativeQuery
{
public:
    // Bound to the connection that makes it, none for a query of no connection.
    explicit TNativeQuery(TNativeConnection *Owner = nullptr);
    virtual ~TNativeQuery();
    TNativeQuery(const TNativeQuery &) = delete;
    TNativeQuery &operator=(const TNativeQuery &) = delete;

    // The SQL text as lines; change it freely while the query is closed. The parameter
    // collection follows it (see the contract above).
    QStringList &SQL() { return FSQL; }
    void SetSQLText(const QString &Text);    // replaces the lines by the text
    // A text of one line is given as it is, without a copy.
    QString SQLText() const { return FSQL.size() == 1 ? FSQL.first() : FSQL.join(QLatin1Char('\n')); }
    TNativeParams &Params();                 // rescans when the SQL text changed
    TNativeParam *FindParam(const QString &Name) { return Params().FindParam(Name); }
    int ParamCount() { return Params().Count(); }

    // Runs a statement that returns rows and positions on the first row. Raises for empty SQL.
    virtual void Open() = 0;
    // Runs any statement; when it returns rows they are readable as after Open.
    virtual void Execute() = 0;
    virtual void Close() = 0;
    virtual bool Active() const { return FActive; }
    // Fills the field definitions and leaves the query closed, without handing out a row. A
    // library that cannot describe a statement without running it runs it, so use it for
    // statements that return rows.
    virtual void RefreshFieldDefs() = 0;
    virtual int RowsAffected() const { return FRowsAffected; } // of the last Execute; -1 when not known

    // Cursor settings the libraries offer; implementations may take them as hints.
    virtual void SetUniDirectional(bool Value) { FUniDirectional = Value; }
    bool UniDirectional() const { return FUniDirectional; }
    virtual void SetFetchRows(int Rows) { FFetchRows = Rows; }
    int FetchRows() const { return FFetchRows; }
    virtual void SetSpecificOption(const QString &Name, const QString &Value);
    QString SpecificOption(const QString &Name) const;
    // When on, trailing blanks of variable (VarChar) or fixed (FixedChar) texts are removed.
    void SetTrimVarChar(bool Value) { FTrimVarChar = Value; }
    void SetTrimFixedChar(bool Value) { FTrimFixedChar = Value; }
    bool TrimVarChar() const { return FTrimVarChar; }
    bool TrimFixedChar() const { return FTrimFixedChar; }

    // Rows.
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool Eof() const { return !FActive || FEof; } // true when closed, empty, or past the last row

    // Fields of the current row, by position (0-based).
    virtual QList<TNativeFieldDef> FieldDefs() const { return FFieldDefs; }
    int FieldCount() const { return FieldDefs().size(); }
    int FieldIndex(const QString &Name) const; // exact name ignoring ASCII case; -1 when absent
    virtual QVariant FieldValue(int Index) const = 0; // null QVariant for NULL
    virtual bool FieldIsNull(int Index) const;
    virtual QString FieldAsString(int Index) const;  // the one text form of the contract

    // The one text form of a value as given by FieldValue.
    static QString ValueAsString(const QVariant &Value);

protected:
    // The statement text and its values, ready for a library that binds by position: the text
    // with each parameter occurrence replaced by "?", and one value per occurrence. When no
    // parameter is bound, the text is returned unchanged with no values and Raw is true.
    struct TBoundStatement
    {
        QString Text;
        QList<const TNativeParam *> Values;
        bool Raw = true;
        QString Source;                          // the SQL text as set
        QList<TParamOccurrence> Occurrences;     // where each value stands in Source
    };
    TBoundStatement BindStatement();         // raises "SQL statement is empty." for blank SQL
    // The statements of a bound text at the ranges of its source, each with its own values.
    static QList<TBoundStatement> SplitBound(const TBoundStatement &Statement,
                                             const QList<std::pair<qsizetype, qsizetype>> &Ranges);
    // The message of a failure in statement Index (0-based) of Count: the library's own message,
    // then which statement failed.
    static QString StatementFailure(const QString &Message, qsizetype Index, qsizetype Count, const QString &Statement);
    QString Trimmed(const QString &Text, bool FixedWidth) const;
    // How the SQL dialect of the library writes literals and comments.
    virtual TParamScanOptions ScanOptions() const { return TParamScanOptions(); }
    // The connection that made the query; none once that connection is gone.
    TNativeConnection *Owner() const { return FOwner; }

    // The cursor: the columns of the result, whether one is open, whether it is past its last
    // row, the current row (0-based) and the rows the last statement changed.
    QList<TNativeFieldDef> FFieldDefs;
    bool FActive = false;
    bool FEof = true;
    qsizetype FRow = 0;
    int FRowsAffected = -1;

    QStringList FSQL;
    bool FUniDirectional = false;
    int FFetchRows = 0;
    bool FTrimVarChar = false;
    bool FTrimFixedChar = false;
    QList<QPair<QString, QString>> FOptions;

private:
    friend class TNativeConnection;
    TNativeConnection *FOwner = nullptr;
    TNativeParams FParams;
    QString FScannedText;
    QList<TParamOccurrence> FScannedOccurrences;   // of FScannedText, reused when the statement runs
    bool FScanned = false;
};
