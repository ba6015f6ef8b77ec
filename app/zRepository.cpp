#include "zRepository.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMap>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <optional>

#include "zDBConnection.h"
#include "zDBIsam4Driver.h"
#include "zDBQuery.h"
#include "zDatabaseSettings.h"
#include "zDBDriverFactory.h"
#include "zFileUtils.h"
#include "zGlobals.h"
#include "zLocalTableEngine.h"
#include "zMiscUtils.h"
#include "zNamedObject.h"
#include "zQVRException.h"
#include "zQtSqlConnection.h"
#include "zRegistryUtils.h"
#include "zSQLiteDriver.h"
#include "zSecretStore.h"
#include "zStringUtils.h"
#include "zTargetDatabases.h"

const QStringList UserRightNames = {
    QStringLiteral("None"),        QStringLiteral("Default user rights"),
    QStringLiteral("Add user"),    QStringLiteral("Delete user"),
    QStringLiteral("Update user"), QStringLiteral("Add project"),
    QStringLiteral("Delete project"), QStringLiteral("Update project"),
    QStringLiteral("Open project")};

const QStringList UserRightCodes = {
    QStringLiteral("NONE"),   QStringLiteral("DEFRIGHTS"), QStringLiteral("ADDUSR"),
    QStringLiteral("DELUSR"), QStringLiteral("UPDUSR"),    QStringLiteral("ADDPRJ"),
    QStringLiteral("DELPRJ"), QStringLiteral("UPDPRJ"),    QStringLiteral("OPENPRJ")};

const QStringList PermissionNames = {QStringLiteral("Read and update"), QStringLiteral("Read"),
                                     QStringLiteral("No access")};

QString LocalRepositoryFolder;
const QString EvalRepositoryDBID = QStringLiteral("evalrepository");
const QString RepositoryRegistrySubKey = QStringLiteral("RepositoryDatabase");

QString RepositoryRegistryKey()
{
    return AppRegistrySubKey(RepositoryRegistrySubKey);
}
const QStringList RepositoryTableNames = {
    QStringLiteral("tvkrepo_settings"), QStringLiteral("tvkrepo_users"),
    QStringLiteral("tvkrepo_permissions"), QStringLiteral("tvkrepo_projects"),
    QStringLiteral("tvkrepo_projectversions")};

namespace {

const QString ProjectFileExtension = QStringLiteral(".tvk");
const QString VersionOpenMarker = QStringLiteral("<REPOSITORYVERSIONNUMBER>");
const QString VersionCloseMarker = QStringLiteral("</REPOSITORYVERSIONNUMBER>");
const QString ChangedMarker = QStringLiteral("<REPOSITORYPROJECTCHANGED>");
const QString InvalidNameChars = QStringLiteral(";,\"'{}[]+=~!*()|/?><");
const QString RepositoryPasswordSecret = QStringLiteral("RepositoryDatabase/password");
// Set while the keychain may hold a password that is no longer the repository's, because the
// last change of it did not reach the keychain.
const QString PasswordStaleValue = QStringLiteral("KEYCHAINPASSWORDSTALE");

using TParams = QList<QPair<QString, QString>>;

// Each character of the text that names and passwords may not hold, once, in the order of the
// text, each between quotes: ";", '"'.
QString QuotedInvalidChars(const QString &Text)
{
    QStringList quoted;
    QString seen;
    for (const QChar c : Text) {
        if (!InvalidNameChars.contains(c) || seen.contains(c))
            continue;
        seen += c;
        quoted.append(c == u'"' ? QStringLiteral("'\"'") : u'"' + QString(c) + u'"');
    }
    return quoted.join(QStringLiteral(", "));
}

void SetSQL(TDBQuery &Query, const QStringList &Lines)
{
    Query.GetSQL().clear();
    Query.GetSQL().append(Lines);
}

void SetParams(TDBQuery &Query, const TParams &Params)
{
    for (const auto &param : Params)
        Query.SetParamByName(param.first, param.second);
}

QString FieldText(TDBQuery &Query, const QString &Name)
{
    return Query.GetFieldAsStringByName(Name);
}

// The built-in alphabets of the password scrambling; the program setting may replace them.
const QString DefaultFirstAlphabet =
    QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
const QString DefaultSecondAlphabet =
    QStringLiteral("P0iMmDH8etSGgNUCcW9qRpElVKITxYOnkb6swBQXvardj71of3ZyzhAF2u4LJ5");
const QString PasswordAlphabetsSetting = QStringLiteral("passwordalphabets");

struct TPasswordAlphabets
{
    QString First = DefaultFirstAlphabet;
    QString Second = DefaultSecondAlphabet;
};

TPasswordAlphabets &PasswordAlphabets()
{
    static TPasswordAlphabets alphabets;
    return alphabets;
}

bool IsAlphabet(const QString &Alphabet)
{
    if (Alphabet.size() != DefaultFirstAlphabet.size())
        return false;
    for (const QChar c : DefaultFirstAlphabet)
        if (Alphabet.count(c) != 1)
            return false;
    return true;
}

QString MapCharacters(const QString &Text, const QString &From, const QString &To)
{
    QString result = Text;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const qsizetype p = From.indexOf(result.at(i));
        if (p >= 0)
            result[i] = To.at(p);
    }
    return result;
}

int CharacterCount(const QString &Text)
{
    return int(Text.toUcs4().size());
}

// The schema scripts beside the program, by driver id.
const QList<QPair<QString, QString>> SchemaScripts = {
    {QStringLiteral("postgresql"), QStringLiteral("repository-postgresql.sql")},
    {QStringLiteral("mysql"), QStringLiteral("repository-mysql.sql")},
    {QStringLiteral("interbase"), QStringLiteral("repository-firebird.sql")},
    {QStringLiteral("sqlite"), QStringLiteral("repository-sqlite.sql")},
    {QStringLiteral("mssqlserver"), QStringLiteral("repository-mssqlserver.sql")},
    {QStringLiteral("oracle"), QStringLiteral("repository-oracle.sql")}};

QString MissingTablesMessage(const QStringList &Missing, const QString &DBID)
{
    QString message = QStringLiteral("The repository tables are missing in this database (or cannot be read): %1.")
                          .arg(Missing.join(QStringLiteral(", ")));
    QString script;
    try {
        script = RepositorySchemaScript(DBID);
    } catch (...) {
        // Without its definition the DBMS has no script to name.
    }
    if (!script.isEmpty())
        message += QStringLiteral(" The program does not create them: create them with the script \"%1\" (see "
                                  "the README), then try again.")
                       .arg(QDir::toNativeSeparators(script));
    return message;
}

// SQLite opens any file and fails only at the first statement, as it would on a database
// without the repository tables: a file that is not an SQLite database is named as such. An
// empty file is an empty database to SQLite; one that cannot be read is left to the driver's error.
void CheckSQLiteDatabaseFile(TDBConnection &Connection)
{
    if (!dynamic_cast<TSQLiteConnection *>(&Connection))
        return;
    const QString fileName = Connection.Params->GetValue(ParamDatabaseFile);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    static const QByteArray header("SQLite format 3", 16); // with its closing NUL
    const QByteArray start = file.read(header.size());
    if (start.isEmpty() || start == header)
        return;
    throw EQVRException(
        QStringLiteral("The file \"%1\" is not an SQLite database.").arg(QDir::toNativeSeparators(fileName)));
}

QString InsufficientRights(const QString &What)
{
    return QStringLiteral("Insufficient rights to %1. Please contact the repository administrator.")
        .arg(What);
}

const QString UsersTable = QStringLiteral("tvkrepo_users");
const QString ProjectsTable = QStringLiteral("tvkrepo_projects");
const QString SettingsTable = QStringLiteral("tvkrepo_settings");
// The columns of a user and of a project row that this program writes: what a save compares
// with the row as its dialog read it.
const QStringList UserColumns = {QStringLiteral("userpassword"), QStringLiteral("userrights"),
                                 QStringLiteral("defaultpermission")};
const QStringList ProjectColumns = {QStringLiteral("projectname"), QStringLiteral("projectdescription")};

// What a row object keeps of the repository as it was read. A user or project row: whose row it
// is, and each column of UserColumns or ProjectColumns under LoadedPrefix and its name. A user or
// project in a permissions list: the project or user whose permission it shows, the permission
// shown, and the stored permission row, when there was one.
const QString LoadedPrefix = QStringLiteral("loaded_");
const QString LoadedRowOf = QStringLiteral("loaded_rowof");
const QString LoadedPermissionOf = QStringLiteral("loaded_permissionof");
const QString LoadedShownPermission = QStringLiteral("loaded_shownpermission");
const QString LoadedPermissionRow = QStringLiteral("loaded_permissionrow");
const QString LoadedStoredPermission = QStringLiteral("loaded_storedpermission");

void RecordLoadedRow(TQVRSettingsList &Props, const QString &Key, const QStringList &Columns)
{
    Props.SetValue(LoadedRowOf, Key);
    for (const QString &column : Columns)
        Props.SetValue(LoadedPrefix + column, Props.GetValue(RowPropertyPrefix + column));
}

// The columns of the row as read, when the object was read as the row of Key.
std::optional<QStringList> LoadedRow(const TQVRNamedObject &Row, const QString &Key, const QStringList &Columns)
{
    const TQVRSettingsList &props = *Row.ExtraProperties;
    if (props.IndexOf(LoadedRowOf) < 0 || props.GetValue(LoadedRowOf) != Key)
        return std::nullopt;
    QStringList values;
    for (const QString &column : Columns)
        values.append(props.GetValue(LoadedPrefix + column));
    return values;
}

void RecordLoadedPermission(TQVRSettingsList &Props, const QString &Of, const QString *Stored)
{
    Props.SetValue(LoadedPermissionOf, Of);
    Props.SetValue(LoadedShownPermission, Props.GetValue(EpPermission));
    Props.SetValue(LoadedPermissionRow, Stored ? QStringLiteral("1") : QStringLiteral("0"));
    Props.SetValue(LoadedStoredPermission, Stored ? *Stored : QString());
}

struct TLoadedPermission
{
    QString Shown;
    std::optional<QString> Stored;
};

// The permission as read, when the object was read with its permission on or of Of.
std::optional<TLoadedPermission> LoadedPermission(const TQVRNamedObject &Row, const QString &Of)
{
    const TQVRSettingsList &props = *Row.ExtraProperties;
    if (props.IndexOf(LoadedPermissionOf) < 0 || props.GetValue(LoadedPermissionOf) != Of)
        return std::nullopt;
    TLoadedPermission loaded;
    loaded.Shown = props.GetValue(LoadedShownPermission);
    if (props.GetValue(LoadedPermissionRow) == QLatin1String("1"))
        loaded.Stored = props.GetValue(LoadedStoredPermission);
    return loaded;
}

// The rights a stored rights text gives: for a text that holds DEFRIGHTS=1, the default rights
// and right 1, whatever else it holds.
TUserRights RightsOfText(const QString &Stored, const QString &DefaultRightsText)
{
    QString text = TrimControlChars(Stored);
    TUserRights rights = 0;
    if (UpperCase(text).contains(QLatin1String("DEFRIGHTS=1"))) {
        text = DefaultRightsText;
        rights |= UserRightBit(UserRightDefaultRights);
    }
    return UserRightsFromText(text, rights);
}

// The rights of a default rights text: only the rights 2 to 8 count there.
TUserRights DefaultRightsOf(const QString &Text)
{
    TUserRights rights = 0;
    for (int i = UserRightAddUser; i < UserRightCount; ++i)
        rights |= UserRightBit(i);
    return UserRightsFromText(Text) & rights;
}

// How long a statement of the repository waits for a lock another session holds before the
// transaction is run again from its start, in milliseconds: between the tries the window is drawn
// and its events are handled, and the user may stop waiting. The whole wait lasts about as long
// as a connection is waited for.
constexpr int LockWaitSlice = 100;

// The write lock that a transaction on a system that locks whole database files takes first.
const QString WriteLockStatement = QStringLiteral("delete from tvkrepo_settings where 1=0");

// How each system words a key that is taken already.
const QStringList DuplicateKeyWords = {QStringLiteral("duplicate"), QStringLiteral("unique constraint"),
                                       QStringLiteral("unique key")};

bool IsDuplicateKey(const QString &Message)
{
    return std::any_of(DuplicateKeyWords.cbegin(), DuplicateKeyWords.cend(),
                       [&](const QString &Words) { return Message.contains(Words, Qt::CaseInsensitive); });
}

