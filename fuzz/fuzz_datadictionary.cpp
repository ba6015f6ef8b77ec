// Reads a data dictionary from arbitrary tag text. A text the model cannot read must raise its
// error and leave the model empty; a text it reads must validate, and what it writes must read
// back to the same model, every value of every object as it was (ModelFields), and to the same
// text.

#include "ModelFields.h"
#include "zDataDictionary.h"
#include "zMiscUtils.h"
#include "zQVRException.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

QTemporaryDir *Folder = nullptr;
TQVRDataDictionary *Model = nullptr;

void WriteDefinition(const QString &Name, const QString &Text)
{
    QFile F(Folder->path() + QStringLiteral("/definitions/") + Name);
    if (F.open(QIODevice::WriteOnly))
        F.write(Text.toUtf8());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Folder = new QTemporaryDir();
    QDir(Folder->path()).mkpath(QStringLiteral("definitions"));
    WriteDefinition(QStringLiteral("fuzz.def"),
                    QStringLiteral("[general]\ndbmsname=Fuzz\n[supported]\nenabletriggers=1\nenablesequences=1\n"
                                   "[autonumber]\nsimulateautonumber=2\n[refint]\nrefintondelete=RCND\n"));
    WriteDefinition(QStringLiteral("fuzz.typ"),
                    QStringLiteral("INTEGER;INTEGER;;;Exact Numeric;0;0;0;1;0;;0;INT;4;0;0\n"
                                   "VARCHAR;VARCHAR(%L);;;String;50;0;1;0;0;;255;;12;0;0\n"
                                   "BLOB;BLOB;;;Binary;0;0;0;0;0;;0;;-4;0;0\n"));
    SetAppFolder(Folder->path());
    Model = new TQVRDataDictionary(QStringLiteral("fuzz"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const QString Text = QString::fromUtf8(reinterpret_cast<const char *>(Data), qsizetype(Size));
    try {
        Model->LoadModelFromXML(Text);
    } catch (const EQVRException &) {
        if (Model->Count() != 0)
            std::abort();
        return 0;
    }
    const TProblemEvent Ignore = [](TQVRObject *, TProblemSeverity, TQVRNamedObject *, const QString &) {};
    for (int I = 0; I < Model->Count(); ++I)
        Model->Items(I)->Validate(Ignore);
    const QStringList Before = ModelFields(*Model);
    const QString First = Model->SaveModelToXML();
    try {
        Model->LoadModelFromXML(First);
    } catch (const EQVRException &) {
        std::abort(); // what the model wrote it must read
    }
    const QStringList After = ModelFields(*Model);
    if (After != Before) {
        // The first value the text lost or changed, for whoever reads the report.
        for (qsizetype I = 0; I < std::max(Before.size(), After.size()); ++I)
            if (Before.value(I) != After.value(I)) {
                std::fprintf(stderr, "before: %s\nafter:  %s\n", qPrintable(Before.value(I)), qPrintable(After.value(I)));
                break;
            }
        std::abort();
    }
    if (Model->SaveModelToXML() != First)
        std::abort();
    return 0;
}
