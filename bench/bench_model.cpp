// The data model at size: a generated model of 1,000 and 10,000 tables (10 columns, 2 indexes,
// 1 foreign key and 1 check each) written to tag text, read back and validated. The ratio of the
// two sizes shows how each step grows.

#include "zAttribute.h"
#include "zDataDictionary.h"
#include "zDatatype.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zMiscUtils.h"
#include "zRelationship.h"

#include "BenchHeap.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <memory>

namespace {

// A definitions folder with one target and its data types, for as long as the bench runs.
class TTarget
{
public:
    TTarget()
    {
        // The definitions folder and its two files are written before the folder is handed to
        // SetAppFolder.
        QDir(FDir.path()).mkpath(QStringLiteral("definitions"));
        Write(QStringLiteral("bench.def"), QStringLiteral("[general]\ndbmsname=Bench\n[refint]\nrefintondelete=RCND\n"));
        Write(QStringLiteral("bench.typ"),
              QStringLiteral("INTEGER;INTEGER;;;Exact Numeric;0;0;0;1;0;;0;INT;4;0;0\n"
                             "VARCHAR;VARCHAR(%L);;;String;50;0;1;0;0;;255;;12;0;0\n"));
        SetAppFolder(FDir.path());
    }

private:
    void Write(const QString &Name, const QString &Text)
    {
        QFile F(FDir.path() + QStringLiteral("/definitions/") + Name);
        if (F.open(QIODevice::WriteOnly))
            F.write(Text.toUtf8());
    }
    // QTemporaryDir deletes the folder when it is destroyed, so the folder lasts as long as the
    // TTarget that owns it.
    QTemporaryDir FDir;
};

TTarget &Target()
{
    // The TTarget is built on the first call only, and every model size then shares it until the
    // program exits.
    static TTarget T;
    return T;
}

std::unique_ptr<TQVRDataDictionary> MakeModel(int Tables)
{
    // Target() is called only for its side effect: the target folder must be in place before the
    // first dictionary is created.
    Target();
    auto D = std::make_unique<TQVRDataDictionary>(QStringLiteral("bench"));
    QList<TQVREntity *> Entities;
    for (int T = 0; T < Tables; ++T) {
        auto *E = static_cast<TQVREntity *>(D->AddObject(&TQVREntity::ClassInfo, false));
        E->SetID(D->NextID());
        E->SetName(QStringLiteral("table_%1").arg(T));
        for (int C = 0; C < 10; ++C) {
            auto *A = static_cast<TQVRAttribute *>(E->AddChild(&TQVRAttribute::ClassInfo, false));
            A->SetName(QStringLiteral("column_%1").arg(C));
            // Columns 2, 5 and 8 get VARCHAR and the other seven get INTEGER.
            A->SetPropertyValue(QStringLiteral("DataType"), C % 3 == 2 ? QStringLiteral("VARCHAR") : QStringLiteral("INTEGER"));
            if (C == 0) {
                // Column 0 is the key that the relationships below use on the parent side.
                A->SetPrimaryKey(true);
                A->SetNotNull(true);
            }
        }
        auto *I1 = static_cast<TQVRIndex *>(E->AddChild(&TQVRIndex::ClassInfo, false));
        I1->SetNameTemplate(QStringLiteral("ix_%1_a").arg(T));
        I1->AddColumn(E->GetAttribute(1));
        auto *I2 = static_cast<TQVRIndex *>(E->AddChild(&TQVRIndex::ClassInfo, false));
        I2->SetNameTemplate(QStringLiteral("ix_%1_b").arg(T));
        I2->AddColumn(E->GetAttribute(3));
        I2->AddColumn(E->GetAttribute(4));
        auto *Check = E->AddConstraint(ctCheck, clTableConstraint);
        Check->SetNameTemplate(QStringLiteral("ck_%1").arg(T));
        Check->Value = QStringLiteral("column_4 > 0");
        Entities.append(E);
    }
    // Every table refers to the one before it (the first to the last).
    for (int T = 0; T < Tables; ++T) {
        // Adding Tables keeps the left operand of % non-negative, so the first table gets the last
        // one as its parent. With Tables = 1000, T = 0 gives 999 and T = 5 gives 4.
        TQVREntity *Parent = Entities.at((T + Tables - 1) % Tables);
        TQVREntity *Child = Entities.at(T);
        auto *R = static_cast<TQVRRelationship *>(D->AddObject(&TQVRRelationship::ClassInfo, false));
        R->SetID(D->NextID());
        R->SetNameTemplate(QStringLiteral("fk_%1").arg(T));
        R->SetParentObjectID(Parent->ID);
        R->SetChildObjectID(Child->ID);
        // The relationship pairs the parent's column 0 with the child's column 5.
        R->AddPair(Parent->GetAttribute(0)->ID, Child->GetAttribute(5)->ID);
    }
    return D;
}

// One model and its text per size, made once.
struct TSample
{
    std::unique_ptr<TQVRDataDictionary> Model;
    QString Text;
};

TSample &Sample(int Tables)
{
    // Samples is keyed by table count and lives for the whole run, so each size is built and saved
    // only once. The first call happens outside the timed loop.
    static QMap<int, std::shared_ptr<TSample>> Samples;
    auto &S = Samples[Tables];
    if (!S) {
        S = std::make_shared<TSample>();
        S->Model = MakeModel(Tables);
        // This text is saved once. BM_ReadModel parses it, and BM_WriteModel reports its length.
        S->Text = S->Model->SaveModelToXML();
    }
    return *S;
}

void BM_WriteModel(benchmark::State &State)
{
    TSample &S = Sample(int(State.range(0)));
    for (auto _ : State)
        benchmark::DoNotOptimize(S.Model->SaveModelToXML());
    // The counter uses the length of the text saved once in Sample, not the strings produced
    // inside the loop.
    State.counters["chars"] = double(S.Text.size());
}

void BM_ReadModel(benchmark::State &State)
{
    TSample &S = Sample(int(State.range(0)));
    // One dictionary outside the loop loads the same text on every iteration, and the object count
    // is read after the last load.
    TQVRDataDictionary D(QStringLiteral("bench"));
    for (auto _ : State)
        D.LoadModelFromXML(S.Text);
    State.counters["objects"] = double(D.Count());
}

void BM_ValidateModel(benchmark::State &State)
{
    TSample &S = Sample(int(State.range(0)));
    qint64 Problems = 0;
    // Problems adds up over every iteration, so the counter below divides it by the number of
    // iterations to give the count for one pass.
    const TProblemEvent Count = [&Problems](TQVRObject *, TProblemSeverity, TQVRNamedObject *, const QString &) {
        ++Problems;
    };
    for (auto _ : State)
        for (int I = 0; I < S.Model->Count(); ++I)
            S.Model->Items(I)->Validate(Count);
    State.counters["problems"] = double(Problems) / double(State.iterations());
}

} // namespace

// Each Arg becomes State.range(0), the number of tables passed to Sample.
BENCHMARK(BM_WriteModel)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadModel)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateModel)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