// A transaction that met another one and must run again from its start.
class ERetryTransaction : public EQVRException
{
public:
    using EQVRException::EQVRException;
};

// A commit that failed because the connection was lost: the server may have committed it before
// the connection went, or not.
class ECommitCutShort : public EQVRException
{
public:
    using EQVRException::EQVRException;
};

const QString ServerWords = QStringLiteral("\r\n\r\nThe database said: %1");
const QString TryAgainOnceReachable =
    QStringLiteral("\r\n\r\nCheck that the database server can be reached, then try again.");

QString NotUnique(const QString &UserName)
{
    return QStringLiteral("User name \"%1\" not unique.").arg(UserName);
}

[[noreturn]] void RaiseProjectRenamedOrDeleted(const QString &FileName)
{
    throw ERepositoryChanged(
        QStringLiteral("Project \"%1\" was renamed or deleted by another administrator; reopen the dialog").arg(FileName));
}

[[noreturn]] void RaiseUserDeleted(const QString &UserName)
{
    throw ERepositoryChanged(
        QStringLiteral("User \"%1\" was deleted by another administrator; reopen the dialog").arg(UserName));
}

[[noreturn]] void RaiseUserChanged(const QString &UserName)
{
    throw ERepositoryChanged(
        QStringLiteral("User \"%1\" was changed by another administrator; reopen the dialog").arg(UserName));
}

[[noreturn]] void RaiseSessionAccountGone(const QString &UserName, bool DeletedHere)
{
    if (DeletedHere)
        throw EQVRException(QStringLiteral("You deleted your own user \"%1\" in this session, so nothing more can be "
                                           "changed as that user and nothing was saved. Please log on again as another "
                                           "user.")
                                .arg(UserName));
    throw EQVRException(QStringLiteral("You are logged on as \"%1\", a user that no longer exists in the repository: "
                                       "another administrator deleted or renamed it. Nothing was saved; please log on "
                                       "again.")
                            .arg(UserName));
}

[[noreturn]] void RaiseSessionAccountChanged(const QString &UserName)
{
    throw EQVRException(QStringLiteral("You are logged on as \"%1\", but another administrator has since set the "
                                       "password of that user anew, or made a new user of that name. Nothing was "
                                       "saved; please log on again.")
                            .arg(UserName));
}

