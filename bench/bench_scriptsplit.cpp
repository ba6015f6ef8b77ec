// Statement splitting of generated scripts of 10 MB and 100 MB: DDL, INSERTs whose literals hold
// terminators and comment marks, procedure bodies under SET TERM and GO batches. Each split mode
// runs over the mixed script, with the plain tokenizer's rules (dialect 0) and with Firebird's
// (dialect 5); the ";" mode also runs over a script of ";" statements and triggers, with the plain
// rules and with SQLite's (dialect 2, which keeps each trigger whole as the peer does), on
// which SQLite's statement-completeness scanner is the peer, driven as its shell drives it: a
// line at a time, asking whether the text so far is complete whenever a line holds a ";". The
// peer runs three ways: counting statements only; keeping each as a byte string; and keeping
// each as a QString in a QStringList, as the splitter hands them out: the like-for-like one.
// MB/s are of the script's bytes; growth is the 100 MB time over the 10 MB time.
// Each benchmark runs its work once untimed first, and the heap keeps what is freed: otherwise a
// 10 MB run reuses memory an earlier run left in the heap while a 100 MB run, too large for what
// the heap keeps, pays the kernel's first touch of every page, and the growth measures the heap's
// history instead of the splitter.
//   bench_scriptsplit --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//                     --benchmark_report_aggregates_only=true

#include "zParseScript.h"

#include "BenchHeap.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

enum TScriptKind { skMixed = 0, skSemicolons = 1 };

QString Generate(qsizetype Bytes, TScriptKind Kind)
{
    QString s;
    s.reserve(Bytes + 4096);
    for (int n = 0; s.size() < Bytes; ++n) {
        const QString i = QString::number(n);
        s += QStringLiteral("CREATE TABLE T") + i +
             QStringLiteral(" (\n  ID INTEGER NOT NULL,\n  NAME VARCHAR(50) DEFAULT 'x;y',\n  NOTE VARCHAR(200),\n"
                            "  PRIMARY KEY (ID)\n);\n");
        for (int r = 0; r < 20; ++r)
            s += QStringLiteral("INSERT INTO T") + i + QStringLiteral(" (ID, NAME, NOTE) VALUES (") + QString::number(r) +
                 QStringLiteral(", 'it''s; -- no comment /* nor this */', 'GO ^ $$ // x');\n");
        if (Kind == skSemicolons) {
            s += QStringLiteral("CREATE TRIGGER TR") + i + QStringLiteral(" AFTER INSERT ON T") + i +
                 QStringLiteral(" BEGIN\n  UPDATE T") + i + QStringLiteral(" SET NOTE = 'a;b' WHERE ID = NEW.ID;\nEND;\n");
            continue;
        }
        s += QStringLiteral("SET TERM ^ ;\nCREATE PROCEDURE P") + i +
             QStringLiteral(" AS\nBEGIN\n  INSERT INTO T VALUES (1, 'x;y');\n  UPDATE T SET NOTE = '^'; -- trailing\nEND^\n"
                            "SET TERM ; ^\n");
        s += QStringLiteral("UPDATE T") + i + QStringLiteral(" SET NOTE = 'go on'\nGO\n\n");
    }
    return s;
}

const QString &Script(int MB, TScriptKind Kind)
{
    static std::map<std::pair<int, int>, QString> scripts;
    QString &s = scripts[{MB, Kind}];
    if (s.isEmpty())
        s = Generate(qsizetype(MB) * 1024 * 1024, Kind);
    return s;
}

const QByteArray &ScriptBytes(int MB, TScriptKind Kind)
{
    static std::map<std::pair<int, int>, QByteArray> scripts;
    QByteArray &b = scripts[{MB, Kind}];
    if (b.isEmpty())
        b = Script(MB, Kind).toUtf8();
    return b;
}

void Split(benchmark::State &State, TScriptKind Kind)
{
    const int mode = int(State.range(0));
    const int mb = int(State.range(1));
    const auto dialect = TSQLDialect(State.range(2));
    const QString &script = Script(mb, Kind);
    qsizetype statements = 0;
    auto split = [&]() {
        TQVRSQLScriptParser parser;
        parser.ParseMode = quint8(mode);
        parser.Compact = false;
        parser.Dialect = dialect;
        parser.Parse(script);
        statements = parser.Count();
        benchmark::DoNotOptimize(parser.Statements);
    };
    split();
    for (auto _ : State)
        split();
    State.SetBytesProcessed(State.iterations() * ScriptBytes(mb, Kind).size());
    State.counters["statements"] = double(statements);
}

void BM_SplitMixed(benchmark::State &State)
{
    Split(State, skMixed);
}

void BM_SplitSemicolons(benchmark::State &State)
{
    Split(State, skSemicolons);
}

// The shell's loop: a line at a time into a buffer, asking sqlite3_complete whenever a line
// holds a ";". The complete statements are counted, kept as byte strings, or kept as QStrings.
enum TCollect { cCount, cBytes, cQStrings };

void SQLiteComplete(benchmark::State &State, TCollect Collect)
{
    const int mb = int(State.range(1));
    const QByteArray &bytes = ScriptBytes(mb, skSemicolons);
    qsizetype statements = 0;
    auto scan = [&]() {
        std::vector<std::string> collected;
        QStringList texts;
        statements = 0;
        std::string buffer;
        const char *p = bytes.constData();
        const char *end = p + bytes.size();
        while (p < end) {
            const char *lineEnd = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
            lineEnd = lineEnd ? lineEnd + 1 : end;
            buffer.append(p, size_t(lineEnd - p));
            if (std::memchr(p, ';', size_t(lineEnd - p)) && sqlite3_complete(buffer.c_str())) {
                ++statements;
                if (Collect == cBytes)
                    collected.push_back(buffer);
                else if (Collect == cQStrings)
                    texts.append(QString::fromUtf8(buffer.data(), qsizetype(buffer.size())));
                buffer.clear();
            }
            p = lineEnd;
        }
        benchmark::DoNotOptimize(buffer);
        benchmark::DoNotOptimize(collected);
        benchmark::DoNotOptimize(texts);
    };
    scan();
    for (auto _ : State)
        scan();
    State.SetBytesProcessed(State.iterations() * bytes.size());
    State.counters["statements"] = double(statements);
}

void BM_SQLiteComplete(benchmark::State &State)
{
    SQLiteComplete(State, cCount);
}

void BM_SQLiteCompleteCollect(benchmark::State &State)
{
    SQLiteComplete(State, cBytes);
}

void BM_SQLiteCompleteQStrings(benchmark::State &State)
{
    SQLiteComplete(State, cQStrings);
}

} // namespace

// No fixed iteration count: two runs of a 10 MB split last a few dozen milliseconds, too short
// to stand out from a loaded machine's noise.
BENCHMARK(BM_SplitMixed)
    ->ArgNames({"mode", "MB", "dialect"})
    ->ArgsProduct({{0, 1, 2, 3}, {10, 100}, {int(TSQLDialect::None), int(TSQLDialect::InterBase)}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitSemicolons)
    ->ArgNames({"mode", "MB", "dialect"})
    ->ArgsProduct({{0}, {10, 100}, {int(TSQLDialect::None), int(TSQLDialect::SQLite)}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteComplete)->ArgNames({"mode", "MB"})->ArgsProduct({{0}, {10, 100}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteCompleteCollect)->ArgNames({"mode", "MB"})->ArgsProduct({{0}, {10, 100}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteCompleteQStrings)->ArgNames({"mode", "MB"})->ArgsProduct({{0}, {10, 100}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
