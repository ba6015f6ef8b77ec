#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>

#include "OtherSessions.h"
#include "RepositoryFixture.h"
#include "WorkerPrograms.h"
#include "frmProgress.h"
#include "frmUser.h"
#include "quellomarctrls.h"
#include "zDBConnection.h"
#include "zGlobals.h"
#include "zRegistryUtils.h"
#include "zMiscUtils.h"
#include "zNamedObject.h"
#include "zQVRException.h"
#include "zRepository.h"

// Two administrators at work on one repository at once, on every engine the repository runs on
// here: two logged-on repository objects interleaved step by step, told what each was told, with
// the repository tables read directly afterwards; and two programs saving users and projects
// against each other for a number of rounds.

using othersessions::THeldRow;
using othersessions::THeldTables;

namespace {

// The repository every case starts from.
const QString Carol = QStringLiteral("user carol|carol1|OPENPRJ=1|Read");
const QString Dave = QStringLiteral("user dave|dave1||Read");
const QString Frank = QStringLiteral("user frank|frank1||Read and update");
const QString Ulf = QStringLiteral("user ulf|ulf1|ADDUSR=1;DELUSR=1;UPDUSR=1;UPDPRJ=1;DELPRJ=1|Read and update");
const QString DavesP2 = QStringLiteral("perm dave|p2.tvk|Read");
const QString FranksP1 = QStringLiteral("perm frank|p1.tvk|No access");
const QString P1 = QStringLiteral("project p1.tvk|P1");
const QString P2 = QStringLiteral("project p2.tvk|P2");
const QString P1Version = QStringLiteral("version p1.tvk");
const QString P2Version = QStringLiteral("version p2.tvk");
const QString DefaultRights =
    QStringLiteral("setting defaultuserrights|ADDUSR=1;DELUSR=1;UPDUSR=1;ADDPRJ=1;DELPRJ=1;UPDPRJ=1;OPENPRJ=1");
const QString AdminPassword = QStringLiteral("setting superuser|");
const QStringList Seeded = {Carol, Dave, Frank, Ulf, DavesP2, FranksP1, P1, P2, P1Version, P2Version,
                            DefaultRights, AdminPassword};

// Rows of the tables in one order whatever the database's collation: by table, then by text.
QStringList Sorted(QStringList Rows)
{
    const auto rank = [](const QString &Row) {
        return QStringList{QStringLiteral("user"), QStringLiteral("perm"), QStringLiteral("project"),
                           QStringLiteral("version"), QStringLiteral("setting")}
            .indexOf(Row.section(u' ', 0, 0));
    };
    std::sort(Rows.begin(), Rows.end(), [&](const QString &X, const QString &Y) {
        return rank(X) != rank(Y) ? rank(X) < rank(Y) : X < Y;
    });
    return Rows;
}

// The seeded rows with some taken away and some added.
QStringList Changed(const QStringList &Gone, const QStringList &Added)
{
    QStringList rows = Seeded;
    for (const QString &row : Gone)
        rows.removeOne(row);
    return Sorted(rows + Added);
}

const QString NoException = QStringLiteral("<no exception>");

void Seed(TRepositoryFixture &Fixture)
{
    for (const QString &table : RepositoryTableNames)
        Fixture.Exec(table, QStringLiteral("delete from ") + table);
    // The settings rows as the program makes them when it first connects.
    for (const QString &row : {QStringLiteral("setting databaseversion|1"), DefaultRights, AdminPassword}) {
        const QStringList fields = row.mid(8).split(u'|');
        Fixture.Exec(QStringLiteral("tvkrepo_settings"),
                     QStringLiteral("insert into tvkrepo_settings (settingname, settingvalue) values (?, ?)"), {fields.at(0), fields.at(1)});
    }
    for (const QString &row : {Carol, Dave, Frank, Ulf}) {
        const QStringList fields = row.mid(5).split(u'|');
        Fixture.Exec(QStringLiteral("tvkrepo_users"),
                     QStringLiteral("insert into tvkrepo_users (username, userpassword, userrights, defaultpermission, "
                                    "lastlogindate) values (?, ?, ?, ?, ?)"),
                     {fields.at(0), ScramblePassword(fields.at(1)), fields.at(2), fields.at(3), QStringLiteral("2024-01-02 03:04:05")});
    }
    for (const QString &row : {DavesP2, FranksP1}) {
        const QStringList fields = row.mid(5).split(u'|');
        Fixture.Exec(QStringLiteral("tvkrepo_permissions"),
                     QStringLiteral("insert into tvkrepo_permissions (prm_username, prm_projectfilename, permission) values (?, ?, ?)"),
                     {fields.at(0), fields.at(1), fields.at(2)});
    }
    for (const QString &row : {P1, P2}) {
        const QStringList fields = row.mid(8).split(u'|');
        Fixture.Exec(QStringLiteral("tvkrepo_projects"),
                     QStringLiteral("insert into tvkrepo_projects (projectfilename, projectname, projectdescription, lastupdatedate, "
                                    "lastupdateby, tovrakversionnumber, latestversion) values (?, ?, ?, ?, ?, ?, ?)"),
                     {fields.at(0), fields.at(1), QStringLiteral("About\r\nit"), QStringLiteral("2024-05-06 07:08:09"),
                      QStringLiteral("bob"), QStringLiteral("7.1"), QStringLiteral("1")});
        Fixture.Exec(QStringLiteral("tvkrepo_projectversions"),
                     QStringLiteral("insert into tvkrepo_projectversions (prv_projectfilename) values (?)"), {fields.at(0)});
    }
}

// The rows of the tables as the two administrators left them, passwords in clear.
QStringList Dump(TRepositoryFixture &Fixture)
{
    QStringList rows;
    const auto add = [&](const QString &Kind, const QString &Table, const QString &Select) {
        for (QStringList row : Fixture.Rows(Table, Select)) {
            if (Kind == QLatin1String("user") || row.first() == QLatin1String("superuser"))
                row[1] = UnscramblePassword(row.at(1));
            rows.append(Kind + u' ' + row.join(u'|'));
        }
    };
    add(QStringLiteral("user"), QStringLiteral("tvkrepo_users"),
        QStringLiteral("select username, userpassword, userrights, defaultpermission from tvkrepo_users"));
    add(QStringLiteral("perm"), QStringLiteral("tvkrepo_permissions"),
        QStringLiteral("select prm_username, prm_projectfilename, permission from tvkrepo_permissions"));
    add(QStringLiteral("project"), QStringLiteral("tvkrepo_projects"),
        QStringLiteral("select projectfilename, projectname from tvkrepo_projects"));
    add(QStringLiteral("version"), QStringLiteral("tvkrepo_projectversions"),
        QStringLiteral("select prv_projectfilename from tvkrepo_projectversions"));
    add(QStringLiteral("setting"), QStringLiteral("tvkrepo_settings"),
        QStringLiteral("select settingname, settingvalue from tvkrepo_settings where settingname <> 'databaseversion'"));
    return Sorted(rows);
}

// Logs on and stays connected: the steps of a case work on one connection each, which is quicker
// than a connection per step and reads the same.
void LogOn(TRepositoryFixture &Fixture, TQVRRepository &Repository, const QString &Name, const QString &Password)
{
    Fixture.Configure(Repository);
    Repository.Connect();
    Repository.LogIn(Name, Password);
}

// Connects for the work and disconnects after it, as every dialog step does; a repository object
// that stays connected (a program of the loop, whose rounds would otherwise spend their time
// connecting) works on its connection.
void Connected(TQVRRepository &Repository, const std::function<void()> &Work)
{
    if (Repository.Connection && Repository.Connection->IsConnected()) {
        Work();
        return;
    }
    Repository.Connect();
    try {
        Work();
    } catch (...) {
        Repository.Disconnect();
        throw;
    }
    Repository.Disconnect();
}

void SetPermission(TQVRNamedObjectsList &List, const QString &KeyProperty, const QString &Key, const QString &Permission)
{
    if (TQVRNamedObject *row = FindObjectBySetting(List, KeyProperty, Key))
        row->ExtraProperties->SetValue(EpPermission, Permission);
}

// What the user dialog holds: the user and its permission on every project, as read, with the
// fields the user leaves alone given back as stored, as the dialog does.
struct TUserDialog
{
    QString Name;
    TQVRNamedObject User{nullptr};
    TQVRScopedObjectsList Projects;

