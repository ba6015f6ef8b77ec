// Reads a stored-connections file of arbitrary bytes as the user's own copy, which moves clear
// passwords into the secret store and writes the file again when it was read completely. Nothing
// may be lost on the way: a second reading of whatever the file then holds must give the same
// connections with the same passwords, and the same message when the file is cut off.
//
// Input: the first byte chooses the store (bit 0: a keychain that keeps secrets, else none), the
// other bytes are the file.

#include "zMiscUtils.h"
#include "zQVRException.h"
#include "zSecretStore.h"
#include "zSettingsList.h"
#include "zStoredDBConnection.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

QTemporaryDir *Folder = nullptr;

void WriteFile(const QString &Path, const QByteArray &Bytes)
{
    QFile F(Path);
    if (!F.open(QIODevice::WriteOnly | QIODevice::Truncate) || F.write(Bytes) != Bytes.size())
        std::abort();
}

// Every connection as the file would store it, with its password, and what the reading said:
// a file cut off gives the connections before the cut and then its message.
QStringList Read(const QString &Path)
{
    TQVRDBConnectionsList List;
    List.UserFileName = Path;
    QStringList Result;
    try {
        List.LoadFromFile();
    } catch (const EQVRException &E) {
        Result << E.Message();
    }
    for (int I = 0; I < List.Count(); ++I) {
        const auto *Connection = dynamic_cast<const TQVRStoredDBConnection *>(List.Items(I));
        if (!Connection)
            std::abort();
        Result << Connection->GetXML(QString()) << Connection->Params->GetValue(QStringLiteral("PASSWORD"));
    }
    return Result;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Every rewrite of the file is synced to its disk; in memory that costs nothing.
    Folder = QDir(QStringLiteral("/dev/shm")).exists() ? new QTemporaryDir(QStringLiteral("/dev/shm/corvanthe-fuzz-XXXXXX"))
                                                       : new QTemporaryDir();
    QDir(Folder->path()).mkpath(QStringLiteral("definitions"));
    WriteFile(Folder->path() + QStringLiteral("/definitions/fuzz.def"),
              "[general]\ndbmsname=Fuzz\n[reverseengineering]\nredbparams=HOST;PORT=5432;USERNAME;PASSWORD\n");
    WriteFile(Folder->path() + QStringLiteral("/definitions/file.def"),
              "[general]\ndbmsname=File\n[reverseengineering]\nredbparams=DATABASEFILE\n");
    SetAppFolder(Folder->path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    if (Size == 0)
        return 0;
    if (Data[0] & 1)
        SetSecretStore(std::make_unique<TQVRMemorySecretStore>());
    else
        SetSecretStore(std::make_unique<TQVRNoSecretStore>());
    const QString Path = Folder->path() + QStringLiteral("/dbconnections.xml");
    WriteFile(Path, QByteArray(reinterpret_cast<const char *>(Data) + 1, qsizetype(Size - 1)));
    const QStringList First = Read(Path);
    const QStringList Second = Read(Path);
    if (First != Second) {
        // What differs, for the one who looks at the input.
        for (int I = 0; I < std::max(First.size(), Second.size()); ++I)
            if (First.value(I) != Second.value(I))
                fprintf(stderr, "differs, %d:\n%s\nthen:\n%s\n", I,
                        First.value(I).toUtf8().toPercentEncoding("<>/ \r\n").constData(),
                        Second.value(I).toUtf8().toPercentEncoding("<>/ \r\n").constData());
        std::abort();
    }
    // The copy of the old file goes once the new one is written.
    if (QFile::exists(Path + QStringLiteral(".bak")))
        std::abort();
    return 0;
}
