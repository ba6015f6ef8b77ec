#include "zRegistryUtils.h"

#include "zQVRException.h"
#include "zStringUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString OrganizationName = QStringLiteral("Quellomar");
const QString ApplicationName = QStringLiteral("Quellomar Corvanthe V1");

// Stored value names: the default value (empty name) is "@", a name beginning with "@" gets one
// more, and "@" followed by anything else is ours: "@key" marks a key that holds no value yet,
// because a settings file knows a group only by what it holds.
const QString DefaultValueName = QStringLiteral("@");
const QString KeyMarkerName = QStringLiteral("@key");

const QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const QFileDevice::Permissions GroupOrOther = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                              | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

void MakeOwnerOnly(const QString &FileName)
{
    if (QFileInfo::exists(FileName) && (QFile::permissions(FileName) & GroupOrOther))
        QFile::setPermissions(FileName, OwnerOnly);
}

QString EncodeValueName(const QString &Name)
{
    if (Name.isEmpty())
        return DefaultValueName;
    if (Name.startsWith(u'@'))
        return u'@' + Name;
    return Name;
}

// False for our own entries, which are not values of the key.
bool DecodeValueName(const QString &Stored, QString &Name)
{
    if (Stored == DefaultValueName) {
        Name.clear();
        return true;
    }
    if (Stored.startsWith(QStringLiteral("@@"))) {
        Name = Stored.mid(1);
        return true;
    }
    if (Stored.startsWith(u'@'))
        return false;
    Name = Stored;
    return true;
}

bool ValidValueName(const QString &Name)
{
    return !Name.contains(u'/') && !Name.contains(u'\\');
}

QString RootGroup(TRegistryRoot Root)
{
#ifdef Q_OS_WIN
    Q_UNUSED(Root);
    return QString();
#else
    return Root == TRegistryRoot::ClassesRoot ? QStringLiteral("HKEY_CLASSES_ROOT")
                                              : QStringLiteral("HKEY_CURRENT_USER");
#endif
}

QString JoinGroup(const QString &Group, const QString &Name)
{
    return Group.isEmpty() ? Name : Group + u'/' + Name;
}

QStringList ChildGroups(QSettings &S, const QString &Group)
{
    if (Group.isEmpty())
        return S.childGroups();
    S.beginGroup(Group);
    QStringList result = S.childGroups();
    S.endGroup();
    return result;
}

QStringList ChildKeys(QSettings &S, const QString &Group)
{
    if (Group.isEmpty())
        return S.childKeys();
    S.beginGroup(Group);
    QStringList result = S.childKeys();
    S.endGroup();
    return result;
}

QString FindText(const QStringList &List, const QString &Name)
{
    const int i = IndexOfText(List, Name);
    return i < 0 ? QString() : List[i];
}

std::unique_ptr<QSettings> OpenSettings(TRegistryRoot Root)
{
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(Root == TRegistryRoot::ClassesRoot ? QStringLiteral("HKEY_CLASSES_ROOT")
                                                                          : QStringLiteral("HKEY_CURRENT_USER"),
                                       QSettings::NativeFormat);
#else
    Q_UNUSED(Root);
    auto settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, OrganizationName,
                                                ApplicationName);
    // The user's own values only: no organisation-wide or system-wide files read in between.
    settings->setFallbacksEnabled(false);
    // The file is made before the first write so that it never exists readable by others.
    const QString fileName = settings->fileName();
    if (!QFileInfo::exists(fileName)) {
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        QFile file(fileName);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, OwnerOnly))
            file.close();
    }
    MakeOwnerOnly(fileName);
    return settings;
#endif
}

// The stored spelling of each segment of Key below Base, where one exists; a missing segment
// keeps the caller's spelling. Empty segments ("a\\b", a trailing "\") are skipped.
QString ResolveGroup(QSettings &S, const QString &Base, const QString &Key, bool &Exists, bool &Valid)
{
    QString group = Base;
    Exists = true;
    Valid = true;
    const QStringList segments = Key.split(u'\\', Qt::SkipEmptyParts);
    for (const QString &segment : segments) {
        if (segment.contains(u'/')) {
            Valid = false;
            return QString();
        }
        QString stored;
        if (Exists)
            stored = FindText(ChildGroups(S, group), segment);
        if (stored.isEmpty()) {
            Exists = false;
            stored = segment;
        }
        group = JoinGroup(group, stored);
    }
    return group;
}

} // namespace

TRegistry::TRegistry(TRegistryRoot Root) : FRoot(Root), FSettings(OpenSettings(Root)), FCurrentGroup(RootGroup(Root))
{
}

TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(TRegistryRoot Root)
{
    CloseKey();
    if (Root != FRoot) {
        FRoot = Root;
        FSettings = OpenSettings(Root);
    }
    FCurrentGroup = RootGroup(Root);
}

QString TRegistry::BaseGroup(const QString &Key) const
{
    return (Key.startsWith(u'\\') || !FHasKey) ? RootGroup(FRoot) : FCurrentGroup;
}

bool TRegistry::OpenKey(const QString &Key, bool CanCreate)
{
    const QString base = BaseGroup(Key);
    bool exists = false;
    bool valid = false;
    const QString group = ResolveGroup(*FSettings, base, Key, exists, valid);
    if (!valid)
        return false;
    if (!exists) {
        if (!CanCreate)
            return false;
        FSettings->setValue(JoinGroup(group, KeyMarkerName), QString());
        FSettings->sync();
        if (FSettings->status() != QSettings::NoError) {
            FSettings->remove(JoinGroup(group, KeyMarkerName));
            return false;
        }
    }
    FCurrentGroup = group;
    FHasKey = true;
    return true;
}

void TRegistry::CloseKey()
{
    FHasKey = false;
    FCurrentGroup = RootGroup(FRoot);
}

QString TRegistry::CurrentPath() const
{
    if (!FHasKey)
        return QString();
    QString path = FCurrentGroup.mid(RootGroup(FRoot).size());
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    return path.replace(u'/', u'\\');
}

bool TRegistry::KeyExists(const QString &Key) const
{
    const QString base = BaseGroup(Key);
    bool exists = false;
    bool valid = false;
    ResolveGroup(*FSettings, base, Key, exists, valid);
    return valid && exists;
}

bool TRegistry::DeleteKey(const QString &Key)
{
    const QString base = BaseGroup(Key);
    bool exists = false;
    bool valid = false;
    const QString group = ResolveGroup(*FSettings, base, Key, exists, valid);
    if (!valid || !exists || group == base)
        return false;
    FSettings->remove(group);
    FSettings->sync();
    return FSettings->status() == QSettings::NoError;
}

QStringList TRegistry::GetKeyNames() const
{
    return ChildGroups(*FSettings, FCurrentGroup);
}

QString TRegistry::StoredValueName(const QString &Name) const
{
    const QStringList keys = ChildKeys(*FSettings, FCurrentGroup);
    for (const QString &stored : keys) {
        QString decoded;
        if (DecodeValueName(stored, decoded) && SameText(decoded, Name))
            return stored;
    }
    return QString();
}

bool TRegistry::ValueExists(const QString &Name) const
{
    return ValidValueName(Name) && !StoredValueName(Name).isEmpty();
}

bool TRegistry::DeleteValue(const QString &Name)
{
    if (!ValidValueName(Name))
        return false;
    const QString stored = StoredValueName(Name);
    if (stored.isEmpty())
        return false;
    if (FHasKey)
        FSettings->setValue(JoinGroup(FCurrentGroup, KeyMarkerName), QString()); // the key stays
    FSettings->remove(JoinGroup(FCurrentGroup, stored));
    FSettings->sync();
    return FSettings->status() == QSettings::NoError;
}

QStringList TRegistry::GetValueNames() const
{
    QStringList result;
    const QStringList keys = ChildKeys(*FSettings, FCurrentGroup);
    for (const QString &stored : keys) {
        QString decoded;
        if (DecodeValueName(stored, decoded))
            result.append(decoded);
    }
    return result;
}

QString TRegistry::ReadString(const QString &Name) const
{
    if (!ValidValueName(Name))
        return QString();
    const QString stored = StoredValueName(Name);
    if (stored.isEmpty())
        return QString();
    const QVariant value = FSettings->value(JoinGroup(FCurrentGroup, stored));
    // A hand-edited file may hold a comma list, which the settings file reads as a list.
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(u',');
    return value.toString();
}

int TRegistry::ReadInteger(const QString &Name) const
{
    const QString stored = ValidValueName(Name) ? StoredValueName(Name) : QString();
    if (stored.isEmpty())
        throw EQVRException(QStringLiteral("Failed to get data for '%1'").arg(Name));
    const QString text = FSettings->value(JoinGroup(FCurrentGroup, stored)).toString();
    bool ok = false;
    const int result = text.toInt(&ok);
    if (!ok || text.trimmed() != text)
        throw EQVRException(QStringLiteral("Invalid data type for '%1'").arg(Name));
    return result;
}

