#pragma once

// The local table engine: a folder in which every table is one SQLite database file
// "<table>.dat". A statement runs on the files of the tables it names; each file is attached
// to one private connection under its table name, so that the statements of the repository
// run unchanged. Attached files stay open for the following statements of the connection.
//
// The engine's main database is an empty file of the folder (".localtables"): SQLite makes a
// transaction over several attached files atomic only through a super-journal beside a main
// database file. When that file cannot be opened, the tables can still be read, but no
// statement may change them. Closing a connection hands its open files and
// prepared statements on to the next connection to the same folder within the program run
// (SQLite locks per transaction, not per open file); files replaced or removed meanwhile are
// opened afresh.

#include <QHash>
#include <QSet>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

#include "zNativeDB.h"

struct sqlite3;
struct sqlite3_stmt;

// True for the field types whose values are texts.
bool IsLocalTextFieldType(TFieldType Type);

// The field type of a declared column type ("VARCHAR(40)", "INTEGER", "TEXT", ...), its size
// (the first number between parentheses, 0 when there is none) and its scale (the second one,
// "DECIMAL(12,2)").
TFieldType LocalFieldTypeOfDeclaration(const QString &DeclaredType, int *Size = nullptr, int *Scale = nullptr);

struct TLocalIndexDef
{
    QString Name;     // empty for the primary index
    QString Fields;   // key field names separated by ";"
    bool Primary = false;
    bool Unique = false;
    bool Descending = false;
    bool CaseInsensitive = false;
    // The engine made the index for a UNIQUE constraint of the table's definition; it comes and
    // goes with the table, not through CREATE INDEX.
    bool UniqueConstraint = false;
};

// One token of a statement, as the engine sees it.
struct TLocalSQLToken
{
    enum TKind { Word, QuotedName, Literal, Param, Symbol };
    TKind Kind = Symbol;
    QString Text;   // the word, the name without quotes, the parameter name without ":", the symbol
    qsizetype Start = 0;
    qsizetype Length = 0;
};

// Splits a statement into tokens; comments and blanks are skipped.
QList<TLocalSQLToken> TokenizeLocalSQL(const QString &SQL);
// Splits a script at the semicolons outside literals, names and comments; empty statements are dropped.
QStringList SplitLocalSQLScript(const QString &Script);

class TLocalTableQuery;

// The connection to one table folder (the "database" is the folder). It needs no Open: every
// statement opens the files it names, and they stay open until Close or a change of folder.
class TLocalTableConnection : public TNativeConnection
{
public:
    explicit TLocalTableConnection(const QString &Folder = QString());
    ~TLocalTableConnection() override;
    TLocalTableConnection(const TLocalTableConnection &) = delete;
    TLocalTableConnection &operator=(const TLocalTableConnection &) = delete;

    QString Folder() const { return FDatabase; }
    // A different folder closes the files of the previous one.
    void SetDatabase(const QString &Folder) override;

    // Starts the engine; raises when the folder does not exist.
    void Open() override;
    // Ends the results of the queries and lets go of the table files; the next statement opens
    // what it needs again. An unfinished transaction is rolled back. The files stay open for the
    // next connection to the folder (CloseIdleFiles closes them).
    void Close() override;
    // Closes the files that closed connections left open for the next one.
    static void CloseIdleFiles();
    // The name of the engine's own file in every folder it opened.
    static const QString EngineFileName;
    bool Connected() const override { return FHandle != nullptr; }

    // How long a statement waits for a table file another connection has locked before it
    // fails with "database is locked", in milliseconds (DefaultBusyTimeout unless set).
    void SetBusyTimeout(int Milliseconds);
    static constexpr int DefaultBusyTimeout = 5000;

    bool InTransaction() const override;
    void StartTransaction() override;
    void Commit() override;
    void Rollback() override;

    std::unique_ptr<TNativeQuery> CreateQuery() override;
    QStringList DatabaseNames(const QString &ListSQL) override;
    // The tables of the folder whose names match the mask ("*" and "?", letter case ignored),
    // sorted by name; the names keep the letter case of their files.
    QStringList TableNames() const { return TableNames(QStringLiteral("*")); }
    QStringList TableNames(const QString &Mask) const;

