#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "zNamedObject.h"
#include "zQVRException.h"
#include "zSettingsList.h"

class TDBConnection;
class TDBQuery;
class TQVRNamedObject;
class TQVRNamedObjectsList;

// A set of user rights: bit i stands for right i; rights 0 to 8 exist.
using TUserRights = quint16;

constexpr int UserRightCount = 9;
constexpr int UserRightNone = 0;
constexpr int UserRightDefaultRights = 1;
constexpr int UserRightAddUser = 2;
constexpr int UserRightDeleteUser = 3;
constexpr int UserRightUpdateUser = 4;
constexpr int UserRightAddProject = 5;
constexpr int UserRightDeleteProject = 6;
constexpr int UserRightUpdateProject = 7;
constexpr int UserRightOpenProject = 8;
constexpr TUserRights AllUserRights = 0x01FF;

constexpr TUserRights UserRightBit(int Index) { return TUserRights(1u << Index); }
constexpr bool HasUserRight(TUserRights Rights, int Index) { return (Rights & UserRightBit(Index)) != 0; }

// Display names and codes of the rights, indexed alike.
extern const QStringList UserRightNames;
extern const QStringList UserRightCodes;

// What a user may do with one project.
constexpr int PermissionReadAndUpdate = 0;
constexpr int PermissionRead = 1;
constexpr int PermissionNoAccess = 2;
extern const QStringList PermissionNames;

// The schema version of the repository tables this program reads and writes.
constexpr int RepositorySchemaVersion = 1;

// The repository database as one administration command sees it. Every dialog step connects,
// works and disconnects; the driver connection is never kept open while a dialog waits.
class TQVRRepository
{
public:
    TQVRRepository();
    ~TQVRRepository();
    TQVRRepository(const TQVRRepository &) = delete;
    TQVRRepository &operator=(const TQVRRepository &) = delete;

    // None before the first Connect and after Disconnect. A connection placed here before
    // Connect is used as it is.
    std::unique_ptr<TDBConnection> Connection;
    // "DBID", the parameters of that DBMS and "WORKINGFOLDER".
    TQVRSettingsList ConnectionSettings;
    // The rows of tvkrepo_settings as the last Connect read them.
    TQVRSettingsList Settings;
    // The user logged on, exactly as typed.
    QString UserName;
    // That user's rights as last read: at the log-on, and again by every write, which goes by
    // the rights stored when it is made.
    TUserRights Rights = 0;
    // What the database said when the last LogIn could not record the log-on date (the database
    // may only be read); empty when it was recorded.
    QString LastLogInDateRefusal;

    void Connect();
    void Disconnect();
    bool IsLoggedIn() const;
    QString GetWorkingFolder() const;
    void ReadRepositorySettings();
    void SetRepositorySetting(const QString &Name, const QString &Value);
    void CheckDatabaseVersion();
    // Appends one row object per result row; Params are name/value pairs of the statement.
    void RunQueryIntoList(TQVRNamedObjectsList &List, const QString &SQL,
                          const QList<QPair<QString, QString>> &Params = {});

    // Log-on, rights and passwords
    void LogIn(const QString &UserName, const QString &Password);
    QString GetUserPassword(const QString &UserName);
    TUserRights GetUserRights(const QString &UserName);
    void ValidateUserNameAndPassword(const QString &UserName, const QString &Password) const;
    void SetPassword(const QString &UserName, const QString &Password);

    // Users, permissions and default rights
    void GetUsers(TQVRNamedObjectsList &List, const QString &ProjectFileName);
    // False when the user has no row (every column property is then empty).
    bool LoadUser(const QString &UserName, TQVRNamedObject &User);
    void SaveUser(const QString &PreviousUserName, TQVRNamedObject &User);
    bool IsUserNameFree(const QString &UserName);
    void DeleteUser(const QString &UserName);
    void SaveUserPermissions(const QString &UserName, const TQVRNamedObjectsList &Projects);
    int GetDefaultPermission(const QString &UserName);
    TUserRights GetDefaultUserRights() const;
    void SetDefaultUserRights(TUserRights Rights);
    // What the default rights dialog saves through: the acting user must have "Update user".
    // With Loaded (the rights the dialog showed), a change another administrator made since is
    // refused rather than overwritten, and rights that stayed as they are are not written.
    void SaveDefaultUserRights(TUserRights Rights, std::optional<TUserRights> Loaded = std::nullopt);

