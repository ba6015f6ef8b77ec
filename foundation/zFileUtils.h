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
// The whole file; raises when it cannot be opened or read.
QByteArray LoadFileBytes(const QString &Path);
// Bytes that are valid UTF-8 read as UTF-8, any others as Latin-1 (older files were written in
// an 8-bit code page), so that no letter becomes a replacement character. Bytes cut off inside
// their last character are UTF-8 all the same: that character alone becomes U+FFFD.
QString DecodeUtf8OrLatin1(const QByteArray &Bytes, bool *IsUtf8 = nullptr);
// The lines of a file that must be text throughout (a leading byte order mark is skipped; CR LF,
// LF and a lone CR end a line). A line holding a NUL byte or bytes that are not UTF-8 raises
// "<What>, line <n>: <problem>.". The break behind the last line leaves an empty last entry, so
// a last entry that is not empty is a line the file ends inside.
QStringList TextFileLines(const QByteArray &Bytes, const QString &What);
// Takes from a regular file every right of its group and of others (a file that may hold
// passwords); what its owner may do stays as the owner set it, so that a file made read-only
// stays read-only. Anything but a regular file (a folder, a pipe) is left alone. False when the
// mode should change and could not.
bool MakeFilePrivate(const QString &Path);
// Replaces the file with the text followed by CR LF, as UTF-8. A private file is readable by
// its owner only, also when it replaces one that others could read; it keeps the rights its
// owner had on the file it replaces and gains none.
void SaveTextFile(const QString &Path, const QString &Text, bool Private = false);
// Replaces the file with the bytes; the file is complete or not replaced at all.
void SaveFileBytes(const QString &Path, const QByteArray &Bytes, bool Private = false);
void ListFolderFiles(const QString &Folder, const QString &Mask, QStringList &List);

class QLockFile;

// Takes the lock, waiting at most Seconds while a run of the program may hold it. It gives up at
// once where only a hand can clear the way (a folder, a link or anything but a file at its path,
// a folder where no lock file may be made), and after a short wait where the lock file names no
// live run (an empty one, or one left by a run that has ended that this run may not remove).
bool TakeLockFile(QLockFile &Lock, int Seconds);

// Why a lock file that a wait of Seconds did not take (Lock.tryLock failed) is in the way, and
// what the user can do about it, as two sentences for a message; each names the lock file. A lock
// only a live run of the program holds is told as such; a folder, a link or anything else at its
// path, a lock file that is empty or was left by a run that has ended, and a folder where no lock
// file may be made are told as what they are.
struct TLockProblem
{
    QString Cause;  // "the lock file "…" is …", to follow a colon
    QString Remedy; // a whole sentence
};
TLockProblem LockFileProblem(const QLockFile &Lock, int Seconds);
