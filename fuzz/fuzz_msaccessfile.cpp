// The MS Access file reader on arbitrary images: a failure must be an exception with a message,
// never a crash, a hang or a leak. Every schema rowset and the fields of every table are made
// from what an image gave, and the header decoder runs on the first bytes alone.

#include "zMSAccessFile.h"
#include "zQVRException.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const QByteArray image = QByteArray::fromRawData(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size));
    try {
        ReadMSAccessHeader(image, QStringLiteral("fuzz"));
    } catch (const EQVRException &) {
    }
    try {
        const TMSAccessFile file(image, QStringLiteral("fuzz"));
        for (const TMSAccessSchema schema : {TMSAccessSchema::Tables, TMSAccessSchema::Columns,
                                             TMSAccessSchema::CheckConstraints, TMSAccessSchema::Indexes,
                                             TMSAccessSchema::ForeignKeys}) {
            const TMSAccessRowset rowset = file.SchemaRowset(schema);
            for (const QVariantList &row : rowset.Rows)
                if (row.size() != rowset.Columns.size())
                    std::abort();
        }
        for (const TMSAccessTableInfo &table : file.Tables())
            if (table.TableType == QLatin1String("TABLE"))
                file.TableFields(table.Name);
        file.PasswordMatches(QStringLiteral("secret"));
    } catch (const EQVRException &Error) {
        if (Error.Message().isEmpty())
            std::abort();
    }
    return 0;
}