    // Projects and project permissions
    void GetProjects(TQVRNamedObjectsList &List, const QString &UserName, bool WithoutNoAccess,
                     bool WithLocalStatus);
    // False when the project has no row (the six properties are then empty).
    bool LoadProject(const QString &FileName, TQVRNamedObject &Project);
    void SaveProject(const QString &FileName, TQVRNamedObject &Project);
    void SaveProjectPermissions(const QString &FileName, const TQVRNamedObjectsList &Users);
    bool ProjectExists(const QString &FileName);
    int GetProjectPermission(const QString &FileName);
    void RenameProject(const QString &OldFileName, const QString &NewFileName);
    void DeleteProject(const QString &FileName);

    // True when "admin" has a password: the "superuser" row as the last Connect read it.
    bool HasAdminPassword() const;

    // Runs the work in one transaction where the driver has them: all of it or nothing. Work
    // that opens a transaction of its own inside joins this one, so that one OK of a dialog
    // is one transaction however many operations it runs. A transaction that another
    // administrator's work made the database give up (a deadlock, a serialization failure, a
    // lock not granted, a busy database) is run again until about the connect timeout has
    // passed, then reported as ERepositoryBusy; meanwhile the wait window is drawn and offers
    // Cancel, which ends the wait with EQVRCancelled. Either way nothing of it is stored.
    void InTransaction(const std::function<void()> &Work);

    // While one lives, every wait of the repository for another session's lock shares one bound,
    // counted from the first of them: a log-on, or one step of a dialog, waits about the connect
    // timeout at most in all, however many of its statements meet a lock. Milliseconds gives a
    // bound of its own instead (0: a lock is not waited for beyond one brief try). Nested ones
    // share the outermost bound.
    class TOneLockWait
    {
    public:
        explicit TOneLockWait(TQVRRepository &Repository, int Milliseconds = -1);
        ~TOneLockWait();
        TOneLockWait(const TOneLockWait &) = delete;
        TOneLockWait &operator=(const TOneLockWait &) = delete;

    private:
        TQVRRepository &FRepository;
    };

private:
    // What a wait tells the user, each text with the database's words put in for %1: the
    // database stayed busy; the user stopped waiting; the connection was lost before the work's
    // commit, or while it was committed, so that its outcome cannot be known.
    struct TWaitTexts
    {
        QString Busy;
        QString Cancelled;
        QString Lost;
        QString LostAtCommit;
    };
    static const TWaitTexts SaveTexts;
    static const TWaitTexts LogOnTexts;
    static const TWaitTexts ConnectTexts;
    static const TWaitTexts LogOnConnectTexts;

    int FOneLockWaits = 0;
    QElapsedTimer FOneLockWaitClock;
    int FOneLockWaitBound = -1;
    // The users this transaction added: nobody else can see them yet.
    QSet<QString> FAddedUsers;

    bool FInTransaction = false;
    // The acting user's rights as read in the running transaction: one read per write.
    std::optional<TUserRights> FTransactionRights;
    // The session belongs to the account that logged on, not to its name: the password (in clear)
    // that account had then, or that this session stored for it since; none before a log-on.
    std::optional<QString> FSessionPassword;
    // A password this session stored for its own account in a transaction that may not have
    // ended yet: the session takes it as its own once the repository holds it.
    std::optional<QString> FOwnPasswordStored;
    // This session deleted its own account.
    bool FOwnAccountDeleted = false;

