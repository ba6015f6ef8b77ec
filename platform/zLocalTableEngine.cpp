#include "zLocalTableEngine.h"

#include "zAsciiCase.h"
#include "zQVRException.h"
#include "zSQLCharScanner.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QMutex>
#include <QRegularExpression>
#include <QTime>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>

#include <memory>
#include <vector>

namespace {

const QString KTableExt = QStringLiteral(".dat");
// The table inside a table file that holds the table's description. A table name never holds a
// "/", so it can be no table of the folder.
const QString KDescriptionTable = QStringLiteral("localtables/description");
// Prepared statements kept per connection for the statements that come again.
constexpr int KStatementCacheSize = 64;
// How long a statement waits for a table file that another program is writing.
constexpr int KBusyTimeoutMs = 5000;
// A connection, and the files it hands on, is used by one thread at a time: SQLite's lock
// around every call is not needed.
constexpr int KEngineOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
// Folders whose files stay open after their last connection closed.
constexpr int KIdleFolders = 4;
// A super-journal that lists no table yet belongs to a commit under way, unless it is older.
constexpr int KUnfinishedSuperJournalSecs = 60;

// The files the engine makes hold the repository's passwords: readable by their owner only.
constexpr QFileDevice::Permissions KPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Every table file has a page cache of its own. SQLite would set aside a block of memory for
// each one as the file opens, which costs more than the few pages a repository statement
// reads; pages are taken one at a time instead. This must happen before SQLite starts, so it
// runs while the program loads; later it would have no effect.
const int KPageCacheConfigured = sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);

// The super-journal that SQLite writes beside the main database while a commit spans several
// table files names those files; SQLite makes it with the process's default mode, not with the
// mode of a table file as it does for the journals. This file layer makes it its owner's only as
// it is opened, before anything is written to it. Each call goes to the default layer of the
// moment.
namespace PrivateFileLayer {

sqlite3_vfs *Base()
{
    return sqlite3_vfs_find(nullptr);
}

int Open(sqlite3_vfs *, sqlite3_filename Name, sqlite3_file *File, int Flags, int *OutFlags)
{
    const int rc = Base()->xOpen(Base(), Name, File, Flags, OutFlags);
    // A file system without modes (FAT) refuses the change; there the file is no one else's either.
    if (rc == SQLITE_OK && (Flags & SQLITE_OPEN_SUPER_JOURNAL) && Name)
        ::chmod(Name, S_IRUSR | S_IWUSR);
    return rc;
}
int Delete(sqlite3_vfs *, const char *Name, int SyncDir) { return Base()->xDelete(Base(), Name, SyncDir); }
int Access(sqlite3_vfs *, const char *Name, int Flags, int *Out) { return Base()->xAccess(Base(), Name, Flags, Out); }
int FullPathname(sqlite3_vfs *, const char *Name, int Size, char *Out)
{
    return Base()->xFullPathname(Base(), Name, Size, Out);
}
void *DlOpen(sqlite3_vfs *, const char *Name) { return Base()->xDlOpen(Base(), Name); }
void DlError(sqlite3_vfs *, int Size, char *Out) { Base()->xDlError(Base(), Size, Out); }
void (*DlSym(sqlite3_vfs *, void *Handle, const char *Symbol))(void) { return Base()->xDlSym(Base(), Handle, Symbol); }
void DlClose(sqlite3_vfs *, void *Handle) { Base()->xDlClose(Base(), Handle); }
int Randomness(sqlite3_vfs *, int Size, char *Out) { return Base()->xRandomness(Base(), Size, Out); }
int Sleep(sqlite3_vfs *, int Microseconds) { return Base()->xSleep(Base(), Microseconds); }
int CurrentTime(sqlite3_vfs *, double *Now) { return Base()->xCurrentTime(Base(), Now); }
int GetLastError(sqlite3_vfs *, int Size, char *Out) { return Base()->xGetLastError(Base(), Size, Out); }
int CurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *Now) { return Base()->xCurrentTimeInt64(Base(), Now); }

// The layer's name, registered on first use (not as the default).
const char *Name()
{
    static const char *const name = [] {
        static sqlite3_vfs layer{};
        const sqlite3_vfs *base = Base();
        layer.iVersion = 2;
        layer.szOsFile = base->szOsFile;
        layer.mxPathname = base->mxPathname;
        layer.zName = "corvanthe-private-files";
        layer.xOpen = Open;
        layer.xDelete = Delete;
        layer.xAccess = Access;
        layer.xFullPathname = FullPathname;
        layer.xDlOpen = DlOpen;
        layer.xDlError = DlError;
        layer.xDlSym = DlSym;
        layer.xDlClose = DlClose;
        layer.xRandomness = Randomness;
        layer.xSleep = Sleep;
        layer.xCurrentTime = CurrentTime;
        layer.xGetLastError = GetLastError;
        layer.xCurrentTimeInt64 = CurrentTimeInt64;
        sqlite3_vfs_register(&layer, 0);
        return layer.zName;
    }();
    return name;
}

} // namespace PrivateFileLayer