    TUserDialog(TQVRRepository &Repository, const QString &UserName) : Name(UserName)
    {
        Connected(Repository, [&] {
            Repository.LoadUser(Name, User);
            Repository.GetProjects(Projects.List, Name, false, false);
        });
        RestoreLoadedValue(User, EpUserRights);
        RestoreLoadedValue(User, EpDefaultPermission);
    }
    void Set(const QString &Property, const QString &Value) { User.ExtraProperties->SetValue(Property, Value); }
    void Permit(const QString &FileName, const QString &Permission)
    {
        SetPermission(Projects.List, EpProjectFileName, FileName, Permission);
    }
    // OK: the user row and its permission rows in one transaction.
    void Save(TQVRRepository &Repository)
    {
        Repository.InTransaction([&] {
            Repository.SaveUser(Name, User);
            Repository.SaveUserPermissions(Name, Projects.List);
        });
    }
};

// What the project dialog holds: the project and every user's permission on it, as read.
struct TProjectDialog
{
    QString FileName;
    TQVRNamedObject Project{nullptr};
    TQVRScopedObjectsList Users;

    TProjectDialog(TQVRRepository &Repository, const QString &Name) : FileName(Name)
    {
        Connected(Repository, [&] {
            Repository.LoadProject(FileName, Project);
            Repository.GetUsers(Users.List, FileName);
        });
    }
    void Permit(const QString &UserName, const QString &Permission)
    {
        SetPermission(Users.List, EpUserName, UserName, Permission);
    }
    void Save(TQVRRepository &Repository)
    {
        Repository.InTransaction([&] {
            Repository.SaveProjectPermissions(FileName, Users.List);
            Repository.SaveProject(FileName, Project);
        });
    }
};

TQVRNamedObject *NewUser(const QString &Name, const QString &Password, const QString &Rights)
{
    auto *user = new TQVRNamedObject(nullptr);
    user->ExtraProperties->SetValue(EpUserName, Name);
    user->ExtraProperties->SetValue(EpUserPassword, Password);
    user->ExtraProperties->SetValue(EpUserRights, Rights);
    user->ExtraProperties->SetValue(EpDefaultPermission, QStringLiteral("Read"));
    return user;
}

// Administrator A and administrator B, each with a repository object of its own, and what each
// was told, in the order told.
struct TAdmins
{
    TRepositoryFixture &Fixture;
    TQVRRepository A;
    TQVRRepository B;
    QStringList Told;

    // A logs on as "admin", B as the user given.
    void LogOnBoth(const QString &BName = QStringLiteral("admin"), const QString &BPassword = QString())
    {
        LogOn(Fixture, A, QStringLiteral("admin"), QString());
        LogOn(Fixture, B, BName, BPassword);
    }

    void Tell(const QString &Who, const std::function<void()> &Work)
    {
        Told.append(Who + QStringLiteral(": ") + FailureOf(Work));
    }