    TDBConnection &ConnectedConnection() const;
    std::unique_ptr<TDBQuery> NewQuery() const;
    // Runs the work; when it fails on a database whose repository tables are missing, that is
    // the failure reported, with the script that creates them.
    void ExplainMissingTables(const std::function<void()> &Work);
    void RunTransaction(const std::function<void()> &Work);
    // Runs the attempt again while it fails on another session's lock or work (see InTransaction),
    // at most for about the connect timeout (or what is left of the bound of a TOneLockWait);
    // then raises ERepositoryBusy, or EQVRCancelled when the user stops waiting. An attempt
    // whose connection was lost raises ERepositoryConnectionLost. Each with its text of Texts.
    void RunAgainWhileLocked(const std::function<void()> &Attempt, const TWaitTexts &Texts);
    // The acting user's rights as they stand in the repository now; raises, saying to log on
    // again, when the account that logged on is no longer the one stored under its name (deleted,
    // renamed, or its password set anew by another administrator).
    TUserRights CurrentRights();
    // CurrentRights, read once per transaction.
    TUserRights SessionRights();
    // Raises Message unless the acting user has one of the rights AnyOf now.
    void CheckRight(TUserRights AnyOf, const QString &Message);
    // True when the stored password (in clear) of the session's account is the one the session
    // knows; a password the session stored for it itself becomes the one it knows.
    bool SessionKnowsPassword(const QString &Stored);
    // True when Name is the account this session logged on to, as the database matches names.
    bool IsSessionAccount(const QString &Name);
    // The permission rows of one user or project, by the name of the project or user each row
    // belongs to, as the projects or users table holds that name.
    struct TStoredPermissions
    {
        QHash<QString, QString> Rows;
        // The names that old data holds two rows or more for.
        QSet<QString> Doubled;
    };
    // Those of one user (OfColumn "prm_username") or of one project ("prm_projectfilename").
    TStoredPermissions StoredPermissions(const QString &OfColumn, const QString &Of);
    // Locks the row of Table whose KeyColumn holds Key until the transaction ends, and gives the
    // texts of Columns in it; none when there is no such row.
    std::optional<QStringList> LockRow(const QString &Table, const QString &KeyColumn, const QString &Key,
                                       const QStringList &Columns = {});
    // The first column of every row of a statement.
    QStringList ColumnValues(const QString &SQL, const QList<QPair<QString, QString>> &Params = {});
    // The permissions of a list read by GetProjects or GetUsers (with its permission of or on Of)
    // that are to be written, by KeyProperty of their objects: those the user changed, and, when
    // DefaultPermission is 0 or more, those without a row of their own that would otherwise
    // follow a default permission that is now another. All of a list not read so.
    QMap<QString, QString> ChangedPermissions(const TQVRNamedObjectsList &List, const QString &KeyProperty,
                                              const QString &Of, int DefaultPermission);
    // Raises RaiseGone for an object of the list that ExistingSQL (the keys there are now) does
    // not find, and RaiseChanged when the permission rows whose OfColumn holds Of are not what the
    // list read; gives those rows as StoredPermissions reads them.
    TStoredPermissions CheckPermissionsAsLoaded(const TQVRNamedObjectsList &List, const QString &KeyProperty,
                                                const QString &ExistingSQL, const QString &OfColumn, const QString &Of,
                                                const std::function<void(const QString &)> &RaiseGone,
                                                const std::function<void()> &RaiseChanged);
    // Holds every user's row until the transaction ends: a save of a user's permissions holds
    // that user's row, so no permission is written meanwhile for a project that is renamed or
    // deleted under this lock.
    void LockAllUsers();
    // Sets the permissions of the user or project Of (OfColumn as in StoredPermissions), whose
    // lock the save holds, on each project or user of Writes to its value; Stored holds its
    // permission rows as StoredPermissions read them under that lock.
    void WritePermissions(const QString &OfColumn, const QString &Of, const QMap<QString, QString> &Writes,
                          const TStoredPermissions &Stored);
};

