#include "zStoredDBConnection.h"

#include "zAsciiCase.h"
#include "zDBConnection.h"
#include "zDatabaseSettings.h"
#include "zFileUtils.h"
#include "zQVRException.h"
#include "zSecretStore.h"
#include "zSettingsList.h"
#include "zStringUtils.h"
#include "zXMLUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>

#include <algorithm>

namespace {

const QString ConnectionTag = QStringLiteral("DBCONNECTION");
const QString ConnectionsTag = QStringLiteral("DBCONNECTIONS");
const QString ParamsTag = QStringLiteral("DBPARAMS");
const QString IDTag = QStringLiteral("ID");
const QString PasswordParam = ParamPassword;

// The tag a whole file ends with.
const QString &ClosingListTag()
{
    static const QString Tag = QStringLiteral("</") + ConnectionsTag + u'>';
    return Tag;
}

bool IsPasswordKey(const QString &Name)
{
    return SameText(Name, PasswordParam);
}

// The names the named object answers itself; a parameter never shadows them.
bool IsNamedObjectProperty(const QString &Name)
{
    static const QStringList Names{QStringLiteral("NameTemplate"), QStringLiteral("PosNR"), QStringLiteral("ID"),
                                   QStringLiteral("ToDo"),         QStringLiteral("Labels"), QStringLiteral("Marked"),
                                   QStringLiteral("Selected")};
    return IndexOfText(Names, Name) >= 0 || Name.startsWith(ExtraPropertyPrefix)
           || Name.startsWith(UserDefinedPropertyPrefix);
}

// Raises when the folder of the file cannot be made.
void MakeFolderOf(const QString &Path)
{
    const QString Folder = QFileInfo(Path).absolutePath();
    if (!QDir().mkpath(Folder))
        throw EQVRException(QStringLiteral("Cannot create folder \"%1\".").arg(QDir::toNativeSeparators(Folder)));
}

void ReadDefinitionParams(const QString &DBID, TQVRSettingsList &Params)
{
    TQVRDatabaseSettings Definition;
    Definition.DBMSID = DBID;
    Definition.Load();
    Params.Assign(*Definition.REDBParams);
}

} // namespace

QVR_CLASS_IMPL(TQVRStoredDBConnection, TQVRNamedObject)
QVR_CLASS_IMPL(TQVRDBConnectionsList, TQVRNamedObjectsList)

TQVRStoredDBConnection::TQVRStoredDBConnection(TQVRObject *Owner)
    : TQVRNamedObject(Owner), Params(std::make_unique<TQVRSettingsList>())
{
}

TQVRStoredDBConnection::~TQVRStoredDBConnection() = default;

TQVRDBConnectionsList *TQVRStoredDBConnection::ConnectionsList() const
{
    return dynamic_cast<TQVRDBConnectionsList *>(Owner);
}

void TQVRStoredDBConnection::SetDBID(const QString &Value)
{
    if (Value == DBID)
        return;
    // The definition is read before anything changes, so that a missing file leaves the
    // connection as it was.
    TQVRSettingsList Defaults;
    if (!Value.isEmpty()) {
        if (const TQVRDBConnectionsList *List = ConnectionsList())
            List->DefinitionParams(Value, Defaults);
        else
            ReadDefinitionParams(Value, Defaults);
    }
    DBID = Value;
    Params->Clear();
    Params->Assign(Defaults);
}

QString TQVRStoredDBConnection::GetPropertyValue(const QString &PropName) const
{
    if (SameText(PropName, QStringLiteral("ObjectName")))
        return GetName();
    if (SameText(PropName, QStringLiteral("Location"))) {
        for (const QString &Key : {ParamServerName, ParamHost, ParamDatabaseFile, ParamDatabaseDirectory}) {
            const QString Value = Params->GetValue(Key);
            if (!Value.isEmpty())
                return Value;
        }
        return QString();
    }
    if (SameText(PropName, QStringLiteral("DatabaseType"))) {
        if (DBID.isEmpty())
            return QString();
        TTargetDatabaseRec Rec;
        if (const TQVRDBConnectionsList *List = ConnectionsList())
            List->TargetDatabases.FindByID(DBID, Rec);
        else
            TTargetDatabases().FindByID(DBID, Rec);
        return Rec.Name;
    }
    if (SameText(PropName, QStringLiteral("DBCONNECTSTATUS")))
        return ConnectStatus;
    if (SameText(PropName, QStringLiteral("USENTLOGIN")))
        return BoolToYesNo(IsOneOrYes(Params->GetValue(QStringLiteral("USENTLOGIN"))));
    if (Params->IndexOf(PropName) < 0 && IsNamedObjectProperty(PropName))
        return TQVRNamedObject::GetPropertyValue(PropName);
    return Params->GetValue(PropName);
}

