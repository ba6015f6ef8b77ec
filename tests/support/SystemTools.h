#pragma once

// The system's own client and dump tool (psql and pg_dump, mariadb and mariadb-dump, sqlite3,
// isql-fb) pointed at a fresh database: what a user's own tools make of a database are the judge.

#include "FreshDatabase.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryFile>

struct TToolResult
{
    bool Ok = false;
    QString Out;
    QString Error;
};

// Runs one of the system's own programs; Input, when given, is the file fed to its standard input.
inline TToolResult RunTool(const QString &Program, const QStringList &Arguments, const QProcessEnvironment &Environment,
                    const QString &Input = QString())
{
    TToolResult result;
    const QString path = QStandardPaths::findExecutable(Program);
    if (path.isEmpty()) {
        result.Error = Program + QStringLiteral(" is not installed");
        return result;
    }
    QProcess process;
    process.setProcessEnvironment(Environment);
    if (!Input.isEmpty())
        process.setStandardInputFile(Input);
    process.start(path, Arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        result.Error = Program + QStringLiteral(" did not finish");
        return result;
    }
    result.Out = QString::fromUtf8(process.readAllStandardOutput());
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    result.Ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
                !errors.contains(QLatin1String("ERROR")) && !errors.contains(QLatin1String("Statement failed"));
    result.Error = Program + QStringLiteral(": ") + errors;
    return result;
}

// The system's own client and dump tool, pointed at a fresh database.
class TSystemTools
{
public:
    explicit TSystemTools(const TFreshDatabase &Database) : FDatabase(Database)
    {
        FEnvironment = QProcessEnvironment::systemEnvironment();
        const TTestServer &server = Database.Server();
        const QString driver = Database.DriverId();
        if (driver == QLatin1String("postgresql"))
            FEnvironment.insert(QStringLiteral("PGPASSWORD"), server.Password);
        else if (driver == QLatin1String("mysql"))
            FEnvironment.insert(QStringLiteral("MYSQL_PWD"), server.Password);
        else if (driver == QLatin1String("interbase")) {
            FEnvironment.insert(QStringLiteral("ISC_USER"), server.User);
            FEnvironment.insert(QStringLiteral("ISC_PASSWORD"), server.Password);
        }
    }

    // The fixture of the system loaded by its own client.
    TToolResult Load(const QString &File) const
    {
        const TTestServer &s = FDatabase.Server();
        const QString driver = FDatabase.DriverId();
        if (driver == QLatin1String("postgresql"))
            return RunTool(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                                                    QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), s.Host,
                                                    QStringLiteral("-p"), s.Port, QStringLiteral("-U"), s.User,
                                                    QStringLiteral("-d"), s.Database, QStringLiteral("-f"), File},
                           FEnvironment);
        if (driver == QLatin1String("mysql"))
            return RunTool(QStringLiteral("mariadb"), {QStringLiteral("--no-defaults"), QStringLiteral("-h"), s.Host,
                                                       QStringLiteral("-P"), s.Port, QStringLiteral("-u"), s.User, s.Database},
                           FEnvironment, File);
        if (driver == QLatin1String("sqlite"))
            return RunTool(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), s.Database}, FEnvironment, File);
        return RunTool(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-bail"), QStringLiteral("-i"), File,
                                                   s.FirebirdName()},
                       FEnvironment);
    }

    // Statements run by the system's own client at its defaults, from a file as a user runs them.
    TToolResult Run(const QString &Statements) const
    {
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/corvanthe-statements-XXXXXX.sql"));
        if (!file.open())
            return {false, QString(), QStringLiteral("no file for the statements")};
        file.write(Statements.toUtf8());
        file.close();
        return Load(file.fileName());
    }

    // The schema dump of the database by the system's own tool; Whole adds the rows and, where
    // the tool writes them, the privileges.
    TToolResult Dump(bool Whole = false) const
    {
        const TTestServer &s = FDatabase.Server();
        const QString driver = FDatabase.DriverId();
        if (driver == QLatin1String("postgresql"))
            return RunTool(QStringLiteral("pg_dump"),
                           // The rows of a table whose row security binds its owner too, as its policies let them.
                           (Whole ? QStringList{QStringLiteral("--enable-row-security")}
                                  : QStringList{QStringLiteral("--schema-only"), QStringLiteral("--no-owner"),
                                                QStringLiteral("--no-privileges")})
                               + QStringList{QStringLiteral("-h"), s.Host, QStringLiteral("-p"), s.Port,
                                             QStringLiteral("-U"), s.User, s.Database},
                           FEnvironment);
        if (driver == QLatin1String("mysql"))
            return RunTool(QStringLiteral("mariadb-dump"),
                           QStringList{QStringLiteral("--no-defaults")} + (Whole ? QStringList{} : QStringList{QStringLiteral("--no-data")})
                               + QStringList{QStringLiteral("--routines"), QStringLiteral("--triggers"),
                                             QStringLiteral("--skip-dump-date"), QStringLiteral("-h"), s.Host,
                                             QStringLiteral("-P"), s.Port, QStringLiteral("-u"), s.User, s.Database},
                           FEnvironment);
        if (driver == QLatin1String("sqlite"))
            return RunTool(QStringLiteral("sqlite3"), {s.Database, QStringLiteral(".dump")}, FEnvironment);
        return RunTool(QStringLiteral("isql-fb"), {QStringLiteral("-extract"), s.FirebirdName()}, FEnvironment);
    }

    // A dump without what names the database itself (its name, its file, psql's session key).
    QString Normalized(const QString &Dump) const
    {
        QStringList lines;
        for (QString line : Dump.split(u'\n')) {
            if (line.startsWith(QLatin1String("\\restrict")) || line.startsWith(QLatin1String("\\unrestrict")) ||
                line.startsWith(QLatin1String("/* CREATE DATABASE")))
                continue;
            line.replace(FDatabase.Server().Database, QStringLiteral("<database>"));
            lines.append(line);
        }
        return lines.join(u'\n');
    }

private:
    const TFreshDatabase &FDatabase;
    QProcessEnvironment FEnvironment;
};
