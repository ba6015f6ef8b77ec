#pragma once

// Special folders, whole-file text and folder listings. Folder texts end with "/" unless a
// function says otherwise; failures of the file system raise EQVRException.

#include <QString>
#include <QStringList>

// Shell folder numbers understood by GetSpecialFolder.
constexpr int CSIDL_DESKTOPDIRECTORY = 16;
constexpr int CSIDL_PERSONAL = 5;
constexpr int CSIDL_APPDATA = 26;
constexpr int CSIDL_LOCAL_APPDATA = 28;

// The folder with one trailing "/"; the empty text stays empty.
QString IncludeTrailingPathDelimiter(const QString &Folder);

QString GetSpecialFolder(int Folder);
QString GetLocalAppDataFolder();
QString GetDocumentsFolder();
// A folder private to the user (mode 0700) inside the system's temporary folder.
QString GetTempFolder();
QString ResolveDocumentsPath(const QString &Path);
QString FileNameWithoutExt(const QString &Path);
QString LoadTextFile(const QString &Path);
void SaveTextFile(const QString &Path, const QString &Text);
void ListFolderFiles(const QString &Folder, const QString &Mask, QStringList &List);
