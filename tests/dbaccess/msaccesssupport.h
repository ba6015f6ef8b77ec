#pragma once

// The MS Access fixture files (tests/fixtures/msaccess/) and mdbtools' own programs, which the
// Access tests compare what they read with.

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <exception>

#include "TestEngines.h"
#include "zQVRException.h"

inline const QStringList &MSAccessFixtureFiles()
{
    static const QStringList Files{"adox_jet4.mdb",        "indexTestV1997.mdb",   "indexTestV2000.mdb",
                                   "indexTestV2003.mdb",   "indexTestV2007.accdb", "indexTestV2010.accdb",
                                   "testV1997.mdb",        "testV2007.accdb"};
    return Files;
}

inline QString MSAccessFixturePath(const QString &File)
{
    return TestFixturesFolder(QStringLiteral("msaccess")) + File;
}

inline QByteArray MSAccessFixtureBytes(const QString &File)
{
    QFile file(MSAccessFixturePath(File));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool WriteBytes(const QString &Path, const QByteArray &Bytes)
{
    QFile file(Path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(Bytes) == Bytes.size();
}

// The message of the exception the body raises; empty when it raises none.
template <class Body>
QString FailureOf(Body Run)
{
    try {
        Run();
    } catch (const EQVRException &Error) {
        return Error.Message().isEmpty() ? QStringLiteral("(an empty message)") : Error.Message();
    } catch (const std::exception &Error) {
        return QString::fromUtf8(Error.what());
    }
    return QString();
}

// Whether mdbtools' programs (Debian package mdbtools) are installed.
inline bool HaveMdbTools()
{
    for (const char *program : {"mdb-schema", "mdb-export", "mdb-tables"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return false;
    return true;
}

// What one of mdbtools' programs writes; empty when it fails.
inline QString RunMdbTool(const QString &Program, const QStringList &Arguments)
{
    QProcess process;
    process.start(Program, Arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The user tables of a file, as mdb-tables lists them.
inline QStringList MdbUserTables(const QString &Path)
{
    return RunMdbTool(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), Path}).split(u'\n', Qt::SkipEmptyParts);
}

// The indexes and primary keys of a file's user tables as mdb-schema's "mysql" writer gives
// them ("ALTER TABLE `T` ADD [UNIQUE ]INDEX `name` (`c`[ DESC], ...);" or "ALTER TABLE `T` ADD
// PRIMARY KEY (`c`, ...);"); the indexes of relationships are left out.
inline QStringList MdbIndexLines(const QString &Path)
{
    QStringList lines;
    const QString schema = RunMdbTool(QStringLiteral("mdb-schema"), {QStringLiteral("--indexes"),
                                                                    QStringLiteral("--no-relations"), Path,
                                                                    QStringLiteral("mysql")});
    for (const QString &line : schema.split(u'\n'))
        if (line.startsWith(QStringLiteral("ALTER TABLE ")))
            lines.append(line);
    return lines;
}

// The rows of the relationships table, as mdb-export writes them with "|" between the columns
// szRelationship, grbit, ccolumn, icolumn, szObject, szColumn, szReferencedObject and
// szReferencedColumn.
inline QStringList MdbRelationshipRows(const QString &Path)
{
    return RunMdbTool(QStringLiteral("mdb-export"), {QStringLiteral("-H"), QStringLiteral("-Q"), QStringLiteral("-d"),
                                                     QStringLiteral("|"), Path, QStringLiteral("MSysRelationships")})
        .split(u'\n', Qt::SkipEmptyParts);
}