[[noreturn]] void RaiseProjectChanged(const QString &FileName)
{
    throw ERepositoryChanged(
        QStringLiteral("Project \"%1\" was changed by another administrator; reopen the dialog").arg(FileName));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Rights, permissions and passwords

void CheckRepositoryNameLength(const QString &Text, const QString &What)
{
    if (CharacterCount(Text) > MaxRepositoryNameLength)
        throw EQVRException(QStringLiteral("Number of characters of %1 may not be more than %2.")
                                .arg(What)
                                .arg(MaxRepositoryNameLength));
}

int UserRightIndex(const QString &Text)
{
    for (int i = 0; i < UserRightCount; ++i)
        if (SameText(Text, UserRightNames.at(i)) || SameText(Text, UserRightCodes.at(i)))
            return i;
    return 0;
}

QString UserRightsToText(TUserRights Rights)
{
    TQVRSettingsList list;
    for (int i = 0; i < UserRightCount; ++i)
        list.SetValue(UserRightCodes.at(i), HasUserRight(Rights, i) ? QStringLiteral("1")
                                                                     : QStringLiteral("0"));
    return list.AsText();
}

QString UserRightsToDefaultText(TUserRights Rights)
{
    TQVRSettingsList list;
    for (int i = UserRightAddUser; i < UserRightCount; ++i)
        if (HasUserRight(Rights, i))
            list.SetValue(UserRightCodes.at(i), QStringLiteral("1"));
    return list.AsText();
}

TUserRights UserRightsFromText(const QString &Text, TUserRights Rights)
{
    TQVRSettingsList list;
    list.FromText(Text);
    for (int i = 0; i < list.Count(); ++i) {
        if (list.Values().at(i) != QLatin1String("1"))
            continue;
        const int index = UserRightIndex(list.GetName(i));
        if (index != UserRightNone)
            Rights |= UserRightBit(index);
    }
    return Rights;
}

QString StricterPermission(const QString &A, const QString &B)
{
    const int a = PermissionIndex(A);
    const int b = PermissionIndex(B);
    if (a != b)
        return a > b ? A : B;
    return B < A ? B : A;
}

int PermissionIndex(const QString &Text)
{
    for (int i = 0; i < PermissionNames.size(); ++i)
        if (SameText(Text, PermissionNames.at(i)))
            return i;
    return PermissionNoAccess;
}

bool IsAdminUserName(const QString &UserName)
{
    return TrimControlChars(LowerCase(UserName)) == QLatin1String("admin");
}

QString InvalidNameCharsText()
{
    QStringList chars;
    for (const QChar c : InvalidNameChars)
        chars.append(QString(c));
    return chars.join(u' ');
}

QString ScramblePassword(const QString &Text)
{
    const auto &alphabets = PasswordAlphabets();
    return MapCharacters(Text, alphabets.First, alphabets.Second);
}

QString UnscramblePassword(const QString &Text)
{
    const auto &alphabets = PasswordAlphabets();
    return MapCharacters(Text, alphabets.Second, alphabets.First);
}

void SetPasswordAlphabets(const QString &First, const QString &Second)
{
    if (!IsAlphabet(First) || !IsAlphabet(Second))
        throw EQVRException(QStringLiteral(
            "The password alphabets setting is invalid: it must hold two arrangements of the 62 "
            "letters and digits, one after the other."));
    if (First == Second)
        throw EQVRException(QStringLiteral(
            "The password alphabets setting is invalid: its two alphabets are the same, so "
            "passwords would be stored in clear."));
    PasswordAlphabets().First = First;
    PasswordAlphabets().Second = Second;
}

void ResetPasswordAlphabets()
{
    PasswordAlphabets() = TPasswordAlphabets();
}

void LoadPasswordAlphabets()
{
    const QString value = AppRegistryKey.isEmpty()
                              ? QString()
                              : RegReadString(AppRegistryKey, PasswordAlphabetsSetting, QString());
    if (value.isEmpty()) {
        ResetPasswordAlphabets();
        return;
    }
    // A value of the wrong length fails the alphabet test of its halves.
    const qsizetype half = value.size() == 2 * DefaultFirstAlphabet.size() ? DefaultFirstAlphabet.size() : 0;
    SetPasswordAlphabets(value.left(half), value.mid(half));
}

// ---------------------------------------------------------------------------------------------
// Row objects

void FieldsToSettings(TQVRNamedObject &Object, TDBQuery &Query)
{
    const QList<TNativeFieldDef> fields = Query.Fields();
    for (int i = 0; i < fields.size(); ++i)
        Object.ExtraProperties->SetValue(RowPropertyPrefix + fields.at(i).Name,
                                         Query.GetFieldAsString(i));
}

void SettingsToParams(const TQVRNamedObject &Object, TDBQuery &Query)
{
    const TQVRSettingsList &props = *Object.ExtraProperties;
    for (int i = 0; i < props.Count(); ++i) {
        const QString name = props.GetName(i);
        if (name.startsWith(RowPropertyPrefix))
            Query.SetParamByName(name.mid(RowPropertyPrefix.size()), props.Values().at(i));
    }
}

TQVRNamedObject *FindObjectBySetting(const TQVRNamedObjectsList &List, const QString &PropName,
                                     const QString &Value)
{
    for (TQVRNamedObject *object : List)
        if (object->ExtraProperties->GetValue(PropName) == Value)
            return object;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The repository object

TQVRRepository::TQVRRepository() = default;

TQVRRepository::~TQVRRepository() = default;

TDBConnection &TQVRRepository::ConnectedConnection() const
{
    if (!Connection)
        throw EQVRException(QStringLiteral("Not connected to the repository database."));
    return *Connection;
}

std::unique_ptr<TDBQuery> TQVRRepository::NewQuery() const
{
    return ConnectedConnection().CreateQuery();
}

const TQVRRepository::TWaitTexts TQVRRepository::SaveTexts = {
    QStringLiteral("The repository database stayed busy with another administrator's change to the same users or "
                   "projects, so nothing was saved. Please try again in a moment.")
        + ServerWords,
    QStringLiteral("You stopped waiting for the repository database, so nothing was saved."),
    QStringLiteral("The connection to the repository database was lost, so nothing was saved.") + ServerWords
        + TryAgainOnceReachable,
    QStringLiteral("The connection to the repository database was lost while the change was being committed, so it "
                   "may or may not have been saved.")
        + ServerWords
        + QStringLiteral("\r\n\r\nCheck that the database server can be reached, then look whether the change is "
                         "there before you make it again.")};

const TQVRRepository::TWaitTexts TQVRRepository::LogOnTexts = {
    QStringLiteral("The repository database is busy: another session holds a lock on it and did not let go in time, "
                   "so you were not logged on. Please try again in a moment.")
        + ServerWords,
    QStringLiteral("You stopped waiting for the repository database, so you were not logged on."),
    QStringLiteral("The connection to the repository database was lost, so you were not logged on.") + ServerWords
        + TryAgainOnceReachable,
    QStringLiteral("The connection to the repository database was lost while the time of this log-on was being "
                   "recorded, so you were not logged on; the time may or may not have been recorded.")
        + ServerWords + TryAgainOnceReachable};

// The settings rows that the first connection to a repository adds.
const TQVRRepository::TWaitTexts TQVRRepository::ConnectTexts = {
    QStringLiteral("The repository database is busy: another session holds a lock on it and did not let go in time, "
                   "so nothing was changed. Please try again in a moment.")
        + ServerWords,
    QStringLiteral("You stopped waiting for the repository database, so nothing was changed."),
    QStringLiteral("The connection to the repository database was lost, so nothing was changed.") + ServerWords
        + TryAgainOnceReachable,
    QStringLiteral("The connection to the repository database was lost while the settings rows it lacked were being "
                   "added, so they may or may not have been added.")
        + ServerWords + TryAgainOnceReachable};

// The same rows added by the connection of a log-on: it is the log-on that failed.
const TQVRRepository::TWaitTexts TQVRRepository::LogOnConnectTexts = {
    LogOnTexts.Busy, LogOnTexts.Cancelled, LogOnTexts.Lost,
    QStringLiteral("The connection to the repository database was lost while the settings rows it lacked were being "
                   "added, so you were not logged on; the rows may or may not have been added.")
        + ServerWords + TryAgainOnceReachable};

TQVRRepository::TOneLockWait::TOneLockWait(TQVRRepository &Repository, int Milliseconds) : FRepository(Repository)
{
    if (FRepository.FOneLockWaits++ > 0)
        return;
    FRepository.FOneLockWaitClock.invalidate();
    FRepository.FOneLockWaitBound = Milliseconds;
}

TQVRRepository::TOneLockWait::~TOneLockWait()
{
    --FRepository.FOneLockWaits;
}

void TQVRRepository::InTransaction(const std::function<void()> &Work)
{
    ConnectedConnection();
    if (FInTransaction) {
        // The outer transaction commits or rolls back all of it.
        Work();
        return;
    }
    RunAgainWhileLocked([&] { RunTransaction(Work); }, SaveTexts);
}

void TQVRRepository::RunAgainWhileLocked(const std::function<void()> &Attempt, const TWaitTexts &Texts)
{
    TDBConnection &connection = ConnectedConnection();
    const qint64 bound = FOneLockWaits > 0 && FOneLockWaitBound >= 0 ? FOneLockWaitBound
                                                                       : qint64(ConnectTimeoutSetting()) * 1000;
    // Under a TOneLockWait the bound counts from its first wait, not from this one.
    QElapsedTimer ownClock;
    QElapsedTimer &waited = FOneLockWaits > 0 ? FOneLockWaitClock : ownClock;
    if (!waited.isValid())
        waited.start();
    bool waitTold = false;
    // Outside these tries the system's own wait holds: a read that meets another program's
    // commit waits for it as it always did.
    const auto setLockWait = [&connection](int Milliseconds) {
        try {
            connection.SetLockWait(Milliseconds);
        } catch (...) {
            // The system's own wait then holds; the work's own failure, if any, is the one told.
        }
    };
    setLockWait(LockWaitSlice);
    const auto waitEnds = qScopeGuard([&] {
        if (waitTold)
            NativeWaitEnds();
        setLockWait(-1);
    });
    for (int attempt = 1;; ++attempt) {
        try {
            Attempt();
            return;
        } catch (const ECommitCutShort &e) {
            throw ERepositoryConnectionLost(Texts.LostAtCommit.arg(e.Message()));
        } catch (const EQVRException &e) {
            if (!dynamic_cast<const ERetryTransaction *>(&e) && !connection.IsTransientFailure(e.Message())) {
                // A server that ended the session rolled back what it had not committed. What the
                // repository's own checks found says so itself.
                if (!dynamic_cast<const ERepositoryChanged *>(&e) && !dynamic_cast<const ERepositoryConnectionLost *>(&e)
                    && connection.ConnectionLost())
                    throw ERepositoryConnectionLost(Texts.Lost.arg(e.Message()));
                throw;
            }
            const qint64 left = bound - waited.elapsed();
            if (left <= 0)
                throw ERepositoryBusy(Texts.Busy.arg(e.Message()));
            // A pause of growing and uneven length, so that two programs that met do not meet
            // again; the window is drawn and its events handled meanwhile.
            const unsigned step = 25u * (1u << std::min(attempt, 3));
            const qint64 pause = std::min<qint64>(left, step + QRandomGenerator::global()->bounded(step));
            QElapsedTimer paused;
            paused.start();
            do {
                waitTold = true;
                if (NativeWaitGoesOn(QStringLiteral("Waiting for another session to finish its change of the "
                                                    "repository. Please wait...")))
                    throw EQVRCancelled(Texts.Cancelled);
                QThread::msleep(10);
            } while (paused.elapsed() < pause);
        }
    }
}

void TQVRRepository::RunTransaction(const std::function<void()> &Work)
{
    TDBConnection &connection = ConnectedConnection();
    const TWriteLocking locking = connection.WriteLocking();
    if (!locking.BeforeTransaction.isEmpty())
        ColumnValues(locking.BeforeTransaction);
    connection.StartTransaction();
    FInTransaction = true;
    FTransactionRights.reset();
    FAddedUsers.clear();
    try {
        if (locking.WriteLockFirst)
            ColumnValues(WriteLockStatement);
        Work();
    } catch (...) {
        FInTransaction = false;
        try {
            connection.Rollback();
        } catch (...) {
            // The first failure is the one the user must see.
        }
        throw;
    }
    FInTransaction = false;
    try {
        connection.Commit();
    } catch (const EQVRException &e) {
        // A commit the server refused is rolled back; one that the lost connection cut short may
        // have reached the server first.
        if (connection.ConnectionLost())
            throw ECommitCutShort(e.Message());
        throw;
    }
}

QStringList TQVRRepository::ColumnValues(const QString &SQL, const QList<QPair<QString, QString>> &Params)
{
    auto query = NewQuery();
    SetSQL(*query, {SQL});
    SetParams(*query, Params);
    query->Execute();
    QStringList values;
    if (query->Fields().isEmpty())
        return values;
    for (query->First(); !query->Eof(); query->Next())
        values.append(query->GetFieldAsString(0));
    return values;
}

TUserRights TQVRRepository::CurrentRights()
{
    if (!IsLoggedIn())
        throw EQVRException(QStringLiteral("No user is logged on to the repository."));
    if (IsAdminUserName(UserName)) {
        // "admin" has no row of its own: its password row says whether it is still the account
        // that logged on.
        if (FSessionPassword
            && !SessionKnowsPassword(UnscramblePassword(
                ColumnValues(QStringLiteral("select settingvalue from tvkrepo_settings where settingname='superuser'"))
                    .value(0))))
            RaiseSessionAccountChanged(UserName);
        return AllUserRights;
    }
    // The default rights come along for a user who has them: one statement.
    auto query = NewQuery();
    SetSQL(*query, {QStringLiteral("select userrights, userpassword, (select settingvalue from tvkrepo_settings where "
                                   "settingname='defaultuserrights') as defaultuserrights from tvkrepo_users "
                                   "where username=:username")});
    SetParams(*query, {{QStringLiteral("username"), UserName}});
    query->Execute();
    query->First();
    if (query->Eof())
        RaiseSessionAccountGone(UserName, FOwnAccountDeleted);
    FOwnAccountDeleted = false;
    // A user of the same name made since, or the password set anew elsewhere, is not the
    // account that logged on: the session's rights are not that user's.
    if (FSessionPassword && !SessionKnowsPassword(UnscramblePassword(FieldText(*query, QStringLiteral("userpassword")))))
        RaiseSessionAccountChanged(UserName);
    return RightsOfText(FieldText(*query, QStringLiteral("userrights")),
                        FieldText(*query, QStringLiteral("defaultuserrights")));
}

bool TQVRRepository::SessionKnowsPassword(const QString &Stored)
{
    if (!FSessionPassword || Stored == *FSessionPassword) {
        // What this session stored for itself was not kept (its transaction was rolled back).
        FOwnPasswordStored.reset();
        return true;
    }
    if (FOwnPasswordStored && Stored == *FOwnPasswordStored) {
        FSessionPassword = FOwnPasswordStored;
        FOwnPasswordStored.reset();
        return true;
    }
    return false;
}

bool TQVRRepository::IsSessionAccount(const QString &Name)
{
    if (!IsLoggedIn())
        return false;
    if (IsAdminUserName(UserName) || IsAdminUserName(Name))
        return IsAdminUserName(UserName) && IsAdminUserName(Name);
    // The names match as the database matches them where it finds a user's row.
    return !ColumnValues(QStringLiteral("select username from tvkrepo_users where username=:username and "
                                        "username=:sessionusername"),
                         {{QStringLiteral("username"), Name}, {QStringLiteral("sessionusername"), UserName}})
                .isEmpty();
}

TUserRights TQVRRepository::SessionRights()
{
    // The rights as they stand when the write is made, not as they stood at the log-on: another
    // administrator may have taken them away, or deleted the user, since.
    if (!FInTransaction || !FTransactionRights)
        FTransactionRights = CurrentRights();
    Rights = *FTransactionRights;
    return Rights;
}

void TQVRRepository::CheckRight(TUserRights AnyOf, const QString &Message)
{
    if ((SessionRights() & AnyOf) == 0)
        throw EQVRException(Message);
}

TQVRRepository::TStoredPermissions TQVRRepository::StoredPermissions(const QString &OfColumn, const QString &Of)
{
    // The database matches each row to its user or project, as it matches a name everywhere else
    // (the log-on, the rights at each write, the rows a write replaces): without regard to letter
    // case on MySQL and MariaDB, exactly on the other systems. A comparison of the program's own
    // would show a row there that counts nowhere else, or miss one that counts.
    const bool ofUser = OfColumn == QLatin1String("prm_username");
    const QString sql =
        ofUser ? QStringLiteral("select o.projectfilename, p.permission from tvkrepo_permissions p, tvkrepo_projects o "
                                "where o.projectfilename=p.prm_projectfilename and p.prm_username=:prm_username")
               : QStringLiteral("select o.username, p.permission from tvkrepo_permissions p, tvkrepo_users o "
                                "where o.username=p.prm_username and p.prm_projectfilename=:prm_projectfilename");
    auto query = NewQuery();
    SetSQL(*query, {sql});
    SetParams(*query, {{OfColumn, Of}});
    query->Execute();
    // Where old data holds two rows for one user and project, the stricter counts, whichever the
    // database gave first.
    TStoredPermissions permissions;
    for (query->First(); !query->Eof(); query->Next()) {
        const QString key = query->GetFieldAsString(0);
        const QString permission = query->GetFieldAsString(1);
        const auto found = permissions.Rows.find(key);
        if (found == permissions.Rows.end()) {
            permissions.Rows.insert(key, permission);
            continue;
        }
        *found = StricterPermission(*found, permission);
        permissions.Doubled.insert(key);
    }
    return permissions;
}

std::optional<QStringList> TQVRRepository::LockRow(const QString &Table, const QString &KeyColumn, const QString &Key,
                                                   const QStringList &Columns)
{
    const TWriteLocking locking = ConnectedConnection().WriteLocking();
    auto query = NewQuery();
    SetSQL(*query, {QStringLiteral("select %1 from %2%3 where %4=:%4%5")
                        .arg(Columns.isEmpty() ? KeyColumn : Columns.join(u','), Table, locking.TableHint, KeyColumn,
                             locking.Suffix)});
    SetParams(*query, {{KeyColumn, Key}});
    query->Execute();
    query->First();
    if (query->Eof()) {
        // A row that another transaction deleted and wrote again while this one waited for its
        // lock (a setting is replaced that way) is not seen by the locking read on PostgreSQL;
        // a row that is there after all is one another transaction changed meanwhile.
        SetSQL(*query, {QStringLiteral("select %1 from %2 where %1=:%1").arg(KeyColumn, Table)});
        SetParams(*query, {{KeyColumn, Key}});
        query->Execute();
        query->First();
        if (!query->Eof())
            throw ERetryTransaction(QStringLiteral("The %1 row \"%2\" is locked by another transaction.").arg(Table, Key));
        return std::nullopt;
    }
    QStringList values;
    for (const QString &column : Columns)
        values.append(FieldText(*query, column));
    return values;
}

void TQVRRepository::LockAllUsers()
{
    // A system that locks the whole database for a write holds everything already.
    const TWriteLocking locking = ConnectedConnection().WriteLocking();
    if (locking.WriteLockFirst)
        return;
    ColumnValues(QStringLiteral("select username from %1%2%3").arg(UsersTable, locking.TableHint, locking.Suffix));
}

QMap<QString, QString> TQVRRepository::ChangedPermissions(const TQVRNamedObjectsList &List, const QString &KeyProperty,
                                                         const QString &Of, int DefaultPermission)
{
    QMap<QString, QString> writes;
    for (const TQVRNamedObject *object : List) {
        const QString permission = object->ExtraProperties->GetValue(EpPermission);
        const auto loaded = LoadedPermission(*object, Of);
        if (!loaded || permission != loaded->Shown
            || (DefaultPermission >= 0 && !loaded->Stored && PermissionIndex(permission) != DefaultPermission))
            writes.insert(object->ExtraProperties->GetValue(KeyProperty), permission);
    }
    return writes;
}

TQVRRepository::TStoredPermissions
TQVRRepository::CheckPermissionsAsLoaded(const TQVRNamedObjectsList &List, const QString &KeyProperty,
                                         const QString &ExistingSQL, const QString &OfColumn, const QString &Of,
                                         const std::function<void(const QString &)> &RaiseGone,
                                         const std::function<void()> &RaiseChanged)
{
    const QStringList names = ColumnValues(ExistingSQL);
    const QSet<QString> existing(names.cbegin(), names.cend());
    for (const TQVRNamedObject *object : List)
        if (const QString key = object->ExtraProperties->GetValue(KeyProperty); !existing.contains(key))
            RaiseGone(key);
    const TStoredPermissions stored = StoredPermissions(OfColumn, Of);
    for (const TQVRNamedObject *object : List) {
        const auto loaded = LoadedPermission(*object, Of);
        const auto row = stored.Rows.constFind(object->ExtraProperties->GetValue(KeyProperty));
        if (loaded && loaded->Stored != (row != stored.Rows.cend() ? std::optional<QString>(*row) : std::nullopt))
            RaiseChanged();
    }
    return stored;
}

void TQVRRepository::WritePermissions(const QString &OfColumn, const QString &Of, const QMap<QString, QString> &Writes,
                                      const TStoredPermissions &Stored)
{
    const QString keyColumn =
        OfColumn == QLatin1String("prm_username") ? QStringLiteral("prm_projectfilename") : QStringLiteral("prm_username");
    // A row there is changed in place, not deleted and made anew: the rows others read through
    // the indexes stay where they are, so the database goes on reading the rows of one user (or
    // project) through its index rather than the whole table, where it would meet the rows other
    // saves hold (MariaDB locks every row that a change reads). The other name is compared
    // through coalesce, which no index serves, so that the index read is that of the user or
    // project whose lock the save holds. Two rows that old data holds for one pair are made one.
    const QString where = QStringLiteral(" where %1=:%1 and coalesce(%2, '')=:%2").arg(OfColumn, keyColumn);
    const QString insert = QStringLiteral("insert into tvkrepo_permissions(prm_username,prm_projectfilename,permission) "
                                          "values(:prm_username,:prm_projectfilename,:permission)");
    auto query = NewQuery();
    for (auto write = Writes.cbegin(); write != Writes.cend(); ++write) {
        const TParams params = {{OfColumn, Of}, {keyColumn, write.key()}, {QStringLiteral("permission"), write.value()}};
        QStringList statements;
        if (Stored.Doubled.contains(write.key()))
            statements = {QStringLiteral("delete from tvkrepo_permissions") + where, insert};
        else if (Stored.Rows.contains(write.key()))
            statements = {QStringLiteral("update tvkrepo_permissions set permission=:permission") + where};
        else
            statements = {insert};
        for (const QString &statement : std::as_const(statements)) {
            SetSQL(*query, {statement});
            SetParams(*query, params);
            query->Execute();
        }
    }
}

void TQVRRepository::Connect()
{
    LoadPasswordAlphabets();
    if (!Connection) {
        const QString dbid = ConnectionSettings.GetValue(ParamDBID);
        const QString driver = GetDBMSDriverName(dbid);
        Connection = CreateDBConnection(driver);
        Connection->Params->Assign(ConnectionSettings);
        Connection->EmptyTextMarker.clear();
    }
    Connection->Connect();
    ExplainMissingTables([this] { ReadRepositorySettings(); });
    CheckDatabaseVersion();
}

void TQVRRepository::ExplainMissingTables(const std::function<void()> &Work)
{
    try {
        Work();
    } catch (...) {
        if (Connection)
            CheckSQLiteDatabaseFile(*Connection);
        QStringList missing;
        try {
            if (Connection)
                missing = MissingRepositoryTables(*Connection);
        } catch (...) {
            // The work's own failure then stands.
        }
        if (!missing.isEmpty())
            throw EQVRException(MissingTablesMessage(missing, ConnectionSettings.GetValue(ParamDBID)));
        throw;
    }
}

bool TQVRRepository::HasAdminPassword() const
{
    return !Settings.GetValue(QStringLiteral("superuser")).isEmpty();
}

void TQVRRepository::Disconnect()
{
    if (!Connection)
        return;
    std::unique_ptr<TDBConnection> connection = std::move(Connection);
    connection->Disconnect();
}

bool TQVRRepository::IsLoggedIn() const
{
    return !TrimControlChars(UserName).isEmpty();
}

QString TQVRRepository::GetWorkingFolder() const
{
    QString folder = TrimControlChars(ConnectionSettings.GetValue(ParamWorkingFolder));
    if (folder.isEmpty())
        folder = GetDocumentsFolder();
    return IncludeTrailingPathDelimiter(folder);
}

void TQVRRepository::ReadRepositorySettings()
{
    constexpr int MaxPasses = 10;
    bool added = true;
    for (int pass = 0; pass < MaxPasses && added; ++pass) {
        Settings.Clear();
        {
            auto query = NewQuery();
            SetSQL(*query, {QStringLiteral("select * from tvkrepo_settings")});
            query->Execute();
            for (query->First(); !query->Eof(); query->Next())
                Settings.SetValue(FieldText(*query, QStringLiteral("settingname")),
                                  FieldText(*query, QStringLiteral("settingvalue")));
        }
        // A repository of a newer schema is not ours to change; the version check refuses it.
        bool isNumber = false;
        const int version = TrimControlChars(Settings.GetValue(QStringLiteral("databaseversion"))).toInt(&isNumber);
        if (isNumber && version > RepositorySchemaVersion)
            break;
        QList<QPair<QString, QString>> missing;
        if (TrimControlChars(Settings.GetValue(QStringLiteral("databaseversion"))).isEmpty())
            missing.append({QStringLiteral("databaseversion"), QString::number(RepositorySchemaVersion)});
        if (Settings.IndexOf(QStringLiteral("superuser")) < 0)
            missing.append({QStringLiteral("superuser"), QString()});
        if (Settings.IndexOf(QStringLiteral("defaultuserrights")) < 0)
            missing.append({QStringLiteral("defaultuserrights"), UserRightsToDefaultText(AllUserRights)});
        try {
            // All of them or none, each waited for once at most.
            if (!missing.isEmpty())
                RunAgainWhileLocked(
                    [&] {
                        RunTransaction([&] {
                            for (const auto &row : std::as_const(missing))
                                SetRepositorySetting(row.first, row.second);
                        });
                    },
                    IsLoggedIn() ? ConnectTexts : LogOnConnectTexts);
        } catch (const ERepositoryBusy &) {
            // Another session's lock is no refusal to write: the database is busy, and is told so.
            throw;
        } catch (const ERepositoryConnectionLost &) {
            throw;
        } catch (const EQVRException &) {
            // A repository that may only be read and was never connected to before lacks these
            // rows for good: they count at what they would hold, and the log-on, which cannot
            // record its date either, says that changes will be refused.
            for (const auto &row : std::as_const(missing))
                Settings.SetValue(row.first, row.second);
            return;
        }
        added = !missing.isEmpty();
    }
}

void TQVRRepository::SetRepositorySetting(const QString &Name, const QString &Value)
{
    InTransaction([&] {
        // A second change of the row waits for this one to end rather than meeting it half-way.
        LockRow(SettingsTable, QStringLiteral("settingname"), Name);
        auto query = NewQuery();
        SetSQL(*query,
               {QStringLiteral("delete from tvkrepo_settings where settingname=:settingname")});
        SetParams(*query, {{QStringLiteral("settingname"), Name}});
        query->Execute();
        SetSQL(*query, {QStringLiteral("insert into tvkrepo_settings(settingname,settingvalue) "
                                       "values(:settingname,:settingvalue)")});
        SetParams(*query, {{QStringLiteral("settingname"), Name},
                           {QStringLiteral("settingvalue"), Value}});
        try {
            query->Execute();
        } catch (const EQVRException &e) {
            // Where there was no row to lock, another program inserted it meanwhile: run again,
            // and replace that one.
            if (IsDuplicateKey(e.Message()))
                throw ERetryTransaction(e.Message());
            throw;
        }
    });
}

void TQVRRepository::CheckDatabaseVersion()
{
    bool ok = false;
    int version = TrimControlChars(Settings.GetValue(QStringLiteral("databaseversion"))).toInt(&ok);
    if (!ok)
        version = 0;
    if (version == RepositorySchemaVersion)
        return;
    QString message = QStringLiteral("The repository database and the application that connects "
                                     "to the database are not compatible. ");
    if (version > RepositorySchemaVersion)
        message += QStringLiteral(
            "The repository database is newer than the application. You must update the "
            "application.");
    else
        message += QStringLiteral(
            "The repository database is older than the application. You must update the "
            "repository database.");
    throw EQVRException(message);
}

void TQVRRepository::RunQueryIntoList(TQVRNamedObjectsList &List, const QString &SQL,
                                      const QList<QPair<QString, QString>> &Params)
{
    auto query = NewQuery();
    SetSQL(*query, {SQL});
    SetParams(*query, Params);
    query->Execute();
    // Every row has the same columns: their property names are made once, and where no two
    // columns share a name (in any letter case) a row's properties are set all at once, as
    // FieldsToSettings would set them one by one.
    const QList<TNativeFieldDef> fields = query->Fields();
    TQVRSettingsList columns;
    for (const TNativeFieldDef &field : fields)
        columns.SetValue(RowPropertyPrefix + field.Name, QString());
    const bool distinct = columns.Count() == fields.size();
    QStringList values;
    for (query->First(); !query->Eof(); query->Next()) {
        auto *object = new TQVRNamedObject(nullptr);
        List.Add(object);
        if (!distinct) {
            FieldsToSettings(*object, *query);
            continue;
        }
        values.clear();
        values.reserve(fields.size());
        for (int i = 0; i < fields.size(); ++i)
            values.append(query->GetFieldAsString(i));
        object->ExtraProperties->Assign(columns);
        object->ExtraProperties->SetValues(values);
    }
}

// ---------------------------------------------------------------------------------------------
// Log-on, rights and passwords

TUserRights TQVRRepository::GetUserRights(const QString &UserName)
{
    if (IsAdminUserName(UserName))
        return AllUserRights;
    QString text;
    {
        auto query = NewQuery();
        SetSQL(*query, {QStringLiteral("select userrights from tvkrepo_users where username=:username")});
        SetParams(*query, {{QStringLiteral("username"), UserName}});
        query->Execute();
        query->First();
        if (!query->Eof())
            text = TrimControlChars(FieldText(*query, QStringLiteral("userrights")));
    }
    return RightsOfText(text, Settings.GetValue(QStringLiteral("defaultuserrights")));
}

QString TQVRRepository::GetUserPassword(const QString &UserName)
{
    auto query = NewQuery();
    if (IsAdminUserName(UserName)) {
        SetSQL(*query, {QStringLiteral("select * from tvkrepo_settings where settingname='superuser'")});
        query->Execute();
        query->First();
        if (query->Eof())
            return QString();
        return UnscramblePassword(FieldText(*query, QStringLiteral("settingvalue")));
    }
    SetSQL(*query, {QStringLiteral("select * from tvkrepo_users where username=:username")});
    SetParams(*query, {{QStringLiteral("username"), UserName}});
    query->Execute();
    query->First();
    if (query->Eof())
        throw EQVRException(QStringLiteral("Unknown user (\"%1\").").arg(UserName));
    return UnscramblePassword(FieldText(*query, QStringLiteral("userpassword")));
}

void TQVRRepository::LogIn(const QString &AccountName, const QString &Password)
{
    Rights = 0;
    if (TrimControlChars(AccountName).isEmpty())
        throw EQVRException(QStringLiteral("User name is required."));
    // No user has a longer name; the database is not asked about one it cannot hold.
    if (!IsAdminUserName(AccountName) && CharacterCount(AccountName) > MaxRepositoryNameLength)
        throw EQVRException(QStringLiteral("Unknown user (\"%1\").").arg(AccountName));
    // Its statements wait for other sessions' locks once, together.
    const TOneLockWait oneWait(*this);
    // "admin" is checked like every user, also on the local repository; a fresh repository
    // stores an empty password, so "admin" without a password works until one is set. The
    // note says so only while that is true.
    QString stored;
    RunAgainWhileLocked([&] { ExplainMissingTables([&] { stored = GetUserPassword(AccountName); }); }, LogOnTexts);
    if (stored != Password) {
        if (IsEvaluationRepository(ConnectionSettings) && !HasAdminPassword())
            throw EQVRException(QStringLiteral(
                "Invalid user name/password combination. Note that you can always log in with "
                "\"admin\"/(no password) for the standard repository for evaluation purposes."));
        throw EQVRException(QStringLiteral("Invalid user name/password combination."));
    }
    // A repository that lacks one of its tables is told so now, with the script that makes it,
    // rather than by the database's own words at the first command that reads that table. The
    // tables are looked for once the user's own row was read: a database that another program
    // keeps busy has refused that read already, and is not taken for one without tables.
    RunAgainWhileLocked([&] { CheckRepositoryTables(ConnectedConnection(), ConnectionSettings.GetValue(ParamDBID)); },
                        LogOnTexts);
    const QString previousUserName = UserName;
    // Each write compares the account's stored password with this one: the session is the
    // account's, not its name's.
    FSessionPassword = stored;
    FOwnPasswordStored.reset();
    FOwnAccountDeleted = false;
    UserName = AccountName;
    LastLogInDateRefusal.clear();
    try {
        // A lock another session holds on the row is waited for as a save waits, and a database
        // that stays busy is told as busy: it is no database that may only be read.
        RunAgainWhileLocked(
            [&] {
                const auto update = [&] {
                    auto query = NewQuery();
                    SetSQL(*query, {QStringLiteral("update tvkrepo_users set lastlogindate=:lastlogindate where "
                                                   "username=:username")});
                    SetParams(*query, {{QStringLiteral("username"), UserName},
                                       {QStringLiteral("lastlogindate"),
                                        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}});
                    query->Execute();
                };
                // A server's row lock is waited for in a transaction, as a save waits for it (a
                // Firebird statement is cut short only there); a system that locks whole files
                // takes its lock with the update itself, and where it may only be read, nothing
                // but the update is refused ("admin" has no row to change).
                if (ConnectedConnection().WriteLocking().WriteLockFirst)
                    update();
                else
                    RunTransaction(update);
            },
            LogOnTexts);
    } catch (const EQVRCancelled &) {
        UserName = previousUserName;
        throw;
    } catch (const ERepositoryBusy &) {
        UserName = previousUserName;
        throw;
    } catch (const ERepositoryConnectionLost &) {
        UserName = previousUserName;
        throw;
    } catch (const EQVRException &e) {
        // A table that is not there makes no repository that may only be read: nothing would
        // work in it, and the user learns what is missing.
        QStringList missing;
        try {
            missing = MissingRepositoryTables(ConnectedConnection());
        } catch (...) {
            // The write's own failure then stands.
        }
        if (!missing.isEmpty()) {
            UserName = previousUserName;
            throw EQVRException(MissingTablesMessage(missing, ConnectionSettings.GetValue(ParamDBID)));
        }
        // A repository that may only be read (a read-only file or folder, a user without write
        // rights) is still there to be looked at: the log-on goes on, and the caller says why
        // changes will be refused.
        LastLogInDateRefusal = e.Message();
    }
    Rights = GetUserRights(UserName);
}

void TQVRRepository::ValidateUserNameAndPassword(const QString &UserName,
                                                 const QString &Password) const
{
    const QString name = TrimControlChars(UserName);
    const QString password = TrimControlChars(Password);
    if (name.isEmpty())
        throw EQVRException(QStringLiteral("User name may not be empty."));
    if (name.size() < 3)
        throw EQVRException(QStringLiteral("Number of characters of user name may not be less than 3."));
    if (password.isEmpty())
        throw EQVRException(QStringLiteral("Password may not be empty."));
    if (password.size() < 3)
        throw EQVRException(QStringLiteral("Number of characters of password may not be less than 3."));
    // Both are stored as typed, blanks included.
    CheckRepositoryNameLength(UserName, QStringLiteral("user name"));
    CheckRepositoryNameLength(Password, QStringLiteral("password"));
    if (const QString refused = QuotedInvalidChars(name); !refused.isEmpty())
        throw EQVRException(QStringLiteral("One or more invalid characters used in user name: %1.").arg(refused));
    if (const QString refused = QuotedInvalidChars(password); !refused.isEmpty())
        throw EQVRException(QStringLiteral("One or more invalid characters used in password: %1.").arg(refused));
    // The log-on compares the password exactly as typed, here and in every program that shares
    // the repository: blanks at its ends would be stored, and easily left out when logging on.
    if (IsAdminUserName(UserName) && password != Password)
        throw EQVRException(QStringLiteral("The password for \"admin\" may not begin or end with a blank."));
}

void TQVRRepository::SetPassword(const QString &UserName, const QString &Password)
{
    ValidateUserNameAndPassword(UserName, Password);
    const QString stored = ScramblePassword(Password);
    const bool admin = IsAdminUserName(UserName);
    InTransaction([&] {
        const bool own = IsSessionAccount(UserName);
        // No right is needed, but a session's own password is compared with the one it knows
        // below, and anyone else's is set only by the account that logged on.
        if (!own && FSessionPassword)
            SessionRights();
        std::optional<QStringList> now;
        if (admin) {
            now = LockRow(SettingsTable, QStringLiteral("settingname"), QStringLiteral("superuser"),
                          {QStringLiteral("settingvalue")});
        } else {
            // An update of no row would fail nowhere, and the password would be told as changed.
            now = LockRow(UsersTable, QStringLiteral("username"), UserName, {QStringLiteral("userpassword")});
            if (!now)
                throw EQVRException(QStringLiteral("Unknown user (\"%1\").").arg(UserName));
        }
        if (own && !SessionKnowsPassword(UnscramblePassword(now ? now->first() : QString())))
            throw EQVRException(QStringLiteral("Another administrator changed the password of \"%1\" after you logged "
                                               "on, so it has not been changed. Log on again with the new password to "
                                               "change it.")
                                    .arg(UserName));
        if (admin) {
            SetRepositorySetting(QStringLiteral("superuser"), stored);
        } else {
            auto query = NewQuery();
            SetSQL(*query, {QStringLiteral("update tvkrepo_users set userpassword=:userpassword where username=:username")});
            SetParams(*query, {{QStringLiteral("username"), UserName}, {QStringLiteral("userpassword"), stored}});
            query->Execute();
        }
        // The session goes on with the password it set for itself.
        if (own)
            FOwnPasswordStored = Password;
    });
}

// ---------------------------------------------------------------------------------------------
// Users, permissions and default rights

int TQVRRepository::GetDefaultPermission(const QString &UserName)
{
    if (IsAdminUserName(UserName))
        return PermissionReadAndUpdate;
    auto query = NewQuery();
    SetSQL(*query, {QStringLiteral("select defaultpermission from tvkrepo_users where username=:username")});
    SetParams(*query, {{QStringLiteral("username"), UserName}});
    query->Execute();
    query->First();
    return PermissionIndex(query->Eof() ? QString()
                                        : FieldText(*query, QStringLiteral("defaultpermission")));
}

void TQVRRepository::GetUsers(TQVRNamedObjectsList &List, const QString &ProjectFileName)
{
    const int first = List.Count();
    RunQueryIntoList(List, QStringLiteral("select * from tvkrepo_users order by username desc"));
    if (ProjectFileName.isEmpty())
        return;
    const auto rows = StoredPermissions(QStringLiteral("prm_projectfilename"), ProjectFileName).Rows;
    for (int i = first; i < List.Count(); ++i) {
        TQVRSettingsList &props = *List.Items(i)->ExtraProperties;
        const QString user = props.GetValue(EpUserName);
        // The row already holds the user's default permission: no statement per user.
        const int index = IsAdminUserName(user)
                              ? PermissionReadAndUpdate
                              : PermissionIndex(props.GetValue(EpDefaultPermission));
        const auto row = rows.constFind(user);
        props.SetValue(EpPermission, row != rows.cend() ? *row : PermissionNames.at(index));
        RecordLoadedPermission(props, ProjectFileName, row != rows.cend() ? &*row : nullptr);
    }
}

void RaiseUserGone(const QString &UserName)
{
    throw ERepositoryObjectGone(QStringLiteral("User \"%1\" no longer exists in the repository: another "
                                               "administrator may have deleted it.")
                                    .arg(UserName));
}

void RaiseProjectGone(const QString &FileName)
{
    throw ERepositoryObjectGone(QStringLiteral("Project \"%1\" no longer exists in the repository: another "
                                               "administrator may have deleted it.")
                                    .arg(FileName));
}

void RestoreLoadedValue(TQVRNamedObject &Row, const QString &PropName)
{
    TQVRSettingsList &props = *Row.ExtraProperties;
    const QString loaded = LoadedPrefix + PropName.mid(RowPropertyPrefix.size());
    if (PropName.startsWith(RowPropertyPrefix) && props.IndexOf(LoadedRowOf) >= 0 && props.IndexOf(loaded) >= 0)
        props.SetValue(PropName, props.GetValue(loaded));
}

bool TQVRRepository::LoadUser(const QString &UserName, TQVRNamedObject &User)
{
    TQVRSettingsList &props = *User.ExtraProperties;
    bool found = false;
    {
        auto query = NewQuery();
        SetSQL(*query, {QStringLiteral("select * from tvkrepo_users where username=:username")});
        SetParams(*query, {{QStringLiteral("username"), UserName}});
        query->Execute();
        query->First();
        found = !query->Eof();
        if (found) {
            FieldsToSettings(User, *query);
            RecordLoadedRow(props, UserName, UserColumns);
        } else {
            for (const TNativeFieldDef &field : query->Fields())
                props.SetValue(RowPropertyPrefix + field.Name, QString());
        }
    }
    props.SetValue(EpUserPassword,
                   UnscramblePassword(props.GetValue(EpUserPassword)));
    props.SetValue(EpUserRights, UserRightsToText(GetUserRights(UserName)));
    // A stored default permission stays as it is, an empty one included (it gives no access);
    // a new user starts with every access.
    if (!found)
        props.SetValue(EpDefaultPermission, PermissionNames.at(PermissionReadAndUpdate));
    return found;
}

bool TQVRRepository::IsUserNameFree(const QString &UserName)
{
    // No user has a longer name, and a server may refuse to compare its column with one.
    if (CharacterCount(UserName) > MaxRepositoryNameLength)
        return true;
    auto query = NewQuery();
    SetSQL(*query, {QStringLiteral("select * from tvkrepo_users where username=:username")});
    SetParams(*query, {{QStringLiteral("username"), UserName}});
    query->Execute();
    query->First();
    return query->Eof();
}

void TQVRRepository::SaveUser(const QString &PreviousUserName, TQVRNamedObject &User)
{
    const bool isNew = PreviousUserName.isEmpty();
    const TQVRSettingsList &props = *User.ExtraProperties;
    const QString name = props.GetValue(EpUserName);
    InTransaction([&] {
        if (isNew)
            CheckRight(UserRightBit(UserRightAddUser), InsufficientRights(QStringLiteral("add a user")));
        else
            CheckRight(UserRightBit(UserRightUpdateUser), InsufficientRights(QStringLiteral("update a user")));
        CheckRepositoryNameLength(name, QStringLiteral("user name"));
        CheckRepositoryNameLength(props.GetValue(EpUserPassword), QStringLiteral("password"));
        QString sql;
        if (isNew) {
            sql = QStringLiteral("insert into tvkrepo_users (username,userpassword, userrights, "
                                 "defaultpermission) values (:username,:userpassword,:userrights,"
                                 ":defaultpermission)");
            // The log-on takes such a name for the built-in user, whose password is another: a row
            // of that name could never be logged on with.
            if (IsAdminUserName(name))
                throw EQVRException(
                    QStringLiteral("User name \"%1\" is reserved for the built-in user \"admin\".").arg(name));
            if (!IsUserNameFree(name))
                throw EQVRException(NotUnique(name));
        } else {
            sql = QStringLiteral("update tvkrepo_users set userpassword=:userpassword, "
                                 "userrights=:userrights,defaultpermission=:defaultpermission where "
                                 "username=:username");
            // The row as it is now, locked until the end, against the row as the dialog read it: a
            // change another administrator made meanwhile is never taken back unseen.
            const auto stored = LockRow(UsersTable, QStringLiteral("username"), name, UserColumns);
            if (!stored)
                RaiseUserGone(name);
            const auto loaded = LoadedRow(User, name, UserColumns);
            if (loaded && *loaded != *stored)
                RaiseUserChanged(name);
        }
        auto query = NewQuery();
        SetSQL(*query, {sql});
        SetParams(*query,
                  {{QStringLiteral("username"), name},
                   {QStringLiteral("userpassword"),
                    ScramblePassword(props.GetValue(EpUserPassword))},
                   {QStringLiteral("userrights"), props.GetValue(EpUserRights)},
                   {QStringLiteral("defaultpermission"),
                    props.GetValue(EpDefaultPermission)}});
        try {
            query->Execute();
        } catch (const EQVRException &e) {
            // Another administrator added the same name after it was found free.
            if (isNew && IsDuplicateKey(e.Message()))
                throw EQVRException(NotUnique(name));
            throw;
        }
        if (isNew)
            FAddedUsers.insert(name);
        // A user who changes their own password goes on working with it.
        if (!isNew && IsSessionAccount(name))
            FOwnPasswordStored = props.GetValue(EpUserPassword);
    });
}

void TQVRRepository::DeleteUser(const QString &UserName)
{
    InTransaction([&] {
        CheckRight(UserRightBit(UserRightDeleteUser), InsufficientRights(QStringLiteral("delete a user")));
        // The next change of this session is refused, saying why.
        if (IsSessionAccount(UserName))
            FOwnAccountDeleted = true;
        auto query = NewQuery();
        SetSQL(*query, {QStringLiteral("delete from tvkrepo_users where username=:username")});
        SetParams(*query, {{QStringLiteral("username"), UserName}});
        query->Execute();
        SetSQL(*query, {QStringLiteral("delete from tvkrepo_permissions where prm_username=:prm_username")});
        SetParams(*query, {{QStringLiteral("prm_username"), UserName}});
        query->Execute();
    });
}

void TQVRRepository::SaveUserPermissions(const QString &UserName,
                                         const TQVRNamedObjectsList &Projects)
{
    InTransaction([&] {
        CheckRight(UserRightBit(UserRightAddUser) | UserRightBit(UserRightUpdateUser),
                   InsufficientRights(QStringLiteral("update a user")));
        // Locks in one order everywhere (the users, then the projects by name; a project's save
        // takes its users before the project) so that two saves that meet on one user and project
        // run one after the other, and never wait for each other. The user's row is all that
        // keeps the projects it names: a project is renamed or deleted only while every user's
        // row is held, so saves of different users do not meet on the projects.
        if (!LockRow(UsersTable, QStringLiteral("username"), UserName))
            RaiseUserGone(UserName);
        // A project without a row of its own keeps what it showed when the default permission
        // changes: the default is for new projects.
        const auto writes = ChangedPermissions(Projects, EpProjectFileName, UserName, GetDefaultPermission(UserName));
        // A user this transaction added is no row that a rename or deletion could hold yet: its
        // projects are held instead.
        if (FAddedUsers.contains(UserName))
            for (auto write = writes.cbegin(); write != writes.cend(); ++write)
                if (!LockRow(ProjectsTable, QStringLiteral("projectfilename"), write.key()))
                    RaiseProjectRenamedOrDeleted(write.key());
        // The projects as they are now, under the user's lock: none of them can go before the end.
        const auto stored =
            CheckPermissionsAsLoaded(Projects, EpProjectFileName, QStringLiteral("select projectfilename from tvkrepo_projects"),
                                     QStringLiteral("prm_username"), UserName, RaiseProjectRenamedOrDeleted,
                                     [&] { RaiseUserChanged(UserName); });
        WritePermissions(QStringLiteral("prm_username"), UserName, writes, stored);
    });
}

TUserRights TQVRRepository::GetDefaultUserRights() const
{
    return UserRightsFromText(Settings.GetValue(QStringLiteral("defaultuserrights")));
}

void TQVRRepository::SetDefaultUserRights(TUserRights Rights)
{
    SetRepositorySetting(QStringLiteral("defaultuserrights"), UserRightsToDefaultText(Rights));
}

void TQVRRepository::SaveDefaultUserRights(TUserRights Rights, std::optional<TUserRights> Loaded)
{
    InTransaction([&] {
        CheckRight(UserRightBit(UserRightUpdateUser), InsufficientRights(QStringLiteral("change the default user rights")));
        const auto stored = LockRow(SettingsTable, QStringLiteral("settingname"), QStringLiteral("defaultuserrights"),
                                    {QStringLiteral("settingvalue")});
        const TUserRights wanted = DefaultRightsOf(UserRightsToDefaultText(Rights));
        if (stored) {
            const TUserRights now = DefaultRightsOf(stored->first());
            if (Loaded && now != DefaultRightsOf(UserRightsToDefaultText(*Loaded)))
                throw ERepositoryChanged(QStringLiteral(
                    "The default user rights were changed by another administrator; reopen the dialog"));
            // What is stored already stays as it was written.
            if (now == wanted)
                return;
        }
        SetDefaultUserRights(Rights);
    });
}

// ---------------------------------------------------------------------------------------------
// Projects and project permissions

bool IsPlainProjectFileName(const QString &FileName)
{
    if (FileName.isEmpty() || FileName == QLatin1String(".") || FileName == QLatin1String(".."))
        return false;
    return !FileName.contains(u'/') && !FileName.contains(u'\\') && !FileName.contains(QChar(0));
}

int ReadRepositoryVersionNumber(const QString &FileName)
{
    if (!QFileInfo(FileName).isFile())
        return -1;
    const qint64 p = FindTextInFile(FileName, VersionOpenMarker, 0);
    if (p < 0)
        return -1;
    const qint64 q = FindTextInFile(FileName, VersionCloseMarker, 0);
    if (q < 0 || q - 1 < 0 || q - 1 <= p)
        return -1;
    bool ok = false;
    const int version =
        TrimControlChars(ReadFileRange(FileName, p + VersionOpenMarker.size(), q - 1)).toInt(&ok);
    return ok ? version : -1;
}

void TQVRRepository::GetProjects(TQVRNamedObjectsList &List, const QString &AccountName,
                                 bool WithoutNoAccess, bool WithLocalStatus)
{
    const QString user = AccountName.isEmpty() ? UserName : AccountName;
    const int first = List.Count();
    RunQueryIntoList(List, QStringLiteral("select * from tvkrepo_projects order by projectname desc"));
    {
        // One look-up for all projects rather than one statement per project.
        const QString defaultPermission = PermissionNames.at(GetDefaultPermission(user));
        const auto rows = StoredPermissions(QStringLiteral("prm_username"), user).Rows;
        for (int i = first; i < List.Count(); ++i) {
            TQVRSettingsList &props = *List.Items(i)->ExtraProperties;
            const auto row = rows.constFind(props.GetValue(EpProjectFileName));
            props.SetValue(EpPermission, row != rows.cend() ? *row : defaultPermission);
            RecordLoadedPermission(props, user, row != rows.cend() ? &*row : nullptr);
        }
    }
    if (WithoutNoAccess) {
        for (int i = List.Count() - 1; i >= first; --i) {
            TQVRNamedObject *project = List.Items(i);
            if (PermissionIndex(project->ExtraProperties->GetValue(EpPermission))
                == PermissionNoAccess) {
                List.Delete(i);
                delete project;
            }
        }
    }
    if (!WithLocalStatus)
        return;
    const QString folder = GetWorkingFolder();
    for (int i = first; i < List.Count(); ++i) {
        TQVRSettingsList &props = *List.Items(i)->ExtraProperties;
        const QString fileName = props.GetValue(EpProjectFileName);
        // A name that would reach outside the working folder never names a local copy.
        const bool plain = IsPlainProjectFileName(fileName);
        const QString localFile = folder + fileName;
        const int version = plain ? ReadRepositoryVersionNumber(localFile) : -1;
        props.SetValue(EpLocalVersionNumber, QStringLiteral("0"));
        if (version >= 0)
            props.SetValue(EpLocalVersionNumber, QString::number(version));
        props.SetValue(EpProjectStatus, QString());
        if (!plain || !QFileInfo(localFile).isFile()) {
            props.SetValue(EpProjectStatus, QStringLiteral("Missing"));
            continue;
        }
        const bool changed = FindTextInFile(localFile, ChangedMarker, 0) >= 0;
        const QString latestText = props.GetValue(EpLatestVersion);
        bool ok = false;
        const int latest = TrimControlChars(latestText).toInt(&ok);
        if (!ok)
            throw EQVRException(QStringLiteral("The latest version \"%1\" of the project \"%2\" (file \"%3\") is not a whole number.")
                                    .arg(latestText, props.GetValue(EpProjectName), fileName));
        const bool older = latest != version;
        QString status;
        if (changed && older)
            status = QStringLiteral("Edited (Local and in repository)");
        else if (changed)
            status = QStringLiteral("Edited (Local)");
        else if (older)
            status = QStringLiteral("Old");
        props.SetValue(EpProjectStatus, status);
    }
}

bool TQVRRepository::LoadProject(const QString &FileName, TQVRNamedObject &Project)
{
    static const QStringList columns = {
        QStringLiteral("projectfilename"), QStringLiteral("projectname"),
        QStringLiteral("projectdescription"), QStringLiteral("lastupdatedate"),
        QStringLiteral("lastupdateby"), QStringLiteral("tovrakversionnumber")};
    auto query = NewQuery();
    SetSQL(*query, {QStringLiteral("select * from tvkrepo_projects where projectfilename=:projectfilename")});
    SetParams(*query, {{QStringLiteral("projectfilename"), FileName}});
    query->Execute();
    query->First();
    const bool found = !query->Eof();
    for (const QString &column : columns)
        Project.ExtraProperties->SetValue(RowPropertyPrefix + column,
                                          found ? FieldText(*query, column) : QString());
    if (found)
        RecordLoadedRow(*Project.ExtraProperties, FileName, ProjectColumns);
    return found;
}

void TQVRRepository::SaveProject(const QString &FileName, TQVRNamedObject &Project)
{
    InTransaction([&] {
        CheckRight(UserRightBit(UserRightUpdateProject), InsufficientRights(QStringLiteral("update a project")));
        CheckRepositoryNameLength(Project.ExtraProperties->GetValue(EpProjectName),
                                  QStringLiteral("project name"));
        // The row the update names: a property that SettingsToParams takes replaces the argument.
        const TQVRSettingsList &props = *Project.ExtraProperties;
        const int property = props.IndexOf(EpProjectFileName);
        const QString updated = property >= 0 && props.GetName(property).startsWith(RowPropertyPrefix)
                                    ? props.Values().at(property)
                                    : FileName;
        const auto stored = LockRow(ProjectsTable, QStringLiteral("projectfilename"), updated, ProjectColumns);
        if (!stored)
            RaiseProjectGone(updated);
        const auto loaded = LoadedRow(Project, updated, ProjectColumns);
        if (loaded && *loaded != *stored)
            RaiseProjectChanged(updated);
        auto query = NewQuery();
        SetSQL(*query, {QStringLiteral("update tvkrepo_projects set"),
                        QStringLiteral("projectname=:projectname, projectdescription=:projectdescription"),
                        QStringLiteral("where projectfilename=:projectfilename")});
        SetParams(*query, {{QStringLiteral("projectfilename"), FileName}});
        SettingsToParams(Project, *query);
        query->Execute();
    });
}

void TQVRRepository::SaveProjectPermissions(const QString &FileName,
                                            const TQVRNamedObjectsList &Users)
{
    InTransaction([&] {
        CheckRight(UserRightBit(UserRightUpdateProject), InsufficientRights(QStringLiteral("update a project")));
        // The users whose permissions are written are locked before the project, as
        // SaveUserPermissions locks its user before its projects.
        const auto writes = ChangedPermissions(Users, EpUserName, FileName, -1);
        for (auto write = writes.cbegin(); write != writes.cend(); ++write)
            if (!LockRow(UsersTable, QStringLiteral("username"), write.key()))
                RaiseUserDeleted(write.key());
        if (!LockRow(ProjectsTable, QStringLiteral("projectfilename"), FileName))
            RaiseProjectGone(FileName);
        const auto stored = CheckPermissionsAsLoaded(Users, EpUserName, QStringLiteral("select username from tvkrepo_users"),
                                                     QStringLiteral("prm_projectfilename"), FileName, RaiseUserDeleted,
                                                     [&] { RaiseProjectChanged(FileName); });
        WritePermissions(QStringLiteral("prm_projectfilename"), FileName, writes, stored);
    });
}

bool TQVRRepository::ProjectExists(const QString &FileName)
{
    auto query = NewQuery();
    SetSQL(*query, {QStringLiteral("select * from tvkrepo_projects where projectfilename=:projectfilename")});
    SetParams(*query, {{QStringLiteral("projectfilename"), FileName}});
    query->Execute();
    query->First();
    return !query->Eof();
}

int TQVRRepository::GetProjectPermission(const QString &FileName)
{
    TQVRScopedObjectsList projects;
    GetProjects(projects.List, QString(), true, false);
    // The project's name as its row holds it, which the database matches to the name given as
    // it matches names everywhere.
    const QString stored =
        ColumnValues(QStringLiteral("select projectfilename from tvkrepo_projects where projectfilename=:projectfilename"),
                     {{QStringLiteral("projectfilename"), FileName}})
            .value(0, FileName);
    TQVRNamedObject *project = FindObjectBySetting(projects.List, EpProjectFileName, stored);
    if (!project)
        throw EQVRException(QStringLiteral("Project with file name \"%1\" not found.").arg(FileName));
    return PermissionIndex(project->ExtraProperties->GetValue(EpPermission));
}

void TQVRRepository::RenameProject(const QString &OldFileName, const QString &NewFileName)
{
    InTransaction([&] {
        CheckRight(UserRightBit(UserRightUpdateProject), InsufficientRights(QStringLiteral("update a project")));
        // Held to the end, so that the checks below stay true and no permission is written under
        // the old name meanwhile; a project that is gone is not found.
        LockAllUsers();
        LockRow(ProjectsTable, QStringLiteral("projectfilename"), OldFileName);
        if (GetProjectPermission(OldFileName) != PermissionReadAndUpdate)
            throw EQVRException(QStringLiteral("No permission to update project \"%1\".").arg(OldFileName));
        const QString suffix = QFileInfo(NewFileName).suffix();
        if (LowerCase(u'.' + suffix) != ProjectFileExtension)
            throw EQVRException(QStringLiteral("File extension must be \".tvk\"."));
        // Other programs open the project by this name in their own folders: it must name a file
        // there, not a way into another folder. Dots inside a name ("x..y.tvk") lead nowhere.
        if (!IsPlainProjectFileName(NewFileName))
            throw EQVRException(QStringLiteral(
                "The project file name may not hold a folder: \"/\", \"\\\" and \"..\" are not allowed."));
        CheckRepositoryNameLength(NewFileName, QStringLiteral("project file name"));
        if (SameText(OldFileName, NewFileName))
            throw EQVRException(QStringLiteral("Old file name and new file name are identical."));
        const QString taken = QStringLiteral("Can't rename project. A project with file name \"%1\" already exists.")
                                  .arg(NewFileName);
        if (ProjectExists(NewFileName))
            throw EQVRException(taken);
        auto query = NewQuery();
        const QStringList statements = {
            QStringLiteral("update tvkrepo_projects set projectfilename=:newfilename where projectfilename=:oldfilename"),
            QStringLiteral("update tvkrepo_projectversions set prv_projectfilename=:newfilename where prv_projectfilename=:oldfilename"),
            QStringLiteral("update tvkrepo_permissions set prm_projectfilename=:newfilename where prm_projectfilename=:oldfilename")};
        for (const QString &statement : statements) {
            SetSQL(*query, {statement});
            SetParams(*query, {{QStringLiteral("newfilename"), NewFileName},
                               {QStringLiteral("oldfilename"), OldFileName}});
            try {
                query->Execute();
            } catch (const EQVRException &e) {
                // Another administrator gave a project that name after it was found free.
                if (IsDuplicateKey(e.Message()))
                    throw EQVRException(taken);
                throw;
            }
        }
    });
}

void TQVRRepository::DeleteProject(const QString &FileName)
{
    InTransaction([&] {
        CheckRight(UserRightBit(UserRightDeleteProject), InsufficientRights(QStringLiteral("delete a project")));
        // The users and the project before its rows, as every save locks them.
        LockAllUsers();
        LockRow(ProjectsTable, QStringLiteral("projectfilename"), FileName);
        if (GetProjectPermission(FileName) != PermissionReadAndUpdate)
            throw EQVRException(QStringLiteral("No permission to delete project \"%1\".").arg(FileName));
        auto query = NewQuery();
        const QList<QPair<QString, QString>> statements = {
            {QStringLiteral("delete from tvkrepo_projectversions where prv_projectfilename=:prv_projectfilename"),
             QStringLiteral("prv_projectfilename")},
            {QStringLiteral("delete from tvkrepo_permissions where prm_projectfilename=:prm_projectfilename"),
             QStringLiteral("prm_projectfilename")},
            {QStringLiteral("delete from tvkrepo_projects where projectfilename=:projectfilename"),
             QStringLiteral("projectfilename")}};
        for (const auto &statement : statements) {
            SetSQL(*query, {statement.first});
            SetParams(*query, {{statement.second, FileName}});
            query->Execute();
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Local repository and repository connection settings

void DetermineLocalRepositoryFolder()
{
    LocalRepositoryFolder =
        IncludeTrailingPathDelimiter(IncludeTrailingPathDelimiter(GetLocalAppDataFolder() + QStringLiteral("Quellomar"))
                          + QStringLiteral("Repository"));
}

QString LocalRepositoryTemplateFolder()
{
    return AppFolder() + QStringLiteral("localrepositoryschema/");
}

namespace {

bool IsTableFile(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() == 0)
        return true;
    return file.read(16) == QByteArray("SQLite format 3\0", 16);
}

// The engine's files that belong to a table file beside it: a journal a crash left is played back
// into whatever file next bears the table's name, so it must go wherever its table goes.
const QStringList KCompanionSuffixes = {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};

QStringList CompanionsOf(const QString &FileName)
{
    QStringList suffixes;
    for (const QString &suffix : KCompanionSuffixes)
        if (QFileInfo::exists(FileName + suffix))
            suffixes.append(suffix);
    return suffixes;
}

// A backup name under which neither the file nor its companions (CompanionsOf) meet anything there.
QString FreeBackupName(const QString &FileName, const QStringList &Companions)
{
    const auto taken = [&](const QString &Candidate) {
        if (QFileInfo::exists(Candidate))
            return true;
        for (const QString &suffix : Companions)
            if (QFileInfo::exists(Candidate + suffix))
                return true;
        return false;
    };
    QString candidate = FileName + QStringLiteral(".bak");
    for (int n = 2; taken(candidate); ++n)
        candidate = FileName + QStringLiteral(".bak") + QString::number(n);
    return candidate;
}

// True when both files hold the same bytes.
bool SameFileContent(const QString &First, const QString &Second)
{
    QFile first(First);
    QFile second(Second);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) || first.size() != second.size())
        return false;
    constexpr qint64 KChunk = 64 * 1024;
    while (!first.atEnd()) {
        const QByteArray chunk = first.read(KChunk);
        if (chunk.isEmpty() || chunk != second.read(chunk.size()))
            return false;
    }
    return true;
}

} // namespace

namespace {

// The local repository holds the scrambled passwords: its folder and files are its user's only.
constexpr QFileDevice::Permissions KPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions KOwnerBits =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions KOthersBits = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                 | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                 | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Takes what others may do away and nothing else: a repository its owner made read-only stays
// read-only, so that it is looked at rather than changed.
void MakeOwnersOnly(const QString &Path)
{
    const QFileDevice::Permissions permissions = QFile::permissions(Path);
    if (permissions & KOthersBits)
        QFile::setPermissions(Path, permissions & KOwnerBits);
}

void MakePrivate(const QString &Folder)
{
    MakeOwnersOnly(Folder);
    for (const QString &name : QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        MakeOwnersOnly(Folder + u'/' + name);
}

// A template file on its way into the local repository folder, under the name of the file
// with this after it. Such a file is only ever this program's.
const QString KCopySuffix = QStringLiteral(".copying");
// Stands in the folder while the files of a repository of the user's are being replaced: the
// table files it lacked and the backups made so far, one a line. A start killed meanwhile leaves
// it behind, and the next start finishes the job and tells the user what the killed one could not.
const QString KRemakeNote = QStringLiteral(".remaking");
const QString KNoteMissing = QStringLiteral("missing");
const QString KNoteBackup = QStringLiteral("backup");
// How long a start waits for another start that makes the local repository at the same time:
// the copies take a moment, so a start that needs longer is stuck or gone.
constexpr int KMakingWaitSeconds = 10;

std::function<void(const QString &)> &StepHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

void Step(const QString &What)
{
    if (StepHook())
        StepHook()(What);
}

struct TRemakeNote
{
    bool Exists = false;
    QStringList Missing;
    QStringList Backups;
};

TRemakeNote ReadRemakeNote(const QString &Target)
{
    TRemakeNote note;
    QFile file(Target + KRemakeNote);
    note.Exists = file.exists();
    if (!file.open(QIODevice::ReadOnly))
        return note;
    QList<QByteArray> lines = file.readAll().split('\n');
    // A line without its end was being written when the start that wrote it was ended.
    lines.removeLast();
    for (const QByteArray &line : std::as_const(lines)) {
        const QString text = QString::fromUtf8(line);
        const QString kind = text.section(u'\t', 0, 0);
        const QString name = text.section(u'\t', 1);
        if (name.isEmpty() || name.contains(u'/'))
            continue;
        if (kind == KNoteMissing && !note.Missing.contains(name))
            note.Missing.append(name);
        // A backup is named before it is made; one the killed start did not get to is not there.
        else if (kind == KNoteBackup && !note.Backups.contains(name) && QFileInfo::exists(Target + name))
            note.Backups.append(name);
    }
    return note;
}

bool AppendToRemakeNote(const QString &Target, const QStringList &Lines)
{
    QFile file(Target + KRemakeNote);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, KPrivateFile))
        return false;
    const QByteArray text = (Lines.join(u'\n') + u'\n').toUtf8();
    return file.write(text) == text.size() && file.flush();
}

// Writes the copy under a name of its own, readable by its owner only from the start; the step
// hook runs halfway through, where a copy cut short is left.
bool CopyPrivately(const QString &From, const QString &To)
{
    QFile source(From);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = source.readAll();
    if (source.error() != QFileDevice::NoError)
        return false;
    QFile copy(To);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly, KPrivateFile))
        return false;
    const qsizetype half = content.size() / 2;
    if (copy.write(content.constData(), half) != half || !copy.flush())
        return false;
    Step(QStringLiteral("copying ") + QFileInfo(From).fileName());
    if (copy.write(content.constData() + half, content.size() - half) != content.size() - half)
        return false;
    copy.close();
    return copy.error() == QFileDevice::NoError;
}

QStringList LocalRepositoryTableFiles()
{
    QStringList files;
    for (const QString &table : RepositoryTableNames)
        files.append(table + QStringLiteral(".dat"));
    return files;
}

// Made means that every table is in place and no start left its job of making it anew unfinished.
bool IsLocalRepositoryMade(const QString &Target)
{
    for (const QString &file : LocalRepositoryTableFiles())
        if (!QFileInfo(Target + file).isFile())
            return false;
    return !QFileInfo::exists(Target + KRemakeNote);
}

QString QuotedList(const QStringList &Names)
{
    QStringList quoted;
    for (const QString &name : Names)
        quoted.append(u'"' + name + u'"');
    return quoted.join(QStringLiteral(", "));
}

QString MadeAnewNotice(const QString &NativeFolder, const QStringList &Missing, const QStringList &Backups)
{
    QString reason;
    if (Missing.isEmpty())
        reason = QStringLiteral("The local repository was incomplete");
    else if (Missing.size() == 1)
        reason = QStringLiteral("The table file %1 of the local repository was missing").arg(QuotedList(Missing));
    else
        reason = QStringLiteral("The table files %1 of the local repository were missing").arg(QuotedList(Missing));
    return reason
        + QStringLiteral(", so the local repository was made anew from its template: its users, passwords, "
                         "permissions and projects are those of a new repository.\r\n\r\n"
                         "The previous files were kept as backups in the folder \"%1\": %2.")
              .arg(NativeFolder, Backups.join(QStringLiteral(", ")));
}

// Fills the folder from the template; the caller holds the folder's lock. Every step leaves the
// folder so that a start that comes after a kill at that step can finish the job: a file is put
// in place by one rename of a whole copy, files already as the template's are left as they are
// (a killed start put them there, or the user never changed them), a file of the user's is kept
// as a backup, and the tables that were missing come last, so that the repository looks made
// only once nothing is left to do.
QString MakeLocalRepository(const QString &TemplateFolder, const QString &Target)
{
    const QString nativeFolder = QDir::toNativeSeparators(QDir::cleanPath(Target));
    // Check the whole template before anything in the local folder is touched.
    const QString nativeTemplate = QDir::toNativeSeparators(QDir::cleanPath(TemplateFolder));
    if (!QFileInfo(TemplateFolder).isDir())
        throw EQVRException(QStringLiteral("The template folder of the local repository \"%1\" does not exist.")
                                .arg(nativeTemplate));
    const QStringList tableFiles = LocalRepositoryTableFiles();
    for (const QString &name : tableFiles) {
        const QString file = TemplateFolder + name;
        if (!QFileInfo(file).isFile())
            throw EQVRException(QStringLiteral("The template folder of the local repository \"%1\" is incomplete: the file \"%2\" is missing.")
                                    .arg(nativeTemplate, name));
        if (!IsTableFile(file))
            throw EQVRException(QStringLiteral("The file \"%1\" is not a database table file.")
                                    .arg(QDir::toNativeSeparators(file)));
    }

    QStringList entries =
        QDir(TemplateFolder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    // The engine's own file is made where the engine runs, not copied: one that reading the
    // template left there belongs to the template folder.
    entries.removeAll(TLocalTableConnection::EngineFileName);
    QStringList missing;
    for (const QString &name : tableFiles)
        if (!QFileInfo::exists(Target + name))
            missing.append(name);
    const auto rank = [&](const QString &Name) { return tableFiles.contains(Name) ? 1 + int(missing.contains(Name)) : 0; };
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const QString &X, const QString &Y) { return rank(X) < rank(Y); });
    QStringList toPlace;
    for (const QString &name : std::as_const(entries)) {
        // Copies of a start that was ended on the way are of no use: each is made again whole.
        QFile::remove(Target + name + KCopySuffix);
        if (!QFileInfo::exists(Target + name) || !SameFileContent(Target + name, TemplateFolder + name))
            toPlace.append(name);
    }

    QStringList copied;
    const auto fail = [&](const QString &Message) {
        for (const QString &name : std::as_const(copied))
            QFile::remove(Target + name + KCopySuffix);
        throw EQVRException(Message);
    };
    const auto cannotWrite = [&](const QString &Name) {
        return QStringLiteral("The file \"%1\" cannot be written to the local repository folder \"%2\".")
            .arg(Name, nativeFolder);
    };
    for (const QString &name : std::as_const(toPlace)) {
        Step(QStringLiteral("copy ") + name);
        copied.append(name);
        if (!CopyPrivately(TemplateFolder + name, Target + name + KCopySuffix))
            fail(cannotWrite(name));
    }

    const TRemakeNote earlier = ReadRemakeNote(Target);
    // What the job was started for: a start that finishes it finds fewer tables missing.
    const QStringList wasMissing = earlier.Exists ? earlier.Missing : missing;
    QStringList backups = earlier.Backups;
    bool noted = earlier.Exists;
    for (const QString &name : std::as_const(toPlace)) {
        const QString destination = Target + name;
        // Also the journal of a table that is gone: the new file must not take it for its own.
        // The companions go first, so that a start ended between the two finds the file where it
        // was and gives it the same backup name, which pairs it with them again.
        const QStringList companions = CompanionsOf(destination);
        const bool fileThere = QFileInfo::exists(destination);
        if (fileThere || !companions.isEmpty()) {
            const QString backup = FreeBackupName(destination, companions);
            const QString backupName = QFileInfo(backup).fileName();
            // The suffix of each file that moves; the empty one is the table file itself.
            QStringList moves = companions;
            if (fileThere)
                moves.append(QString());
            QStringList lines;
            if (!noted) {
                for (const QString &table : std::as_const(missing))
                    lines.append(KNoteMissing + u'\t' + table);
            }
            for (const QString &suffix : std::as_const(moves))
                lines.append(KNoteBackup + u'\t' + backupName + suffix);
            Step(QStringLiteral("note ") + name);
            if (!AppendToRemakeNote(Target, lines))
                fail(cannotWrite(KRemakeNote));
            noted = true;
            for (const QString &suffix : std::as_const(moves)) {
                Step(QStringLiteral("backup ") + name + suffix);
                if (!QFile::rename(destination + suffix, backup + suffix))
                    fail(QStringLiteral("The file \"%1\" in the local repository folder cannot be kept as a backup.")
                             .arg(QDir::toNativeSeparators(destination + suffix)));
                if (!backups.contains(backupName + suffix))
                    backups.append(backupName + suffix);
            }
        }
        Step(QStringLiteral("place ") + name);
        if (!QFile::rename(destination + KCopySuffix, destination))
            fail(cannotWrite(name));
    }
    if (noted) {
        Step(QStringLiteral("finish"));
        QFile::remove(Target + KRemakeNote);
    }
    if (backups.isEmpty())
        return QString();
    return MadeAnewNotice(nativeFolder, wasMissing, backups);
}

} // namespace