    // The table files currently open, by table name, least recently used first.
    QStringList OpenTables() const;
    bool TableExists(const QString &TableName) const;
    // The path of the table's file; a table without file gives the path it would have.
    QString TableFileName(const QString &TableName) const;
    // The stored columns of a table.
    QList<TNativeFieldDef> TableFieldDefs(const QString &TableName);
    // The primary index first (when the table has one), then the others in the order made.
    QList<TLocalIndexDef> TableIndexDefs(const QString &TableName);
    // The description kept in the table's file; empty when it has none. Statements set it with
    // COMMENT ON TABLE <table> IS '<text>' (or NULL).
    QString TableDescription(const QString &TableName);
    void SetTableDescription(const QString &TableName, const QString &Description);
    // Renames the table and its file; the new name must be free.
    void RenameTable(const QString &OldName, const QString &NewName);

private:
    friend class TLocalTableQuery;
    // A file as the system knows it, to tell a file replaced under the same name.
    struct TFileId
    {
        quint64 Device = 0;
        quint64 Inode = 0;
        bool operator==(const TFileId &) const = default;
    };
    struct TAttached
    {
        QString Name;   // also its schema name
        QString Path;
        TFileId Id;
    };
    struct TIdleEngine;
    // The idle engines, oldest first; closed when the program ends.
    static QList<TIdleEngine> &IdleEngines();
    static TFileId FileIdOf(const QString &Path);
    static void CloseEngine(sqlite3 *Handle, QHash<QString, sqlite3_stmt *> &Statements);
    QString FolderKey() const;
    static QString FolderKeyOf(const QString &Folder);
    QString EngineFilePath() const;
    // Leaves the open files to the next connection to the folder, or closes them.
    void PutIdle();
    // Takes the files a closed connection to the folder left open; false when there are none.
    bool TakeIdle();

    void StartEngine();
    // Raises, naming the engine's file, when the engine runs without it.
    void RefuseWritesWithoutEngineFile();
    QString ResolveTableFile(const QString &Name, QStringList *Listing, bool *Listed) const;
    void Attach(const QString &Name, const QString &Path);
    // The schema of an open table, quoted for a statement.
    QString SchemaOf(const QString &Name) const;
    void Detach(const QString &Name);
    void MakeRoomFor(const QStringList &Needed);
    // True when the table's file is attached and still the file on disk; one taken over from an
    // earlier connection is checked at its first use here and let go when it was replaced.
    bool IsCurrentlyAttached(const QString &Name);
    void EnsureTables(const QStringList &Names);
    // The tables must be open (EnsureTables); they name the files in an error.
    sqlite3_stmt *Prepare(const QString &SQL, const QStringList &Tables);
    void Release(const QString &SQL, sqlite3_stmt *Statement);
    void ClearStatementCache();
    QList<TNativeFieldDef> ColumnDefsOf(const QString &SQL, sqlite3_stmt *Statement);
    void ExecPlain(const QString &SQL);
    QList<QStringList> PragmaRows(const QString &SQL, const QString &Table);
    [[noreturn]] void RaiseError(int Code, const QString &Message, const QStringList &Tables);
    QString BadFileText();
    QString DamagedFileText(const QString &Message, const QStringList &Tables);
    QString FolderText() const;

    sqlite3 *FHandle = nullptr;
    int FBusyTimeout = DefaultBusyTimeout;
    // FolderKey and EngineFilePath of a folder given as an absolute path; empty otherwise.
    QString FKeptFolderKey;
    QString FKeptEngineFilePath;
    TFileId FEngineFileId;                 // none while the engine runs in memory
    QString FEngineFileProblem;            // why it runs in memory
    QHash<QString, TAttached> FAttached;   // by folded table name
    QSet<QString> FUnchecked;              // taken over from an earlier connection, not checked yet
    QStringList FUseOrder;                 // folded names, least recently used first
    QHash<QString, sqlite3_stmt *> FStatements;
    // What statements seen before need again: the tables that a select or a row change names
    // (while those stay open), and the result columns of a statement text.
    QHash<QString, QStringList> FPlanTables;
    QHash<QString, QList<TNativeFieldDef>> FColumnDefs;
};

// A statement on a table folder. The rows of a select are read from the engine as the caller
// moves on; reaching the last row (or Close) lets go of the table files it reads.
class TLocalTableQuery : public TNativeQuery
{
public:
    explicit TLocalTableQuery(TLocalTableConnection *Connection);
    ~TLocalTableQuery() override;
    TLocalTableQuery(const TLocalTableQuery &) = delete;
    TLocalTableQuery &operator=(const TLocalTableQuery &) = delete;

    void Open() override;
    // Runs every statement of the text in order; when the last one returns rows they are
    // readable.
    void Execute() override;
    void Close() override;
    void RefreshFieldDefs() override;

    // First after the first row runs the select again.
    void First() override;
    void Next() override;

    QVariant FieldValue(int Index) const override;
    bool FieldIsNull(int Index) const override;
    // Texts straight from the engine, without a value in between.
    QString FieldAsString(int Index) const override;

protected:
    TParamScanOptions ScanOptions() const override;

private:
    friend class TLocalTableConnection;
    struct TPlan;
    TPlan Plan(const QString &Statement) const;
    void Run(bool FieldsOnly);
    void RunStatements(bool FieldsOnly);
    // The statements of the text being run and the one running, for the message of a failure.
    qsizetype FRunCount = 0;
    qsizetype FRunIndex = 0;
    QString FRunText;
    void Step();
    bool Reading() const { return FStatement && !FEof; }
    // The text of a column of the current row, trimmed as the field type and settings ask.
    QString ColumnText(int Index) const;
    TLocalTableConnection &Connection() const;

    sqlite3_stmt *FStatement = nullptr;   // the select whose rows are read
    QString FStatementSQL;
    QStringList FStatementTables;
};