void TQVRStoredDBConnection::SetPropertyValue(const QString &PropName, const QString &Value)
{
    if (SameText(PropName, QStringLiteral("DatabaseType"))) {
        if (Value.isEmpty()) {
            SetDBID(QString());
            return;
        }
        TTargetDatabaseRec Rec;
        if (const TQVRDBConnectionsList *List = ConnectionsList())
            List->TargetDatabases.FindByName(Value, Rec);
        else
            TTargetDatabases().FindByName(Value, Rec);
        SetDBID(Rec.ID);
        return;
    }
    if (SameText(PropName, QStringLiteral("USENTLOGIN"))) {
        Params->SetValue(QStringLiteral("USENTLOGIN"), IsYes(Value) ? QStringLiteral("1") : QStringLiteral("0"));
        return;
    }
    if (Params->IndexOf(PropName) >= 0) {
        Params->SetValue(PropName, Value);
        return;
    }
    TQVRNamedObject::SetPropertyValue(PropName, Value);
}

TPropertyAccess TQVRStoredDBConnection::GetPropertyAccess(const QString &PropName) const
{
    if (SameText(PropName, QStringLiteral("ObjectName")) || SameText(PropName, QStringLiteral("DatabaseType")))
        return paEditable;
    if (Params->IndexOf(PropName) >= 0)
        return paEditable;
    return paNotAvailable;
}

QString TQVRStoredDBConnection::GetXML(const QString &) const
{
    QString Content;
    WriteXMLContent(Content);
    return MakeXMLBlock(ConnectionTag, Content);
}

void TQVRStoredDBConnection::WriteXMLContent(QString &Text) const
{
    TQVRNamedObject::WriteXMLContent(Text);
    Text += MakeXMLElement(ParamDBID, DBID);
    QString ParamsText;
    for (int i = 0; i < Params->Count(); ++i) {
        const QString Name = Params->GetName(i);
        // The password is filed in the secret store, not in the file; only one that an older
        // version left there stays while no store takes it.
        if (IsPasswordKey(Name) && !FPasswordInFile)
            continue;
        ParamsText += MakeXMLElement(UpperCase(Name), Params->Values().at(i));
    }
    Text += MakeXMLBlock(ParamsTag, ParamsText);
}

bool TQVRStoredDBConnection::LoadFromXML(const QString &Text)
{
    TQVRNamedObject::LoadFromXML(Text);
    const TQVROwnXMLElements Own(Text);
    int Pos = 0;
    SetDBID(Own.ReadValue(ParamDBID, Pos, QString()));
    Pos = 0;
    Params->LoadFromXML(Own.ReadElement(ParamsTag, Pos, QString()));
    return true;
}

QString TQVRStoredDBConnection::PasswordSecretKey() const
{
    return PasswordSecretKey(ID);
}

QString TQVRStoredDBConnection::PasswordSecretKey(qint32 ID)
{
    return QStringLiteral("dbconnections/%1/password").arg(ID);
}

TQVRDBConnectionsList::TQVRDBConnectionsList() : UserFileName(DefaultUserDBConnectionsFile())
{
}

TQVRDBConnectionsList::~TQVRDBConnectionsList()
{
    FreeAll();
}

void TQVRDBConnectionsList::SaveToText(QString &Text) const
{
    QString Content;
    for (const TQVRNamedObject *Item : *this)
        if (Item->InheritsFrom(&TQVRStoredDBConnection::ClassInfo))
            Content += Item->GetXML(ConnectionTag);
    Text += MakeXMLBlock(ConnectionsTag, Content);
}

void TQVRDBConnectionsList::DefinitionParams(const QString &DBID, TQVRSettingsList &Params) const
{
    if (!FDefinitions) {
        ReadDefinitionParams(DBID, Params);
        return;
    }
    auto Found = FDefinitions->constFind(DBID);
    if (Found == FDefinitions->cend()) {
        TDefinitionParams Read;
        try {
            auto ReadParams = std::make_shared<TQVRSettingsList>();
            ReadDefinitionParams(DBID, *ReadParams);
            Read.Params = std::move(ReadParams);
        } catch (const EQVRException &E) {
            Read.Error = E.Message();
        }
        Found = FDefinitions->insert(DBID, Read);
    }
    if (!Found->Params)
        throw EQVRException(Found->Error);
    Params.Assign(*Found->Params);
}