// "*" and "?" wildcards, ASCII letters folded.
bool MatchesMask(const QString &Name, const QString &Mask)
{
    const QString n = AsciiLowerCase(Name), m = AsciiLowerCase(Mask);
    qsizetype ni = 0, mi = 0, starM = -1, starN = 0;
    while (ni < n.size()) {
        if (mi < m.size() && (m[mi] == u'?' || m[mi] == n[ni])) {
            ++ni;
            ++mi;
        } else if (mi < m.size() && m[mi] == u'*') {
            starM = mi++;
            starN = ni;
        } else if (starM >= 0) {
            mi = starM + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (mi < m.size() && m[mi] == u'*')
        ++mi;
    return mi == m.size();
}

QString QuoteName(const QString &Name)
{
    QString r = Name;
    r.replace(u'"', QStringLiteral("\"\""));
    return u'"' + r + u'"';
}

// A table name becomes a file name in the folder and must not lead out of it.
bool IsValidTableName(const QString &Name)
{
    return !Name.trimmed().isEmpty() && !Name.contains(u'/') && !Name.contains(u'\\')
        && Name != QStringLiteral(".") && Name != QStringLiteral("..");
}

QString Utf8(const char *S) { return S ? QString::fromUtf8(S) : QString(); }

bool IsNameStart(QChar C) { return C.isLetter() || C == u'_'; }
bool IsNameChar(QChar C) { return C.isLetterOrNumber() || C == u'_' || C == u'$'; }

QString NativePath(const QString &Path) { return QDir::toNativeSeparators(Path); }

// A handle of its own on one table file, for the operations that must not run on the shared connection.
class TSingleFile
{
public:
    explicit TSingleFile(const QString &Path, int BusyTimeoutMs = KBusyTimeoutMs)
    {
        if (sqlite3_open_v2(Path.toUtf8().constData(), &FHandle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            const QString msg = Utf8(sqlite3_errmsg(FHandle));
            sqlite3_close(FHandle);
            FHandle = nullptr;
            throw EQVRException(QStringLiteral("Cannot open the table file \"%1\": %2.").arg(NativePath(Path), msg));
        }
        sqlite3_busy_timeout(FHandle, BusyTimeoutMs);
    }
    ~TSingleFile() { sqlite3_close(FHandle); }
    void Exec(const QString &SQL, const QString &Path)
    {
        char *err = nullptr;
        if (sqlite3_exec(FHandle, SQL.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
            const QString msg = err ? Utf8(err) : Utf8(sqlite3_errmsg(FHandle));
            sqlite3_free(err);
            throw EQVRException(QStringLiteral("Cannot change the table file \"%1\": %2.").arg(NativePath(Path), msg));
        }
    }

    sqlite3 *Handle() const { return FHandle; }

private:
    sqlite3 *FHandle = nullptr;
};

// A super-journal is what SQLite writes beside the main database while it commits a transaction
// over several files ("<main>-mj" and eight hexadecimal digits around a "9"). One that a crash
// left behind is needed only as long as a table's journal still points at it; SQLite rolls such
// a journal back when the table is next opened and then removes the super-journal itself, but
// the tables of a crashed commit may never be opened again, and a super-journal whose list was
// never finished is never removed at all.
void RemoveStaleSuperJournals(const QString &Folder)
{
    static const QRegularExpression KSuperJournal(QStringLiteral("-mj[0-9A-F]{6}9[0-9A-F]{2}$"));
    const QDir dir(Folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (!KSuperJournal.match(name).hasMatch())
            continue;
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = file.readAll();
        file.close();
        QStringList children;
        for (const QByteArray &child : content.split('\0'))
            if (!child.isEmpty())
                children.append(QString::fromUtf8(child));
        if (children.isEmpty()) {
            if (QFileInfo(path).lastModified().secsTo(QDateTime::currentDateTime()) > KUnfinishedSuperJournalSecs)
                QFile::remove(path);
            continue;
        }
        // Taking each table's write lock rolls back a journal left by the crash, and tells whether
        // a commit is under way now (then the lock is refused and everything stays).
        std::vector<std::unique_ptr<TSingleFile>> locked;
        bool busy = false;
        for (const QString &journal : std::as_const(children)) {
            // Files of other folders are none of this engine's business: the list stays.
            if (QFileInfo(journal).absolutePath() != dir.absolutePath()) {
                busy = true;
                break;
            }
            if (!journal.endsWith(QStringLiteral("-journal")))
                continue;
            const QString table = journal.chopped(8);
            if (!QFileInfo(table).isFile())
                continue;
            try {
                auto single = std::make_unique<TSingleFile>(table, 0);
                if (sqlite3_exec(single->Handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
                    busy = true;
                    break;
                }
                locked.push_back(std::move(single));
            } catch (const EQVRException &) {
                busy = true;
                break;
            }
        }
        if (!busy) {
            bool needed = false;
            for (const QString &journal : std::as_const(children))
                needed = needed || QFileInfo(journal).size() > 0;
            if (!needed)
                QFile::remove(path);
        }
        for (const auto &single : locked)
            sqlite3_exec(single->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

} // namespace

bool IsLocalTextFieldType(TFieldType Type)
{
    switch (Type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar:
    case ftMemo:
    case ftWideMemo:
    case ftFmtMemo:
        return true;
    default:
        return false;
    }
}

TFieldType LocalFieldTypeOfDeclaration(const QString &DeclaredType, int *Size, int *Scale)
{
    const QString decl = AsciiLowerCase(DeclaredType).trimmed();
    const qsizetype open = decl.indexOf(u'(');
    // The whole number at I after blanks; J is left behind it.
    const auto number = [&decl](qsizetype I, qsizetype &J) {
        while (I < decl.size() && decl[I].isSpace())
            ++I;
        J = I;
        while (J < decl.size() && decl[J].isDigit())
            ++J;
        return decl.mid(I, J - I).toInt();
    };
    if (Size)
        *Size = 0;
    if (Scale)
        *Scale = 0;
    if (open >= 0) {
        qsizetype end = open;
        const int size = number(open + 1, end);
        if (Size)
            *Size = size;
        while (end < decl.size() && decl[end].isSpace())
            ++end;
        if (Scale && end < decl.size() && decl[end] == u',')
            *Scale = number(end + 1, end);
    }
    const QString base = (open >= 0 ? decl.left(open) : decl).simplified();
    static const QHash<QString, TFieldType> KTypes = {
        {QStringLiteral("varchar"), ftString},
        {QStringLiteral("character varying"), ftString},
        {QStringLiteral("varchar2"), ftString},
        {QStringLiteral("string"), ftString},
        {QStringLiteral("nvarchar"), ftWideString},
        {QStringLiteral("char"), ftFixedChar},
        {QStringLiteral("character"), ftFixedChar},
        {QStringLiteral("nchar"), ftFixedChar},
        {QStringLiteral("text"), ftMemo},
        {QStringLiteral("memo"), ftMemo},
        {QStringLiteral("clob"), ftMemo},
        {QStringLiteral("blob"), ftBlob},
        {QStringLiteral("graphic"), ftGraphic},
        {QStringLiteral("guid"), ftGuid},
        {QStringLiteral("date"), ftDate},
        {QStringLiteral("time"), ftTime},
        {QStringLiteral("timestamp"), ftDateTime},
        {QStringLiteral("datetime"), ftDateTime},
        {QStringLiteral("boolean"), ftBoolean},
        {QStringLiteral("bool"), ftBoolean},
        {QStringLiteral("smallint"), ftSmallint},
        {QStringLiteral("word"), ftWord},
        {QStringLiteral("integer"), ftInteger},
        {QStringLiteral("int"), ftInteger},
        {QStringLiteral("autoinc"), ftAutoInc},
        {QStringLiteral("bigint"), ftLargeint},
        {QStringLiteral("largeint"), ftLargeint},
        {QStringLiteral("float"), ftFloat},
        {QStringLiteral("real"), ftFloat},
        {QStringLiteral("double"), ftFloat},
        {QStringLiteral("double precision"), ftFloat},
        {QStringLiteral("money"), ftCurrency},
        {QStringLiteral("currency"), ftCurrency},
        {QStringLiteral("decimal"), ftBCD},
        {QStringLiteral("numeric"), ftBCD},
        {QStringLiteral("bcd"), ftBCD},
        {QStringLiteral("bytes"), ftBytes},
        {QStringLiteral("varbytes"), ftVarBytes},
        {QStringLiteral("binary"), ftBytes},
    };
    const auto it = KTypes.constFind(base);
    if (it != KTypes.constEnd())
        return *it;
    if (base.contains(QStringLiteral("char")))
        return ftString;
    if (base.contains(QStringLiteral("text")) || base.contains(QStringLiteral("clob")))
        return ftMemo;
    if (base.contains(QStringLiteral("int")))
        return ftInteger;
    return ftUnknown;
}

// ---------------------------------------------------------------------------------------------
// Statement text

QList<TLocalSQLToken> TokenizeLocalSQL(const QString &SQL)
{
    QList<TLocalSQLToken> tokens;
    const qsizetype n = SQL.size();
    qsizetype i = 0;
    auto add = [&](TLocalSQLToken::TKind Kind, QString Text, qsizetype Start, qsizetype End) {
        tokens.append(TLocalSQLToken{Kind, std::move(Text), Start, End - Start});
    };
    while (i < n) {
        const QChar c = SQL[i];
        if (c.isSpace()) {
            ++i;
        } else if (const qsizetype commentEnd = SQLCommentEnd(SQL, i); commentEnd > i) {
            i = commentEnd;
        } else if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            // A bracketed name ends at its first "]"; only quotes are doubled.
            const QChar close = c == u'[' ? QChar(u']') : c;
            const qsizetype start = i;
            QString text;
            i = SQLQuotedEnd(SQL, i, close, {.DoubledCloser = close != u']'}, &text);
            add(c == u'\'' ? TLocalSQLToken::Literal : TLocalSQLToken::QuotedName, text, start, i);
        } else if (c == u':' && i + 1 < n && IsNameStart(SQL[i + 1])
                   && !(i > 0 && SQL[i - 1] == u':')) {
            const qsizetype start = i++;
            while (i < n && IsNameChar(SQL[i]))
                ++i;
            add(TLocalSQLToken::Param, SQL.mid(start + 1, i - start - 1), start, i);
        } else if (IsNameStart(c)) {
            const qsizetype start = i;
            while (i < n && IsNameChar(SQL[i]))
                ++i;
            add(TLocalSQLToken::Word, SQL.mid(start, i - start), start, i);
        } else if (c.isDigit()) {
            const qsizetype start = i;
            while (i < n && (SQL[i].isLetterOrNumber() || SQL[i] == u'.'))
                ++i;
            add(TLocalSQLToken::Literal, SQL.mid(start, i - start), start, i);
        } else {
            add(TLocalSQLToken::Symbol, QString(c), i, i + 1);
            ++i;
        }
    }
    return tokens;
}

QStringList SplitLocalSQLScript(const QString &Script)
{
    QStringList result;
    qsizetype start = 0;
    auto flush = [&](qsizetype End) {
        const QString s = Script.mid(start, End - start).trimmed();
        if (!TokenizeLocalSQL(s).isEmpty())
            result.append(s);
    };
    for (const TLocalSQLToken &t : TokenizeLocalSQL(Script)) {
        if (t.Kind == TLocalSQLToken::Symbol && t.Text == u';') {
            flush(t.Start);
            start = t.Start + 1;
        }
    }
    flush(Script.size());
    return result;
}

// ---------------------------------------------------------------------------------------------
// TLocalTableConnection

TLocalTableConnection::TLocalTableConnection(const QString &Folder)
{
    SetDatabase(Folder);
}

TLocalTableConnection::~TLocalTableConnection()
{
    Close();
}

void TLocalTableConnection::SetDatabase(const QString &Folder)
{
    QString folder = QDir::fromNativeSeparators(Folder);
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    if (folder != FDatabase) {
        Close();
        FDatabase = folder;
        // Every connection asks for both: a folder given in full keeps them.
        const bool absolute = QDir::isAbsolutePath(FDatabase);
        FKeptFolderKey = absolute ? FolderKeyOf(FDatabase) : QString();
        FKeptEngineFilePath = absolute ? QDir(FDatabase).filePath(EngineFileName) : QString();
    }
}

QString TLocalTableConnection::FolderText() const
{
    return NativePath(FDatabase.isEmpty() ? QDir::currentPath() : FDatabase);
}

void TLocalTableConnection::Open()
{
    if (!QFileInfo(FDatabase.isEmpty() ? QStringLiteral(".") : FDatabase).isDir())
        throw EQVRException(QStringLiteral("The table folder \"%1\" does not exist.").arg(FolderText()));
    StartEngine();
}

const QString TLocalTableConnection::EngineFileName = QStringLiteral(".localtables");

QString TLocalTableConnection::EngineFilePath() const
{
    if (!FKeptEngineFilePath.isEmpty())
        return FKeptEngineFilePath;
    return QDir(FDatabase.isEmpty() ? QStringLiteral(".") : FDatabase).filePath(EngineFileName);
}

void TLocalTableConnection::StartEngine()
{
    if (FHandle)
        return;
    // A handle another connection left keeps that one's busy timeout until it is set anew.
    if (TakeIdle()) {
        sqlite3_busy_timeout(FHandle, FBusyTimeout);
        return;
    }
    // The main database holds nothing: every table lives in its own attached file.
    const QString enginePath = EngineFilePath();
    const bool existed = QFileInfo::exists(enginePath);
    int rc = sqlite3_open_v2(enginePath.toUtf8().constData(), &FHandle, KEngineOpenFlags, PrivateFileLayer::Name());
    if (rc == SQLITE_OK) {
        if (!existed)
            QFile::setPermissions(enginePath, KPrivateFile);
        // SQLite reads the file only now; one that is no database would otherwise fail every
        // statement as if the first table file it names were at fault.
        rc = sqlite3_exec(FHandle, "SELECT count(*) FROM main.sqlite_master", nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK) {
        FEngineFileProblem.clear();
        FEngineFileId = FileIdOf(enginePath);
        RemoveStaleSuperJournals(QFileInfo(enginePath).absolutePath());
    } else {
        FEngineFileProblem = Utf8(sqlite3_errmsg(FHandle));
        const int code = sqlite3_errcode(FHandle) & 0xff;
        if (const int error = code == SQLITE_CANTOPEN || code == SQLITE_IOERR ? sqlite3_system_errno(FHandle) : 0)
            FEngineFileProblem += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(error)));
        // Tables can still be read with a main database in memory; nothing is written without
        // the file (RefuseWritesWithoutEngineFile), as no commit over several files would be whole.
        sqlite3_close(FHandle);
        FHandle = nullptr;
        FEngineFileId = TFileId();
        if (sqlite3_open_v2(":memory:", &FHandle, KEngineOpenFlags, nullptr) != SQLITE_OK) {
            const QString msg = Utf8(sqlite3_errmsg(FHandle));
            sqlite3_close(FHandle);
            FHandle = nullptr;
            throw EQVRException(QStringLiteral("Cannot start the local table engine: %1.").arg(msg));
        }
    }
    sqlite3_busy_timeout(FHandle, FBusyTimeout);
}

void TLocalTableConnection::SetBusyTimeout(int Milliseconds)
{
    FBusyTimeout = Milliseconds;
    if (FHandle)
        sqlite3_busy_timeout(FHandle, FBusyTimeout);
}

void TLocalTableConnection::RefuseWritesWithoutEngineFile()
{
    StartEngine();
    if (FEngineFileId != TFileId())
        return;
    if (!QFileInfo(FDatabase.isEmpty() ? QStringLiteral(".") : FDatabase).isDir())
        throw EQVRException(QStringLiteral("The table folder \"%1\" does not exist.").arg(FolderText()));
    throw EQVRException(QStringLiteral("The file \"%1\" cannot be used: %2. Without it the tables of the folder "
                                       "\"%3\" cannot be changed safely, so nothing was written.")
                            .arg(NativePath(EngineFilePath()), FEngineFileProblem, FolderText()));
}

void TLocalTableConnection::Close()
{
    CloseQueries();
    if (!FHandle)
        return;
    // Leaving an unfinished transaction rolls it back, so that no file keeps half of it.
    if (!sqlite3_get_autocommit(FHandle))
        sqlite3_exec(FHandle, "ROLLBACK", nullptr, nullptr, nullptr);
    PutIdle();
    FHandle = nullptr;
    FEngineFileId = TFileId();
    FAttached.clear();
    FUnchecked.clear();
    FUseOrder.clear();
    FStatements.clear();
    FPlanTables.clear();
    FColumnDefs.clear();
}

// ---------------------------------------------------------------------------------------------
// Files left open for the next connection to a folder

struct TLocalTableConnection::TIdleEngine
{
    QString Folder;
    sqlite3 *Handle = nullptr;
    TFileId EngineFileId;
    QHash<QString, TAttached> Attached;
    QStringList UseOrder;
    QHash<QString, sqlite3_stmt *> Statements;
    QHash<QString, QStringList> PlanTables;
    QHash<QString, QList<TNativeFieldDef>> ColumnDefs;
};

namespace {

QMutex IdleEnginesLock;

} // namespace

TLocalTableConnection::TFileId TLocalTableConnection::FileIdOf(const QString &Path)
{
    struct stat info{};
    if (::stat(QFile::encodeName(Path).constData(), &info) != 0)
        return TFileId();
    return TFileId{quint64(info.st_dev), quint64(info.st_ino)};
}

void TLocalTableConnection::CloseEngine(sqlite3 *Handle, QHash<QString, sqlite3_stmt *> &Statements)
{
    for (sqlite3_stmt *st : std::as_const(Statements))
        sqlite3_finalize(st);
    Statements.clear();
    sqlite3_close(Handle);
}

QString TLocalTableConnection::FolderKeyOf(const QString &Folder)
{
    return QDir::cleanPath(QFileInfo(Folder.isEmpty() ? QStringLiteral(".") : Folder).absoluteFilePath());
}

QString TLocalTableConnection::FolderKey() const
{
    return FKeptFolderKey.isEmpty() ? FolderKeyOf(FDatabase) : FKeptFolderKey;
}

void TLocalTableConnection::PutIdle()
{
    if (FEngineFileId == TFileId()) {
        CloseEngine(FHandle, FStatements);
        return;
    }
    TIdleEngine idle{FolderKey(), FHandle, FEngineFileId, FAttached, FUseOrder, FStatements, FPlanTables, FColumnDefs};
    QList<TIdleEngine> closing;
    {
        QMutexLocker locker(&IdleEnginesLock);
        QList<TIdleEngine> &engines = IdleEngines();
        for (qsizetype i = engines.size() - 1; i >= 0; --i)
            if (engines.at(i).Folder == idle.Folder)
                closing.append(engines.takeAt(i));
        engines.append(idle);
        while (engines.size() > KIdleFolders)
            closing.append(engines.takeFirst());
    }
    for (TIdleEngine &engine : closing)
        CloseEngine(engine.Handle, engine.Statements);
}

bool TLocalTableConnection::TakeIdle()
{
    const QString folder = FolderKey();
    TIdleEngine idle;
    {
        QMutexLocker locker(&IdleEnginesLock);
        QList<TIdleEngine> &engines = IdleEngines();
        qsizetype i = engines.size() - 1;
        while (i >= 0 && engines.at(i).Folder != folder)
            --i;
        if (i < 0)
            return false;
        idle = engines.takeAt(i);
    }
    // A folder made anew is another folder.
    if (FileIdOf(EngineFilePath()) != idle.EngineFileId) {
        CloseEngine(idle.Handle, idle.Statements);
        return false;
    }
    FHandle = idle.Handle;
    FEngineFileId = idle.EngineFileId;
    FAttached = idle.Attached;
    FUseOrder = idle.UseOrder;
    FStatements = idle.Statements;
    FPlanTables = idle.PlanTables;
    FColumnDefs = idle.ColumnDefs;
    // A file replaced or removed since would still be read through the old one; each is
    // checked when a statement first needs it, so a log-on touching two tables checks two.
    FUnchecked.clear();
    for (auto it = FAttached.cbegin(); it != FAttached.cend(); ++it)
        FUnchecked.insert(it.key());
    return true;
}

void TLocalTableConnection::CloseIdleFiles()
{
    QList<TIdleEngine> closing;
    {
        QMutexLocker locker(&IdleEnginesLock);
        closing.swap(IdleEngines());
    }
    for (TIdleEngine &engine : closing)
        CloseEngine(engine.Handle, engine.Statements);
}

QList<TLocalTableConnection::TIdleEngine> &TLocalTableConnection::IdleEngines()
{
    struct TEngines
    {
        QList<TIdleEngine> List;
        ~TEngines()
        {
            for (TIdleEngine &engine : List)
                CloseEngine(engine.Handle, engine.Statements);
        }
    };
    static TEngines engines;
    return engines.List;
}

std::unique_ptr<TNativeQuery> TLocalTableConnection::CreateQuery()
{
    return std::make_unique<TLocalTableQuery>(this);
}

QStringList TLocalTableConnection::DatabaseNames(const QString &)
{
    throw EQVRException(QStringLiteral("A table folder has no list of databases."));
}

QStringList TLocalTableConnection::OpenTables() const
{
    QStringList names;
    for (const QString &key : FUseOrder)
        names.append(FAttached.value(key).Name);
    return names;
}

QStringList TLocalTableConnection::TableNames(const QString &Mask) const
{
    QStringList names;
    const QStringList files = QDir(FDatabase.isEmpty() ? QStringLiteral(".") : FDatabase).entryList(QDir::Files | QDir::Hidden);
    for (const QString &file : files) {
        if (file.size() <= KTableExt.size() || !SameTextView(file.right(KTableExt.size()), KTableExt))
            continue;
        const QString name = file.left(file.size() - KTableExt.size());
        if (MatchesMask(name, Mask))
            names.append(name);
    }
    std::sort(names.begin(), names.end(),
              [](const QString &A, const QString &B) { return AsciiLowerCase(A) < AsciiLowerCase(B); });
    return names;
}

QString TLocalTableConnection::TableFileName(const QString &TableName) const
{
    QStringList listing;
    bool listed = false;
    const QString found = ResolveTableFile(TableName, &listing, &listed);
    return found.isEmpty() ? QDir(FDatabase).filePath(TableName + KTableExt) : found;
}

bool TLocalTableConnection::TableExists(const QString &TableName) const
{
    QStringList listing;
    bool listed = false;
    return !ResolveTableFile(TableName, &listing, &listed).isEmpty();
}

// The file of a table, found without regard to letter case; empty when there is none. The
// folder listing is read once per statement, and only when the exact name is not there.
QString TLocalTableConnection::ResolveTableFile(const QString &Name, QStringList *Listing, bool *Listed) const
{
    if (!IsValidTableName(Name))
        return QString();
    const QDir dir(FDatabase.isEmpty() ? QStringLiteral(".") : FDatabase);
    const QString exact = dir.filePath(Name + KTableExt);
    if (QFileInfo(exact).isFile())
        return exact;
    if (!*Listed) {
        *Listing = dir.entryList(QDir::Files | QDir::Hidden);
        *Listed = true;
    }
    for (const QString &file : std::as_const(*Listing))
        if (SameTextView(file, Name + KTableExt))
            return dir.filePath(file);
    return QString();
}

// Every table file is attached under its table name; a file that the attachment makes is its
// owner's only, before anything is written to it.
void TLocalTableConnection::Attach(const QString &Name, const QString &Path)
{
    StartEngine();
    const bool existed = QFileInfo::exists(Path);
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(FHandle, "ATTACH DATABASE ?1 AS ?2", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        const QByteArray path = Path.toUtf8(), name = Name.toUtf8();
        sqlite3_bind_text(st, 1, path.constData(), int(path.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(st);
    }
    const QString msg = Utf8(sqlite3_errmsg(FHandle));
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        throw EQVRException(QStringLiteral("Cannot open the table file \"%1\": %2.").arg(NativePath(Path), msg));
    if (!existed)
        QFile::setPermissions(Path, KPrivateFile);
    FAttached.insert(AsciiLowerCase(Name), TAttached{Name, Path, FileIdOf(Path)});
    FUseOrder.append(AsciiLowerCase(Name));
}

QString TLocalTableConnection::SchemaOf(const QString &Name) const
{
    const auto it = FAttached.constFind(AsciiLowerCase(Name));
    return QuoteName(it == FAttached.constEnd() ? Name : it->Name);
}

void TLocalTableConnection::Detach(const QString &Name)
{
    const QString key = AsciiLowerCase(Name);
    const auto it = FAttached.constFind(key);
    if (it == FAttached.constEnd() || !FHandle)
        return;
    ClearStatementCache();
    const QString sql = QStringLiteral("DETACH DATABASE %1").arg(QuoteName(it->Name));
    char *err = nullptr;
    if (sqlite3_exec(FHandle, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        const QString msg = err ? Utf8(err) : Utf8(sqlite3_errmsg(FHandle));
        sqlite3_free(err);
        throw EQVRException(QStringLiteral("Cannot close the table file \"%1\": %2.").arg(NativePath(it->Path), msg));
    }
    FAttached.remove(key);
    FUnchecked.remove(key);
    FUseOrder.removeAll(key);
}

// The engine keeps only so many files open at once: the least recently used ones that the
// coming statement does not need are closed first.
void TLocalTableConnection::MakeRoomFor(const QStringList &Needed)
{
    StartEngine();
    const int limit = sqlite3_limit(FHandle, SQLITE_LIMIT_ATTACHED, -1);
    QSet<QString> needed;
    for (const QString &name : Needed)
        needed.insert(AsciiLowerCase(name));
    // Files that a select is still reading cannot be closed.
    QSet<QString> busy;
    for (const TNativeQuery *native : Queries())
        if (const auto *query = static_cast<const TLocalTableQuery *>(native); query->Reading())
            for (const QString &name : query->FStatementTables)
                busy.insert(AsciiLowerCase(name));
    if (needed.size() > limit)
        throw EQVRException(QStringLiteral("A statement on the table folder \"%1\" can name at most %2 tables.")
                                .arg(FolderText()).arg(limit));
    int missing = 0;
    for (const QString &key : std::as_const(needed))
        if (!FAttached.contains(key))
            ++missing;
    while (FAttached.size() + missing > limit) {
        if (!sqlite3_get_autocommit(FHandle))
            throw EQVRException(QStringLiteral("A transaction on the table folder \"%1\" can use at most %2 tables.")
                                    .arg(FolderText()).arg(limit));
        QString victim;
        for (const QString &key : std::as_const(FUseOrder))
            if (!needed.contains(key) && !busy.contains(key)) {
                victim = key;
                break;
            }
        if (victim.isEmpty())
            throw EQVRException(QStringLiteral("Too many tables of the table folder \"%1\" are in use at once (at most %2).")
                                    .arg(FolderText()).arg(limit));
        Detach(FAttached.value(victim).Name);
    }
}

bool TLocalTableConnection::IsCurrentlyAttached(const QString &Name)
{
    const QString key = AsciiLowerCase(Name);
    const auto it = FAttached.constFind(key);
    if (it == FAttached.constEnd())
        return false;
    if (FUnchecked.remove(key) && FileIdOf(it->Path) != it->Id) {
        Detach(it->Name);
        return false;
    }
    return true;
}

void TLocalTableConnection::EnsureTables(const QStringList &Names)
{
    StartEngine();
    QStringList missing;
    for (const QString &name : Names)
        if (!IsCurrentlyAttached(name))
            missing.append(name);
    if (!missing.isEmpty()) {
        MakeRoomFor(Names);
        for (const QString &name : std::as_const(missing))
            if (!FAttached.contains(AsciiLowerCase(name)))
                Attach(name, QDir(FDatabase).filePath(name + KTableExt));
    }
    for (const QString &name : Names) {
        const QString key = AsciiLowerCase(name);
        if (FUseOrder.constLast() != key) {
            FUseOrder.removeAll(key);
            FUseOrder.append(key);
        }
    }
}

sqlite3_stmt *TLocalTableConnection::Prepare(const QString &SQL, const QStringList &Tables)
{
    if (sqlite3_stmt *cached = FStatements.take(SQL))
        return cached;
    sqlite3_stmt *st = nullptr;
    const QByteArray sql = SQL.toUtf8();
    if (sqlite3_prepare_v3(FHandle, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
        const int code = sqlite3_errcode(FHandle);
        const QString msg = Utf8(sqlite3_errmsg(FHandle));
        sqlite3_finalize(st);
        RaiseError(code, msg, Tables);
    }
    if (!st)
        throw EQVRException(QStringLiteral("SQL statement is empty."));
    return st;
}

void TLocalTableConnection::Release(const QString &SQL, sqlite3_stmt *Statement)
{
    sqlite3_reset(Statement);
    sqlite3_clear_bindings(Statement);
    if (FStatements.size() >= KStatementCacheSize || FStatements.contains(SQL)) {
        sqlite3_finalize(Statement);
        return;
    }
    FStatements.insert(SQL, Statement);
}

void TLocalTableConnection::ClearStatementCache()
{
    for (sqlite3_stmt *st : std::as_const(FStatements))
        sqlite3_finalize(st);
    FStatements.clear();
    FPlanTables.clear();
    FColumnDefs.clear();
}

void TLocalTableConnection::ExecPlain(const QString &SQL)
{
    StartEngine();
    char *err = nullptr;
    if (sqlite3_exec(FHandle, SQL.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        const QString msg = err ? Utf8(err) : Utf8(sqlite3_errmsg(FHandle));
        sqlite3_free(err);
        throw EQVRException(QStringLiteral("%1 (table folder \"%2\").").arg(msg, FolderText()));
    }
}

// The open file that is not a readable table file, when the engine's error came from one; it
// is closed, since it would spoil every later statement of the connection.
QString TLocalTableConnection::BadFileText()
{
    const QList<TAttached> open = FAttached.values();
    for (const TAttached &a : open) {
        const QString sql = QStringLiteral("SELECT count(*) FROM %1.sqlite_master").arg(QuoteName(a.Name));
        sqlite3_stmt *st = nullptr;
        int rc = sqlite3_prepare_v2(FHandle, sql.toUtf8().constData(), -1, &st, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(st);
        const QString msg = Utf8(sqlite3_errmsg(FHandle));
        sqlite3_finalize(st);
        if (rc != SQLITE_ROW) {
            try {
                Detach(a.Name);
            } catch (const EQVRException &) {
            }
            return QStringLiteral("The table file \"%1\" cannot be read: %2.").arg(NativePath(a.Path), msg);
        }
    }
    return QString();
}

// The file among the statement's tables whose pages are damaged, when the engine reported a
// damage that BadFileText did not find: a page further into a file than its table list.
QString TLocalTableConnection::DamagedFileText(const QString &Message, const QStringList &Tables)
{
    QList<TAttached> open;
    for (const QString &name : Tables) {
        const auto it = FAttached.constFind(AsciiLowerCase(name));
        if (it != FAttached.constEnd())
            open.append(*it);
    }
    for (const TAttached &a : std::as_const(open)) {
        bool damaged = open.size() == 1;
        if (!damaged) {
            const QString sql = QStringLiteral("PRAGMA %1.quick_check(1)").arg(QuoteName(a.Name));
            sqlite3_stmt *st = nullptr;
            damaged = sqlite3_prepare_v2(FHandle, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK
                      || sqlite3_step(st) != SQLITE_ROW
                      || qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "ok") != 0;
            sqlite3_finalize(st);
        }
        if (damaged)
            return QStringLiteral("The table file \"%1\" is damaged: %2.").arg(NativePath(a.Path), Message);
    }
    return QString();
}

void TLocalTableConnection::RaiseError(int Code, const QString &Message, const QStringList &Tables)
{
    const int code = Code & 0xff;
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
        QString fileText = BadFileText();
        if (fileText.isEmpty())
            fileText = DamagedFileText(Message, Tables);
        if (!fileText.isEmpty())
            throw EQVRException(fileText);
    }
    if (!QFileInfo(FDatabase.isEmpty() ? QStringLiteral(".") : FDatabase).isDir())
        throw EQVRException(QStringLiteral("The table folder \"%1\" does not exist.").arg(FolderText()));
    throw EQVRException(QStringLiteral("%1 (table folder \"%2\").").arg(Message, FolderText()));
}

QList<QStringList> TLocalTableConnection::PragmaRows(const QString &SQL, const QString &Table)
{
    QList<QStringList> result;
    EnsureTables({Table});
    sqlite3_stmt *st = Prepare(SQL, {Table});
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        QStringList row;
        for (int i = 0; i < sqlite3_column_count(st); ++i)
            row.append(Utf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i))));
        result.append(row);
    }
    if (rc != SQLITE_DONE) {
        const QString msg = Utf8(sqlite3_errmsg(FHandle));
        sqlite3_finalize(st);
        RaiseError(rc, msg, {Table});
    }
    Release(SQL, st);
    return result;
}

QList<TNativeFieldDef> TLocalTableConnection::TableFieldDefs(const QString &TableName)
{
    QStringList listing;
    bool listed = false;
    const QString path = ResolveTableFile(TableName, &listing, &listed);
    if (path.isEmpty())
        throw EQVRException(QStringLiteral("Table \"%1\" not found in the table folder \"%2\".").arg(TableName, FolderText()));
    const QString name = QFileInfo(path).completeBaseName();
    QList<TNativeFieldDef> fields;
    EnsureTables({name});
    for (const QStringList &r : PragmaRows(QStringLiteral("PRAGMA %1.table_info(%2)").arg(SchemaOf(name), QuoteName(name)), name)) {
        TNativeFieldDef f;
        f.Name = r.value(1);
        f.DataType = LocalFieldTypeOfDeclaration(r.value(2), &f.Size, &f.Scale);
        if (f.DataType == ftBCD)
            f.Precision = f.Size;
        f.Required = r.value(3) == u'1';
        fields.append(f);
    }
    if (fields.isEmpty())
        throw EQVRException(QStringLiteral("The table file \"%1\" holds no table \"%2\".").arg(NativePath(path), name));
    return fields;
}

QList<TLocalIndexDef> TLocalTableConnection::TableIndexDefs(const QString &TableName)
{
    TableFieldDefs(TableName);   // raises for a missing or empty table file
    const QString name = QFileInfo(TableFileName(TableName)).completeBaseName();
    EnsureTables({name});
    const QString schema = SchemaOf(name);
    const QString table = QuoteName(name);
    // Key columns of an index: their names, and whether any is descending or folds letter case.
    auto keyOf = [&](const QString &Index, TLocalIndexDef &Def) {
        QStringList cols;
        for (const QStringList &r : PragmaRows(QStringLiteral("PRAGMA %1.index_xinfo(%2)").arg(schema, QuoteName(Index)), name)) {
            if (r.value(5) != u'1')
                continue;
            cols.append(r.value(2));
            Def.Descending = Def.Descending || r.value(3) == u'1';
            Def.CaseInsensitive = Def.CaseInsensitive || SameTextView(r.value(4), QStringLiteral("NOCASE"));
        }
        Def.Fields = cols.join(u';');
    };

    QList<TLocalIndexDef> indexes;
    QHash<QString, QStringList> listedIndexes;   // index name -> its index_list row
    for (const QStringList &r : PragmaRows(QStringLiteral("PRAGMA %1.index_list(%2)").arg(schema, table), name))
        listedIndexes.insert(r.value(1), r);

    // The primary key: its columns in key order; a rowid key has no index of its own.
    QList<QPair<int, QString>> pk;
    for (const QStringList &r : PragmaRows(QStringLiteral("PRAGMA %1.table_info(%2)").arg(schema, table), name))
        if (r.value(5).toInt() > 0)
            pk.append({r.value(5).toInt(), r.value(1)});
    std::sort(pk.begin(), pk.end());
    if (!pk.isEmpty()) {
        TLocalIndexDef def;
        def.Primary = true;
        def.Unique = true;
        QString pkIndex;
        for (auto it = listedIndexes.constBegin(); it != listedIndexes.constEnd(); ++it)
            if (it->value(3) == QStringLiteral("pk"))
                pkIndex = it.key();
        if (!pkIndex.isEmpty()) {
            keyOf(pkIndex, def);
        } else {
            QStringList cols;
            for (const auto &p : std::as_const(pk))
                cols.append(p.second);
            def.Fields = cols.join(u';');
        }
        indexes.append(def);
    }
    // The other indexes in the order they were made.
    QString literal = name;
    literal.replace(u'\'', QStringLiteral("''"));
    QStringList made;
    for (const QStringList &r : PragmaRows(QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type='index' AND tbl_name='%2' ORDER BY rowid")
                                               .arg(schema, literal), name))
        made.append(r.value(0));
    for (auto it = listedIndexes.constBegin(); it != listedIndexes.constEnd(); ++it)
        if (!made.contains(it.key()))
            made.append(it.key());
    for (const QString &index : std::as_const(made)) {
        const QStringList r = listedIndexes.value(index);
        if (r.isEmpty() || r.value(3) == QStringLiteral("pk"))
            continue;
        TLocalIndexDef def;
        def.Name = index;
        def.Unique = r.value(2) == u'1';
        def.UniqueConstraint = r.value(3) == u'u';
        keyOf(index, def);
        indexes.append(def);
    }
    return indexes;
}

QString TLocalTableConnection::TableDescription(const QString &TableName)
{
    TableFieldDefs(TableName);   // raises for a missing or empty table file
    const QString name = QFileInfo(TableFileName(TableName)).completeBaseName();
    const QString schema = SchemaOf(name);
    QString table = KDescriptionTable;
    table.replace(u'\'', QStringLiteral("''"));
    if (PragmaRows(QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE type='table' AND name='%2'").arg(schema, table), name)
            .isEmpty())
        return QString();
    const QList<QStringList> rows =
        PragmaRows(QStringLiteral("SELECT description FROM %1.%2").arg(schema, QuoteName(KDescriptionTable)), name);
    return rows.isEmpty() ? QString() : rows.first().value(0);
}

void TLocalTableConnection::SetTableDescription(const QString &TableName, const QString &Description)
{
    TableFieldDefs(TableName);
    RefuseWritesWithoutEngineFile();
    const QString name = QFileInfo(TableFileName(TableName)).completeBaseName();
    const QString target = SchemaOf(name) + u'.' + QuoteName(KDescriptionTable);
    // The description changes whole or not at all, inside a transaction or on its own.
    ExecPlain(QStringLiteral("SAVEPOINT localtables_description"));
    try {
        ExecPlain(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (description TEXT)").arg(target));
        ExecPlain(QStringLiteral("DELETE FROM %1").arg(target));
        if (!Description.isEmpty()) {
            sqlite3_stmt *st = nullptr;
            int rc = sqlite3_prepare_v2(FHandle, QStringLiteral("INSERT INTO %1 (description) VALUES (?1)").arg(target).toUtf8().constData(),
                                        -1, &st, nullptr);
            if (rc == SQLITE_OK) {
                const QByteArray text = Description.toUtf8();
                sqlite3_bind_text(st, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                rc = sqlite3_step(st);
            }
            const QString msg = Utf8(sqlite3_errmsg(FHandle));
            sqlite3_finalize(st);
            if (rc != SQLITE_DONE)
                RaiseError(rc, msg, {name});
        }
        ExecPlain(QStringLiteral("RELEASE localtables_description"));
    } catch (...) {
        sqlite3_exec(FHandle, "ROLLBACK TO localtables_description; RELEASE localtables_description", nullptr, nullptr,
                     nullptr);
        throw;
    }
    // Statements prepared before know the file's tables as they were.
    ClearStatementCache();
}

void TLocalTableConnection::RenameTable(const QString &OldName, const QString &NewName)
{
    QStringList listing;
    bool listed = false;
    const QString oldPath = ResolveTableFile(OldName, &listing, &listed);
    if (oldPath.isEmpty())
        throw EQVRException(QStringLiteral("Table \"%1\" not found in the table folder \"%2\".").arg(OldName, FolderText()));
    if (!IsValidTableName(NewName))
        throw EQVRException(QStringLiteral("\"%1\" is not a valid table name.").arg(NewName));
    const QString oldName = QFileInfo(oldPath).completeBaseName();
    const QString newPath = QDir(FDatabase).filePath(NewName + KTableExt);
    if (!SameTextView(oldName, NewName) && !ResolveTableFile(NewName, &listing, &listed).isEmpty())
        throw EQVRException(QStringLiteral("Table \"%1\" already exists in the table folder \"%2\".").arg(NewName, FolderText()));
    if (InTransaction())
        throw EQVRException(QStringLiteral("A table cannot be renamed inside a transaction."));
    RefuseWritesWithoutEngineFile();
    Detach(oldName);
    {
        TSingleFile file(oldPath);
        file.Exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(QuoteName(oldName), QuoteName(NewName)), oldPath);
    }
    if (oldPath != newPath && !QFile::rename(oldPath, newPath)) {
        // Put the table's own name back so that file and table still agree.
        TSingleFile file(oldPath);
        file.Exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(QuoteName(NewName), QuoteName(oldName)), oldPath);
        throw EQVRException(QStringLiteral("Cannot rename the table file \"%1\" to \"%2\".").arg(NativePath(oldPath), NativePath(newPath)));
    }
}

bool TLocalTableConnection::InTransaction() const
{
    return FHandle && !sqlite3_get_autocommit(FHandle);
}

void TLocalTableConnection::StartTransaction()
{
    if (InTransaction())
        throw EQVRException(QStringLiteral("A transaction is already active."));
    ExecPlain(QStringLiteral("BEGIN"));
}

void TLocalTableConnection::Commit()
{
    if (!InTransaction())
        throw EQVRException(QStringLiteral("No transaction is active."));
    ExecPlain(QStringLiteral("COMMIT"));
}

void TLocalTableConnection::Rollback()
{
    if (!InTransaction())
        throw EQVRException(QStringLiteral("No transaction is active."));
    ExecPlain(QStringLiteral("ROLLBACK"));
}

// ---------------------------------------------------------------------------------------------
// TLocalTableQuery

struct TLocalTableQuery::TPlan
{
    QString SQL;            // the statement as it runs
    QStringList Tables;     // the tables whose files it needs
    QString NewTable;       // CREATE TABLE of a table without file
    QString DropTable;      // DROP TABLE of this table
    bool DropIfExists = false;
    QString RenameTable;    // ALTER TABLE ... RENAME TO: the table, and its new name
    QString RenameTo;
    QString CommentTable;   // COMMENT ON TABLE ... IS: the table, and its new description
    QString Comment;
    // The name that CREATE TABLE or CREATE INDEX makes, to be qualified by the schema of the
    // table's file once that file is open.
    qsizetype TargetStart = -1;
    qsizetype TargetLength = 0;
    QString TargetName;
    QString TargetTable;

    QString Qualified(const TLocalTableConnection &DB) const
    {
        if (TargetStart < 0)
            return SQL;
        return SQL.left(TargetStart) + DB.SchemaOf(TargetTable) + u'.' + QuoteName(TargetName)
             + SQL.mid(TargetStart + TargetLength);
    }
};

TLocalTableQuery::TLocalTableQuery(TLocalTableConnection *Connection) : TNativeQuery(Connection) {}

TLocalTableQuery::~TLocalTableQuery()
{
    // A select still being read holds its table files; it goes back to the connection first.
    Close();
}

TLocalTableConnection &TLocalTableQuery::Connection() const
{
    auto *connection = static_cast<TLocalTableConnection *>(Owner());
    if (!connection)
        throw EQVRException(QStringLiteral("The query has no table folder connection."));
    return *connection;
}

TParamScanOptions TLocalTableQuery::ScanOptions() const
{
    TParamScanOptions options;
    options.BracketNames = true;
    return options;
}

void TLocalTableQuery::Close()
{
    if (FStatement) {
        if (auto *connection = static_cast<TLocalTableConnection *>(Owner()))
            connection->Release(FStatementSQL, FStatement);
        else
            sqlite3_finalize(FStatement);
        FStatement = nullptr;
    }
    FStatementSQL.clear();
    FStatementTables.clear();
    FActive = false;
    FEof = true;
    FFieldDefs.clear();
    FRow = 0;
}

void TLocalTableQuery::Open()
{
    Run(false);
    if (!FActive)
        throw EQVRException(QStringLiteral("The statement returns no rows."));
}

void TLocalTableQuery::Execute()
{
    Run(false);
}

void TLocalTableQuery::RefreshFieldDefs()
{
    Run(true);
}

// Moves the select to its next row; at the end it is reset, which frees its table files.
void TLocalTableQuery::Step()
{
    const int rc = sqlite3_step(FStatement);
    if (rc == SQLITE_ROW) {
        FEof = false;
        return;
    }
    FEof = true;
    if (rc == SQLITE_DONE) {
        sqlite3_reset(FStatement);
        return;
    }
    TLocalTableConnection &db = Connection();
    const QString msg = Utf8(sqlite3_errmsg(db.FHandle));
    sqlite3_reset(FStatement);
    db.RaiseError(rc, msg, FStatementTables);
}

void TLocalTableQuery::First()
{
    if (!FStatement || FRow == 0)
        return;
    sqlite3_reset(FStatement);
    FRow = 0;
    Step();
}

void TLocalTableQuery::Next()
{
    if (!Reading())
        return;
    ++FRow;
    Step();
}

bool TLocalTableQuery::FieldIsNull(int Index) const
{
    return !Reading() || Index < 0 || Index >= FFieldDefs.size()
        || sqlite3_column_type(FStatement, Index) == SQLITE_NULL;
}

QVariant TLocalTableQuery::FieldValue(int Index) const
{
    if (!Reading() || Index < 0 || Index >= FFieldDefs.size())
        return QVariant();
    switch (sqlite3_column_type(FStatement, Index)) {
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(FStatement, Index)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(FStatement, Index));
    case SQLITE_BLOB: {
        const char *data = static_cast<const char *>(sqlite3_column_blob(FStatement, Index));
        return QVariant(QByteArray(data, sqlite3_column_bytes(FStatement, Index)));
    }
    default:
        break;
    }
    return ColumnText(Index);
}

QString TLocalTableQuery::ColumnText(int Index) const
{
    const char *data = reinterpret_cast<const char *>(sqlite3_column_text(FStatement, Index));
    const QString text = QString::fromUtf8(data, sqlite3_column_bytes(FStatement, Index));
    if (FTrimVarChar || FTrimFixedChar) {
        const TFieldType t = FFieldDefs.at(Index).DataType;
        if (t == ftFixedChar || t == ftFixedWideChar)
            return Trimmed(text, true);
        if (t == ftString || t == ftWideString)
            return Trimmed(text, false);
    }
    return text;
}

QString TLocalTableQuery::FieldAsString(int Index) const
{
    if (!Reading() || Index < 0 || Index >= FFieldDefs.size())
        return QString();
    if (sqlite3_column_type(FStatement, Index) != SQLITE_TEXT)
        return ValueAsString(FieldValue(Index));
    return ColumnText(Index);
}

TLocalTableQuery::TPlan TLocalTableQuery::Plan(const QString &Statement) const
{
    TLocalTableConnection &db = Connection();
    TPlan plan;
    plan.SQL = Statement;
    // A statement seen before names the same tables as long as their files stay open.
    const auto known = db.FPlanTables.constFind(Statement);
    if (known != db.FPlanTables.constEnd()) {
        bool open = true;
        for (const QString &table : *known)
            open = open && db.IsCurrentlyAttached(table);
        if (open) {
            plan.Tables = *known;
            return plan;
        }
    }
    const QList<TLocalSQLToken> tokens = TokenizeLocalSQL(Statement);
    auto word = [&](qsizetype I) {
        return I < tokens.size() && tokens[I].Kind == TLocalSQLToken::Word ? AsciiLowerCase(tokens[I].Text) : QString();
    };
    auto isName = [&](qsizetype I) {
        return I < tokens.size() && (tokens[I].Kind == TLocalSQLToken::Word || tokens[I].Kind == TLocalSQLToken::QuotedName);
    };
    auto qualified = [&](qsizetype I) { return I + 1 < tokens.size() && tokens[I + 1].Text == u'.'; };
    auto skipIfExists = [&](qsizetype I) {
        if (word(I) == QStringLiteral("if")) {
            ++I;
            if (word(I) == QStringLiteral("not"))
                ++I;
            if (word(I) == QStringLiteral("exists"))
                ++I;
        }
        return I;
    };

    // Statements that make or remove a table file, or an index inside one.
    qsizetype createTable = -1, createIndex = -1, indexTable = -1;
    const QString first = word(0);
    if (first == QStringLiteral("create")) {
        qsizetype i = 1;
        while (word(i) == QStringLiteral("unique"))
            ++i;
        if (word(i) == QStringLiteral("table")) {
            i = skipIfExists(i + 1);
            if (isName(i) && !qualified(i))
                createTable = i;
        } else if (word(i) == QStringLiteral("index")) {
            i = skipIfExists(i + 1);
            if (isName(i) && !qualified(i)) {
                createIndex = i;
                if (word(i + 1) == QStringLiteral("on") && isName(i + 2))
                    indexTable = i + 2;
            }
        }
    } else if (first == QStringLiteral("comment") && word(1) == QStringLiteral("on") && word(2) == QStringLiteral("table")
               && isName(3) && !qualified(3) && word(4) == QStringLiteral("is") && tokens.size() == 6
               && ((tokens[5].Kind == TLocalSQLToken::Literal && Statement.at(tokens[5].Start) == u'\'')
                   || word(5) == QStringLiteral("null"))) {
        // A table's description is kept in its file, beside the table.
        plan.CommentTable = tokens[3].Text;
        plan.Comment = tokens[5].Kind == TLocalSQLToken::Literal ? tokens[5].Text : QString();
        return plan;
    } else if (first == QStringLiteral("drop") && word(1) == QStringLiteral("index")) {
        // An index lies in the file of its table, which names it: DROP INDEX table.index.
        const qsizetype i = skipIfExists(2);
        if (isName(i) && qualified(i) && isName(i + 2)) {
            QStringList listing;
            bool listed = false;
            const QString path = db.ResolveTableFile(tokens[i].Text, &listing, &listed);
            if (path.isEmpty())
                throw EQVRException(QStringLiteral("Table \"%1\" not found in the table folder \"%2\".").arg(tokens[i].Text, db.FolderText()));
            plan.Tables.append(QFileInfo(path).completeBaseName());
            db.FPlanTables.clear();
            db.FColumnDefs.clear();
            return plan;
        }
    } else if (first == QStringLiteral("drop") && word(1) == QStringLiteral("table")) {
        const qsizetype i = skipIfExists(2);
        if (isName(i)) {
            plan.DropTable = tokens[i].Text;
            plan.DropIfExists = i > 2;
            return plan;
        }
    } else if (first == QStringLiteral("alter") && word(1) == QStringLiteral("table") && isName(2) && !qualified(2)
               && word(3) == QStringLiteral("rename") && word(4) == QStringLiteral("to") && isName(5)
               && tokens.size() == 6) {
        // A table is its file: renaming one inside its file alone would leave the file under
        // the old name, where the new name is never looked for.
        plan.RenameTable = tokens[2].Text;
        plan.RenameTo = tokens[5].Text;
        return plan;
    }

    // The names in table positions: after FROM (up to the end of the list), INTO, UPDATE, TABLE,
    // JOIN and the ON of CREATE INDEX. Aliases are taken as well; a name without file is skipped.
    static const QSet<QString> KListEnd = {
        QStringLiteral("where"), QStringLiteral("group"), QStringLiteral("order"), QStringLiteral("having"),
        QStringLiteral("limit"), QStringLiteral("union"), QStringLiteral("except"), QStringLiteral("intersect"),
        QStringLiteral("on"), QStringLiteral("using"), QStringLiteral("set"), QStringLiteral("values"),
        QStringLiteral("window"), QStringLiteral("select"), QStringLiteral("returning")};
    static const QSet<QString> KSkip = {
        QStringLiteral("join"), QStringLiteral("left"), QStringLiteral("right"), QStringLiteral("inner"),
        QStringLiteral("outer"), QStringLiteral("cross"), QStringLiteral("natural"), QStringLiteral("full"),
        QStringLiteral("as"), QStringLiteral("if"), QStringLiteral("not"), QStringLiteral("exists"),
        QStringLiteral("or"), QStringLiteral("replace"), QStringLiteral("ignore"), QStringLiteral("abort"),
        QStringLiteral("fail"), QStringLiteral("rollback"), QStringLiteral("only")};
    QStringList candidates;
    QList<bool> fromStack;
    bool fromList = false, expectName = false;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const TLocalSQLToken &t = tokens[i];
        if (t.Kind == TLocalSQLToken::Symbol) {
            if (t.Text == u'(') {
                fromStack.append(fromList);
                fromList = expectName = false;
            } else if (t.Text == u')') {
                fromList = fromStack.isEmpty() ? false : fromStack.takeLast();
                expectName = false;
            }
            continue;
        }
        if (t.Kind == TLocalSQLToken::Word) {
            const QString w = AsciiLowerCase(t.Text);
            if (w == QStringLiteral("from")) {
                fromList = true;
                expectName = false;
                continue;
            }
            if (w == QStringLiteral("into") || w == QStringLiteral("update") || w == QStringLiteral("table")
                || w == QStringLiteral("join") || (w == QStringLiteral("on") && i == indexTable - 1)) {
                expectName = true;
                if (w != QStringLiteral("join"))
                    fromList = false;
                continue;
            }
            if (KSkip.contains(w) && (expectName || fromList))
                continue;
            if (fromList && KListEnd.contains(w)) {
                fromList = false;
                continue;
            }
        }
        if (t.Kind == TLocalSQLToken::Word || t.Kind == TLocalSQLToken::QuotedName) {
            // A name followed by a point qualifies another one: it is no table of the folder.
            if ((expectName || fromList) && i != createTable && !qualified(i))
                candidates.append(t.Text);
            expectName = false;
        }
    }

    QStringList listing;
    bool listed = false;
    QSet<QString> seen;
    bool allFound = true;
    for (const QString &name : std::as_const(candidates)) {
        const QString key = AsciiLowerCase(name);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        const auto open = db.FAttached.constFind(key);
        if (open != db.FAttached.constEnd()) {
            plan.Tables.append(open->Name);
            continue;
        }
        const QString path = db.ResolveTableFile(name, &listing, &listed);
        if (!path.isEmpty())
            plan.Tables.append(QFileInfo(path).completeBaseName());
        else
            allFound = false;
    }
    // Only reads and row changes whose every name is a table are kept: a name without file
    // may be a table made later. Anything else may change a table's columns.
    static const QSet<QString> KRowStatements = {QStringLiteral("select"), QStringLiteral("insert"),
                                                 QStringLiteral("update"), QStringLiteral("delete")};
    if (!KRowStatements.contains(first)) {
        db.FPlanTables.clear();
        db.FColumnDefs.clear();
    } else if (allFound && db.FPlanTables.size() < KStatementCacheSize) {
        db.FPlanTables.insert(Statement, plan.Tables);
    }

    // CREATE TABLE makes the table inside its own new file; CREATE INDEX puts the index into
    // the file of its table. Both name the file's schema explicitly.
    QString schemaOfTarget;
    qsizetype target = -1;
    if (createTable >= 0) {
        target = createTable;
        const QString name = tokens[createTable].Text;
        if (!IsValidTableName(name))
            throw EQVRException(QStringLiteral("\"%1\" is not a valid table name.").arg(name));
        const QString path = db.ResolveTableFile(name, &listing, &listed);
        schemaOfTarget = path.isEmpty() ? name : QFileInfo(path).completeBaseName();
        if (path.isEmpty())
            plan.NewTable = name;
        if (!plan.Tables.contains(schemaOfTarget))
            plan.Tables.append(schemaOfTarget);
    } else if (createIndex >= 0 && indexTable >= 0) {
        const QString path = db.ResolveTableFile(tokens[indexTable].Text, &listing, &listed);
        if (!path.isEmpty()) {
            target = createIndex;
            schemaOfTarget = QFileInfo(path).completeBaseName();
        }
    }
    if (target >= 0) {
        plan.TargetStart = tokens[target].Start;
        plan.TargetLength = tokens[target].Length;
        plan.TargetName = tokens[target].Text;
        plan.TargetTable = schemaOfTarget;
    }
    return plan;
}

namespace {

void BindValue(sqlite3_stmt *Statement, int Index, const TNativeParam *Param)
{
    if (!Param || Param->IsNull()) {
        sqlite3_bind_null(Statement, Index);
        return;
    }
    const QVariant &v = Param->Value;
    auto bindText = [&](const QString &S) {
        const QByteArray b = S.toUtf8();
        sqlite3_bind_text(Statement, Index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    };
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        if (IsLocalTextFieldType(Param->DataType))
            bindText(TNativeQuery::ValueAsString(v));
        else
            sqlite3_bind_int64(Statement, Index, v.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        if (IsLocalTextFieldType(Param->DataType))
            bindText(TNativeQuery::ValueAsString(v));
        else
            sqlite3_bind_double(Statement, Index, v.toDouble());
        break;
    case QMetaType::QByteArray:
        if (IsLocalTextFieldType(Param->DataType)) {
            bindText(QString::fromUtf8(v.toByteArray()));
        } else {
            const QByteArray b = v.toByteArray();
            sqlite3_bind_blob(Statement, Index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        }
        break;
    default:
        bindText(TNativeQuery::ValueAsString(v));
        break;
    }
}

QList<TNativeFieldDef> ColumnDefs(sqlite3_stmt *Statement)
{
    QList<TNativeFieldDef> fields;
    const int count = sqlite3_column_count(Statement);
    for (int i = 0; i < count; ++i) {
        TNativeFieldDef f;
        f.Name = Utf8(sqlite3_column_name(Statement, i));
        f.DataType = LocalFieldTypeOfDeclaration(Utf8(sqlite3_column_decltype(Statement, i)), &f.Size);
        fields.append(f);
    }
    return fields;
}

} // namespace

QList<TNativeFieldDef> TLocalTableConnection::ColumnDefsOf(const QString &SQL, sqlite3_stmt *Statement)
{
    const auto known = FColumnDefs.constFind(SQL);
    if (known != FColumnDefs.constEnd() && known->size() == sqlite3_column_count(Statement))
        return *known;
    const QList<TNativeFieldDef> fields = ColumnDefs(Statement);
    if (FColumnDefs.size() < KStatementCacheSize)
        FColumnDefs.insert(SQL, fields);
    return fields;
}

// Runs the statements of the text one after the other. With AFieldsOnly the last statement is
// only prepared, to learn its result columns.
void TLocalTableQuery::Run(bool FieldsOnly)
{
    FRunCount = 0;
    try {
        RunStatements(FieldsOnly);
    } catch (const EQVRException &E) {
        // The first failure of a text of several statements says which one failed.
        if (FRunCount > 1)
            throw EQVRException(StatementFailure(E.Message(), FRunIndex, FRunCount, FRunText));
        throw;
    }
}

void TLocalTableQuery::RunStatements(bool FieldsOnly)
{
    Close();
    FRowsAffected = -1;
    TLocalTableConnection &db = Connection();
    const TBoundStatement bound = BindStatement();
    // Files an earlier connection left open let the statements it planned skip planning.
    db.StartEngine();
    // Most texts are one statement: without a semicolon there is nothing to split.
    const QString single = bound.Text.contains(u';') ? QString() : bound.Text.trimmed();
    const QStringList statements = single.isEmpty() ? SplitLocalSQLScript(bound.Text) : QStringList{single};
    if (statements.isEmpty())
        throw EQVRException(QStringLiteral("SQL statement is empty."));
    int rowsAffected = 0;
    qsizetype nextValue = 0;   // the bound values run on over the statements of the text
    FRunCount = statements.size();
    for (qsizetype s = 0; s < statements.size(); ++s) {
        FRunIndex = s;
        FRunText = statements.at(s);
        const TPlan plan = Plan(statements.at(s));
        if (FieldsOnly && s + 1 < statements.size())
            continue;
        if (!plan.DropTable.isEmpty()) {
            if (FieldsOnly)
                return;
            QStringList listing;
            bool listed = false;
            const QString path = db.ResolveTableFile(plan.DropTable, &listing, &listed);
            if (path.isEmpty()) {
                if (plan.DropIfExists)
                    continue;
                throw EQVRException(QStringLiteral("Table \"%1\" not found in the table folder \"%2\".").arg(plan.DropTable, db.FolderText()));
            }
            if (db.InTransaction())
                throw EQVRException(QStringLiteral("A table cannot be dropped inside a transaction."));
            db.RefuseWritesWithoutEngineFile();
            db.Detach(QFileInfo(path).completeBaseName());
            if (!QFile::remove(path))
                throw EQVRException(QStringLiteral("Cannot delete the table file \"%1\".").arg(NativePath(path)));
            continue;
        }
        if (!plan.RenameTable.isEmpty()) {
            if (FieldsOnly)
                return;
            db.RenameTable(plan.RenameTable, plan.RenameTo);
            continue;
        }
        if (!plan.CommentTable.isEmpty()) {
            if (FieldsOnly)
                return;
            db.SetTableDescription(plan.CommentTable, plan.Comment);
            continue;
        }
        if (FieldsOnly && !plan.NewTable.isEmpty())
            return;
        const QString newPath = plan.NewTable.isEmpty() ? QString() : QDir(db.FDatabase).filePath(plan.NewTable + KTableExt);
        if (!newPath.isEmpty() && !QFileInfo(db.FDatabase.isEmpty() ? QStringLiteral(".") : db.FDatabase).isDir())
            throw EQVRException(QStringLiteral("The table folder \"%1\" does not exist.").arg(db.FolderText()));
        if (!newPath.isEmpty())
            db.RefuseWritesWithoutEngineFile();
        sqlite3_stmt *st = nullptr;
        try {
            db.EnsureTables(plan.Tables);
            const QString sql = plan.Qualified(db);
            st = db.Prepare(sql, plan.Tables);
            if (FieldsOnly) {
                FFieldDefs = ColumnDefs(st);
                db.Release(sql, st);
                return;
            }
            if (!sqlite3_stmt_readonly(st) && db.FEngineFileId == TLocalTableConnection::TFileId()) {
                db.Release(sql, st);
                st = nullptr;
                db.RefuseWritesWithoutEngineFile();
            }
            const int params = sqlite3_bind_parameter_count(st);
            for (int i = 1; i <= params; ++i) {
                const qsizetype v = nextValue + i - 1;
                BindValue(st, i, bound.Raw || v >= bound.Values.size() ? nullptr : bound.Values.at(v));
            }
            nextValue += params;
            const bool last = s + 1 == statements.size();
            if (last && sqlite3_column_count(st) > 0) {
                // The rows of the last statement are read as the caller moves on.
                FFieldDefs = db.ColumnDefsOf(sql, st);
                FStatement = st;
                FStatementSQL = sql;
                FStatementTables = plan.Tables;
                FActive = true;
                st = nullptr;
                Step();
                if (!sqlite3_stmt_readonly(FStatement))
                    rowsAffected += sqlite3_changes(db.FHandle);
                continue;
            }
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            }
            if (rc != SQLITE_DONE) {
                const QString msg = Utf8(sqlite3_errmsg(db.FHandle));
                sqlite3_finalize(st);
                st = nullptr;
                db.RaiseError(rc, msg, plan.Tables);
            }
            if (!sqlite3_stmt_readonly(st))
                rowsAffected += sqlite3_changes(db.FHandle);
            db.Release(sql, st);
        } catch (...) {
            if (FStatement)
                Close();
            if (!newPath.isEmpty()) {
                // A table that could not be made leaves no file behind.
                try {
                    db.Detach(plan.NewTable);
                } catch (const EQVRException &) {
                }
                QFile::remove(newPath);
            }
            throw;
        }
    }
    FRowsAffected = rowsAffected;
    FRow = 0;
}
