/*
 * Defines the values the whole program shares, along with the derived paths and addresses built
 * from them. InitDataFolder fills in DataFolder and FormsFile. Until it runs, or when its folders
 * cannot be made, GetDataFolder and GetSamplesFolder fall back to the temporary folder. The update
 * address is built from AppName, AppVersion and an optional registry value under AppRegistryKey.
 */
#include "zGlobals.h"

#include "zFileUtils.h"
#include "zMiscUtils.h"
#include "zRegistryUtils.h"
#include "zStringUtils.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

QString AppName;
QString AppVersion;
QString AppRegistryKey;
QString HelpFileName;
THelpRouter *HelpRouter = nullptr;
const char *const MakerWebAddress = "www.quellomar.example";
QFont *AppFont = nullptr;
bool UseAppFont = false;
int MainFormPixRelative = 0;
bool RunningForTheFirstTime = true;
QString DataSubFolder;
QString DataFolder;
QString FormsFile;
const QString UpdateCheckAddressValue = QStringLiteral("checkforupdatesaddress");

namespace {

const QString MakerFolderName = QStringLiteral("Quellomar");

bool FolderExists(const QString &Folder)
{
    return QFileInfo(Folder).isDir();
}

// Replaces Target only once the whole copy is written, so that a failed copy keeps the old file.
bool CopyFileReplacing(const QString &Source, const QString &Target)
{
    QFile in(Source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(Target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    char buffer[65536];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0)
            return false; // QSaveFile drops what it wrote
        if (n == 0)
            break;
        if (out.write(buffer, n) != n)
            return false;
    }
    return out.commit();
}

} // namespace

// The topic becomes the URL's fragment, so "Forms" opens the help file at "#Forms"; an empty topic
// opens the file itself.
bool THelpRouter::ShowTopic(const QString &Topic) const
{
    if (FHelpFile.isEmpty() || !QFileInfo(FHelpFile).isFile())
        return false;
    QUrl url = QUrl::fromLocalFile(FHelpFile);
    if (!Topic.isEmpty())
        url.setFragment(Topic);
    return QDesktopServices::openUrl(url);
}

bool THelpRouter::ShowIndex() const
{
    return ShowTopic(QString());
}

// For key "Software\X" and sub-key "Forms", the result is "Software\X\Forms"; an empty program key
// leaves the sub-key alone.
QString AppRegistrySubKey(const QString &SubKey)
{
    QString key = AppRegistryKey;
    if (!key.isEmpty() && !key.endsWith(u'\\'))
        key += u'\\';
    return key + SubKey;
}

QString AppRegistryKeyFromRoot()
{
    return u'\\' + AppRegistryKey;
}

// The data folder is the local data folder, then the maker's folder, then DataSubFolder (AppName
// when unset), each made in turn when missing. When mkdir fails, DataFolder and FormsFile are
// still set; only the subfolders are skipped, and GetDataFolder then checks that the folder
// exists.
void InitDataFolder()
{
    DataFolder.clear();
    if (DataSubFolder.isEmpty())
        DataSubFolder = AppName;
    const QString localData = GetLocalAppDataFolder();
    // Without a local data folder the data folder stays unset, so that nothing is made in
    // whatever folder happens to be current.
    if (localData.isEmpty())
        return;
    const QString makerFolder = localData + MakerFolderName;
    DataFolder = IncludeTrailingPathDelimiter(makerFolder) + DataSubFolder;
    if (!FolderExists(DataFolder)) {
        if (!FolderExists(makerFolder))
            QDir().mkdir(makerFolder);
        QDir().mkdir(DataFolder);
    }
    DataFolder = IncludeTrailingPathDelimiter(DataFolder);
    if (FolderExists(DataFolder)) {
        for (const QString &sub : {QStringLiteral("temp"), QStringLiteral("samples")})
            if (!FolderExists(DataFolder + sub))
                QDir().mkdir(DataFolder + sub);
    }
    FormsFile = DataFolder + QStringLiteral("forms.dat");
}

// Falls back to the temporary folder when InitDataFolder has not run or could not make the folder.
QString GetDataFolder()
{
    if (!DataFolder.trimmed().isEmpty() && FolderExists(DataFolder))
        return DataFolder;
    return GetTempFolder();
}

QString GetSamplesFolder()
{
    if (!DataFolder.trimmed().isEmpty()) {
        const QString samples = DataFolder + QStringLiteral("samples/");
        if (FolderExists(samples))
            return samples;
    }
    return GetTempFolder();
}

// Copies only the plain files at the top of the program's samples folder; subfolders are not
// copied. Failed copies are ignored, leaving the old target file.
void CopySampleFiles()
{
    const QString source = AppFolder() + QStringLiteral("samples");
    if (!FolderExists(source))
        return;
    const QString target = GetSamplesFolder();
    // Once the set has been copied, the user's changes to the samples are kept.
    if (!FolderExists(target) || QFileInfo::exists(target + QStringLiteral("samples.txt")))
        return;
    const QStringList entries =
        QDir(source).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        const QString from = source + u'/' + entry;
        if (QFileInfo(from).isFile())
            CopyFileReplacing(from, target + entry);
    }
}

// Every "v" is removed and dots become dashes: "V2.10" gives "2-10".
QString VersionForURL()
{
    return LowerCase(AppVersion).remove(u'v').replace(u'.', u'-');
}

// With AppName "My App" and version "V2.10", the page is "my-app-2-10-perp.html".
QString UpdatePageName()
{
    return LowerCase(AppName + u' ' + VersionForURL()).replace(u' ', u'-') + QStringLiteral("-perp.html");
}

QString UpdateCheckBaseAddress()
{
    // The update pages lie under the maker's own address, the one the About box shows, unless
    // the registry names another server.
    QString address = QStringLiteral("https://") + QString::fromLatin1(MakerWebAddress) + QStringLiteral("/cfu/");
    if (!AppRegistryKey.isEmpty()) {
        QString stored;
        try {
            stored = TrimBlanks(RegReadString(AppRegistryKey, UpdateCheckAddressValue, QString()));
        } catch (...) {
            // A value that cannot be read leaves the maker's address.
        }
        if (!stored.isEmpty())
            address = stored;
    }
    // A stored address without its trailing "/" gains one, so the page name can be appended
    // directly.
    if (!address.endsWith(u'/'))
        address += u'/';
    return address;
}

QString GetUpdateCheckURL()
{
    return UpdateCheckBaseAddress() + UpdatePageName();
}
