#pragma once

// Runs the current test row again in a process of its own, with a home of its own, as the
// unprivileged user nobody where the tests run as the superuser (who may write any file): for the
// cases in which a run meets files that it may not write, or in which what a run keeps (the
// registry it keeps in memory once its file cannot be written) must not reach the other rows. The
// test function sees IsChild() in the child, and does the run's part there.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace childrun {

inline const char *const ChildVariable = "CORVANTHE_TEST_CHILD";

inline bool IsChild()
{
    return qEnvironmentVariableIsSet(ChildVariable);
}

// A home of its own for a child, owned by the child's user.
struct TChildHome
{
    QTemporaryDir Folder;
    QString Config() const { return Folder.path() + QStringLiteral("/.config"); }
};

inline const passwd *Nobody()
{
    return ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
}

// Gives the home and everything in it to the child's user, except the paths in Keep.
inline void HandOver(const TChildHome &Home, const QStringList &Keep = {})
{
    const passwd *nobody = Nobody();
    if (!nobody)
        return;
    QStringList paths{Home.Folder.path()};
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QFileInfo info(paths[i]);
        if (info.isDir() && !info.isSymLink())
            for (const QString &name : QDir(paths[i]).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
                paths.append(paths[i] + u'/' + name);
    }
    for (const QString &path : std::as_const(paths))
        if (!Keep.contains(path))
            QVERIFY2(::lchown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) == 0, qPrintable(path));
}

// Runs the current test row again in a child process in Home, with the variables of Environment
// besides; fails when the child fails or does not end within Seconds.
inline void RunChild(const TChildHome &Home, int Seconds, const QProcessEnvironment &Environment = {})
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(ChildVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("HOME"), Home.Folder.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), Home.Config());
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    for (const QString &name : Environment.keys())
        environment.insert(name, Environment.value(name));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    if (const passwd *nobody = Nobody()) {
        const uid_t uid = nobody->pw_uid;
        const gid_t gid = nobody->pw_gid;
        child.setChildProcessModifier([uid, gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(99);
        });
    }
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("%1:%2").arg(QString::fromLatin1(QTest::currentTestFunction()),
                                             QString::fromLatin1(QTest::currentDataTag()))});
    QElapsedTimer clock;
    clock.start();
    const bool ended = child.waitForFinished(2 * Seconds * 1000);
    const qint64 took = clock.elapsed();
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    const QByteArray output = child.readAll();
    QVERIFY2(ended, qPrintable(QStringLiteral("the child hangs:\n") + QString::fromUtf8(output)));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    QVERIFY2(took < Seconds * 1000, qPrintable(QStringLiteral("the child took %1 ms").arg(took)));
}

} // namespace childrun