bool TQVRDBConnectionsList::LoadFromText(const QString &Text)
{
    FAllBlocksLoaded = true;
    FCutOffAt = -1;
    FEndMissing = false;
    FLoadedBlocks.clear();
    // Every block of a system reads the same definition: each file is read once per text.
    FDefinitions = std::make_unique<QHash<QString, TDefinitionParams>>();
    const auto ForgetDefinitions = qScopeGuard([this] { FDefinitions.reset(); });
    const QString Opening = u'<' + ConnectionTag + u'>';
    int Pos = 1;
    for (;;) {
        const int Before = Pos;
        const QString Block = ReadXMLElement(ConnectionTag, Pos, Text, QString());
        const qsizetype Start = IndexOfTextFrom(Opening, Text, Before - 1);
        // No further block, or one whose closing tag is missing (a cut-off file).
        if (Pos == Before) {
            if (Start >= 0) {
                FAllBlocksLoaded = false;
                FCutOffAt = Start;
            }
            break;
        }
        auto Connection = std::make_unique<TQVRStoredDBConnection>(this);
        try {
            Connection->LoadFromXML(Block);
        } catch (const std::exception &) {
            // A block that cannot be loaded (its definition is gone) is left out.
            FAllBlocksLoaded = false;
            continue;
        }
        FLoadedBlocks.append({Connection.get(), Start, qsizetype(Pos - 1), Connection->ID});
        Add(Connection.release());
    }
    // A text cut off behind a whole block, or anywhere before the next one begins, has no block
    // it ends inside: it lacks the list's closing tag. Only a text with nothing in it is no list.
    const QStringView Content = TrimControls(Text);
    FEndMissing = !Text.isEmpty()
                  && !(Content.size() >= ClosingListTag().size()
                       && SameTextView(Content.last(ClosingListTag().size()), ClosingListTag()));
    if (FEndMissing)
        FAllBlocksLoaded = false;
    GiveDuplicateIDsNewOnes();
    RecalcLastID();
    return true;
}

// The first connection of an ID keeps it; a later one takes the next ID above every ID of the list.
void TQVRDBConnectionsList::GiveDuplicateIDsNewOnes()
{
    qint32 Highest = 0;
    for (const TQVRNamedObject *Item : *this)
        Highest = std::max(Highest, Item->ID);
    QSet<qint32> Seen;
    for (TQVRNamedObject *Item : *this) {
        if (Seen.contains(Item->ID))
            Item->SetID(++Highest);
        Seen.insert(Item->ID);
    }
}

void TQVRDBConnectionsList::LoadFromFile()
{
    FreeAll();
    FReadFileName.clear();
    QString Path;
    if (!UserFileName.isEmpty() && QFileInfo(UserFileName).isFile())
        Path = UserFileName;
    else if (!FileName.isEmpty() && QFileInfo(FileName).isFile())
        Path = FileName;
    if (Path.isEmpty())
        return;
    // The user's own file may hold passwords in clear, written by an older version.
    const auto Others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (Path == UserFileName && (QFile::permissions(Path) & Others))
        MakeFilePrivate(Path);
    const QByteArray Bytes = LoadFileBytes(Path);
    FReadFileName = Path;
    // Older files were written in an 8-bit code page: their letters are read as they are.
    bool IsUtf8 = true;
    const QString Text = DecodeUtf8OrLatin1(Bytes, &IsUtf8);
    LoadFromText(Text);
    FClearPasswords.clear();
    // Each ID belongs to one connection once the copies have IDs of their own.
    QHash<qint32, const TQVRStoredDBConnection *> ByID;
    for (const TLoadedBlock &Loaded : std::as_const(FLoadedBlocks))
        ByID.insert(Loaded.Connection->ID, Loaded.Connection);
    QList<TQVRStoredDBConnection *> InClear;
    QSet<const TQVRStoredDBConnection *> InClearSet;
    for (const TLoadedBlock &Loaded : std::as_const(FLoadedBlocks)) {
        TQVRStoredDBConnection *Connection = Loaded.Connection;
        if (Connection->Params->IndexOf(PasswordParam) < 0)
            continue;
        const QString Key = Connection->PasswordSecretKey();
        FSecretKeys.insert(Key);
        const QString Clear = Connection->Params->GetValue(PasswordParam);
        if (!Clear.isEmpty()) {
            InClear.append(Connection);
            InClearSet.insert(Connection);
            FClearPasswords.insert(Connection->ID, Clear);
            continue;
        }
        // A copied block shared its password with the block it was copied from, until now; the
        // store holds the shared one only while that block's password is not in the file itself.
        QString Secret;
        if (SecretStore().ReadSecret(Key, Secret)
            || (Loaded.FileID != Connection->ID && !InClearSet.contains(ByID.value(Loaded.FileID))
                && SecretStore().ReadSecret(TQVRStoredDBConnection::PasswordSecretKey(Loaded.FileID), Secret)))
            Connection->Params->SetValue(PasswordParam, Secret);
    }
    // The installed file is only read; its clear passwords go with the first save of the list to
    // the store, or, while none takes them, to the user's own file.
    if (!InClear.isEmpty() && Path == UserFileName && MovePasswordsOutOfFile(Path, Bytes, Text, IsUtf8, InClear))
        FClearPasswords.clear();
    // What was read stays in the list; the caller learns what was not.
    if (CutOff())
        throw EQVRException(CutOffMessage(Path, Text));
}

