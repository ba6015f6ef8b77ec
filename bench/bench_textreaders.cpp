// The text readers on large inputs: a settings-list tag block of N pairs, N records read one
// after another from a tag text (each search starts where the last one ended), an INI text
// of N sections, a data types file of N entries, and a stored-connections file of N connections
// beside the same file read by Qt's XML stream reader. Each runs at N and 10 N (the connections
// at 1,000, 10,000 and 100,000), so that the growth shows: linear readers take about ten times as
// long for ten times the input, quadratic ones a hundred times.

#include "BenchHeap.h"
#include "zDataTypeList.h"
#include "zIniFile.h"
#include "zMiscUtils.h"
#include "zSecretStore.h"
#include "zSettingsList.h"
#include "zStoredDBConnection.h"
#include "zStringUtils.h"
#include "zXMLUtils.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace {

QString SettingsBlockContent(int Pairs)
{
    QString content;
    for (int i = 0; i < Pairs; ++i)
        content += MakeXMLElement(QStringLiteral("Key%1").arg(i), QStringLiteral("value <%1> & more").arg(i));
    return content;
}

void BM_SettingsListLoadFromXML(benchmark::State &State)
{
    const QString content = SettingsBlockContent(int(State.range(0)));
    for (auto _ : State) {
        TQVRSettingsList list;
        list.LoadFromXML(content);
        benchmark::DoNotOptimize(list.Count());
    }
    State.SetComplexityN(State.range(0));
}
BENCHMARK(BM_SettingsListLoadFromXML)->Arg(1600)->Arg(16000)->Unit(benchmark::kMillisecond)->Complexity();

// The record loop of the stored connections and the model readers: FindXMLElement from the
// position the previous record left, which searches with PosTextFrom.
void BM_TagTextRecordLoop(benchmark::State &State)
{
    QString text;
    for (int i = 0; i < State.range(0); ++i)
        text += MakeXMLBlock(QStringLiteral("RECORD"), MakeXMLElement(QStringLiteral("Name"), QString::number(i)));
    for (auto _ : State) {
        int position = 0;
        int records = 0;
        QString record;
        while (FindXMLElement(QStringLiteral("RECORD"), position, text, record))
            ++records;
        benchmark::DoNotOptimize(records);
    }
    State.SetComplexityN(State.range(0));
}
BENCHMARK(BM_TagTextRecordLoop)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_IniFileSections(benchmark::State &State)
{
    QString text;
    for (int i = 0; i < State.range(0); ++i)
        text += QStringLiteral("[section%1]\r\nname=value %1\r\nother=%1\r\n").arg(i);
    for (auto _ : State) {
        TQVRIniFile ini;
        ini.SetText(text);
        benchmark::DoNotOptimize(ini.SectionExists(QStringLiteral("SECTION0")));
    }
    State.SetComplexityN(State.range(0));
}
BENCHMARK(BM_IniFileSections)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

// Every entry's list name is checked against those read before it.
void BM_DataTypeListLoad(benchmark::State &State)
{
    QByteArray text;
    for (int i = 0; i < State.range(0); ++i)
        text += QStringLiteral("TYPE%1;TYPE%1[(%L)];;;String;10;0;%2;0;0;;0;ALIAS%1;%1;0;0\r\n")
                    .arg(i)
                    .arg(i == 0 ? 1 : 0)
                    .toUtf8();
    for (auto _ : State) {
        TQVRDataTypeList list;
        list.LoadFromBytes(text, QStringLiteral("bench.typ"));
        benchmark::DoNotOptimize(list.Count());
    }
    State.SetComplexityN(State.range(0));
}
BENCHMARK(BM_DataTypeListLoad)->Arg(8000)->Arg(80000)->Unit(benchmark::kMillisecond)->Complexity();

// A connections file of N connections of three systems, as the program writes it, in a folder of
// its own that lives as long as the benchmark program. The program writes one connection of each
// system; the file repeats their blocks with names and IDs of their own.
QString ConnectionsFile(int Connections)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("dbconnections-%1.xml").arg(Connections));
    if (QFile::exists(path))
        return path;
    SetAppFolder(QStringLiteral(CORVANTHE_SOURCE_DIR "/data/"));
    SetSecretStore(std::make_unique<TQVRNoSecretStore>());
    TQVRDBConnectionsList list;
    const QStringList systems{QStringLiteral("postgresql9"), QStringLiteral("mysql5"), QStringLiteral("sqlite3")};
    QStringList blocks;
    for (const QString &system : systems) {
        auto *connection = new TQVRStoredDBConnection(&list);
        list.Add(connection);
        connection->SetName(QStringLiteral("@NAME@"));
        connection->SetID(999999999);
        connection->SetDBID(system);
        connection->Params->SetValue(QStringLiteral("HOST"), QStringLiteral("server@ID@.example.com"));
        connection->Params->SetValue(QStringLiteral("DATABASEFILE"), QStringLiteral("/data/file@ID@.db"));
        blocks.append(connection->GetXML(QString()));
    }
    QString text = XMLBlockOpening(QStringLiteral("DBCONNECTIONS"));
    for (int i = 0; i < Connections; ++i)
        text += QString(blocks.at(i % blocks.size()))
                    .replace(QStringLiteral("@NAME@"), EscapeXML(QStringLiteral("Connection %1 <&>").arg(i)))
                    .replace(QStringLiteral("999999999"), QString::number(i + 1))
                    .replace(QStringLiteral("@ID@"), QString::number(i + 1));
    text += XMLBlockClosing(QStringLiteral("DBCONNECTIONS"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        return QString();
    return path;
}

void BM_StoredConnectionsLoadFromFile(benchmark::State &State)
{
    const QString path = ConnectionsFile(int(State.range(0)));
    for (auto _ : State) {
        TQVRDBConnectionsList list;
        list.UserFileName = path;
        list.LoadFromFile();
        if (list.Count() != State.range(0))
            State.SkipWithError("not every connection was read");
        benchmark::DoNotOptimize(list.Count());
    }
    State.SetComplexityN(State.range(0));
}
BENCHMARK(BM_StoredConnectionsLoadFromFile)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

// The peer: the same file read with Qt's XML stream reader, each connection's elements and
// parameters into a list of name and value pairs.
void BM_StoredConnectionsQXmlStreamReader(benchmark::State &State)
{
    const QString path = ConnectionsFile(int(State.range(0)));
    for (auto _ : State) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            State.SkipWithError("cannot open the file");
        QXmlStreamReader reader(&file);
        QList<QList<QPair<QString, QString>>> connections;
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (reader.name() == QLatin1String("DBCONNECTION"))
                connections.append(QList<QPair<QString, QString>>());
            else if (!connections.isEmpty() && reader.name() != QLatin1String("DBPARAMS")) {
                const QString name = reader.name().toString();
                connections.last().append({name, reader.readElementText()});
            }
        }
        if (reader.hasError() || connections.size() != State.range(0))
            State.SkipWithError("not every connection was read");
        benchmark::DoNotOptimize(connections.size());
    }
    State.SetComplexityN(State.range(0));
}
BENCHMARK(BM_StoredConnectionsQXmlStreamReader)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace

BENCHMARK_MAIN();
