// Filling the object grid: 10,000 users and 2,000 projects loaded into their grid and painted
// once (the first screen of rows), and sorting the users by a text and an integer column.

#include "zGrid.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMap>
#include <QPixmap>

#include <cstdlib>

namespace {

// A row with the columns a users or projects list shows.
class TBenchRow : public TQVRNamedObject
{
public:
    QVR_CLASS(TBenchRow)
    explicit TBenchRow(TQVRObject *Owner = nullptr) : TQVRNamedObject(Owner) {}

    // Property values by name; a name that was never set reads as an empty string, since
    // QMap::value returns a default-constructed QString.
    QMap<QString, QString> Values;

    QString GetPropertyValue(const QString &PropName) const override { return Values.value(PropName); }
    void SetPropertyValue(const QString &PropName, const QString &Value) override { Values[PropName] = Value; }
};

} // namespace

QVR_CLASS_IMPL(TBenchRow, TQVRNamedObject)

namespace {

// Holds the rows and the grid that shows them; the list is handed to the grid after its columns
// are set, and the destructor frees the rows.
struct TGridFixture
{
    TQVRNamedObjectsList List;
    TQVRGrid Grid;

    explicit TGridFixture(int Rows)
    {
        for (int i = 0; i < Rows; ++i)
        {
            auto *row = new TBenchRow();
            // Names are scattered so the list is not in name order: with 10,000 rows, i = 1 gives
            // user07919 and i = 2 gives user05838. Padding to five digits makes text order match
            // number order.
            row->Values = {{"Name", QStringLiteral("user%1").arg((i * 7919) % Rows, 5, 10, QLatin1Char('0'))},
                           {"FullName", QStringLiteral("User number %1").arg(i)},
                           {"Admin", i % 10 == 0 ? QStringLiteral("Yes") : QStringLiteral("No")},
                           {"Logins", QString::number((i * 31) % 1000)},
                           {"Rights", QStringLiteral("Read,Write")}};
            List.Add(row);
        }
        Grid.AddColumn("User", "Name", 120, gckEdit, "", "");
        Grid.AddColumn("Full name", "FullName", 200, gckEdit, "", "");
        Grid.AddColumn("Admin", "Admin", 50, gckCheckBox, "", "");
        Grid.AddColumn("Log-ons", "Logins", 60, gckInteger, "", "");
        Grid.AddColumn("Rights", "Rights", 150, gckCheckList, "Read,Write,Delete", "");
        // The size fixes how many rows the painted first screen holds.
        Grid.setGeometry(0, 0, 700, 500);
        Grid.SetButtons(gbmAdd | gbmDelete);
        Grid.Objects = &List;
    }
    ~TGridFixture()
    {
        // The grid is detached and reloaded before FreeAll deletes the rows it was showing.
        Grid.Objects = nullptr;
        Grid.LoadRows();
        List.FreeAll();
    }
};

void BM_LoadAndPaint(benchmark::State &state)
{
    // Built outside the loop, so only loading and painting are timed.
    TGridFixture fixture(int(state.range(0)));
    for (auto _ : state)
    {
        fixture.Grid.LoadRows();
        // grab renders the widget into a pixmap, which paints the visible rows under the platform
        // chosen in main.
        QPixmap shot = fixture.Grid.grab();
        benchmark::DoNotOptimize(shot);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadAndPaint)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SortByColumn(benchmark::State &state)
{
    TGridFixture fixture(10000);
    fixture.Grid.LoadRows();
    const int column = int(state.range(0));
    for (auto _ : state)
    {
        // Ascending then descending, so each sort starts from the other order and never from input
        // already sorted its way.
        fixture.Grid.SortByColumn(column, Qt::AscendingOrder);
        fixture.Grid.SortByColumn(column, Qt::DescendingOrder);
    }
}
// Column 0 compares texts, column 3 integers.
BENCHMARK(BM_SortByColumn)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform lets the widgets paint without a display; a value the caller set is
    // kept. The QApplication must exist before any fixture builds its grid.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}