// What a dialog shows is no longer what the repository holds: another administrator changed or
// deleted it since the dialog read it. Nothing of the save was stored; the dialogs that list the
// objects load their lists again, so that the user works on what is there now.
class ERepositoryChanged : public EQVRException
{
public:
    using EQVRException::EQVRException;
};
// Another session held a lock the work needed for longer than the work waits; nothing of the
// work was stored.
class ERepositoryBusy : public EQVRException
{
public:
    using EQVRException::EQVRException;
};
// The connection to the repository database was lost while a save or log-on worked: the message
// says whether nothing of it was stored or, for a commit cut short, that it may have been.
class ERepositoryConnectionLost : public EQVRException
{
public:
    using EQVRException::EQVRException;
};
// A user or project that is not in the repository (any more) while a dialog works on it: another
// administrator may have deleted it.
class ERepositoryObjectGone : public ERepositoryChanged
{
public:
    using ERepositoryChanged::ERepositoryChanged;
};
[[noreturn]] void RaiseUserGone(const QString &UserName);
[[noreturn]] void RaiseProjectGone(const QString &FileName);

// A row object that LoadUser, LoadProject, GetUsers or GetProjects read keeps what the repository
// held then, so that a save can tell what another administrator changed meanwhile. This gives the
// property back the text stored then (for "ep_userrights", say, the stored rights text rather than
// the full form LoadUser shows), so that a field the user left alone is written back unchanged;
// nothing happens for a row that was not read so.
void RestoreLoadedValue(TQVRNamedObject &Row, const QString &PropName);

// The properties of the row objects: "ep_" and the name of the row's column.
inline const QString RowPropertyPrefix = ExtraPropertyPrefix;
inline const QString EpPermission = QStringLiteral("ep_permission");
inline const QString EpProjectFileName = QStringLiteral("ep_projectfilename");
inline const QString EpUserName = QStringLiteral("ep_username");
inline const QString EpUserPassword = QStringLiteral("ep_userpassword");
inline const QString EpDefaultPermission = QStringLiteral("ep_defaultpermission");
inline const QString EpProjectName = QStringLiteral("ep_projectname");
inline const QString EpUserRights = QStringLiteral("ep_userrights");
inline const QString EpProjectStatus = QStringLiteral("ep_projectstatus");
inline const QString EpTovrakVersionNumber = QStringLiteral("ep_tovrakversionnumber");
inline const QString EpProjectDescription = QStringLiteral("ep_projectdescription");
inline const QString EpLocalVersionNumber = QStringLiteral("ep_localversionnumber");
inline const QString EpLastUpdateDate = QStringLiteral("ep_lastupdatedate");
inline const QString EpLastUpdateBy = QStringLiteral("ep_lastupdateby");
inline const QString EpLastLogInDate = QStringLiteral("ep_lastlogindate");
inline const QString EpPrmUserName = QStringLiteral("ep_prm_username");
inline const QString EpPrmProjectFileName = QStringLiteral("ep_prm_projectfilename");
inline const QString EpLatestVersion = QStringLiteral("ep_latestversion");

// Row objects
void FieldsToSettings(TQVRNamedObject &Object, TDBQuery &Query);
void SettingsToParams(const TQVRNamedObject &Object, TDBQuery &Query);
TQVRNamedObject *FindObjectBySetting(const TQVRNamedObjectsList &List, const QString &PropName,
                                     const QString &Value);

