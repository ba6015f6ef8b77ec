#pragma once

// Small helpers shared by the repository tests.

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>

#include "zDBConnection.h"
#include "zQVRException.h"
#include "zRepository.h"
#include "zSettingsList.h"

namespace repositorytest {

// The message of the exception the work raises, or "<no exception>".
inline QString FailureOf(const std::function<void()> &Work)
{
    try {
        Work();
    } catch (const EQVRException &e) {
        return e.Message();
    }
    return QStringLiteral("<no exception>");
}

inline TUserRights Set(std::initializer_list<int> Indexes)
{
    TUserRights rights = 0;
    for (int i : Indexes)
        rights |= UserRightBit(i);
    return rights;
}

// The statements of a checked-in repository schema script ("<source>/data/schema/repository-<system>.sql"),
// comment lines dropped; empty when the script cannot be read.
inline QStringList SchemaStatements(const QString &SourceDir, const QString &System)
{
    QFile file(SourceDir + QStringLiteral("/data/schema/repository-") + System + QStringLiteral(".sql"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n'))
        if (!line.trimmed().startsWith(QLatin1String("--")))
            lines.append(line);
    QStringList statements;
    for (const QString &statement : lines.join(u'\n').split(u';'))
        if (!statement.trimmed().isEmpty())
            statements.append(statement.trimmed());
    return statements;
}

inline QStringList SchemaStatements(const QString &System)
{
    return SchemaStatements(qEnvironmentVariable("CORVANTHE_SOURCE_DIR"), System);
}

// The repository tables of a server database are shared by every test program that uses them;
// whoever prepares them holds the server's lock on them, on a session of its own named
// ConnectionName, until that session is closed.
inline bool LockRepositoryTables(const QString &ConnectionName, bool Postgres, const TQVRSettingsList &Settings,
                                 QString &Missing)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(Postgres ? QStringLiteral("QPSQL") : QStringLiteral("QMYSQL"),
                                                ConnectionName);
    db.setHostName(Settings.GetValue(ParamHost));
    db.setPort(Settings.GetValue(ParamPort).toInt());
    db.setDatabaseName(Settings.GetValue(ParamDatabaseName));
    db.setUserName(Settings.GetValue(ParamUserName));
    db.setPassword(Settings.GetValue(ParamPassword));
    if (!db.open()) {
        Missing = QStringLiteral("cannot reach the server: ") + db.lastError().text();
        return false;
    }
    QSqlQuery query(db);
    const QString lock = Postgres ? QStringLiteral("select pg_advisory_lock(7310021)")
                                  : QStringLiteral("select get_lock('corvanthe-repository-tables', 600)");
    if (!query.exec(lock) || !query.next() || (!Postgres && query.value(0).toInt() != 1)) {
        Missing = QStringLiteral("cannot lock the repository tables: ") + query.lastError().text();
        return false;
    }
    return true;
}

} // namespace repositorytest

using repositorytest::FailureOf;
using repositorytest::LockRepositoryTables;
using repositorytest::SchemaStatements;
using repositorytest::Set;