QString TQVRDBConnectionsList::CutOffMessage(const QString &Path, const QString &Text) const
{
    const QString File = QDir::toNativeSeparators(Path);
    if (FCutOffAt < 0) {
        const QStringView Content = TrimControls(Text);
        const qsizetype End = Content.isEmpty() ? 0 : Content.constEnd() - QStringView(Text).constBegin();
        return QStringLiteral("The file \"%1\" is cut off: any stored database connection after line %2 was not read.")
            .arg(File)
            .arg(QStringView(Text).first(End).count(u'\n') + 1);
    }
    const int Line = int(QStringView(Text).first(FCutOffAt).count(u'\n')) + 1;
    int Position = 1;
    const QString Name = TrimControlChars(ReadXMLValue(QStringLiteral("NAME"), Position, Text.mid(FCutOffAt)));
    if (Name.isEmpty())
        return QStringLiteral("The file \"%1\" is cut off: the stored database connection from line %2 on was not "
                              "read.")
            .arg(File)
            .arg(Line);
    return QStringLiteral("The file \"%1\" is cut off: the stored database connection \"%2\" (from line %3 on) was "
                          "not read.")
        .arg(File, Name)
        .arg(Line);
}

// Older versions kept passwords in the user's file in clear. Once the secret store keeps every
// one of them, the file is written again without them: only a file read completely, and only
// by taking the passwords (and the IDs given anew) out of its text, so that nothing else of it
// changes, not even its character code. Otherwise the file stays as it is: without a keychain
// the clear password is the only copy there is. The original stays beside the file until the
// new one has been read back.
bool TQVRDBConnectionsList::MovePasswordsOutOfFile(const QString &Path, const QByteArray &Original,
                                                   const QString &Text, bool IsUtf8,
                                                   const QList<TQVRStoredDBConnection *> &Connections)
{
    if (!FAllBlocksLoaded)
        return false;
    const QSet<const TQVRStoredDBConnection *> InClear(Connections.cbegin(), Connections.cend());
    // A copied block that takes its new ID into the file takes the password it shared along.
    QList<const TQVRStoredDBConnection *> ToKeep(Connections.cbegin(), Connections.cend());
    for (const TLoadedBlock &Loaded : std::as_const(FLoadedBlocks))
        if (Loaded.FileID != Loaded.Connection->ID && !InClear.contains(Loaded.Connection)
            && !Loaded.Connection->Params->GetValue(PasswordParam).isEmpty())
            ToKeep.append(Loaded.Connection);
    const QString NewText = EditedText(Text, InClear);
    if (NewText.isNull() || !ReadsBackWithoutPasswords(NewText))
        return false;
    for (const TQVRStoredDBConnection *Connection : std::as_const(ToKeep)) {
        const QString Password = Connection->Params->GetValue(PasswordParam);
        QString Kept;
        if (!SecretStore().WriteSecret(Connection->PasswordSecretKey(), Password)
            || !SecretStore().ReadSecret(Connection->PasswordSecretKey(), Kept) || Kept != Password)
            return false;
    }
    const QByteArray NewBytes = IsUtf8 ? NewText.toUtf8() : NewText.toLatin1();
    const QString Backup = Path + QStringLiteral(".bak");
    try {
        SaveFileBytes(Backup, Original, true);
        SaveFileBytes(Path, NewBytes, true);
    } catch (const std::exception &) {
        // The file is as it was; it loses its clear passwords with the next save.
        QFile::remove(Backup);
        return false;
    }
    QFile Written(Path);
    const bool ReadBack = Written.open(QIODevice::ReadOnly) && Written.readAll() == NewBytes;
    Written.close();
    if (!ReadBack) {
        try {
            SaveFileBytes(Path, Original, true);
        } catch (const std::exception &) {
            return false; // the copy beside it is all there is
        }
    }
    QFile::remove(Backup);
    return ReadBack;
}

