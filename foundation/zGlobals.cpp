#include "zGlobals.h"

QString AppName;
QString AppVersion;
QString AppRegistryKey;
QString HelpFileName;
THelpRouter *HelpRouter = nullptr;
QFont *AppFont = nullptr;
bool UseAppFont = false;
int MainFormPixRelative = 0;
bool RunningForTheFirstTime = true;
QString DataSubFolder;
QString DataFolder;
QString FormsFile;

bool THelpRouter::ShowTopic(const QString &) const { return false; }
bool THelpRouter::ShowIndex() const { return false; }
void InitDataFolder() {}
QString GetDataFolder() { return {}; }
QString GetSamplesFolder() { return {}; }
void CopySampleFiles() {}
QString VersionForURL() { return {}; }
QString UpdatePageName() { return {}; }
QString GetUpdateCheckURL() { return {}; }
