#include "zMiscUtils.h"

#include "zFileUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace {

QString AppFolderOverride;

QString ExecutableFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
#ifdef Q_OS_LINUX
    const QString target = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (!target.isEmpty())
        return QFileInfo(target).absolutePath();
#endif
    return QDir::currentPath();
}

} // namespace

QString AppFolder()
{
    if (!AppFolderOverride.isEmpty())
        return AppFolderOverride;
    const QString folder = ExecutableFolder();
    // An installed program keeps its data apart from its executable.
    if (!QFileInfo(folder + QStringLiteral("/definitions")).isDir()) {
        const QString shared = QDir::cleanPath(folder + QStringLiteral("/../share/corvanthe"));
        if (QFileInfo(shared).isDir())
            return IncludeTrailingPathDelimiter(shared);
    }
    return IncludeTrailingPathDelimiter(folder);
}

void SetAppFolder(const QString &Folder)
{
    AppFolderOverride = Folder.isEmpty() ? QString() : IncludeTrailingPathDelimiter(Folder);
}

bool KeepMemoryOutOfCoreDumps()
{
#ifdef Q_OS_LINUX
    return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
#else
    return false;
#endif
}

QString DequoteText(const QString &Text)
{
    if (Text.isEmpty() || (Text[0] != u'"' && Text[0] != u'\''))
        return Text;
    const QChar quote = Text[0];
    QString result;
    qsizetype i = 1;
    while (i < Text.size()) {
        if (Text[i] == quote) {
            if (i + 1 < Text.size() && Text[i + 1] == quote) {
                result += quote;
                i += 2;
                continue;
            }
            ++i; // the closing quote; what follows it is dropped
            break;
        }
        result += Text[i];
        ++i;
    }
    // A text that is not one quoted run (no closing quote, or nothing inside) stays as it is
    // unless it both begins and ends with the quote.
    const bool consumedAll = i >= Text.size();
    if ((result.isEmpty() || consumedAll) && !(Text.endsWith(quote) && Text.size() > 0))
        return Text;
    return result;
}

bool IsNullOrEmptyVariant(const QVariant &Value)
{
    return !Value.isValid() || Value.isNull();
}