void SetLocalRepositoryStepHook(std::function<void(const QString &)> Hook)
{
    StepHook() = std::move(Hook);
}

QString PrepareLocalRepository()
{
    const QString templateFolder = LocalRepositoryTemplateFolder();
    DetermineLocalRepositoryFolder();
    const QString target = LocalRepositoryFolder;
    const QString repositoryFolder = QDir::cleanPath(target);
    const QString nativeFolder = QDir::toNativeSeparators(repositoryFolder);
    if (!QFileInfo(repositoryFolder).isDir() && !QDir().mkpath(repositoryFolder))
        throw EQVRException(QStringLiteral("The local repository folder \"%1\" cannot be created.").arg(nativeFolder));
    // Also a repository made by an earlier version, whose files others could read.
    MakePrivate(repositoryFolder);
    // Two starts at once: one makes the repository, the other waits and then finds it made. The
    // lock lies beside the folder; the file of a start that was ended while it held the lock is
    // taken for what it is by the next start that locks.
    QLockFile lock(repositoryFolder + QStringLiteral(".lock"));
    if (IsLocalRepositoryMade(target)) {
        if (QFileInfo::exists(lock.fileName()))
            lock.tryLock(0);
        return QString();
    }
    if (!lock.tryLock(KMakingWaitSeconds * 1000)) {
        const QString lockFile = QDir::toNativeSeparators(lock.fileName());
        if (lock.error() == QLockFile::LockFailedError)
            throw EQVRException(QStringLiteral("The local repository in the folder \"%1\" is being made by another run "
                                               "of the program, which has not finished within %2 seconds. Start the "
                                               "program again when that run is done; if no other run of the program "
                                               "is starting, remove the file \"%3\" first.")
                                    .arg(nativeFolder)
                                    .arg(KMakingWaitSeconds)
                                    .arg(lockFile));
        throw EQVRException(QStringLiteral("The local repository in the folder \"%1\" cannot be made: its lock \"%2\" "
                                           "cannot be made in the folder \"%3\". Make that folder writable and "
                                           "start the program again.")
                                .arg(nativeFolder, lockFile,
                                     QDir::toNativeSeparators(QFileInfo(repositoryFolder).absolutePath())));
    }
    Step(QStringLiteral("locked"));
    if (IsLocalRepositoryMade(target))
        return QString();
    const QString notice = MakeLocalRepository(templateFolder, target);
    Step(QStringLiteral("made"));
    return notice;
}

