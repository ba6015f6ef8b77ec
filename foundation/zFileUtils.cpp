#include "zFileUtils.h"

QString GetSpecialFolder(int) { return {}; }
QString GetLocalAppDataFolder() { return {}; }
QString GetDocumentsFolder() { return {}; }
QString GetTempFolder() { return {}; }
QString ResolveDocumentsPath(const QString &Path) { return Path; }
QString FileNameWithoutExt(const QString &Path) { return Path; }
QString LoadTextFile(const QString &) { return {}; }
void SaveTextFile(const QString &, const QString &) {}
void ListFolderFiles(const QString &, const QString &, QStringList &) {}