    // A's work runs in a transaction that is held open until B's work, run meanwhile on a thread
    // of its own, is seen waiting for it; then A's transaction ends, and B's work goes on. On
    // PostgreSQL the server says when B waits for A; elsewhere B, once connected, has Hold
    // milliseconds to get to its wait, or to end without one.
    void WhileAHoldsOn(const std::function<void()> &AWork, const std::function<void()> &BWork, int Hold = 200)
    {
        // B's connection is made on B's thread.
        B.Disconnect();
        std::atomic<bool> bConnected = false;
        std::atomic<bool> bDone = false;
        QString toldB;
        std::unique_ptr<QThread> thread;
        bool bWaited = false;
        Tell(QStringLiteral("A"), [&] {
            Connected(A, [&] {
                A.InTransaction([&] {
                    AWork();
                    QString pid;
                    if (Fixture.Engine == QLatin1String("postgresql")) {
                        TQVRScopedObjectsList rows;
                        A.RunQueryIntoList(rows.List, QStringLiteral("select pg_backend_pid() as pid"));
                        pid = rows.List.Items(0)->ExtraProperties->GetValue(QStringLiteral("ep_pid"));
                    }
                    thread.reset(QThread::create([&] {
                        toldB = FailureOf([&] {
                            B.Connect();
                            bConnected = true;
                            BWork();
                        });
                        B.Disconnect();
                        bConnected = true;
                        bDone = true;
                    }));
                    thread->start();
                    QElapsedTimer waited;
                    waited.start();
                    if (pid.isEmpty()) {
                        while (!bConnected && waited.elapsed() < 10000)
                            QThread::msleep(5);
                        QElapsedTimer held;
                        held.start();
                        while (!bDone && held.elapsed() < Hold)
                            QThread::msleep(5);
                    } else {
                        const QString blocked = QStringLiteral("select count(*) from pg_stat_activity where %1 = any(pg_blocking_pids(pid))").arg(pid);
                        while (!bDone && waited.elapsed() < 10000 && Fixture.Value(QString(), blocked) == QLatin1String("0"))
                            QThread::msleep(10);
                    }
                    bWaited = !bDone;
                });
                // B's connection is made while A's stands; it ends before A's does.
                if (thread)
                    thread->wait();
            });
        });
        if (thread)
            thread->wait();
        if (bWaited)
            Told.append(QStringLiteral("B waited for A"));
        Told.append(QStringLiteral("B: ") + toldB);
    }
};

using TCase = std::function<void(TAdmins &)>;

QString RenamedOrDeleted(const QString &FileName)
{
    return QStringLiteral("Project \"%1\" was renamed or deleted by another administrator; reopen the dialog").arg(FileName);
}

QString Insufficient(const QString &What)
{
    return QStringLiteral("Insufficient rights to %1. Please contact the repository administrator.").arg(What);
}

// What a session whose account is no longer the one stored under its name tries: a user deleted,
// a user added with every right, the default rights changed.
void TryThreeChanges(TAdmins &T, const QString &Who, TQVRRepository &Session)
{
    T.Tell(Who, [&] { Connected(Session, [&] { Session.DeleteUser(QStringLiteral("dave")); }); });
    std::unique_ptr<TQVRNamedObject> mallory(NewUser(QStringLiteral("mallory"), QStringLiteral("mal1"), UserRightsToText(AllUserRights)));
    T.Tell(Who, [&] { Connected(Session, [&] { Session.SaveUser(QString(), *mallory); }); });
    T.Tell(Who, [&] {
        Connected(Session, [&] {
            Session.SaveDefaultUserRights(AllUserRights & ~UserRightBit(UserRightDeleteProject), AllUserRights);
        });
    });
}

// A adds a user "ulf" of its own, with every right.
void AddNewUlf(TAdmins &T)
{
    std::unique_ptr<TQVRNamedObject> ulf(NewUser(QStringLiteral("ulf"), QStringLiteral("ulf9"), UserRightsToText(AllUserRights)));
    T.Tell(QStringLiteral("A"), [&] { Connected(T.A, [&] { T.A.SaveUser(QString(), *ulf); }); });
}

const QHash<QString, TCase> &Cases()
{
    static const QHash<QString, TCase> cases = {
        {QStringLiteral("right removed while its user works"),
         [](TAdmins &T) {
             T.LogOnBoth(QStringLiteral("ulf"), QStringLiteral("ulf1"));
             TUserDialog frankAtB(T.B, QStringLiteral("frank"));
             TUserDialog ulfAtA(T.A, QStringLiteral("ulf"));
             ulfAtA.Set(EpUserRights, QString());
             T.Tell(QStringLiteral("A"), [&] { Connected(T.A, [&] { ulfAtA.Save(T.A); }); });
             frankAtB.Set(EpUserPassword, QStringLiteral("frank2"));
             T.Tell(QStringLiteral("B"), [&] { Connected(T.B, [&] { frankAtB.Save(T.B); }); });
             T.Tell(QStringLiteral("B"), [&] { Connected(T.B, [&] { T.B.SaveDefaultUserRights(AllUserRights); }); });
             T.Tell(QStringLiteral("B"), [&] { Connected(T.B, [&] { T.B.DeleteUser(QStringLiteral("dave")); }); });
         }},
        {QStringLiteral("acting user deleted"),
         [](TAdmins &T) {
             T.LogOnBoth(QStringLiteral("ulf"), QStringLiteral("ulf1"));
             T.Tell(QStringLiteral("A"), [&] { Connected(T.A, [&] { T.A.DeleteUser(QStringLiteral("ulf")); }); });
             std::unique_ptr<TQVRNamedObject> mallory(NewUser(QStringLiteral("mallory"), QStringLiteral("mal1"), UserRightsToText(AllUserRights)));
             T.Tell(QStringLiteral("B"), [&] { Connected(T.B, [&] { T.B.SaveUser(QString(), *mallory); }); });
         }},
        {QStringLiteral("acting user renamed, then a new user of its name"),
         [](TAdmins &T) {
             T.LogOnBoth(QStringLiteral("ulf"), QStringLiteral("ulf1"));
             T.Tell(QStringLiteral("A"), [&] {
                 T.Fixture.Exec(QStringLiteral("tvkrepo_users"),
                                QStringLiteral("update tvkrepo_users set username = 'ulf2' where username = 'ulf'"));
                 T.Fixture.CloseDirect();
             });
             AddNewUlf(T);
             TryThreeChanges(T, QStringLiteral("B"), T.B);
         }},
        {QStringLiteral("acting user deleted, then a new user of its name"),
         [](TAdmins &T) {
             T.LogOnBoth(QStringLiteral("ulf"), QStringLiteral("ulf1"));
             T.Tell(QStringLiteral("A"), [&] { Connected(T.A, [&] { T.A.DeleteUser(QStringLiteral("ulf")); }); });
             AddNewUlf(T);
             TryThreeChanges(T, QStringLiteral("B"), T.B);
         }},
        {QStringLiteral("acting user's password set anew by another"),
         [](TAdmins &T) {
             T.LogOnBoth(QStringLiteral("ulf"), QStringLiteral("ulf1"));
             T.Tell(QStringLiteral("A"), [&] {
                 Connected(T.A, [&] { T.A.SetPassword(QStringLiteral("ulf"), QStringLiteral("ulf9")); });
             });
             TryThreeChanges(T, QStringLiteral("B"), T.B);
         }},
        {QStringLiteral("admin password set anew by another"),
         [](TAdmins &T) {
             T.LogOnBoth();
             T.Tell(QStringLiteral("A"), [&] {
                 Connected(T.A, [&] { T.A.SetPassword(QStringLiteral("admin"), QStringLiteral("adm9")); });
             });
             TryThreeChanges(T, QStringLiteral("B"), T.B);
             // The administrator who set it goes on.
             T.Tell(QStringLiteral("A"), [&] { Connected(T.A, [&] { T.A.DeleteUser(QStringLiteral("frank")); }); });
         }},
        {QStringLiteral("acting user changes its own password"),
         [](TAdmins &T) {
             T.LogOnBoth(QStringLiteral("ulf"), QStringLiteral("ulf1"));
             TUserDialog ulf(T.B, QStringLiteral("ulf"));
             ulf.Set(EpUserPassword, QStringLiteral("ulf7"));
             T.Tell(QStringLiteral("B"), [&] { Connected(T.B, [&] { ulf.Save(T.B); }); });
             T.Tell(QStringLiteral("B"), [&] { Connected(T.B, [&] { T.B.DeleteUser(QStringLiteral("dave")); }); });
             T.Tell(QStringLiteral("B"), [&] {
                 Connected(T.B, [&] { T.B.SetPassword(QStringLiteral("ulf"), QStringLiteral("ulf8")); });
             });
             T.Tell(QStringLiteral("B"), [&] { Connected(T.B, [&] { T.B.DeleteUser(QStringLiteral("frank")); }); });
         }},
        {QStringLiteral("acting user deletes its own account"),
         [](TAdmins &T) {
             T.LogOnBoth(QStringLiteral("ulf"), QStringLiteral("ulf1"));
             T.Tell(QStringLiteral("B"), [&] { Connected(T.B, [&] { T.B.DeleteUser(QStringLiteral("ulf")); }); });
             T.Tell(QStringLiteral("B"), [&] { Connected(T.B, [&] { T.B.DeleteUser(QStringLiteral("dave")); }); });
         }},
        {QStringLiteral("project renamed while a user dialog is open"),
         [](TAdmins &T) {
             T.LogOnBoth();
             TUserDialog frank(T.B, QStringLiteral("frank"));
             T.Tell(QStringLiteral("A"), [&] {
                 Connected(T.A, [&] { T.A.RenameProject(QStringLiteral("p1.tvk"), QStringLiteral("p1new.tvk")); });
             });
             frank.Set(EpUserPassword, QStringLiteral("frank2"));
             T.Tell(QStringLiteral("B"), [&] { Connected(T.B, [&] { frank.Save(T.B); }); });
         }},
        {QStringLiteral("project deleted while a user dialog is open"),
         [](TAdmins &T) {
             T.LogOnBoth();
             TUserDialog frank(T.B, QStringLiteral("frank"));
             T.Tell(QStringLiteral("A"), [&] { Connected(T.A, [&] { T.A.DeleteProject(QStringLiteral("p2.tvk")); }); });
             frank.Permit(QStringLiteral("p2.tvk"), QStringLiteral("Read"));
             T.Tell(QStringLiteral("B"), [&] { Connected(T.B, [&] { frank.Save(T.B); }); });
         }},
        {QStringLiteral("user deleted while a project dialog is open"),
         [](TAdmins &T) {
             T.LogOnBoth();
             TProjectDialog p1(T.A, QStringLiteral("p1.tvk"));
             T.Tell(QStringLiteral("B"), [&] { Connected(T.B, [&] { T.B.DeleteUser(QStringLiteral("dave")); }); });
             p1.Permit(QStringLiteral("dave"), QStringLiteral("Read and update"));
             T.Tell(QStringLiteral("A"), [&] { Connected(T.A, [&] { p1.Save(T.A); }); });
         }},
        {QStringLiteral("two saves on one user and project"),
         [](TAdmins &T) {
             T.LogOnBoth();
             TUserDialog frank(T.A, QStringLiteral("frank"));
             TProjectDialog p1(T.B, QStringLiteral("p1.tvk"));
             frank.Permit(QStringLiteral("p1.tvk"), QStringLiteral("Read"));
             p1.Permit(QStringLiteral("frank"), QStringLiteral("Read and update"));
             T.WhileAHoldsOn([&] { frank.Save(T.A); }, [&] { p1.Save(T.B); });
         }},
        {QStringLiteral("password and permission, then rights from an older dialog"),
         [](TAdmins &T) {
             T.LogOnBoth();
             TUserDialog carolAtA(T.A, QStringLiteral("carol"));
             TUserDialog carolAtB(T.B, QStringLiteral("carol"));
             carolAtB.Set(EpUserPassword, QStringLiteral("carol2"));
             carolAtB.Permit(QStringLiteral("p2.tvk"), QStringLiteral("Read and update"));
             T.Tell(QStringLiteral("B"), [&] { Connected(T.B, [&] { carolAtB.Save(T.B); }); });
             carolAtA.Set(EpUserRights, QStringLiteral("OPENPRJ=1;ADDPRJ=1"));
             T.Tell(QStringLiteral("A"), [&] { Connected(T.A, [&] { carolAtA.Save(T.A); }); });
         }},
        {QStringLiteral("two rights added to one user"),
         [](TAdmins &T) {
             T.LogOnBoth();
             TUserDialog carolAtA(T.A, QStringLiteral("carol"));
             TUserDialog carolAtB(T.B, QStringLiteral("carol"));
             carolAtA.Set(EpUserRights, QStringLiteral("OPENPRJ=1;ADDPRJ=1"));
             T.Tell(QStringLiteral("A"), [&] { Connected(T.A, [&] { carolAtA.Save(T.A); }); });
             carolAtB.Set(EpUserRights, QStringLiteral("OPENPRJ=1;DELPRJ=1"));
             T.Tell(QStringLiteral("B"), [&] { Connected(T.B, [&] { carolAtB.Save(T.B); }); });
         }},
        {QStringLiteral("password set for a deleted user"),
         [](TAdmins &T) {
             T.LogOnBoth();
             T.Tell(QStringLiteral("A"), [&] { Connected(T.A, [&] { T.A.DeleteUser(QStringLiteral("dave")); }); });
             T.Tell(QStringLiteral("B"), [&] {
                 Connected(T.B, [&] { T.B.SetPassword(QStringLiteral("dave"), QStringLiteral("dave2")); });
             });
         }},
        {QStringLiteral("two adds of one name"),
         [](TAdmins &T) {
             T.LogOnBoth(QStringLiteral("ulf"), QStringLiteral("ulf1"));
             std::unique_ptr<TQVRNamedObject> atA(NewUser(QStringLiteral("zed"), QStringLiteral("zedA"), QString()));
             std::unique_ptr<TQVRNamedObject> atB(NewUser(QStringLiteral("zed"), QStringLiteral("zedB"), QString()));
             T.WhileAHoldsOn([&] { T.A.SaveUser(QString(), *atA); }, [&] { T.B.SaveUser(QString(), *atB); });
         }},
        {QStringLiteral("two admin password changes"),
         [](TAdmins &T) {
             T.LogOnBoth();
             T.WhileAHoldsOn([&] { T.A.SetPassword(QStringLiteral("admin"), QStringLiteral("first1")); },
                             [&] { T.B.SetPassword(QStringLiteral("admin"), QStringLiteral("second2")); });
         }},
        {QStringLiteral("saves of two users on one project"),
         [](TAdmins &T) {
             T.LogOnBoth();
             TUserDialog frank(T.A, QStringLiteral("frank"));
             TUserDialog dave(T.B, QStringLiteral("dave"));
             frank.Permit(QStringLiteral("p1.tvk"), QStringLiteral("Read"));
             dave.Permit(QStringLiteral("p1.tvk"), QStringLiteral("No access"));
             dave.Permit(QStringLiteral("p2.tvk"), QStringLiteral("Read and update"));
             // B has time enough to end while A holds on, unless it waits for A.
             T.WhileAHoldsOn([&] { frank.Save(T.A); }, [&] { dave.Save(T.B); }, 3000);
         }},
        {QStringLiteral("project deleted while a user's permissions are saved"),
         [](TAdmins &T) {
             T.LogOnBoth();
             TUserDialog frank(T.B, QStringLiteral("frank"));
             frank.Permit(QStringLiteral("p1.tvk"), QStringLiteral("Read"));
             T.WhileAHoldsOn([&] { T.A.DeleteProject(QStringLiteral("p1.tvk")); }, [&] { frank.Save(T.B); });
         }},
        {QStringLiteral("project renamed while a new user is saved"),
         [](TAdmins &T) {
             T.LogOnBoth();
             // The user dialog of a new user starts from the permissions of the one logged on.
             TQVRScopedObjectsList projects;
             Connected(T.B, [&] { T.B.GetProjects(projects.List, QString(), false, false); });
             SetPermission(projects.List, EpProjectFileName, QStringLiteral("p1.tvk"), QStringLiteral("Read"));
             std::unique_ptr<TQVRNamedObject> zed(NewUser(QStringLiteral("zed"), QStringLiteral("zed1"), QString()));
             T.WhileAHoldsOn([&] { T.A.RenameProject(QStringLiteral("p1.tvk"), QStringLiteral("p1new.tvk")); },
                             [&] {
                                 T.B.InTransaction([&] {
                                     T.B.SaveUser(QString(), *zed);
                                     T.B.SaveUserPermissions(QStringLiteral("zed"), projects.List);
                                 });
                             });
         }},
        {QStringLiteral("two default rights changes"),
         [](TAdmins &T) {
             T.LogOnBoth(QStringLiteral("ulf"), QStringLiteral("ulf1"));
             TUserRights atA = 0;
             TUserRights atB = 0;
             Connected(T.A, [&] { atA = T.A.GetDefaultUserRights(); });
             Connected(T.B, [&] { atB = T.B.GetDefaultUserRights(); });
             T.Tell(QStringLiteral("A"), [&] {
                 Connected(T.A, [&] { T.A.SaveDefaultUserRights(atA & ~UserRightBit(UserRightDeleteProject), atA); });
             });
             T.Tell(QStringLiteral("B"), [&] {
                 Connected(T.B, [&] { T.B.SaveDefaultUserRights(atB & ~UserRightBit(UserRightAddProject), atB); });
             });
         }},
    };
    return cases;
}

// ---------------------------------------------------------------------------------------------
// The rounds of one of the two programs of the loop: it logs on as "admin" and, round after
// round, adds a user of the round's name (which the other program adds too), saves carol with
// a password of its own and one permission changed, saves p1.tvk with a name of its own and one
// user's permission changed, renames p2.tvk back and forth (the first program) or saves frank
// with a permission on it (the second), deletes the user of the round before, and changes the
// admin password after logging on again (as it logs on again when the other's change of it ends
// its session). Each line of its output says what it was told:
// "OK" lines with the text it found and the text it stored, "REFUSED" for a refusal that says
// what changed, "BUSY" for the database staying busy, "ERROR" for anything else.

// The start starts the rounds of both programs at once, once both are logged on.
const TWorkerVariables WorkerVariables = {"CORVANTHE_TWO_ADMINISTRATORS_WORKER", "CORVANTHE_TWO_ADMINISTRATORS_SETTINGS",
                                          "CORVANTHE_TWO_ADMINISTRATORS_START"};
constexpr int Rounds = 20;

void Say(const QString &Line)
{
    std::fputs(qPrintable(Line + u'\n'), stdout);
    std::fflush(stdout);
}

void SayOutcome(const QString &What, const QString &Found, const QString &Stored, const std::function<void()> &Work)
{
    try {
        Work();
        Say(QStringLiteral("OK\t%1\t%2\t%3").arg(What, Found, Stored));
    } catch (const ERepositoryChanged &e) {
        Say(QStringLiteral("REFUSED\t%1\t%2").arg(What, e.Message()));
    } catch (const EQVRException &e) {
        const QString kind = e.Message().startsWith(QLatin1String("The repository database stayed busy")) ? QStringLiteral("BUSY")
                             : e.Message().endsWith(QLatin1String("\" not unique."))                        ? QStringLiteral("REFUSED")
                             : e.Message().startsWith(QLatin1String("Another administrator changed the password of \"admin\""))
                                 ? QStringLiteral("REFUSED")
                                 : QStringLiteral("ERROR");
        Say(QStringLiteral("%1\t%2\t%3").arg(kind, What, QString(e.Message()).replace(u'\n', u' ')));
    }
}

int RunWorker()
{
    const int worker = qEnvironmentVariableIntValue(WorkerVariables.Number);
    SetAppFolder(qEnvironmentVariable("CORVANTHE_BUILD_DIR") + u'/');
    ResetPasswordAlphabets();
    TQVRRepository repository;
    if (!ReadWorkerSettings(WorkerVariables, repository.ConnectionSettings))
        return 2;
    // Logs on as "admin" with the password as it is now, which the other program may change
    // at the same time: false then.
    QString adminFound;
    const auto logOn = [&] {
        try {
            Connected(repository, [&] {
                adminFound = repository.GetUserPassword(QStringLiteral("admin"));
                repository.LogIn(QStringLiteral("admin"), adminFound);
            });
            return true;
        } catch (const EQVRException &e) {
            if (!e.Message().startsWith(QLatin1String("Invalid user name/password combination.")))
                throw;
            return false;
        }
    };
    // The other program's change of the admin password ends this one's session: a change it
    // refused for that is made again once logged on anew.
    const auto inSession = [&](const std::function<void()> &Work) {
        return [&repository, &logOn, Work] {
            for (;;) {
                try {
                    Connected(repository, Work);
                    return;
                } catch (const EQVRException &e) {
                    if (!e.Message().endsWith(QLatin1String("please log on again.")))
                        throw;
                }
                while (!logOn())
                    ;
            }
        };
    };
    try {
        repository.Connect();
        while (!logOn())
            ;
        Say(QStringLiteral("READY"));
        WaitForStart(WorkerVariables, 60000);
        for (int round = 1; round <= Rounds; ++round) {
            const QString mine = QStringLiteral("w%1r%2").arg(worker).arg(round);
            const QString permission = PermissionNames.at((round + worker) % 3);
            std::unique_ptr<TQVRNamedObject> added(NewUser(QStringLiteral("tmp%1").arg(round), mine, QString()));
            SayOutcome(QStringLiteral("add"), QString(), added->ExtraProperties->GetValue(EpUserName),
                       inSession([&] { repository.SaveUser(QString(), *added); }));

            TUserDialog carol(repository, QStringLiteral("carol"));
            const QString carolFound = carol.User.ExtraProperties->GetValue(EpUserPassword);
            carol.Set(EpUserPassword, mine);
            carol.Permit(QStringLiteral("p1.tvk"), permission);
            SayOutcome(QStringLiteral("carol"), carolFound, mine, inSession([&] { carol.Save(repository); }));

            TProjectDialog p1(repository, QStringLiteral("p1.tvk"));
            const QString p1Found = p1.Project.ExtraProperties->GetValue(EpProjectName);
            p1.Project.ExtraProperties->SetValue(EpProjectName, mine);
            p1.Permit(QStringLiteral("tmp%1").arg(round), permission);
            p1.Permit(QStringLiteral("frank"), permission);
            SayOutcome(QStringLiteral("p1"), p1Found, mine, inSession([&] { p1.Save(repository); }));

            if (worker == 1) {
                const bool there = [&] {
                    bool exists = false;
                    Connected(repository, [&] { exists = repository.ProjectExists(QStringLiteral("p2.tvk")); });
                    return exists;
                }();
                const QString from = there ? QStringLiteral("p2.tvk") : QStringLiteral("p2b.tvk");
                const QString to = there ? QStringLiteral("p2b.tvk") : QStringLiteral("p2.tvk");
                SayOutcome(QStringLiteral("rename"), from, to, inSession([&] { repository.RenameProject(from, to); }));
            } else {
                TUserDialog frank(repository, QStringLiteral("frank"));
                frank.Permit(QStringLiteral("p2.tvk"), permission);
                frank.Permit(QStringLiteral("p2b.tvk"), permission);
                SayOutcome(QStringLiteral("frank"), QString(), QString(), inSession([&] { frank.Save(repository); }));
            }

            SayOutcome(QStringLiteral("delete"), QString(), QString(),
                       inSession([&] { repository.DeleteUser(QStringLiteral("tmp%1").arg(round - 1)); }));

            if (logOn())
                SayOutcome(QStringLiteral("admin"), adminFound, mine, [&] {
                    Connected(repository, [&] { repository.SetPassword(QStringLiteral("admin"), mine); });
                });
        }
    } catch (const EQVRException &e) {
        Say(QStringLiteral("ERROR\tworker\t") + e.Message());
        return 1;
    }
    return 0;
}

// True when the OK saves of one kind, each from what it found to what it stored, form one chain
// from the first text to the last: every save found what the save before it stored, so that
// none was lost.
bool FormOneChain(const QList<QPair<QString, QString>> &Saves, const QString &First, const QString &Last, QString &Why)
{
    QHash<QString, QString> next;
    for (const auto &save : Saves) {
        if (next.contains(save.first)) {
            Why = QStringLiteral("two saves found \"%1\": one of them was lost").arg(save.first);
            return false;
        }
        next.insert(save.first, save.second);
    }
    QString at = First;
    for (qsizetype i = 0; i < Saves.size(); ++i) {
        if (!next.contains(at)) {
            Why = QStringLiteral("no save found \"%1\", which was stored").arg(at);
            return false;
        }
        at = next.value(at);
    }
    if (at != Last) {
        Why = QStringLiteral("the chain ends at \"%1\", but \"%2\" is stored").arg(at, Last);
        return false;
    }
    return true;
}

} // namespace

