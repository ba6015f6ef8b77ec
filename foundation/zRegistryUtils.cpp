#include "zRegistryUtils.h"

#include <QSettings>

TRegistry::TRegistry(TRegistryRoot Root) : FRoot(Root) {}
TRegistry::~TRegistry() = default;
void TRegistry::SetRootKey(TRegistryRoot Root) { FRoot = Root; CloseKey(); }
bool TRegistry::OpenKey(const QString &, bool) { return false; }
void TRegistry::CloseKey() { FHasKey = false; FCurrentGroup.clear(); }
QString TRegistry::CurrentPath() const { return {}; }
bool TRegistry::KeyExists(const QString &) const { return false; }
bool TRegistry::DeleteKey(const QString &) { return false; }
QStringList TRegistry::GetKeyNames() const { return {}; }
bool TRegistry::ValueExists(const QString &) const { return false; }
bool TRegistry::DeleteValue(const QString &) { return false; }
QStringList TRegistry::GetValueNames() const { return {}; }
QString TRegistry::ReadString(const QString &) const { return {}; }
int TRegistry::ReadInteger(const QString &) const { return 0; }
bool TRegistry::ReadBool(const QString &) const { return false; }
void TRegistry::WriteString(const QString &, const QString &) {}
void TRegistry::WriteInteger(const QString &, int) {}
void TRegistry::WriteBool(const QString &, bool) {}

QString RegistryFileName() { return {}; }
void RegWriteString(const QString &, const QString &, const QString &) {}
QString RegReadString(const QString &, const QString &, const QString &Default) { return Default; }
QString RegReadStringDef(TRegistry &, const QString &, const QString &Default) { return Default; }
bool RegReadBoolDef(TRegistry &, const QString &, bool Default) { return Default; }
int RegReadIntegerDef(TRegistry &, const QString &, int Default) { return Default; }
void OpenRegKeyOrRaise(TRegistry &, const QString &) {}
void RegisterFileType(const QString &, const QString &) {}
void SetFileTypeIcon(const QString &, const QString &, int) {}