// Rights, permissions and passwords
int UserRightIndex(const QString &Text);
// Of two permission texts stored for one user and project, the one that counts: the one that
// allows less (a text that is no permission counts as "No access"); for two that allow the same,
// the first in text order, so that the order of the rows never matters.
QString StricterPermission(const QString &A, const QString &B);
QString UserRightsToText(TUserRights Rights);
// The default form: only the granted rights 2 to 8, each as CODE=1.
QString UserRightsToDefaultText(TUserRights Rights);
// Adds to ARights every right that the text grants with the value "1".
TUserRights UserRightsFromText(const QString &Text, TUserRights Rights = 0);
int PermissionIndex(const QString &Text);
bool IsAdminUserName(const QString &UserName);
// The characters that user names and passwords may not hold, separated by blanks, as the users
// are told them.
QString InvalidNameCharsText();
QString ScramblePassword(const QString &Text);
QString UnscramblePassword(const QString &Text);
// The two alphabets of the password scrambling: the program setting "passwordalphabets" of the
// program's registry key (124 characters, the first alphabet then the second), or the built-in
// pair when it is absent. A value that is not two arrangements of the 62 letters and digits
// raises, so that no password is ever stored under a broken mapping.
void LoadPasswordAlphabets();
void SetPasswordAlphabets(const QString &First, const QString &Second);
void ResetPasswordAlphabets();

// The length rule of the repository's text columns (varchar(255) in every schema script),
// counted in characters, checked before the database sees a value.
constexpr int MaxRepositoryNameLength = 255;
// Raises "Number of characters of <What> may not be more than 255." for a longer text.
void CheckRepositoryNameLength(const QString &Text, const QString &What);

// Local project files
int ReadRepositoryVersionNumber(const QString &FileName);
// True when a project file name read from the database names a file inside the working folder.
bool IsPlainProjectFileName(const QString &FileName);

// Local repository and repository connection settings
extern QString LocalRepositoryFolder;
extern const QString EvalRepositoryDBID;
extern const QString RepositoryRegistrySubKey;
// The registry key of the repository connection settings, under the program's key.
QString RepositoryRegistryKey();
extern const QStringList RepositoryTableNames;

void DetermineLocalRepositoryFolder();
QString LocalRepositoryTemplateFolder();
// Creates the local repository folder and fills it from the template unless all its table files
// are in place, also when another start does the same at that moment or a start was ended while
// it filled it. Returns what the user must be told: that files of the user's were replaced, and
// the names of their backups; empty otherwise.
QString PrepareLocalRepository();
// Tests only: called before each step that changes the local repository folder while it is made.
void SetLocalRepositoryStepHook(std::function<void(const QString &What)> Hook);
// Why this process cannot change the local repository in the folder: the folder, or a table
// file or the engine's own file in it, that it may not write; empty when it can.
QString LocalRepositoryWriteRefusal(const QString &Folder);
QString ReadRepositoryDBID();
void LoadRepositorySettings(TQVRSettingsList &List);
bool IsRepositoryConfigured(const TQVRSettingsList &List);
bool IsEvaluationRepository(const TQVRSettingsList &List);
bool IsPasswordParam(const QString &ParamName);

// The repository tables a connected database lacks (or does not let us read), in table order.
QStringList MissingRepositoryTables(TDBConnection &Connection);
// The schema script that creates the repository tables on the DBMS of the DBID, beside the
// program; empty when the program brings none for it or it is not there.
QString RepositorySchemaScript(const QString &DBID);
// Raises a message naming the missing tables and the script that creates them, when tables are
// missing. The program never creates them itself.
void CheckRepositoryTables(TDBConnection &Connection, const QString &DBID);

// Where no keychain keeps the repository database password, the password given in this run is
// kept in memory (never on disk) until the program ends. An empty password the database took is
// remembered as well: it is known, and not asked for again.
void RememberRepositoryPassword(const QString &Password);
QString RememberedRepositoryPassword();
bool IsRepositoryPasswordRemembered();
void ForgetRepositoryPassword();
// The repository connection password lives in the secret store, never in the registry; false
// when the store did not keep it (the program then asks for it when it connects). An empty
// password removes the stored one. Whatever the store holds after a change it did not take is
// not read again until a later change reaches it.
bool WriteRepositoryPassword(const QString &Password);
QString ReadRepositoryPassword();