class TestTwoAdministrators : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SetAppFolder(qEnvironmentVariable("CORVANTHE_BUILD_DIR") + u'/');
        ResetPasswordAlphabets();
    }
    void cleanupTestCase() { FFixture.reset(); }
    void cases_data();
    void cases();
    void twoProgramsInRounds_data() { AddEngineRows(); }
    void twoProgramsInRounds();
    void busyIsToldInWords();
    void lockHeldElsewhereIsWaitedForBriefly_data();
    void lockHeldElsewhereIsWaitedForBriefly();

private:
    // One repository per engine serves every row of that engine, emptied and seeded anew.
    std::unique_ptr<TRepositoryFixture> FFixture;
    bool PrepareFixture(const QString &Engine, QString &Missing)
    {
        if (FFixture && FFixture->Engine == Engine)
            return true;
        FFixture.reset();
        auto fixture = std::make_unique<TRepositoryFixture>(Engine);
        if (!fixture->Prepare(Missing))
            return false;
        // The settings rows the program makes when it first connects.
        TQVRRepository repository;
        fixture->CloseDirect();
        fixture->Configure(repository);
        repository.Connect();
        repository.Disconnect();
        FFixture = std::move(fixture);
        return true;
    }
};

#define PREPARE_SHARED_FIXTURE(Engine)                                                             \
    {                                                                                              \
        QString missing;                                                                           \
        if (!PrepareFixture(Engine, missing))                                                      \
            SKIP_OR_FAIL(missing);                                                                 \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    }

