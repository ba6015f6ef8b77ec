#include "zFileUtils.h"

#include "zFilterUtils.h"
#include "zQVRException.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSysInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#ifdef Q_OS_UNIX
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

bool IsPathDelimiter(QChar C)
{
#ifdef Q_OS_WIN
    return C == u'/' || C == u'\\' || C == u':';
#else
    return C == u'/';
#endif
}

qsizetype LastPathDelimiter(const QString &Path)
{
    for (qsizetype i = Path.size() - 1; i >= 0; --i)
        if (IsPathDelimiter(Path[i]))
            return i;
    return -1;
}

#ifdef Q_OS_UNIX
// A folder of ours that no one else can enter. A name in a shared folder that someone else
// holds, or that is a link, is refused rather than used.
bool MakePrivateFolder(const QString &Folder)
{
    const QByteArray path = QFile::encodeName(Folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}
#endif

constexpr QFileDevice::Permissions OwnerRights = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                 | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions OthersRights = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                  | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                  | QFileDevice::WriteOther | QFileDevice::ExeOther;

} // namespace

bool MakeFilePrivate(const QString &Path)
{
    const QFileInfo info(Path);
    if (!info.isFile())
        return true;
    const QFileDevice::Permissions rights = info.permissions();
    return !(rights & OthersRights) || QFile::setPermissions(Path, rights & OwnerRights);
}

QString IncludeTrailingPathDelimiter(const QString &Folder)
{
    if (Folder.isEmpty() || Folder.endsWith(u'/'))
        return Folder;
    return Folder + u'/';
}

QString GetSpecialFolder(int Folder)
{
    QStandardPaths::StandardLocation location;
    switch (Folder) {
    case 0: // the desktop
    case CSIDL_DESKTOPDIRECTORY:
        location = QStandardPaths::DesktopLocation;
        break;
    case CSIDL_PERSONAL:
        location = QStandardPaths::DocumentsLocation;
        break;
    case CSIDL_APPDATA:
        location = QStandardPaths::GenericConfigLocation;
        break;
    case CSIDL_LOCAL_APPDATA:
        location = QStandardPaths::GenericDataLocation;
        break;
    default:
        return QString();
    }
    QString path = QStandardPaths::writableLocation(location);
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    // The system keeps this folder for every user; on a fresh account it may not be made yet.
    if (Folder == CSIDL_LOCAL_APPDATA && !path.isEmpty())
        QDir().mkpath(path);
    return path;
}

QString GetLocalAppDataFolder()
{
    QString folder;
    try {
        folder = GetSpecialFolder(CSIDL_LOCAL_APPDATA);
    } catch (...) {
        folder = GetTempFolder();
    }
    return IncludeTrailingPathDelimiter(folder);
}

QString GetDocumentsFolder()
{
    return GetSpecialFolder(CSIDL_PERSONAL);
}

QString GetTempFolder()
{
    QString system = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    while (system.size() > 1 && system.endsWith(u'/'))
        system.chop(1);
    if (system.isEmpty())
        return QString();
#ifdef Q_OS_UNIX
    const QString folder = system + QStringLiteral("/quellomar-corvanthe-") + QString::number(::getuid());
    if (MakePrivateFolder(folder))
        return folder + u'/';
    // Someone else holds the usual name: a fresh folder of our own for the rest of this run.
    static QString fallback;
    if (!fallback.startsWith(folder + u'-') || !MakePrivateFolder(fallback)) {
        QByteArray pattern = QFile::encodeName(folder + QStringLiteral("-XXXXXX"));
        fallback = ::mkdtemp(pattern.data()) ? QFile::decodeName(pattern) : QString();
    }
    return IncludeTrailingPathDelimiter(fallback);
#else
    return system + u'/';
#endif
}

QString ResolveDocumentsPath(const QString &Path)
{
    if (LastPathDelimiter(Path) >= 0)
        return Path;
    return GetDocumentsFolder() + u'/' + Path;
}

