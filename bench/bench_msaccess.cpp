// Reading the catalogue of an MS Access file (every table with its columns, properties and
// indexes, the relationships, and all five schema rowsets made from them) against mdbtools' own
// reading of the same (its catalogue reader and the definitions of every table, as mdb-schema
// reads them), on the largest fixture files. The reader checks every length and follows long
// values with a bound; the goal is at most 1.5 times the library's reading. Compare medians:
//   bench_msaccess --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true
//                  --benchmark_report_aggregates_only=true

#include "zMSAccessFile.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <mdbtools.h>

#include <stdexcept>

namespace {

QString Fixture(const char *Name)
{
    return QStringLiteral(CORVANTHE_SOURCE_DIR "/tests/fixtures/msaccess/") + QString::fromLatin1(Name);
}

const char *const Files[] = {"testV2007.accdb", "indexTestV2010.accdb", "testV1997.mdb"};

void Reader(benchmark::State &State)
{
    const QString file = Fixture(Files[State.range(0)]);
    for (auto _ : State) {
        const TMSAccessFile reader(file);
        for (const TMSAccessSchema schema : {TMSAccessSchema::Tables, TMSAccessSchema::Columns,
                                             TMSAccessSchema::CheckConstraints, TMSAccessSchema::Indexes,
                                             TMSAccessSchema::ForeignKeys})
            benchmark::DoNotOptimize(reader.SchemaRowset(schema).Rows.size());
    }
    State.SetLabel(Files[State.range(0)]);
}

void Library(benchmark::State &State)
{
    const QByteArray file = QFile::encodeName(Fixture(Files[State.range(0)]));
    for (auto _ : State) {
        MdbHandle *handle = mdb_open(file.constData(), MDB_NOFLAGS);
        if (!handle || !mdb_read_catalog(handle, MDB_TABLE))
            throw std::runtime_error("mdbtools cannot read the fixture");
        for (unsigned int i = 0; i < handle->num_catalog; ++i) {
            auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(handle->catalog, i));
            if (!mdb_is_user_table(entry))
                continue;
            MdbTableDef *table = mdb_read_table(entry);
            if (table && mdb_read_columns(table))
                mdb_read_indices(table);
            mdb_free_tabledef(table);
        }
        mdb_close(handle);
    }
    State.SetLabel(Files[State.range(0)]);
}

} // namespace

BENCHMARK(Reader)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(Library)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