void TestTwoAdministrators::cases_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<QStringList>("rows");
    const QString ok = NoException;
    const QString waited = QStringLiteral("B waited for A");
    // A session belongs to the account that logged on, not to its name.
    const QString goneUlf = QStringLiteral("You are logged on as \"ulf\", a user that no longer exists in the "
                                           "repository: another administrator deleted or renamed it. Nothing was "
                                           "saved; please log on again.");
    const auto changed = [](const QString &Name) {
        return QStringLiteral("You are logged on as \"%1\", but another administrator has since set the password of "
                              "that user anew, or made a new user of that name. Nothing was saved; please log on again.")
            .arg(Name);
    };
    const QString changedUlf = changed(QStringLiteral("ulf"));
    const QString changedAdmin = changed(QStringLiteral("admin"));
    const QString newUlf = QStringLiteral("user ulf|ulf9|%1|Read").arg(UserRightsToText(AllUserRights));
    struct TRow
    {
        QString Scenario;
        QStringList Told;
        QStringList Rows;
        // A system that locks the whole database for a write makes every save wait for another.
        bool RowLocks = false;
    };
    const QList<TRow> rows = {
        {QStringLiteral("right removed while its user works"),
         {"A: " + ok, "B: " + Insufficient(QStringLiteral("update a user")),
          "B: " + Insufficient(QStringLiteral("change the default user rights")),
          "B: " + Insufficient(QStringLiteral("delete a user"))},
         Changed({Ulf}, {QStringLiteral("user ulf|ulf1||Read and update")})},
        {QStringLiteral("acting user deleted"),
         {"A: " + ok, "B: " + goneUlf},
         Changed({Ulf}, {})},
        {QStringLiteral("acting user renamed, then a new user of its name"),
         {"A: " + ok, "A: " + ok, "B: " + changedUlf, "B: " + changedUlf, "B: " + changedUlf},
         Changed({Ulf}, {QStringLiteral("user ulf2|ulf1|ADDUSR=1;DELUSR=1;UPDUSR=1;UPDPRJ=1;DELPRJ=1|Read and update"),
                         newUlf})},
        {QStringLiteral("acting user deleted, then a new user of its name"),
         {"A: " + ok, "A: " + ok, "B: " + changedUlf, "B: " + changedUlf, "B: " + changedUlf},
         Changed({Ulf}, {newUlf})},
        {QStringLiteral("acting user's password set anew by another"),
         {"A: " + ok, "B: " + changedUlf, "B: " + changedUlf, "B: " + changedUlf},
         Changed({Ulf}, {QStringLiteral("user ulf|ulf9|ADDUSR=1;DELUSR=1;UPDUSR=1;UPDPRJ=1;DELPRJ=1|Read and update")})},
        {QStringLiteral("admin password set anew by another"),
         {"A: " + ok, "B: " + changedAdmin, "B: " + changedAdmin, "B: " + changedAdmin, "A: " + ok},
         Changed({AdminPassword, Frank, FranksP1}, {QStringLiteral("setting superuser|adm9")})},
        {QStringLiteral("acting user changes its own password"),
         {"B: " + ok, "B: " + ok, "B: " + ok, "B: " + ok},
         Changed({Ulf, Dave, DavesP2, Frank, FranksP1},
                 {QStringLiteral("user ulf|ulf8|ADDUSR=1;DELUSR=1;UPDUSR=1;UPDPRJ=1;DELPRJ=1|Read and update")})},
        {QStringLiteral("acting user deletes its own account"),
         {"B: " + ok,
          QStringLiteral("B: You deleted your own user \"ulf\" in this session, so nothing more can be changed as "
                         "that user and nothing was saved. Please log on again as another user.")},
         Changed({Ulf}, {})},
        {QStringLiteral("project renamed while a user dialog is open"),
         {"A: " + ok, "B: " + RenamedOrDeleted(QStringLiteral("p1.tvk"))},
         Changed({P1, P1Version, FranksP1},
                 {QStringLiteral("project p1new.tvk|P1"), QStringLiteral("version p1new.tvk"),
                  QStringLiteral("perm frank|p1new.tvk|No access")})},
        {QStringLiteral("project deleted while a user dialog is open"),
         {"A: " + ok, "B: " + RenamedOrDeleted(QStringLiteral("p2.tvk"))},
         Changed({P2, P2Version, DavesP2}, {})},
        {QStringLiteral("user deleted while a project dialog is open"),
         {"B: " + ok, QStringLiteral("A: User \"dave\" was deleted by another administrator; reopen the dialog")},
         Changed({Dave, DavesP2}, {})},
        {QStringLiteral("two saves on one user and project"),
         {"A: " + ok, waited,
          QStringLiteral("B: Project \"p1.tvk\" was changed by another administrator; reopen the dialog")},
         Changed({FranksP1}, {QStringLiteral("perm frank|p1.tvk|Read")})},
        {QStringLiteral("password and permission, then rights from an older dialog"),
         {"B: " + ok, QStringLiteral("A: User \"carol\" was changed by another administrator; reopen the dialog")},
         Changed({Carol}, {QStringLiteral("user carol|carol2|OPENPRJ=1|Read"),
                           QStringLiteral("perm carol|p2.tvk|Read and update")})},
        {QStringLiteral("two rights added to one user"),
         {"A: " + ok, QStringLiteral("B: User \"carol\" was changed by another administrator; reopen the dialog")},
         Changed({Carol}, {QStringLiteral("user carol|carol1|OPENPRJ=1;ADDPRJ=1|Read")})},
        {QStringLiteral("password set for a deleted user"),
         {"A: " + ok, QStringLiteral("B: Unknown user (\"dave\").")},
         Changed({Dave, DavesP2}, {})},
        {QStringLiteral("two adds of one name"),
         {"A: " + ok, waited, QStringLiteral("B: User name \"zed\" not unique.")},
         Changed({}, {QStringLiteral("user zed|zedA||Read")})},
        {QStringLiteral("two admin password changes"),
         {"A: " + ok, waited,
          QStringLiteral("B: Another administrator changed the password of \"admin\" after you logged on, so it has not "
                         "been changed. Log on again with the new password to change it.")},
         Changed({AdminPassword}, {QStringLiteral("setting superuser|first1")})},
        {QStringLiteral("saves of two users on one project"),
         {"A: " + ok, "B: " + ok},
         Changed({FranksP1, DavesP2}, {QStringLiteral("perm frank|p1.tvk|Read"), QStringLiteral("perm dave|p1.tvk|No access"),
                              QStringLiteral("perm dave|p2.tvk|Read and update")}),
         true},
        {QStringLiteral("project deleted while a user's permissions are saved"),
         {"A: " + ok, waited, "B: " + RenamedOrDeleted(QStringLiteral("p1.tvk"))},
         Changed({P1, P1Version, FranksP1}, {})},
        {QStringLiteral("project renamed while a new user is saved"),
         {"A: " + ok, waited, "B: " + RenamedOrDeleted(QStringLiteral("p1.tvk"))},
         Changed({P1, P1Version, FranksP1},
                 {QStringLiteral("project p1new.tvk|P1"), QStringLiteral("version p1new.tvk"),
                  QStringLiteral("perm frank|p1new.tvk|No access")})},
        {QStringLiteral("two default rights changes"),
         {"A: " + ok, QStringLiteral("B: The default user rights were changed by another administrator; reopen the dialog")},
         Changed({DefaultRights},
                 {QStringLiteral("setting defaultuserrights|ADDUSR=1;DELUSR=1;UPDUSR=1;ADDPRJ=1;UPDPRJ=1;OPENPRJ=1")})},
    };
    for (const QString &engine : RepositoryEngines())
        for (const TRow &row : rows)
            if (!row.RowLocks || (engine != QLatin1String("local") && engine != QLatin1String("sqlite")))
                QTest::newRow(qPrintable(engine + QStringLiteral(": ") + row.Scenario)) << engine << row.Scenario << row.Told << row.Rows;
}