QString LocalRepositoryWriteRefusal(const QString &Folder)
{
    // The engine writes the journals of its changes beside the table files: a folder that may
    // only be read refuses a change as surely as a table file does, but only once a row changes.
    const QString folder = QDir::cleanPath(Folder);
    if (!QFileInfo(folder).isWritable())
        return QStringLiteral("This program may not write in the local repository folder \"%1\".")
            .arg(QDir::toNativeSeparators(folder));
    const QStringList files = LocalRepositoryTableFiles() << TLocalTableConnection::EngineFileName;
    for (const QString &name : files) {
        const QFileInfo file(folder + u'/' + name);
        if (file.exists() && !file.isWritable())
            return QStringLiteral("This program may not write the file \"%1\" of the local repository.")
                .arg(QDir::toNativeSeparators(file.filePath()));
    }
    return QString();
}

QString ReadRepositoryDBID()
{
    const QString dbid = RegReadString(RepositoryRegistryKey(), ParamDBID, QString());
    return dbid.isEmpty() ? EvalRepositoryDBID : dbid;
}

bool IsPasswordParam(const QString &ParamName)
{
    return SameText(ParamName, ParamPassword);
}

namespace {

// The values the settings hold for the repository's password, under every spelling of its name
// and of its key's path: the registry finds one value whatever the letter case, and a hand may
// have written it more than once.
QStringList RepositoryPasswordValues()
{
    TRegistry reg;
    return reg.OpenKey(u'\\' + RepositoryRegistryKey(), false) ? reg.ReadStrings(ParamPassword) : QStringList();
}

// The password an earlier version kept in clear: the first one of its spellings that is not empty.
QString ClearRepositoryPassword()
{
    for (const QString &value : RepositoryPasswordValues())
        if (!value.isEmpty())
            return value;
    return QString();
}

} // namespace

