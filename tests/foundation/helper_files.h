#pragma once

// File helpers shared by the foundation tests that read and write files.

#include <QTest>
#include <QDir>
#include <QFile>
#include <QIODevice>

inline void WriteBytes(const QString &Path, const QByteArray &Data)
{
    QFile file(Path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(Data), Data.size());
}

inline QByteArray ReadBytes(const QString &Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Points the system's temporary folder at a folder inside the test's own home.
inline bool UsePrivateTempFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    if (!home.contains(QStringLiteral("testhome")) || !QDir().mkpath(home + QStringLiteral("/tmp")))
        return false;
    qputenv("TMPDIR", QFile::encodeName(home + QStringLiteral("/tmp")));
    return true;
}
