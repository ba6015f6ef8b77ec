#include "zStoredDBConnection.h"

#include "zDBConnection.h"
#include "zDatabaseSettings.h"
#include "zFileUtils.h"
#include "zQVRException.h"
#include "zSecretStore.h"
#include "zSettingsList.h"
#include "zStringUtils.h"
#include "zXMLUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString ConnectionTag = QStringLiteral("DBCONNECTION");
const QString ConnectionsTag = QStringLiteral("DBCONNECTIONS");
const QString ParamsTag = QStringLiteral("DBPARAMS");
const QString PasswordParam = ParamPassword;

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
        TQVRDatabaseSettings Definition;
        Definition.DBMSID = Value;
        Definition.Load();
        Defaults.Assign(*Definition.REDBParams);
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
        // The password is filed in the secret store, never in the file.
        if (IsPasswordKey(Name))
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

bool TQVRDBConnectionsList::LoadFromText(const QString &Text)
{
    FAllBlocksLoaded = true;
    int Pos = 1;
    for (;;) {
        const int Before = Pos;
        const QString Block = ReadXMLElement(ConnectionTag, Pos, Text, QString());
        // No further block, or one whose closing tag is missing (a cut-off file).
        if (Pos == Before)
            break;
        auto Connection = std::make_unique<TQVRStoredDBConnection>(this);
        try {
            Connection->LoadFromXML(Block);
        } catch (const std::exception &) {
            // A block that cannot be loaded (its definition is gone) is left out.
            FAllBlocksLoaded = false;
            continue;
        }
        Add(Connection.release());
    }
    RecalcLastID();
    return true;
}

void TQVRDBConnectionsList::LoadFromFile()
{
    FreeAll();
    QString Path;
    if (!UserFileName.isEmpty() && QFileInfo(UserFileName).isFile())
        Path = UserFileName;
    else if (!FileName.isEmpty() && QFileInfo(FileName).isFile())
        Path = FileName;
    if (Path.isEmpty())
        return;
    LoadFromText(LoadTextFile(Path));
    QList<TQVRStoredDBConnection *> InClear;
    for (TQVRNamedObject *Item : *this) {
        auto *Connection = dynamic_cast<TQVRStoredDBConnection *>(Item);
        if (!Connection || Connection->Params->IndexOf(PasswordParam) < 0)
            continue;
        const QString Key = Connection->PasswordSecretKey();
        FSecretKeys.insert(Key);
        if (!Connection->Params->GetValue(PasswordParam).isEmpty()) {
            InClear.append(Connection);
            continue;
        }
        QString Secret;
        if (SecretStore().ReadSecret(Key, Secret))
            Connection->Params->SetValue(PasswordParam, Secret);
    }
    // The installed file is only read; its passwords leave it with the first save of the list.
    if (!InClear.isEmpty() && Path == UserFileName)
        MovePasswordsOutOfFile(Path, InClear);
}

// Older versions kept passwords in the user's file in clear. Once the secret store keeps every
// one of them, the file is written again without them. Otherwise the file stays as it is, so
// that nothing is lost: without a keychain the clear password is the only copy, and a block this
// version cannot read would not be written back.
void TQVRDBConnectionsList::MovePasswordsOutOfFile(const QString &Path,
                                                   const QList<TQVRStoredDBConnection *> &Connections)
{
    if (!FAllBlocksLoaded)
        return;
    for (const TQVRStoredDBConnection *Connection : Connections)
        if (!SecretStore().WriteSecret(Connection->PasswordSecretKey(), Connection->Params->GetValue(PasswordParam)))
            return;
    QString Text;
    SaveToText(Text);
    try {
        SaveTextFile(Path, Text);
    } catch (const std::exception &) {
        // A file that cannot be written now loses its clear passwords with the next save.
    }
}

void TQVRDBConnectionsList::SaveToFile()
{
    const QString Path = UserFileName.isEmpty() ? DefaultUserDBConnectionsFile() : UserFileName;
    const QString Folder = QFileInfo(Path).absolutePath();
    if (!QDir().mkpath(Folder))
        throw EQVRException(QStringLiteral("Cannot create folder \"%1\".").arg(QDir::toNativeSeparators(Folder)));
    QString Text;
    SaveToText(Text);
    SaveTextFile(Path, Text);

    QSet<QString> Kept;
    for (const TQVRNamedObject *Item : *this) {
        const auto *Connection = dynamic_cast<const TQVRStoredDBConnection *>(Item);
        if (!Connection || Connection->Params->IndexOf(PasswordParam) < 0)
            continue;
        const QString Key = Connection->PasswordSecretKey();
        const QString Password = Connection->Params->GetValue(PasswordParam);
        // Without a secret store the password is not kept; the user enters it again.
        if (Password.isEmpty())
            SecretStore().DeleteSecret(Key);
        else
            SecretStore().WriteSecret(Key, Password);
        Kept.insert(Key);
    }
    for (const QString &Key : std::as_const(FSecretKeys))
        if (!Kept.contains(Key))
            SecretStore().DeleteSecret(Key);
    FSecretKeys = Kept;
}

QString DefaultUserDBConnectionsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Quellomar/Quellomar Corvanthe V1/dbconnections.xml");
}
