// A data types file read into a list, then every entry's templates expanded and a data type of
// every entry validated and written to tag text and read back.
// Built and run by tools/fuzz.sh with the other targets of this folder.
//
// Input: the bytes of a data types file.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "zDataTypeList.h"
#include "zDatabaseObject.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zQVRException.h"

namespace {

class TFuzzRoot : public TQVRDatabaseObjectsList, public TQVRModelRoot
{
public:
    ~TFuzzRoot() override { FreeAll(); }
    TQVRDatabaseSettings Settings;
    TQVRDataTypeList Types;
    TQVRDatabaseSettings *RootDatabaseSettings() const override { return const_cast<TQVRDatabaseSettings *>(&Settings); }
    TQVRDataTypeList *RootDataTypes() const override { return const_cast<TQVRDataTypeList *>(&Types); }
    bool FindUserDefinedPropertyDefault(const QString &, QString &) const override { return false; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    TFuzzRoot Root;
    try {
        Root.Types.LoadFromBytes(QByteArray(reinterpret_cast<const char *>(Data), qsizetype(Size)),
                                 QStringLiteral("fuzz.typ"));
    } catch (const EQVRException &E) {
        if (!E.Message().startsWith(QLatin1String("Data types file \"fuzz.typ\"")))
            std::abort();
        return 0;
    }
    for (int I = 0; I < Root.Types.Count(); ++I) {
        TDefRec Rec;
        Root.Types.GetEntry(I, Rec);
        // The entry's own texts serve as values, so that values hold brackets and placeholders.
        TDataTypeValues V;
        V.Length = Rec.Unused11;
        V.Items = Rec.Aliases;
        V.Expression = Rec.TypeTemplate;
        V.ArrayOptions = Rec.OptionsTemplate;
        V.Precision = Rec.DefaultPrecision;
        V.Seed = Rec.DefaultLength;
        V.Increment = Rec.MaxLength;
        V.Unsigned = V.ZeroFill = Rec.IsDefault;
        for (const QString &T : {Rec.TypeTemplate, Rec.OptionsTemplate, Rec.AutonumberTemplate})
            for (const bool Optional : {false, true}) {
                const QString Out = ExpandTypeTemplate(T, V, Optional);
                // Text without brackets, escapes or placeholders comes out as it went in.
                if (!Optional && !T.contains(QLatin1Char('[')) && !T.contains(QLatin1Char(']'))
                    && !T.contains(QLatin1Char('~')) && !T.contains(QLatin1Char('%')) && Out != T)
                    std::abort();
            }
        QString Message;
        Root.Types.MatchNativeType(Rec.NativeTypeID, Rec.Aliases, Rec, Message);

        auto *DT = new TQVRDataType(&Root);
        Root.Add(DT);
        DT->SetPropertyValue(QStringLiteral("DataType"), Rec.ListName);
        DT->SetItems(V.Items);
        DT->SetExpression(V.Expression);
        DT->SetLength(V.Length);
        DT->Validate([](TQVRObject *, TProblemSeverity, TQVRNamedObject *, const QString &) {});
        DT->GetPhysicalDataType();
        DT->GetDisplayText();
        TQVRDataType Back(&Root);
        Back.LoadFromXML(DT->GetXML(QString()));
        // A list name holds no line break, so its element reads back exactly.
        if (Back.DataType != DT->DataType)
            std::abort();
    }
    return 0;
}