QString TQVRDBConnectionsList::EditedText(const QString &Text,
                                          const QSet<const TQVRStoredDBConnection *> &Connections) const
{
    const QString Opening = u'<' + ConnectionTag + u'>';
    const QString Closing = QStringLiteral("</") + ConnectionTag + u'>';
    // Built from the first block to the last, taking each text between the blocks as it stands.
    QString Result;
    Result.reserve(Text.size());
    qsizetype Copied = 0;
    for (const TLoadedBlock &Loaded : std::as_const(FLoadedBlocks)) {
        const bool NewID = Loaded.FileID != Loaded.Connection->ID;
        const bool InClear = Connections.contains(Loaded.Connection);
        if (!NewID && !InClear)
            continue;
        const qsizetype InnerStart = Loaded.Start + Opening.size();
        const qsizetype InnerSize = Loaded.End - Closing.size() - InnerStart;
        if (InnerSize < 0)
            return QString();
        QString Inner = Text.mid(InnerStart, InnerSize);
        if (NewID) {
            const TQVROwnXMLElements Own(Inner);
            int After = 0;
            const int Open = Own.Find(IDTag, 0);
            if (Open <= 0) {
                Inner.prepend(MakeXMLElement(IDTag, QString::number(Loaded.Connection->ID)));
            } else {
                Own.ReadElement(IDTag, After, QString());
                const qsizetype ContentStart = Open - 1 + IDTag.size() + 2;
                const qsizetype ContentEnd = After - 1 - (IDTag.size() + 3);
                if (After <= 0 || ContentEnd < ContentStart)
                    return QString();
                Inner.replace(ContentStart, ContentEnd - ContentStart, QString::number(Loaded.Connection->ID));
            }
        }
        if (InClear) {
            const TQVROwnXMLElements Own(Inner);
            int After = 0;
            const int Open = Own.Find(ParamsTag, 0);
            Own.ReadElement(ParamsTag, After, QString());
            if (Open <= 0 || After <= 0)
                return QString();
            const qsizetype ParamsEnd = After - 1 - (ParamsTag.size() + 3);
            const QString PasswordOpening = u'<' + PasswordParam + u'>';
            const QString PasswordClosing = QStringLiteral("</") + PasswordParam + u'>';
            qsizetype From = Open - 1 + ParamsTag.size() + 2;
            qsizetype End = ParamsEnd;
            for (;;) {
                qsizetype At = IndexOfTextFrom(PasswordOpening, Inner, From);
                if (At < 0 || At >= End)
                    break;
                const qsizetype Close = IndexOfTextFrom(PasswordClosing, Inner, At);
                if (Close < 0 || Close + PasswordClosing.size() > End)
                    return QString();
                qsizetype Cut = At;
                if (Cut > 0 && Inner.at(Cut - 1) == u'\n')
                    --Cut;
                if (Cut > 0 && Inner.at(Cut - 1) == u'\r')
                    --Cut;
                const qsizetype Length = Close + PasswordClosing.size() - Cut;
                Inner.remove(Cut, Length);
                End -= Length;
                From = Cut;
            }
        }
        Result += QStringView(Text).sliced(Copied, InnerStart - Copied);
        Result += Inner;
        Copied = InnerStart + InnerSize;
    }
    Result += QStringView(Text).sliced(Copied);
    return Result;
}