void TestTwoAdministrators::cases()
{
    QFETCH(QString, engine);
    QFETCH(QString, scenario);
    QFETCH(QStringList, told);
    QFETCH(QStringList, rows);
    PREPARE_SHARED_FIXTURE(engine);
    Guarded([&] {
        Seed(*FFixture);
        TAdmins admins{*FFixture, {}, {}, {}};
        Cases().value(scenario)(admins);
        admins.A.Disconnect();
        admins.B.Disconnect();
        QCOMPARE(admins.Told, told);
        QCOMPARE(Dump(*FFixture), rows);
    });
}

void TestTwoAdministrators::twoProgramsInRounds()
{
    QFETCH(QString, engine);
    PREPARE_SHARED_FIXTURE(engine);
    Seed(*FFixture);
    TWorkerPrograms workers(WorkerVariables, FFixture->Settings, 2);
    QVERIFY2(workers.WaitReady(60000), workers.Output.join().constData());
    QVERIFY(workers.Start());
    QVERIFY2(workers.WaitFinished(120000), workers.Output.join().constData());
    const QStringList lines = workers.Lines();

    QHash<QString, QList<QPair<QString, QString>>> saves;
    QStringList errors;
    for (const QString &line : std::as_const(lines)) {
        const QStringList fields = line.split(u'\t');
        if (fields.at(0) == QLatin1String("ERROR"))
            errors.append(line);
        else if (fields.at(0) == QLatin1String("OK"))
            saves[fields.value(1)].append({fields.value(2), fields.value(3)});
    }
    QCOMPARE(errors, QStringList());

    // Every save that was told OK is stored: none overwrote another that it had not seen.
    const auto stored = [&](const QString &Table, const QString &Select) {
        const QString value = FFixture->Value(Table, Select);
        FFixture->CloseDirect();
        return value;
    };
    QString why;
    QVERIFY2(FormOneChain(saves.value(QStringLiteral("carol")), QStringLiteral("carol1"),
                          UnscramblePassword(stored(QStringLiteral("tvkrepo_users"),
                                                    QStringLiteral("select userpassword from tvkrepo_users where username = 'carol'"))),
                          why),
             qPrintable(QStringLiteral("carol: ") + why));
    QVERIFY2(FormOneChain(saves.value(QStringLiteral("p1")), QStringLiteral("P1"),
                          stored(QStringLiteral("tvkrepo_projects"),
                                 QStringLiteral("select projectname from tvkrepo_projects where projectfilename = 'p1.tvk'")),
                          why),
             qPrintable(QStringLiteral("p1: ") + why));
    QVERIFY2(FormOneChain(saves.value(QStringLiteral("admin")), QString(),
                          UnscramblePassword(stored(QStringLiteral("tvkrepo_settings"),
                                                    QStringLiteral("select settingvalue from tvkrepo_settings where settingname = 'superuser'"))),
                          why),
             qPrintable(QStringLiteral("admin: ") + why));
    // The last round's user was added by one of the two and deleted by neither.
    QCOMPARE(saves.value(QStringLiteral("add")).count({QString(), QStringLiteral("tmp%1").arg(Rounds)}), 1);

    // No permission row twice, none of a user or project that is not there, one row per setting.
    const QString permissions = QStringLiteral("tvkrepo_permissions");
    QCOMPARE(FFixture->Rows(permissions, QStringLiteral("select prm_username, prm_projectfilename from tvkrepo_permissions "
                                                        "group by prm_username, prm_projectfilename having count(*) > 1")),
             QList<QStringList>());
    FFixture->CloseDirect();
    const auto firstColumn = [&](const QString &Table, const QString &Select) {
        QStringList values;
        for (const QStringList &row : FFixture->Rows(Table, Select))
            values.append(row.value(0));
        FFixture->CloseDirect();
        return values;
    };
    const QStringList users = firstColumn(QStringLiteral("tvkrepo_users"), QStringLiteral("select username from tvkrepo_users"));
    const QStringList projects = firstColumn(QStringLiteral("tvkrepo_projects"), QStringLiteral("select projectfilename from tvkrepo_projects"));
    QVERIFY(users.contains(QStringLiteral("tmp%1").arg(Rounds)));
    QStringList orphans;
    for (const QStringList &row : FFixture->Rows(permissions, QStringLiteral("select prm_username, prm_projectfilename from tvkrepo_permissions")))
        if (!users.contains(row.at(0)) || !projects.contains(row.at(1)))
            orphans.append(row.join(u'|'));
    FFixture->CloseDirect();
    QCOMPARE(orphans, QStringList());
    QCOMPARE(stored(QStringLiteral("tvkrepo_settings"), QStringLiteral("select count(*) from tvkrepo_settings")), QStringLiteral("3"));
}

