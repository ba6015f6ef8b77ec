// Reads a stored-connections file of arbitrary bytes as the user's own copy, which moves clear
// passwords into the secret store and writes the file again when it was read completely. Nothing
// may be lost on the way: a second reading of whatever the file then holds must give the same
// connections with the same passwords, and the same message when the file is cut off. And no cut
// goes unnoticed: the file cut short reads without a message only as the same connections.
//
// Saved unchanged, as the connection manager saves it, a file read whole comes back byte for
// byte, unless the save means to change it: a password in clear that the keychain takes leaves
// it, a block copied by hand (an ID that an earlier block has) takes its new ID, and an empty
// file becomes an empty list. Whatever the save changed, every block kept (not shown) stands in
// the new file as it stood, in the same order; the new file reads as the same connections; and a
// second save writes it again byte for byte.
//
// Two runs may read the file at once: the second adds a connection and saves, then the first adds
// its own and saves. Both new connections stand in the file with their passwords, under IDs that
// no other block has, and every connection the first run read stays.
//
// Input: the first byte chooses the store (bit 0: a keychain that keeps secrets, else none) and
// how many bytes the cut takes off the end (bits 1 to 7), the other bytes are the file.

#include "zFileUtils.h"
#include "zMiscUtils.h"
#include "zQVRException.h"
#include "zSecretStore.h"
#include "zSettingsList.h"
#include "zStoredDBConnection.h"
#include "zXMLUtils.h"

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

// What a reading of the file gives: what it said (a file cut off gives the connections before the
// cut and then its message), and every connection as the file would store it, with its password.
struct TReading
{
    QString Message;
    QStringList Connections;
    QStringList Passwords;

    QStringList All() const { return QStringList{Message} + Connections + Passwords; }
};

// The list read from the file, and what the reading said.
QString Load(TQVRDBConnectionsList &List, const QString &Path)
{
    List.UserFileName = Path;
    try {
        List.LoadFromFile();
    } catch (const EQVRException &E) {
        return E.Message();
    }
    return QString();
}

TReading Connections(const TQVRDBConnectionsList &List)
{
    TReading Result;
    for (int I = 0; I < List.Count(); ++I) {
        const auto *Connection = dynamic_cast<const TQVRStoredDBConnection *>(List.Items(I));
        if (!Connection)
            std::abort();
        Result.Connections << Connection->GetXML(QString());
        Result.Passwords << Connection->Params->GetValue(QStringLiteral("PASSWORD"));
    }
    return Result;
}

TReading Read(const QString &Path)
{
    TQVRDBConnectionsList List;
    const QString Message = Load(List, Path);
    TReading Result = Connections(List);
    Result.Message = Message;
    return Result;
}

// The texts of the blocks the list keeps, as they stand in the file.
QStringList KeptTexts(const TQVRDBConnectionsList &List, const QByteArray &File)
{
    const TTagTextFile Text(File);
    QStringList Result;
    for (const TQVRDBConnectionsList::TKeptBlock &Block : List.KeptBlocks())
        Result << Text.Text().mid(Block.Start, Block.End - Block.Start);
    return Result;
}

void Fail(const char *What, const QByteArray &Before, const QByteArray &After)
{
    fprintf(stderr, "%s\nbefore:\n%s\nafter:\n%s\n", What, Before.toPercentEncoding("<>/ \r\n").constData(),
            After.toPercentEncoding("<>/ \r\n").constData());
    std::abort();
}

void CheckSave(const QString &Path, bool Keychain)
{
    const QByteArray Before = LoadFileBytes(Path);
    TQVRDBConnectionsList List;
    Load(List, Path);
    // A file cut off is written anew, once the user has said yes and a copy of it is kept.
    if (List.CutOff())
        return;
    const QStringList Kept = KeptTexts(List, Before);
    const QString Text = TTagTextFile(Before).Text();
    bool Meant = Text.isEmpty() || (Keychain && Text.contains(QStringLiteral("password"), Qt::CaseInsensitive));
    for (int I = 0; I < List.Count(); ++I)
        Meant = Meant || List.Items(I)->ID != List.Items(I)->LoadedID;
    List.SaveToFile();
    const QByteArray Saved = LoadFileBytes(Path);
    if (!Meant && Saved != Before)
        Fail("saved unchanged, the file changed", Before, Saved);
    TQVRDBConnectionsList Again;
    Load(Again, Path);
    if (Again.CutOff() || KeptTexts(Again, Saved) != Kept)
        Fail("the blocks kept changed", Before, Saved);
    if (Connections(Again).All() != Connections(List).All())
        Fail("the file saved reads as other connections", Before, Saved);
    Again.SaveToFile();
    if (LoadFileBytes(Path) != Saved)
        Fail("a second save changed the file", Saved, LoadFileBytes(Path));
}

