// Makes the template folder of the local repository from its schema script: one table file per
// table, written into a fresh folder that then takes the place of the old template, so that a
// failed run never leaves a half-made template behind.
//
//   corvanthe_mklocalschema <schema.sql> <template folder>

#include "zLocalTableEngine.h"
#include "zQVRException.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

void Make(const QString &AScript, const QString &ATarget)
{
    QFile script(AScript);
    if (!script.open(QIODevice::ReadOnly))
        throw EQVRException(QStringLiteral("Cannot read the schema script \"%1\": %2").arg(AScript, script.errorString()));
    const QString sql = QString::fromUtf8(script.readAll());

    const QString target = QDir::cleanPath(QFileInfo(ATarget).absoluteFilePath());
    const QString fresh = target + QStringLiteral(".new");
    QDir(fresh).removeRecursively();
    if (!QDir().mkpath(fresh))
        throw EQVRException(QStringLiteral("Cannot create the folder \"%1\".").arg(fresh));
    {
        TLocalTableConnection db(fresh);
        auto query = db.CreateQuery();
        query->SetSQLText(sql);
        query->Execute();
        db.Close();
    }
    // The template holds the table files only; the engine makes its own file where it runs.
    TLocalTableConnection::CloseIdleFiles();
    QFile::remove(fresh + u'/' + TLocalTableConnection::EngineFileName);
    if (QFileInfo::exists(target) && !QDir(target).removeRecursively())
        throw EQVRException(QStringLiteral("Cannot replace the folder \"%1\".").arg(target));
    if (!QDir().rename(fresh, target))
        throw EQVRException(QStringLiteral("Cannot rename the folder \"%1\" to \"%2\".").arg(fresh, target));
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <schema.sql> <template folder>\n", argv[0]);
        return 2;
    }
    try {
        Make(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    } catch (const EQVRException &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
