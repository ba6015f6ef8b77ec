// DDL generation at size: CREATE TABLE (columns, primary key, check and foreign key inline) and
// CREATE INDEX statements of a generated model of 1,000 and 10,000 tables, filled from the
// shipped definition of each target. The statements-per-second counter of the two sizes shows
// how generation grows.

#include "zAttribute.h"
#include "zDDLUtils.h"
#include "zDataDictionary.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zMiscUtils.h"
#include "zRelationship.h"

#include "BenchHeap.h"

#include <benchmark/benchmark.h>

#include <QMap>

#include <memory>

namespace {

const char *const Targets[] = {"sqlite3",  "evalrepository",  "postgresql9", "mysql5",
                               "firebird25", "mssqlserver2017", "oracle10",    "msaccess2007"};

// The integer and text type names of a target's type list.
QPair<QString, QString> TypeNames(const QString &DBID)
{
    if (DBID == QLatin1String("oracle10"))
        return {QStringLiteral("NUMBER"), QStringLiteral("VARCHAR2")};
    if (DBID == QLatin1String("mysql5") || DBID.startsWith(QLatin1String("mssql")))
        return {QStringLiteral("INT"), QStringLiteral("VARCHAR")};
    return {QStringLiteral("INTEGER"), QStringLiteral("VARCHAR")};
}

// Tables of 8 columns with a primary key, a named check, two indexes and a foreign key to the
// table before.
std::unique_ptr<TQVRDataDictionary> Generate(const QString &DBID, int Tables)
{
    SetAppFolder(QStringLiteral(CORVANTHE_SOURCE_DIR "/data/"));
    auto Model = std::make_unique<TQVRDataDictionary>(DBID);
    const auto [Int, Text] = TypeNames(DBID);
    TQVREntity *Previous = nullptr;
    QList<TQVRRelationship *> Relationships;
    for (int T = 0; T < Tables; ++T) {
        auto *E = static_cast<TQVREntity *>(Model->AddObject(&TQVREntity::ClassInfo, false));
        E->SetID(Model->NextID());
        // The field, not SetName: a model relays every rename to the connections of the object.
        E->Name = QStringLiteral("Bench Table %1").arg(T);
        for (int C = 0; C < 8; ++C) {
            auto *A = static_cast<TQVRAttribute *>(E->AddChild(&TQVRAttribute::ClassInfo, false));
            A->SetName(QStringLiteral("col %1").arg(C));
            A->SetPropertyValue(QStringLiteral("DataType"), C % 2 ? Text : Int);
            if (C % 2)
                A->DataType->SetLength(QStringLiteral("40"));
        }
        E->GetAttribute(0)->SetPrimaryKey(true);
        auto *Check = static_cast<TQVRConstraint *>(E->AddChild(&TQVRConstraint::ClassInfo, false));
        Check->Type = ctCheck;
        Check->Level = clTableConstraint;
        Check->UseNameTemplate = false;
        Check->SetName(QStringLiteral("ck bench %1").arg(T));
        Check->Value = QStringLiteral("1 > 0");
        Check->Selected = true;
        for (int I = 0; I < 2; ++I) {
            auto *Index = static_cast<TQVRIndex *>(E->AddChild(&TQVRIndex::ClassInfo, false));
            Index->UseNameTemplate = false;
            Index->SetName(QStringLiteral("ix bench %1 %2").arg(T).arg(I));
            Index->AddColumn(E->GetAttribute(1 + I));
        }
        if (Previous) {
            auto *R = static_cast<TQVRRelationship *>(Model->AddObject(&TQVRRelationship::ClassInfo, false));
            R->SetID(Model->NextID());
            R->SetParentObjectID(Previous->ID);
            R->SetChildObjectID(E->ID);
            R->FKConstraint->Selected = true;
            Relationships.append(R);
        }
        Previous = E;
    }
    // The pairs come once every end is set, so that the model's look-up of connections by
    // their ends is built once rather than after every relationship.
    for (TQVRRelationship *R : Relationships)
        R->AddPair(R->GetParentEntity()->GetAttribute(0)->ID, R->GetChildEntity()->GetAttribute(4)->ID);
    return Model;
}

std::unique_ptr<TQVRDataDictionary> &Sample(int Target, int Tables)
{
    static QMap<QPair<int, int>, std::shared_ptr<std::unique_ptr<TQVRDataDictionary>>> Samples;
    auto &S = Samples[{Target, Tables}];
    if (!S)
        S = std::make_shared<std::unique_ptr<TQVRDataDictionary>>(Generate(QLatin1String(Targets[Target]), Tables));
    return *S;
}

// The marks of the last run are taken back, so that every run generates everything.
void ClearMarks(TQVRDataDictionary &Model)
{
    TQVRNamedObjectsList Entities;
    Model.GetEntities(Entities);
    for (TQVRNamedObject *O : Entities) {
        auto *E = static_cast<TQVREntity *>(O);
        TQVRConstraintsList *All = E->GetAllConstraints();
        for (int I = 0; I < All->Count(); ++I)
            All->Constraint(I)->GenerationState = 0;
        for (TQVRNamedObject *C : *E->Constraints)
            static_cast<TQVRConstraint *>(C)->GenerationState = 0;
        for (TQVRNamedObject *I : *E->Indexes)
            static_cast<TQVRIndex *>(I)->GenerationState = 0;
    }
    Entities.Clear();
}

void BM_GenerateDDL(benchmark::State &State)
{
    TQVRDataDictionary &Model = *Sample(int(State.range(0)), int(State.range(1)));
    State.SetLabel(Targets[State.range(0)]);
    TQVRTemplateFiller Filler;
    Filler.DatabaseSettings = Model.DatabaseSettings.get();
    TQVRNamedObjectsList Entities;
    Model.GetEntities(Entities);
    qint64 Statements = 0;
    qint64 Chars = 0;
    for (auto _ : State) {
        State.PauseTiming();
        ClearMarks(Model);
        State.ResumeTiming();
        for (TQVRNamedObject *O : Entities) {
            auto *E = static_cast<TQVREntity *>(O);
            Chars += Filler.FillTable(E, Filler.DatabaseSettings->SQLCreateTable).size();
            ++Statements;
            for (TQVRNamedObject *I : *E->Indexes) {
                Chars += Filler.FillIndexAndMark(static_cast<TQVRIndex *>(I), Filler.DatabaseSettings->SQLCreateIndex).size();
                ++Statements;
            }
        }
    }
    Entities.Clear();
    State.counters["statements/s"] = benchmark::Counter(double(Statements), benchmark::Counter::kIsRate);
    State.counters["chars/statement"] = Statements ? double(Chars) / double(Statements) : 0.0;
}

void Sizes(benchmark::internal::Benchmark *B)
{
    for (int T = 0; T < int(std::size(Targets)); ++T)
        for (int Tables : {1000, 10000})
            B->Args({T, Tables});
}

} // namespace

BENCHMARK(BM_GenerateDDL)->Apply(Sizes)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