namespace {

// The program's key with a connect timeout of its own, for as long as the object lives.
class TConnectTimeout
{
public:
    explicit TConnectTimeout(int Seconds)
    {
        AppRegistryKey = QStringLiteral("SOFTWARE\\Quellomar\\Two Administrators Test");
        TRegistry registry;
        if (registry.OpenKey(u'\\' + AppRegistryKey, true))
            registry.WriteInteger(ConnectTimeoutValueName, Seconds);
    }
    ~TConnectTimeout()
    {
        TRegistry registry;
        registry.DeleteKey(u'\\' + AppRegistryKey);
        AppRegistryKey.clear();
    }
};

// What the work told the user, and how long it took, while a timer of 50 ms ran: the longest
// time the timer did not fire, once the wait window offered Cancel (the first moment goes by
// with the animation alone). With CancelAfter, Cancel of the wait window is pressed then.
struct TWaitOutcome
{
    QString Told;
    qint64 Took = 0;
    qint64 LongestSilence = 0;
    bool CancelOffered = false;
};

TWaitOutcome WaitFor(const std::function<void()> &Work, int CancelAfter = -1)
{
    TWaitOutcome outcome;
    QElapsedTimer clock;
    QList<qint64> ticks;
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ticks.append(clock.elapsed());
        if (ProgressForm && ProgressForm->bCancel->isVisible()) {
            outcome.CancelOffered = true;
            if (CancelAfter >= 0 && clock.elapsed() >= CancelAfter)
                ProgressForm->bCancel->click();
        }
    });
    clock.start();
    timer.start();
    try {
        Work();
        outcome.Told = NoException;
    } catch (const EQVRException &e) {
        outcome.Told = e.Message();
    } catch (const EQVRCancelled &e) {
        outcome.Told = e.Message();
    }
    outcome.Took = clock.elapsed();
    timer.stop();
    // The wait window offers Cancel after 400 ms; until then nothing but its animation runs. The
    // end of the wait counts as a tick, so that a loop that stops running late in the wait shows.
    ticks.append(outcome.Took);
    qint64 last = 500;
    for (const qint64 tick : std::as_const(ticks)) {
        if (tick > 500)
            outcome.LongestSilence = std::max(outcome.LongestSilence, tick - last);
        last = std::max(last, tick);
    }
    return outcome;
}

} // namespace