QString FileNameWithoutExt(const QString &Path)
{
    const QString name = Path.mid(LastPathDelimiter(Path) + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

QString LoadTextFile(const QString &Path)
{
    const QFileInfo info(Path);
    if (!info.exists() || info.isDir())
        return QString();
    QByteArray data = LoadFileBytes(Path);
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    const QString text = QString::fromUtf8(data);
    // Lines end at CR LF, LF or a lone CR; a break at the very end opens no further line.
    QString result;
    result.reserve(text.size() + 16);
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype end = i;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        result += QStringView(text).mid(i, end - i);
        result += QStringLiteral("\r\n");
        i = end;
        if (i < text.size() && text[i] == u'\r')
            ++i;
        if (i < text.size() && text[i] == u'\n')
            ++i;
    }
    return result;
}

QByteArray LoadFileBytes(const QString &Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        throw EQVRException(QStringLiteral("Cannot open file \"%1\". %2").arg(Path, file.errorString()));
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EQVRException(QStringLiteral("Cannot read file \"%1\". %2").arg(Path, file.errorString()));
    return data;
}

namespace {

// How many bytes at the end begin a multi-byte UTF-8 sequence that the bytes end inside; 0 when
// they end with a whole character.
qsizetype CutUtf8Tail(const QByteArray &Bytes)
{
    for (qsizetype k = 1; k <= 3 && k <= Bytes.size(); ++k) {
        const uchar b = uchar(Bytes.at(Bytes.size() - k));
        if (b < 0x80)
            return 0;
        if (b >= 0xC0) {
            const qsizetype length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            return length > k ? k : 0;
        }
    }
    return 0;
}

} // namespace

QString DecodeUtf8OrLatin1(const QByteArray &Bytes, bool *IsUtf8)
{
    // A file cut off inside a character is still UTF-8 up to the cut: read as Latin-1, every
    // letter before it would change.
    const qsizetype cut = CutUtf8Tail(Bytes);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(QByteArrayView(Bytes).chopped(cut));
    const bool utf8 = !decoder.hasError();
    if (!utf8)
        text = QString::fromLatin1(Bytes);
    else if (cut > 0)
        text += QChar::ReplacementCharacter;
    if (IsUtf8)
        *IsUtf8 = utf8;
    return text;
}

QStringList TextFileLines(const QByteArray &Bytes, const QString &What)
{
    const qsizetype skip = Bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    QStringList lines;
    qsizetype start = skip;
    for (qsizetype i = skip; i <= Bytes.size(); ++i) {
        if (i < Bytes.size() && Bytes.at(i) != '\r' && Bytes.at(i) != '\n')
            continue;
        const QByteArrayView line(Bytes.constData() + start, i - start);
        const auto broken = [&](const QString &Problem) {
            return EQVRException(QStringLiteral("%1, line %2: %3.").arg(What).arg(lines.size() + 1).arg(Problem));
        };
        if (line.contains('\0'))
            throw broken(QStringLiteral("the line holds a NUL byte"));
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(line);
        if (decoder.hasError())
            throw broken(QStringLiteral("the line is not valid UTF-8 text"));
        lines.append(std::move(text));
        if (i + 1 < Bytes.size() && Bytes.at(i) == '\r' && Bytes.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    return lines;
}

void SaveTextFile(const QString &Path, const QString &Text, bool Private)
{
    SaveFileBytes(Path, (Text + QStringLiteral("\r\n")).toUtf8(), Private);
}

void SaveFileBytes(const QString &Path, const QByteArray &Bytes, bool Private)
{
    // Written beside the old file and put in its place only when complete, so that a failure
    // leaves the old file as it was.
    QSaveFile file(Path);
    if (!file.open(QIODevice::WriteOnly))
        throw EQVRException(QStringLiteral("Cannot create file \"%1\". %2").arg(Path, file.errorString()));
    // The new file is made private before anything is written to it (as far as the file system
    // keeps modes at all, as the registry file is); in place of an existing file it has the rights
    // its owner had there, a read-only file staying read-only.
    if (Private) {
        const QFileInfo existing(Path);
        file.setPermissions(existing.isFile() ? existing.permissions() & OwnerRights
                                              : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    if (file.write(Bytes) != Bytes.size() || !file.commit())
        throw EQVRException(QStringLiteral("Cannot write file \"%1\". %2").arg(Path, file.errorString()));
}

void ListFolderFiles(const QString &Folder, const QString &Mask, QStringList &List)
{
    const QString full = Folder + Mask;
    const qsizetype cut = LastPathDelimiter(full);
    const QString directory = cut < 0 ? QStringLiteral(".") : full.left(cut + 1);
    const QString pattern = full.mid(cut + 1);
    const QDir dir(directory);
    if (pattern.isEmpty() || !dir.exists())
        return;
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    for (const QString &entry : entries)
        if (MatchesMask(entry, pattern))
            List.append(Folder + entry);
}

namespace {

bool OnOtherComputer(const QString &Host)
{
    return !Host.isEmpty() && Host != QSysInfo::machineHostName();
}

// Whether no process of this computer has the number Pid (any more). A number no process can
// have is no run's either.
bool ProcessEnded(qint64 Pid)
{
    return Pid > std::numeric_limits<pid_t>::max() || (::kill(pid_t(Pid), 0) == -1 && errno == ESRCH);
}

// Whether the lock file names a run of the program on this computer that is still alive, or one
// on another computer; false for one that names no run (empty, unreadable) or one that has ended.
bool NamesLiveRun(const QLockFile &Lock)
{
    qint64 pid = 0;
    QString host;
    QString application;
    return Lock.getLockInfo(&pid, &host, &application) && (OnOtherComputer(host) || !ProcessEnded(pid));
}

} // namespace

bool TakeLockFile(QLockFile &Lock, int Seconds)
{
    // A run makes its lock file and writes its process number into it at once, and Qt removes a
    // lock left by a run that has ended where it can: a second is plenty for both.
    constexpr qint64 NoRunWait = 1000;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 left = qint64(Seconds) * 1000 - clock.elapsed();
        if (Lock.tryLock(int(std::clamp<qint64>(left, 0, 250))))
            return true;
        if (Lock.error() != QLockFile::LockFailedError || left <= 0)
            return false;
        const QFileInfo info(Lock.fileName());
        if (info.isSymLink() || (info.exists() && !info.isFile()))
            return false;
        if (info.exists() && !NamesLiveRun(Lock) && clock.elapsed() >= NoRunWait)
            return false;
    }
}

TLockProblem LockFileProblem(const QLockFile &Lock, int Seconds)
{
    const QFileInfo info(Lock.fileName());
    const QString name = QDir::toNativeSeparators(Lock.fileName());
    const QString folder = QDir::toNativeSeparators(info.absolutePath());
    if (info.isSymLink())
        return {QStringLiteral("a link%1 stands where the lock file \"%2\" belongs, and no lock file can be made there")
                    .arg(info.exists() ? QString() : QStringLiteral(" that points nowhere"), name),
                QStringLiteral("The program never makes such a link: remove \"%1\".").arg(name)};
    if (info.isDir())
        return {QStringLiteral("a folder stands where the lock file \"%1\" belongs, and no lock file can be made there")
                    .arg(name),
                QStringLiteral("Move \"%1\" out of the way.").arg(name)};
    if (info.exists() && !info.isFile())
        return {QStringLiteral("something that is not a file stands where the lock file \"%1\" belongs").arg(name),
                QStringLiteral("Move \"%1\" out of the way.").arg(name)};
    if (!info.exists()) {
        if (Lock.error() == QLockFile::PermissionError || !QFileInfo(info.absolutePath()).isWritable())
            return {QStringLiteral("the lock file \"%1\" cannot be made, because the program may not write in the "
                                   "folder \"%2\"")
                        .arg(name, folder),
                    QStringLiteral("Make that folder writable for you (chmod u+w \"%1\").").arg(folder)};
        return {QStringLiteral("the lock file \"%1\" cannot be made").arg(name),
                QStringLiteral("See that the folder \"%1\" exists and that its disk is not full.").arg(folder)};
    }
    qint64 pid = 0;
    QString host;
    QString application;
    // A run writes its process number into the lock file as it makes it.
    if (!Lock.getLockInfo(&pid, &host, &application))
        return {QStringLiteral("the lock file \"%1\" is empty or cannot be read, so no run of the program holds it, "
                               "and this run may not remove it")
                    .arg(name),
                QStringLiteral("No run of the program needs it: remove \"%1\".").arg(name)};
    if (OnOtherComputer(host))
        return {QStringLiteral("a run of the program on the computer \"%1\" (process %2) holds the lock file \"%3\"")
                    .arg(host)
                    .arg(pid)
                    .arg(name),
                QStringLiteral("Close the program there; if no run of it is left there, remove \"%1\".").arg(name)};
    if (ProcessEnded(pid))
        return {QStringLiteral("the lock file \"%1\" was left by a run of the program that has ended (process %2), "
                               "and this run may not remove it")
                    .arg(name)
                    .arg(pid),
                QStringLiteral("No run of the program needs it: remove \"%1\".").arg(name)};
    return {QStringLiteral("another run of the program (process %1) holds the lock file \"%2\" and did not let it go "
                           "within %3 seconds")
                .arg(pid)
                .arg(name)
                .arg(Seconds),
            QStringLiteral("Let that run finish, or close it; if no other run of the program is left, remove \"%1\".")
                .arg(name)};
}