bool TQVRDBConnectionsList::ReadsBackWithoutPasswords(const QString &Text) const
{
    TQVRDBConnectionsList Again;
    Again.LoadFromText(Text);
    if (!Again.FAllBlocksLoaded || Again.Count() != Count() || Again.FLoadedBlocks.size() != Count())
        return false;
    // Every ID stands in the file as it is now, none is given anew at the next reading.
    for (const TLoadedBlock &Loaded : std::as_const(Again.FLoadedBlocks))
        if (Loaded.FileID != Loaded.Connection->ID)
            return false;
    for (int I = 0; I < Count(); ++I) {
        const auto *Mine = dynamic_cast<const TQVRStoredDBConnection *>(Items(I));
        const auto *Read = dynamic_cast<const TQVRStoredDBConnection *>(Again.Items(I));
        if (!Mine || !Read || Read->GetXML(ConnectionTag) != Mine->GetXML(ConnectionTag)
            || !Read->Params->GetValue(PasswordParam).isEmpty())
            return false;
        // The password comes back from the store only into a connection whose definition has the
        // parameter; one that only the file named keeps it there.
        if (!Mine->Params->GetValue(PasswordParam).isEmpty() && Read->Params->IndexOf(PasswordParam) < 0)
            return false;
    }
    return true;
}

QString TQVRDBConnectionsList::SaveFileName() const
{
    return UserFileName.isEmpty() ? DefaultUserDBConnectionsFile() : UserFileName;
}

QString TQVRDBConnectionsList::FreeCopyFileName() const
{
    const QFileInfo Target(SaveFileName());
    const QString Suffix = Target.suffix().isEmpty() ? QString() : u'.' + Target.suffix();
    for (int N = 1;; ++N) {
        const QString Name = Target.dir().filePath(Target.completeBaseName()
                                                   + (N == 1 ? QStringLiteral(" (cut off)")
                                                             : QStringLiteral(" (cut off %1)").arg(N))
                                                   + Suffix);
        if (!QFileInfo::exists(Name))
            return Name;
    }
}

void TQVRDBConnectionsList::CopyReadFile(const QString &CopyName) const
{
    if (FReadFileName.isEmpty())
        return;
    MakeFolderOf(CopyName);
    // It may hold passwords in clear, written by an older version.
    SaveFileBytes(CopyName, LoadFileBytes(FReadFileName), true);
}

QList<TQVRStoredDBConnection *> TQVRDBConnectionsList::SaveToFile()
{
    const QString Path = SaveFileName();
    MakeFolderOf(Path);

    // The store first: a clear password of the file that it does not take stays in the file,
    // where it is the only copy there is.
    QList<TQVRStoredDBConnection *> NotKept;
    QList<TQVRStoredDBConnection *> InFile;
    QSet<QString> Kept;
    for (TQVRNamedObject *Item : *this) {
        auto *Connection = dynamic_cast<TQVRStoredDBConnection *>(Item);
        if (!Connection || Connection->Params->IndexOf(PasswordParam) < 0)
            continue;
        const QString Key = Connection->PasswordSecretKey();
        const QString Password = Connection->Params->GetValue(PasswordParam);
        if (Password.isEmpty()) {
            SecretStore().DeleteSecret(Key);
        } else if (!SecretStore().WriteSecret(Key, Password)) {
            // What the store may still hold under the key is no longer this connection's password.
            SecretStore().DeleteSecret(Key);
            const auto Clear = FClearPasswords.constFind(Connection->ID);
            if (Clear != FClearPasswords.cend() && *Clear == Password)
                InFile.append(Connection);
            else
                NotKept.append(Connection);
        }
        Kept.insert(Key);
    }
    QString Text;
    {
        for (TQVRStoredDBConnection *Connection : std::as_const(InFile))
            Connection->FPasswordInFile = true;
        const auto Reset = qScopeGuard([&InFile] {
            for (TQVRStoredDBConnection *Connection : std::as_const(InFile))
                Connection->FPasswordInFile = false;
        });
        SaveToText(Text);
    }
    SaveTextFile(Path, Text, true);

    // The secrets of connections gone from the list go once the file no longer names them.
    for (const QString &Key : std::as_const(FSecretKeys))
        if (!Kept.contains(Key))
            SecretStore().DeleteSecret(Key);
    FSecretKeys = Kept;
    FClearPasswords.clear();
    for (const TQVRStoredDBConnection *Connection : std::as_const(InFile))
        FClearPasswords.insert(Connection->ID, Connection->Params->GetValue(PasswordParam));
    return NotKept;
}

QString DefaultUserDBConnectionsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Quellomar/Quellomar Corvanthe V1/dbconnections.xml");
}
