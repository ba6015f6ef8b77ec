#pragma once

// Other sessions of a repository database at work beside the program's own: one that keeps a row
// locked in an open transaction, one that keeps the repository tables locked for reading as a
// dump does, and the end of the program's own session from the server's side (as an
// administrator of the server ends it), at a moment the test chooses. A session is ended by its
// id only: other programs share the servers.

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <memory>

#include "RepositoryFixture.h"
#include "zDBConnection.h"
#include "zDBQuery.h"
#include "zInterBaseDriver.h"
#include "zMySQLDriver.h"
#include "zPostgreSQLDriver.h"

namespace othersessions {

// Runs Statement in a transaction of another session and keeps the transaction open, so that the
// rows it changed stay locked until Release.
class THeldRow
{
public:
    THeldRow(const TRepositoryFixture &Fixture, const QString &Table, const QString &Statement)
    {
        QSqlDatabase db = Fixture.NewSession(FName, Table);
        if (!db.open() || !db.transaction()) {
            Failure = db.lastError().text();
            return;
        }
        QSqlQuery query(db);
        if (!query.exec(Statement))
            Failure = query.lastError().text();
    }
    // The row of one user.
    THeldRow(const TRepositoryFixture &Fixture, const QString &UserName)
        : THeldRow(Fixture, QStringLiteral("tvkrepo_users"),
                   QStringLiteral("update tvkrepo_users set lastlogindate = lastlogindate where username = '%1'").arg(UserName))
    {
    }
    ~THeldRow() { Release(); }
    THeldRow(const THeldRow &) = delete;
    THeldRow &operator=(const THeldRow &) = delete;

    void Release()
    {
        if (!QSqlDatabase::contains(FName))
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(FName, false);
            db.rollback();
            db.close();
        }
        QSqlDatabase::removeDatabase(FName);
    }

    QString Failure;

private:
    const QString FName = QStringLiteral("held-row");
};

// A MariaDB session that holds every repository table locked for reading (LOCK TABLES ... READ,
// as mariadb-dump takes them), on a thread of its own, until Release or for at most Seconds: a
// write that waits for the server's own lock wait then ends after that while rather than never.
class THeldTables
{
public:
    THeldTables(const TRepositoryFixture &Fixture, int Seconds)
    {
        FThread.reset(QThread::create([this, &Fixture, Seconds] {
            {
                QSqlDatabase db = Fixture.NewSession(FName, QString());
                QStringList tables;
                for (const QString &table : RepositoryTableNames)
                    tables.append(table + QStringLiteral(" read"));
                if (!db.open()) {
                    Failure = db.lastError().text();
                } else {
                    QSqlQuery query(db);
                    if (!query.exec(QStringLiteral("lock tables ") + tables.join(QStringLiteral(", "))))
                        Failure = query.lastError().text();
                }
                FHeld = true;
                QElapsedTimer held;
                held.start();
                while (Failure.isEmpty() && !FRelease && held.elapsed() < Seconds * 1000)
                    QThread::msleep(5);
                db.close();
            }
            QSqlDatabase::removeDatabase(FName);
        }));
        FThread->start();
        while (!FHeld)
            QThread::msleep(5);
    }
    ~THeldTables() { Release(); }
    THeldTables(const THeldTables &) = delete;
    THeldTables &operator=(const THeldTables &) = delete;

    void Release()
    {
        FRelease = true;
        if (FThread)
            FThread->wait();
    }

    QString Failure;

private:
    const QString FName = QStringLiteral("held-tables");
    std::unique_ptr<QThread> FThread;
    std::atomic<bool> FHeld = false;
    std::atomic<bool> FRelease = false;
};

// How an engine's server names a session, ends it and tells whether it is still there ("%1"
// stands for the session's id).
struct TSessionStatements
{
    QString Id;
    QString End;
    QString Count;
};

inline TSessionStatements SessionStatements(const QString &Engine)
{
    if (Engine == QLatin1String("postgresql"))
        return {QStringLiteral("select pg_backend_pid()"), QStringLiteral("select pg_terminate_backend(%1)"),
                QStringLiteral("select count(*) from pg_stat_activity where pid = %1")};
    if (Engine == QLatin1String("mariadb"))
        return {QStringLiteral("select connection_id()"), QStringLiteral("kill %1"),
                QStringLiteral("select count(*) from information_schema.processlist where id = %1")};
    return {QStringLiteral("select current_connection from rdb$database"),
            QStringLiteral("delete from mon$attachments where mon$attachment_id = %1"),
            QStringLiteral("select count(*) from mon$attachments where mon$attachment_id = %1")};
}