bool WriteRepositoryPassword(const QString &Password)
{
    // A locked keychain refuses a write but reports a delete as done while it keeps the entry:
    // the old password is overwritten first, so that its removal is known to have happened.
    const bool written = SecretStore().WriteSecret(RepositoryPasswordSecret, Password);
    if (written && Password.isEmpty())
        SecretStore().DeleteSecret(RepositoryPasswordSecret);
    const QString key = RepositoryRegistryKey();
    // Until a write reaches it, what the keychain holds may be another connection's password,
    // which must never be sent to this one.
    RegWriteString(key, PasswordStaleValue, written ? QString() : QStringLiteral("1"));
    // No copy in clear stays behind, whatever the store did, also under another spelling of the
    // name or of the key's path that a hand left beside it (writing the value takes those out).
    const QStringList stored = RepositoryPasswordValues();
    if (stored.size() > 1 || (stored.size() == 1 && !stored.front().isEmpty()))
        RegWriteString(key, ParamPassword, QString());
    return written || (Password.isEmpty() && !SecretStore().IsAvailable());
}

QString ReadRepositoryPassword()
{
    const QString key = RepositoryRegistryKey();
    const QString clear = ClearRepositoryPassword();
    if (!clear.isEmpty()) {
        // Earlier versions kept the password in clear; move it into the store. Without a store
        // it stays where it is, so that the repository remains reachable.
        if (SecretStore().WriteSecret(RepositoryPasswordSecret, clear)) {
            RegWriteString(key, ParamPassword, QString());
            RegWriteString(key, PasswordStaleValue, QString());
        }
        return clear;
    }
    if (RegReadString(key, PasswordStaleValue, QString()) == QLatin1String("1"))
        return QString();
    QString secret;
    SecretStore().ReadSecret(RepositoryPasswordSecret, secret);
    return secret;
}