bool TRegistry::ReadBool(const QString &Name) const
{
    return ReadInteger(Name) != 0;
}

void TRegistry::Write(const QString &Name, const QString &Text)
{
    const auto failed = [&Name]() { return EQVRException(QStringLiteral("Failed to set data for '%1'").arg(Name)); };
    if (!ValidValueName(Name))
        throw failed();
#ifndef Q_OS_WIN
    // A file that could not be read would be written back with this value alone.
    const QFileInfo file(FSettings->fileName());
    if (FSettings->status() != QSettings::NoError || (file.exists() && (!file.isFile() || !file.isReadable())))
        throw failed();
#endif
    QString stored = StoredValueName(Name);
    const bool existed = !stored.isEmpty();
    if (!existed)
        stored = EncodeValueName(Name);
    const QString key = JoinGroup(FCurrentGroup, stored);
    const QVariant old = existed ? FSettings->value(key) : QVariant();
    FSettings->setValue(key, Text);
    FSettings->sync();
    if (FSettings->status() != QSettings::NoError) {
        // Left pending, the value would be stored by the next write that succeeds.
        if (existed)
            FSettings->setValue(key, old);
        else
            FSettings->remove(key);
        throw failed();
    }
#ifndef Q_OS_WIN
    MakeOwnerOnly(FSettings->fileName());
#endif
}

void TRegistry::WriteString(const QString &Name, const QString &Value)
{
    Write(Name, Value);
}

void TRegistry::WriteInteger(const QString &Name, int Value)
{
    Write(Name, QString::number(Value));
}

void TRegistry::WriteBool(const QString &Name, bool Value)
{
    WriteInteger(Name, Value ? 1 : 0);
}

QString RegistryFileName()
{
#ifdef Q_OS_WIN
    return QString();
#else
    return QSettings(QSettings::IniFormat, QSettings::UserScope, OrganizationName, ApplicationName).fileName();
#endif
}

void RegWriteString(const QString &Key, const QString &Name, const QString &Value)
{
    TRegistry reg;
    OpenRegKeyOrRaise(reg, u'\\' + Key);
    reg.WriteString(Name, Value);
}

QString RegReadString(const QString &Key, const QString &Name, const QString &Default)
{
    TRegistry reg;
    // A key that cannot be opened reads as missing values.
    if (!reg.OpenKey(u'\\' + Key, true))
        return Default;
    return RegReadStringDef(reg, Name, Default);
}

QString RegReadStringDef(TRegistry &Reg, const QString &Name, const QString &Default)
{
    return Reg.ValueExists(Name) ? Reg.ReadString(Name) : Default;
}

bool RegReadBoolDef(TRegistry &Reg, const QString &Name, bool Default)
{
    return Reg.ValueExists(Name) ? Reg.ReadBool(Name) : Default;
}

int RegReadIntegerDef(TRegistry &Reg, const QString &Name, int Default)
{
    return Reg.ValueExists(Name) ? Reg.ReadInteger(Name) : Default;
}

void OpenRegKeyOrRaise(TRegistry &Reg, const QString &Key)
{
    if (!Reg.OpenKey(Key, true))
        throw EQVRException(QStringLiteral("Cannot create key %1").arg(Key));
}

namespace {

void WriteDefaultValue(const QString &Key, const QString &Value)
{
    TRegistry reg(TRegistryRoot::ClassesRoot);
    OpenRegKeyOrRaise(reg, u'\\' + Key);
    reg.WriteString(QString(), Value);
    reg.CloseKey();
}

} // namespace

void RegisterFileType(const QString &Extension, const QString &TypeName)
{
    const QString program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    WriteDefaultValue(Extension, TypeName);
    WriteDefaultValue(TypeName, TypeName);
    WriteDefaultValue(TypeName + QStringLiteral("\\DefaultIcon"), program + QStringLiteral(",1"));
    WriteDefaultValue(TypeName + QStringLiteral("\\Shell\\Open"), QStringLiteral("&Open"));
    WriteDefaultValue(TypeName + QStringLiteral("\\Shell\\Open\\Command"),
                      u'"' + program + QStringLiteral("\" \"%1\""));
    // The desktop learns of associations from its own files; there is no shell to notify here.
}

void SetFileTypeIcon(const QString &TypeName, const QString &IconFile, int IconIndex)
{
    TRegistry reg(TRegistryRoot::ClassesRoot);
    OpenRegKeyOrRaise(reg, QStringLiteral("%1\\DefaultIcon").arg(TypeName));
    reg.WriteString(QString(), QStringLiteral("%1,%2").arg(IconFile).arg(IconIndex));
}