// A lock that another program holds for longer than the tries last: the change is given up, told
// in words, and nothing of it is stored. PostgreSQL is the system here whose waits for a lock can
// be cut short from outside the program (through libpq's PGOPTIONS).
void TestTwoAdministrators::busyIsToldInWords()
{
    PREPARE_SHARED_FIXTURE(QStringLiteral("postgresql"));
    Seed(*FFixture);
    QVERIFY(FFixture->Exec(QString(), QStringLiteral("begin")));
    QVERIFY(FFixture->Exec(QString(), QStringLiteral("select username from tvkrepo_users where username = 'frank' for update")));
    const QByteArray options = qgetenv("PGOPTIONS");
    qputenv("PGOPTIONS", "-c lock_timeout=150");
    const TConnectTimeout timeout(1);
    TQVRRepository repository;
    const QString told = FailureOf([&] {
        LogOn(*FFixture, repository, QStringLiteral("admin"), QString());
        repository.SetPassword(QStringLiteral("frank"), QStringLiteral("frank2"));
    });
    repository.Disconnect();
    qputenv("PGOPTIONS", options);
    QVERIFY(FFixture->Exec(QString(), QStringLiteral("rollback")));
    QVERIFY2(told.startsWith(QStringLiteral("The repository database stayed busy with another administrator's change to the same "
                                            "users or projects, so nothing was saved. Please try again in a moment.\r\n\r\n"
                                            "The database said: ")),
             qPrintable(told));
    QCOMPARE(Dump(*FFixture), Changed({}, {}));
}

void TestTwoAdministrators::lockHeldElsewhereIsWaitedForBriefly_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("logOn");
    QTest::addColumn<bool>("tables");
    for (const QString &engine : RepositoryEngines()) {
        QTest::newRow(qPrintable(engine + QStringLiteral(" save"))) << engine << false << false;
        QTest::newRow(qPrintable(engine + QStringLiteral(" log-on"))) << engine << true << false;
    }
    QTest::newRow("mariadb save, tables locked for reading") << QStringLiteral("mariadb") << false << true;
}

// Another session holds the row of the user that a save through the user dialog changes, or that
// logs on, or (as a dump does) all the repository tables for reading: the wait lasts about the
// connect timeout and is then told, the window's events are handled meanwhile and its wait window
// offers Cancel, which ends the wait at once; nothing of the save or the log-on is stored.
void TestTwoAdministrators::lockHeldElsewhereIsWaitedForBriefly()
{
    QFETCH(QString, engine);
    QFETCH(bool, logOn);
    QFETCH(bool, tables);
    PREPARE_SHARED_FIXTURE(engine);
    Seed(*FFixture);
    // Two seconds, so that a wait that handles events only now and then (say once a second)
    // shows as a silence, with room for a slow machine in the margins below.
    constexpr int Bound = 2;
    const TConnectTimeout timeout(Bound);
    WatchConnectionWaits();
    const auto lastLogIn = [&] {
        return FFixture->Value(QStringLiteral("tvkrepo_users"),
                               QStringLiteral("select lastlogindate from tvkrepo_users where username = 'frank'"));
    };
    QString busy;
    QString cancelled;
    std::function<void()> work;
    TQVRRepository admin;
    TQVRRepository frank;
    std::unique_ptr<TFormUser> form;
    if (logOn) {
        busy = QStringLiteral("The repository database is busy: another session holds a lock on it");
        cancelled = QStringLiteral("You stopped waiting for the repository database, so you were not logged on.");
        work = [&] {
            FFixture->Configure(frank);
            frank.Connect();
            const auto disconnect = qScopeGuard([&] { frank.Disconnect(); });
            frank.LogIn(QStringLiteral("frank"), QStringLiteral("frank1"));
        };
    } else {
        busy = QStringLiteral("The repository database stayed busy with another administrator's change");
        cancelled = QStringLiteral("You stopped waiting for the repository database, so nothing was saved.");
        LogOn(*FFixture, admin, QStringLiteral("admin"), QString());
        admin.Disconnect();
        form = std::make_unique<TFormUser>(nullptr, QStringLiteral("frank"), &admin);
        form->LoadControls();
        form->ePassword->setText(QStringLiteral("frank2"));
        work = [&] { form->SaveControls(); };
    }
    // Held for a while longer than the waits below, so that a wait the program does not bound
    // shows as one that took too long.
    std::unique_ptr<THeldRow> heldRow;
    std::unique_ptr<THeldTables> heldTables;
    if (tables)
        heldTables = std::make_unique<THeldTables>(*FFixture, Bound + 8);
    else
        heldRow = std::make_unique<THeldRow>(*FFixture, QStringLiteral("frank"));
    const QString holding = tables ? heldTables->Failure : heldRow->Failure;
    QVERIFY2(holding.isEmpty(), qPrintable(holding));

    const TWaitOutcome given = WaitFor(work);
    QVERIFY2(given.Told.startsWith(busy), qPrintable(given.Told));
    QVERIFY2(given.Took >= Bound * 1000 - 200 && given.Took < Bound * 1000 + 3000, qPrintable(QString::number(given.Took)));
    QVERIFY(given.CancelOffered);
    QVERIFY2(given.LongestSilence < 1000, qPrintable(QString::number(given.LongestSilence)));

    const TWaitOutcome stopped = WaitFor(work, 500);
    QCOMPARE(stopped.Told, cancelled);
    QVERIFY2(stopped.Took < 1700, qPrintable(QString::number(stopped.Took)));
    QVERIFY(!ProgressForm->isVisible());

    heldRow.reset();
    heldTables.reset();
    QCOMPARE(Dump(*FFixture), Changed({}, {}));
    QCOMPARE(lastLogIn(), QStringLiteral("2024-01-02 03:04:05"));
    QVERIFY(!frank.IsLoggedIn());
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(WorkerVariables.Number)) {
        QCoreApplication app(argc, argv);
        return RunWorker();
    }
    // The user dialog and the wait window of the lock test are widgets.
    QApplication app(argc, argv);
    TestTwoAdministrators test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_twoadministrators.moc"
