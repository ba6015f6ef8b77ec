#pragma once

// The per-user registry. Keys are paths such as "SOFTWARE\Quellomar\Quellomar Corvanthe V1\Forms"
// below a root key; key and value names are found without regard to the case of the ASCII letters,
// and a name keeps the letter case it was created with. On Windows the values live in the real
// registry; elsewhere in an INI file in the user's configuration folder that only its user can read.
// Values are strings or 32-bit integers; Booleans are kept as the integers 1 and 0.

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class TRegistryStore;

enum class TRegistryRoot { CurrentUser, ClassesRoot }; // HKEY_CURRENT_USER, HKEY_CLASSES_ROOT

// The registry object: one open key at a time. Reads and writes raise EQVRException; OpenKey
// reports failure by its result. Where the registry file cannot be written (see RegistryProblem),
// writes succeed in memory, and every registry object of the run reads what they wrote.
class TRegistry
{
public:
    explicit TRegistry(TRegistryRoot Root = TRegistryRoot::CurrentUser);
    ~TRegistry();
    TRegistry(const TRegistry &) = delete;
    TRegistry &operator=(const TRegistry &) = delete;

    TRegistryRoot RootKey() const { return FRoot; }
    void SetRootKey(TRegistryRoot Root); // closes the open key

    // A key beginning with "\" is taken from the root, any other from the open key (from the root
    // when none is open). Returns false when the key is missing and CanCreate is false, or when the
    // key cannot be made.
    bool OpenKey(const QString &Key, bool CanCreate);
    void CloseKey();
    bool HasCurrentKey() const { return FHasKey; }
    // The open key's path from the root, with the stored letter case, segments joined by "\".
    QString CurrentPath() const;

    bool KeyExists(const QString &Key) const;
    bool DeleteKey(const QString &Key);
    QStringList GetKeyNames() const;

    // Value names; the empty name is the key's default value.
    bool ValueExists(const QString &Name) const;
    bool DeleteValue(const QString &Name);
    QStringList GetValueNames() const;

    QString ReadString(const QString &Name) const;
    // The value under every spelling of its name and of the open key's path that the registry
    // file holds (a hand may have written it twice): ReadString gives the first.
    QStringList ReadStrings(const QString &Name) const;
    int ReadInteger(const QString &Name) const; // raises when the value is missing or no integer
    bool ReadBool(const QString &Name) const;   // ReadInteger <> 0
    void WriteString(const QString &Name, const QString &Value);
    void WriteInteger(const QString &Name, int Value);
    void WriteBool(const QString &Name, bool Value);

private:
    QString BaseGroup(const QString &Key) const; // the group a key path starts from
    // Where a value of the name is stored: below every spelling of the open key's path, under
    // every spelling of the name, the open key's own spelling first.
    struct TValueSpot
    {
        QString Group;
        QString Stored;
    };
    QList<TValueSpot> ValueSpots(const QString &Name) const;
    QString TextOf(const TValueSpot &Spot) const;
    void Write(const QString &Name, const QString &Text);

    TRegistryRoot FRoot;
    std::unique_ptr<TRegistryStore> FStore;
    QString FCurrentGroup; // the open key as a settings group, "" when none
    bool FHasKey = false;
};

// The file that holds the registry on systems without one; empty on Windows.
QString RegistryFileName();

// Why the registry file cannot be written in this run, with its path and what to do; empty while
// it can. It is not written when it is no regular file (a folder, a pipe), when its owner made it
// read-only, when it is in a text encoding the writer does not write (UTF-16 or UTF-32, which are
// read all the same, or any other text with a zero byte in it), or when its lock cannot be taken
// within a few seconds (another run's lock, a lock left by a run that has ended that this one may
// not remove, a folder or link at its path, a folder that cannot be written). From then on the
// run keeps the values it could read and what it writes in memory, and leaves the file as it is.
// A write puts the file's new text into a copy beside it named "<file>.corvanthe-save-" and six
// letters or digits, and renames that over the file; such a copy that a write cut short left is
// removed by the next write, and no other file beside the settings file ever is.
QString RegistryProblem();
// Called once, with the text of RegistryProblem, when the registry file turns out not to be
// writable; at once when that is already known. Null for none.
void SetRegistryProblemHandler(std::function<void(const QString &)> Handler);
// Looks at the registry file afresh at the next access, dropping what the run kept in memory.
void ForgetRegistryProblem();

#ifndef Q_OS_WIN
// The registry file's text: the INI format of Qt's settings files, read and written alike, except
// that a byte that is not UTF-8 is kept: it is read as the character U+DC80 + byte and written back
// as that byte, so that a value holding it (a path of a file system that is not UTF-8) stays byte
// for byte, also when another value is written. False when a line is not of the format; such a
// line is passed over, and every other line is read as it would be without it: a quote runs past
// the end of its line only where it opens a value after "=" and closes it on a later line, a
// backslash joins the next line only behind the "=", a "[" without its "]" is no section heading,
// and a line that begins with "#" is a comment, as one with ";".
bool ReadRegistryText(const QByteArray &Text, QMap<QString, QVariant> &Values);
// A new file's text, as Qt's settings write it.
QByteArray WriteRegistryText(const QMap<QString, QVariant> &Values);
// The text of the file Original changed to hold Values and nothing else: the lines of a value that
// changes are changed in their place, the lines of one that is gone are taken out, and new values
// go below the last line of the section they belong to (sections that are new at the end); every
// other line (comments, blank lines, lines that are not of the format, unknown sections) stays as
// it is, in its place. False when no such text reads back as Values.
bool UpdateRegistryText(const QByteArray &Original, const QMap<QString, QVariant> &Values, QByteArray &Text);
#endif

void RegWriteString(const QString &Key, const QString &Name, const QString &Value);
QString RegReadString(const QString &Key, const QString &Name, const QString &Default);
QString RegReadStringDef(TRegistry &Reg, const QString &Name, const QString &Default);
bool RegReadBoolDef(TRegistry &Reg, const QString &Name, bool Default);
int RegReadIntegerDef(TRegistry &Reg, const QString &Name, int Default);
void OpenRegKeyOrRaise(TRegistry &Reg, const QString &Key);
void RegisterFileType(const QString &Extension, const QString &TypeName);
void SetFileTypeIcon(const QString &TypeName, const QString &IconFile, int IconIndex);