void LoadRepositorySettings(TQVRSettingsList &List)
{
    List.Clear();
    const QString dbid = TrimControlChars(ReadRepositoryDBID());
    if (dbid.isEmpty())
        return;
    try {
        TQVRDatabaseSettings definition;
        definition.DBMSID = dbid;
        definition.Load();
        List.Assign(*definition.REDBParams);
        const QString key = RepositoryRegistryKey();
        const bool evaluation = SameText(dbid, EvalRepositoryDBID);
        for (int i = 0; i < List.Count(); ++i) {
            const QString name = List.GetName(i);
            QString value;
            if (evaluation && SameText(name, QStringLiteral("databasedirectory")))
                value = LocalRepositoryFolder;
            else if (IsPasswordParam(name))
                value = ReadRepositoryPassword();
            else
                value = TrimControlChars(RegReadString(key, name, QString()));
            List.SetValue(name, value);
        }
        List.SetValue(ParamDBID, dbid);
        QString workingFolder = TrimControlChars(RegReadString(key, ParamWorkingFolder, QString()));
        if (workingFolder.isEmpty())
            workingFolder = GetDocumentsFolder();
        List.SetValue(ParamWorkingFolder, IncludeTrailingPathDelimiter(workingFolder));
        if (evaluation && (LocalRepositoryFolder.isEmpty() || !QFileInfo(LocalRepositoryFolder).isDir()))
            List.Clear();
    } catch (...) {
        List.Clear();
        throw;
    }
}

