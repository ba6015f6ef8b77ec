#pragma once

// Programs of the running executable started again, each one a user of the same repository: each
// is told its number, the file that holds the repository's connection settings and the file whose
// coming starts the work of all of them at once, in environment variables whose names the caller
// gives. A worker says "READY" on a line of its own once it waits for the start, and then one
// line per thing done.

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include "zSettingsList.h"

namespace repositorytest {

struct TWorkerVariables
{
    const char *Number;
    const char *Settings;
    const char *Start;
};

class TWorkerPrograms
{
public:
    TWorkerPrograms(const TWorkerVariables &Variables, const TQVRSettingsList &Settings, int Count)
    {
        const QString settingsFile = FFolder.filePath(QStringLiteral("settings"));
        {
            QFile file(settingsFile);
            if (!file.open(QIODevice::WriteOnly))
                return;
            QDataStream stream(&file);
            stream << Settings.Names() << Settings.Values();
        }
        for (int i = 1; i <= Count; ++i) {
            auto process = std::make_shared<QProcess>();
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(Variables.Number), QString::number(i));
            environment.insert(QString::fromLatin1(Variables.Settings), settingsFile);
            environment.insert(QString::fromLatin1(Variables.Start), FFolder.filePath(QStringLiteral("start")));
            process->setProcessEnvironment(environment);
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(QCoreApplication::applicationFilePath(), {});
            FProcesses.append(process);
        }
        Output.resize(FProcesses.size());
    }

    // True once every worker said it is ready; a worker that ended first, or said nothing in
    // time, makes it false.
    bool WaitReady(int Milliseconds)
    {
        bool ready = !FProcesses.isEmpty();
        for (qsizetype i = 0; i < FProcesses.size(); ++i) {
            while (!Output[i].contains("READY\n") && FProcesses[i]->waitForReadyRead(Milliseconds))
                Output[i] += FProcesses[i]->readAllStandardOutput();
            ready = ready && Output[i].contains("READY\n");
        }
        return ready;
    }

    bool Start()
    {
        QFile start(FFolder.filePath(QStringLiteral("start")));
        return start.open(QIODevice::WriteOnly);
    }

    // Waits for every worker to end and reads the rest of its output; false when one did not end
    // in time or ended with a code other than 0.
    bool WaitFinished(int Milliseconds)
    {
        bool finished = true;
        for (qsizetype i = 0; i < FProcesses.size(); ++i) {
            finished = FProcesses[i]->waitForFinished(Milliseconds) && finished;
            Output[i] += FProcesses[i]->readAllStandardOutput();
            finished = finished && FProcesses[i]->exitCode() == 0;
        }
        return finished;
    }

    // The lines every worker said, worker after worker.
    QStringList Lines() const
    {
        QStringList lines;
        for (const QByteArray &output : Output)
            lines += QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts);
        return lines;
    }

    QList<QByteArray> Output;

private:
    QTemporaryDir FFolder;
    QList<std::shared_ptr<QProcess>> FProcesses;
};

// In a worker: the repository's connection settings, false when its file cannot be read.
inline bool ReadWorkerSettings(const TWorkerVariables &Variables, TQVRSettingsList &Settings)
{
    QFile file(qEnvironmentVariable(Variables.Settings));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDataStream stream(&file);
    QStringList names;
    QStringList values;
    stream >> names >> values;
    for (qsizetype i = 0; i < names.size(); ++i)
        Settings.SetValue(names.at(i), values.at(i));
    return true;
}

// In a worker: waits for the start, at most Milliseconds.
inline void WaitForStart(const TWorkerVariables &Variables, int Milliseconds)
{
    QElapsedTimer waiting;
    waiting.start();
    while (!QFile::exists(qEnvironmentVariable(Variables.Start)) && waiting.elapsed() < Milliseconds)
        QThread::msleep(2);
}

} // namespace repositorytest

using repositorytest::ReadWorkerSettings;
using repositorytest::TWorkerPrograms;
using repositorytest::TWorkerVariables;
using repositorytest::WaitForStart;
