// The text readers on large inputs: a settings-list tag block of N pairs, N records read one
// after another from a tag text (each search starts where the last one ended), an INI text
// of N sections, and a data types file of N entries. Each runs at N and 10 N, so that the growth shows: linear readers take about
// ten times as long for ten times the input, quadratic ones a hundred times.

#include "BenchHeap.h"
#include "zDataTypeList.h"
#include "zIniFile.h"
#include "zSettingsList.h"
#include "zStringUtils.h"
#include "zXMLUtils.h"

#include <benchmark/benchmark.h>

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

} // namespace

BENCHMARK_MAIN();