bool IsRepositoryConfigured(const TQVRSettingsList &List)
{
    return !TrimControlChars(List.GetValue(ParamDBID)).isEmpty();
}

bool IsEvaluationRepository(const TQVRSettingsList &List)
{
    return SameText(List.GetValue(ParamDBID), EvalRepositoryDBID);
}

QStringList MissingRepositoryTables(TDBConnection &Connection)
{
    QStringList missing;
    // The local engine's tables are its files: one that is there but broken is not missing,
    // and its own error says what is wrong with it.
    if (auto *local = dynamic_cast<TDBISAM4Connection *>(&Connection)) {
        QStringList present;
        local->GetTableNames(present, true);
        for (const QString &table : RepositoryTableNames)
            if (IndexOfText(present, table) < 0)
                missing.append(table);
        return missing;
    }
    for (const QString &table : RepositoryTableNames) {
        try {
            auto query = Connection.CreateQuery();
            SetSQL(*query, {QStringLiteral("select * from %1 where 1=0").arg(table)});
            query->Execute();
        } catch (const EQVRException &e) {
            // A table that another session keeps locked, or a connection that was lost, says
            // nothing about whether the table is there.
            if (Connection.IsTransientFailure(e.Message()) || Connection.ConnectionLost())
                throw;
            missing.append(table);
        }
    }
    return missing;
}

QString RepositorySchemaScript(const QString &DBID)
{
    const QString driver = GetDBMSDriverName(DBID);
    for (const auto &script : SchemaScripts) {
        const QString fileName = AppFolder() + QStringLiteral("schema/") + script.second;
        if (SameText(script.first, driver) && QFileInfo(fileName).isFile())
            return fileName;
    }
    return QString();
}

void CheckRepositoryTables(TDBConnection &Connection, const QString &DBID)
{
    CheckSQLiteDatabaseFile(Connection);
    const QStringList missing = MissingRepositoryTables(Connection);
    if (!missing.isEmpty())
        throw EQVRException(MissingTablesMessage(missing, DBID));
}

namespace {

// Empty when no password is known: an empty password the database took is a known one.
std::optional<QString> &MemoryPassword()
{
    static std::optional<QString> password;
    return password;
}

} // namespace

void RememberRepositoryPassword(const QString &Password)
{
    MemoryPassword() = Password;
}

QString RememberedRepositoryPassword()
{
    return MemoryPassword().value_or(QString());
}

bool IsRepositoryPasswordRemembered()
{
    return MemoryPassword().has_value();
}

void ForgetRepositoryPassword()
{
    MemoryPassword().reset();
}
