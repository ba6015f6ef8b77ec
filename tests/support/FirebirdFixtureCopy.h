#pragma once

// Firebird opens a database file by name, so test programs that write to the shared fixture
// database would meet each other's tables and locks, and a copy taken of it while another program
// writes may be torn. Each program works on its own copy of the untouched template that
// tools/test-servers.sh leaves beside the fixture.

#include <QDir>
#include <QFile>
#include <QString>

// Copies the template (or, where none was exported, the fixture database) to Folder/Name and
// returns the copy's path; empty with the reason in Missing when that fails. A copy already in
// the folder is the program's own and is used as it stands, so that a second connection of the
// same test sees what the first one wrote.
inline QString CopyFirebirdFixture(const QString &Folder, const QString &Name, QString &Missing)
{
    QString source = qEnvironmentVariable("CORVANTHE_FB_TEMPLATE");
    if (source.isEmpty())
        source = qEnvironmentVariable("CORVANTHE_FB_DATABASE");
    if (source.isEmpty()) {
        Missing = QStringLiteral("CORVANTHE_FB_DATABASE is not set (tools/test-servers.sh start)");
        return QString();
    }
    const QString copy = QDir(Folder).filePath(Name);
    if (QFile::exists(copy))
        return copy;
    if (!QFile::copy(source, copy) || !QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner)) {
        Missing = QStringLiteral("cannot copy ") + source;
        return QString();
    }
    return copy;
}