void CheckTwoRuns(const QString &Path, const QByteArray &File, bool Keychain)
{
    WriteFile(Path, File);
    TQVRDBConnectionsList First;
    TQVRDBConnectionsList Second;
    Load(First, Path);
    Load(Second, Path);
    if (First.CutOff())
        return;
    const QString FirstName = QStringLiteral("@first run@");
    const QString SecondName = QStringLiteral("@second run@");
    const auto Add = [](TQVRDBConnectionsList &List, const QString &Name) {
        auto *Connection = new TQVRStoredDBConnection(&List);
        List.Add(Connection);
        Connection->SetName(Name);
        Connection->SetID(List.NextID());
        Connection->SetDBID(QStringLiteral("fuzz"));
        Connection->Params->SetValue(QStringLiteral("PASSWORD"), Name + QStringLiteral(" pw"));
    };
    Add(Second, SecondName);
    Second.SaveToFile();
    const QByteArray Between = LoadFileBytes(Path);
    Add(First, FirstName);
    First.SaveToFile();
    if (!First.Conflicts().isEmpty())
        Fail("a run that only added was told of a conflict", Between, LoadFileBytes(Path));
    TQVRDBConnectionsList Again;
    Load(Again, Path);
    const TReading Read = Connections(Again);
    for (const QString &Mine : Connections(First).Connections)
        if (!Read.Connections.contains(Mine))
            Fail("a connection of the first run is gone", Between, LoadFileBytes(Path));
    for (const QString &Name : {FirstName, SecondName}) {
        const TQVRNamedObject *Added = nullptr;
        for (int I = 0; I < Again.Count(); ++I)
            if (Again.Items(I)->GetName() == Name)
                Added = Again.Items(I);
        if (!Added || Added->ID != Added->LoadedID)
            Fail("a run's new connection is missing or shares its ID", Between, LoadFileBytes(Path));
        for (const TQVRDBConnectionsList::TKeptBlock &Block : Again.KeptBlocks())
            if (Block.ID == Added->ID)
                Fail("a run's new connection shares its ID with a block kept", Between, LoadFileBytes(Path));
        const QString Password = static_cast<const TQVRStoredDBConnection *>(Added)->Params->GetValue(QStringLiteral("PASSWORD"));
        if (Password != (Keychain ? Name + QStringLiteral(" pw") : QString()))
            Fail("a run's new connection lost its password", Between, LoadFileBytes(Path));
    }
}

// A file read without a word that holds the list's closing tag once, its end, cut short by Chop
// bytes: either the reading says so, or it gives the same connections.
void CheckCut(const QByteArray &File, const TReading &Whole, int Chop)
{
    if (Chop <= 0 || Chop >= File.size() || !Whole.Message.isEmpty() || File.toLower().count("</dbconnections>") != 1)
        return;
    const QByteArray Cut = File.chopped(Chop);
    // A byte order mark alone is an empty file, which is an empty list.
    if (QByteArray("\xEF\xBB\xBF").startsWith(Cut))
        return;
    const QString Path = Folder->path() + QStringLiteral("/cut.xml");
    WriteFile(Path, Cut);
    const TReading Got = Read(Path);
    if (Got.Message.isEmpty() && Got.Connections != Whole.Connections) {
        fprintf(stderr, "a cut of %d bytes read without a word:\n%s\n", Chop,
                Cut.toPercentEncoding("<>/ \r\n").constData());
        std::abort();
    }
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
    const QByteArray File(reinterpret_cast<const char *>(Data) + 1, qsizetype(Size - 1));
    WriteFile(Path, File);
    const TReading Whole = Read(Path);
    const QStringList First = Whole.All();
    const QStringList Second = Read(Path).All();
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
    CheckCut(File, Whole, Data[0] >> 1);
    WriteFile(Path, File);
    CheckSave(Path, Data[0] & 1);
    CheckTwoRuns(Path, File, Data[0] & 1);
    return 0;
}