// Ends the session Id from a session of its own, and waits until the server has let it go; what
// went wrong, or empty.
inline QString EndSession(const TRepositoryFixture &Fixture, const QString &Id, const QString &Name)
{
    const TSessionStatements statements = SessionStatements(Fixture.Engine);
    QString failure;
    {
        QSqlDatabase db = Fixture.NewSession(Name, QString());
        if (!db.open()) {
            failure = db.lastError().text();
        } else {
            QSqlQuery query(db);
            if (!query.exec(statements.End.arg(Id))) {
                failure = query.lastError().text();
            } else {
                QElapsedTimer waited;
                waited.start();
                for (;;) {
                    if (!query.exec(statements.Count.arg(Id)) || !query.next()) {
                        failure = query.lastError().text();
                        break;
                    }
                    if (query.value(0).toInt() == 0)
                        break;
                    if (waited.elapsed() > 10000) {
                        failure = QStringLiteral("the server did not end session %1").arg(Id);
                        break;
                    }
                    QThread::msleep(10);
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(Name);
    return failure;
}

// When a TEndedConnection's session is ended: a while after it connected (while the work that
// follows waits for a lock), or just before its commit.
enum class TEndAt { WhileWaiting, AtCommit };

// A driver connection of the repository's engine whose session is ended from the server's side
// once, at the moment When says; for the first connection of a repository object, placed in its
// Connection before it connects.
template <class TBase>
class TEndedConnection : public TBase
{
public:
    const TRepositoryFixture *Fixture = nullptr;
    TEndAt When = TEndAt::AtCommit;
    // How long after connecting the session is ended, when ended while waiting.
    int Delay = 400;
    // What went wrong in ending the session, or empty; it outlives the connection, which the
    // repository object frees.
    std::shared_ptr<QString> Failure;

    ~TEndedConnection() override
    {
        if (FEnder)
            FEnder->wait();
    }

    void Connect() override
    {
        TBase::Connect();
        auto query = this->CreateQuery();
        query->GetSQL().append(SessionStatements(Fixture->Engine).Id);
        query->Open();
        FId = query->GetFieldAsString(0);
        if (When != TEndAt::WhileWaiting || FEnder)
            return;
        FEnder.reset(QThread::create([this] {
            QThread::msleep(Delay);
            *Failure = EndSession(*Fixture, FId, QStringLiteral("session-ender"));
        }));
        FEnder->start();
    }

    void Commit() override
    {
        if (When == TEndAt::AtCommit && !FEnded) {
            FEnded = true;
            *Failure = EndSession(*Fixture, FId, QStringLiteral("session-ender"));
        }
        TBase::Commit();
    }

private:
    QString FId;
    bool FEnded = false;
    std::unique_ptr<QThread> FEnder;
};

template <class TBase>
std::unique_ptr<TDBConnection> MakeEndedConnection(const TRepositoryFixture &Fixture, TEndAt When,
                                                   std::shared_ptr<QString> Failure)
{
    auto connection = TDBConnection::Create<TEndedConnection<TBase>>();
    connection->Fixture = &Fixture;
    connection->When = When;
    connection->Failure = std::move(Failure);
    connection->Params->Assign(Fixture.Settings);
    connection->EmptyTextMarker.clear();
    return connection;
}

// The connection for the repository object of a server engine; Failure receives what went wrong
// in ending its session.
inline std::unique_ptr<TDBConnection> NewEndedConnection(const TRepositoryFixture &Fixture, TEndAt When,
                                                         std::shared_ptr<QString> Failure)
{
    if (Fixture.Engine == QLatin1String("postgresql"))
        return MakeEndedConnection<TPostgreSQLConnection>(Fixture, When, std::move(Failure));
    if (Fixture.Engine == QLatin1String("mariadb"))
        return MakeEndedConnection<TMySQLConnection>(Fixture, When, std::move(Failure));
    return MakeEndedConnection<TInterBaseConnection>(Fixture, When, std::move(Failure));
}

} // namespace othersessions
