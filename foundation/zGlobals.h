#pragma once

// The values the whole program shares. The main window sets them once at start-up; every other
// part only reads them.

#include <QString>

class QFont;

// Shows the topics of the program's help file.
class THelpRouter
{
public:
    explicit THelpRouter(const QString &HelpFile) : FHelpFile(HelpFile) {}
    const QString &HelpFile() const { return FHelpFile; }
    // False when there is no help file to show.
    bool ShowTopic(const QString &Topic) const;
    bool ShowIndex() const;

private:
    QString FHelpFile;
};

// The maker's web site, shown and opened by the About box; the update pages lie under it.
extern const char *const MakerWebAddress;

extern QString AppName;
extern QString AppVersion;
extern QString AppRegistryKey;
extern QString HelpFileName;
extern THelpRouter *HelpRouter; // made and freed by the main window
extern QFont *AppFont;          // made and freed by the main window
extern bool UseAppFont;
extern int MainFormPixRelative;
extern bool RunningForTheFirstTime;
extern QString DataSubFolder;
extern QString DataFolder; // with a trailing "/", empty until InitDataFolder
extern QString FormsFile;

// The key path of a sub-key under the program's registry key.
QString AppRegistrySubKey(const QString &SubKey);
// The program's registry key from the root, as TRegistry::OpenKey takes it.
QString AppRegistryKeyFromRoot();

void InitDataFolder();
QString GetDataFolder();
QString GetSamplesFolder();
void CopySampleFiles();
QString VersionForURL();
QString UpdatePageName();
// The registry value (under the program's key) that names the update server's base address;
// without it the pages are looked for under the maker's web address.
extern const QString UpdateCheckAddressValue;
QString UpdateCheckBaseAddress();
QString GetUpdateCheckURL();
