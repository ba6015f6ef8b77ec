#pragma once

#include "zMiscUtils.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// A program folder of its own with an empty definitions folder, in place of the real one for
// as long as the fixture lives.
class TDefinitionsFixture
{
public:
    TDefinitionsFixture()
    {
        QDir(FDir.path()).mkpath(QStringLiteral("definitions"));
        SetAppFolder(FDir.path());
    }
    ~TDefinitionsFixture() { SetAppFolder(QString()); }
    TDefinitionsFixture(const TDefinitionsFixture &) = delete;
    TDefinitionsFixture &operator=(const TDefinitionsFixture &) = delete;

    QString Root() const { return FDir.path() + QStringLiteral("/"); }
    QString Folder() const { return Root() + QStringLiteral("definitions/"); }

    // Writes a file of the definitions folder (or, with a relative path, below the program folder).
    QString Write(const QString &Name, const QString &Text, bool InDefinitions = true) const
    {
        const QString Path = (InDefinitions ? Folder() : Root()) + Name;
        QFile F(Path);
        if (F.open(QIODevice::WriteOnly | QIODevice::Truncate))
            F.write(Text.toUtf8());
        return Path;
    }

private:
    QTemporaryDir FDir;
};
