// Reading the CREATE TABLE texts of a generated schema of 1,000 and 10,000 tables into one model:
// each table has a key, six columns of mixed types with defaults, checks and comments, a unique
// key, an index and a foreign key to the table before it. The texts are tokenized and parsed in
// the timed loop; tables/s is the rate, growth is the 10,000-table time over the 1,000-table time
// (linear would be 10).
//   bench_createparser --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

#include "zDataDictionary.h"
#include "zMiscUtils.h"
#include "zSQLParser.h"
#include "zSQLTextUtils.h"

#include "BenchHeap.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>

namespace {

QStringList Generate(int Tables)
{
    QStringList texts;
    for (int n = 0; n < Tables; ++n) {
        const QString t = QStringLiteral("`t%1`").arg(n);
        QString s = QStringLiteral("CREATE TABLE ") + t + QStringLiteral(" (\r\n"
            "  `id` int(11) NOT NULL AUTO_INCREMENT,\r\n"
            "  `parent_id` int(11) DEFAULT NULL,\r\n"
            "  `name` varchar(50) CHARACTER SET utf8 NOT NULL DEFAULT 'none' COMMENT 'display',\r\n"
            "  `amount` decimal(12,2) NOT NULL DEFAULT 0.00,\r\n"
            "  `kind` enum('a','b','c') DEFAULT 'a',\r\n"
            "  `changed` timestamp NOT NULL DEFAULT current_timestamp() ON UPDATE current_timestamp(),\r\n"
            "  PRIMARY KEY (`id`),\r\n"
            "  UNIQUE KEY `u_name` (`name`),\r\n"
            "  KEY `i_parent` (`parent_id`),\r\n"
            "  CONSTRAINT `ck_amount` CHECK (`amount` >= 0)");
        if (n > 0)
            s += QStringLiteral(",\r\n  CONSTRAINT `fk_%1` FOREIGN KEY (`parent_id`) REFERENCES `t%2` (`id`) ON DELETE CASCADE")
                     .arg(n)
                     .arg(n - 1);
        s += QStringLiteral("\r\n) ENGINE=InnoDB DEFAULT CHARSET=latin1 COMMENT='table %1'").arg(n);
        texts << s;
    }
    return texts;
}

const QStringList &Schema(int Tables)
{
    static std::map<int, QStringList> schemas;
    QStringList &s = schemas[Tables];
    if (s.isEmpty())
        s = Generate(Tables);
    return s;
}

void Definitions()
{
    static QTemporaryDir *folder = nullptr;
    if (folder)
        return;
    folder = new QTemporaryDir();
    QDir(folder->path()).mkpath(QStringLiteral("definitions"));
    const auto write = [](const QString &Name, const QString &Text) {
        QFile f(folder->path() + QStringLiteral("/definitions/") + Name);
        if (f.open(QIODevice::WriteOnly))
            f.write(Text.toUtf8());
    };
    write(QStringLiteral("benchmysql.def"), QStringLiteral("[general]\ndbmsname=Bench MySQL\n"));
    write(QStringLiteral("benchmysql.typ"),
          QStringLiteral("INTEGER;INTEGER;;;Exact Numeric;0;0;0;1;0;;0;INT;4;0;0\n"
                         "VARCHAR;VARCHAR(%L);;;String;50;0;1;0;0;;255;;12;0;0\n"
                         "DECIMAL;DECIMAL[(%L[,%P])];;;Exact Numeric;10;2;0;0;0;;65;;3;0;0\n"
                         "ENUM;ENUM(%ITEMS);;;Set;0;0;0;0;0;;0;;247;0;1\n"
                         "TIMESTAMP;TIMESTAMP;;;Date and Time;0;0;0;0;0;;0;;93;0;0\n"));
    SetAppFolder(folder->path());
}

void BM_ParseSchema(benchmark::State &State)
{
    Definitions();
    const QStringList &texts = Schema(int(State.range(0)));
    int objects = 0;
    for (auto _ : State) {
        TQVRDataDictionary model(QStringLiteral("benchmysql"));
        TQVRSQLParser parser;
        parser.Model = &model;
        for (const QString &text : texts) {
            QStringList tokens;
            TokenizeSQL(text, tokens);
            parser.ParseCreateTable(tokens);
        }
        objects = model.Count();
        benchmark::DoNotOptimize(parser.Messages);
    }
    State.counters["tables/s"] = benchmark::Counter(double(State.iterations()) * texts.size(), benchmark::Counter::kIsRate);
    State.counters["objects"] = double(objects);
}

} // namespace

BENCHMARK(BM_ParseSchema)->ArgName("tables")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
