// Reads a registry file of arbitrary bytes, writes what it read and reads that again. What was
// written must be of the format, its texts must come back as they were (bytes that are not UTF-8
// included), and writing once more must give the same bytes: no value changes when the program
// writes another one. The same bytes as the user's registry file must keep every value read from
// them when the registry writes a value of its own: a line that cannot be read drops nothing else;
// and every line of them stays in the file, in its order, since that write touches none of them.
// Changing nothing writes them back byte for byte.
//
// Values of other types may change their type on the first writing, as in Qt's own settings file
// (a number from "@Variant(...)" is written as text), and a text holding a surrogate outside a
// pair (from an escape) loses it; from then on they are stable too.

#include "TextLines.h"
#include "zRegistryUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QVariant>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// A surrogate outside a pair that is not a kept byte (U+DC80 to U+DCFF): UTF-8 has no bytes for it,
// in Qt's settings file as here.
bool HasLoneSurrogate(const QString &Text)
{
    for (qsizetype i = 0; i < Text.size(); ++i) {
        if (Text[i].isHighSurrogate() && i + 1 < Text.size() && Text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        const char16_t ch = Text[i].unicode();
        if (Text[i].isSurrogate() && (ch < 0xDC80 || ch > 0xDCFF))
            return true;
    }
    return false;
}

// Whether the value read from the file comes back as it was: a text does, other types may change.
bool ComesBack(const QVariant &Read, const QVariant &Again)
{
    if (Read.metaType().id() != QMetaType::QString || HasLoneSurrogate(Read.toString()))
        return true;
    return Again == Read;
}

QTemporaryDir *Folder = nullptr;
int Written = 0;

// A key of the registry that the bytes do not hold, under any letter case, nor a key below it.
QString NewKeyName(const QMap<QString, QVariant> &Read)
{
    for (int n = 0;; ++n) {
        const QString name = QStringLiteral("FuzzWritten%1").arg(n);
        bool taken = false;
        for (auto it = Read.cbegin(); it != Read.cend() && !taken; ++it)
            taken = it.key().contains(name, Qt::CaseInsensitive);
        if (!taken)
            return name;
    }
}

// The bytes as the user's registry file, then one value written through the registry: every value
// the bytes gave is still in the file.
void CheckWriteKeeps(const QByteArray &Bytes, const QMap<QString, QVariant> &Read)
{
    const QString fileName = RegistryFileName();
    {
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(Bytes) != Bytes.size() || !file.flush())
            std::abort();
        // A time of its own (set once the bytes are out, which would set it anew), so that the
        // settings cannot take the file for the one they wrote.
        if (!file.setFileTime(QDateTime::fromSecsSinceEpoch(++Written), QFileDevice::FileModificationTime))
            std::abort();
    }
    const QString key = NewKeyName(Read);
    try {
        RegWriteString(key, QStringLiteral("Value"), QStringLiteral("w"));
    } catch (...) {
        fprintf(stderr, "the registry refused a value\n");
        std::abort();
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    const QByteArray written = file.readAll();
    // A file the writer does not write (one in UTF-16) stays as it is, and the run says so, naming
    // the file; what the run writes lives in memory until it ends.
    const QString problem = RegistryProblem();
    if (!problem.isEmpty()) {
        ForgetRegistryProblem();
        if (written != Bytes || !problem.contains(QDir::toNativeSeparators(fileName))) {
            fprintf(stderr, "a file left unwritten changed, or the message does not name it:\n%s\n%s\n",
                    qPrintable(problem), written.toPercentEncoding("\n ").constData());
            std::abort();
        }
        return;
    }
    QMap<QString, QVariant> after;
    ReadRegistryText(written, after);
    if (after.value(QStringLiteral("HKEY_CURRENT_USER/%1/Value").arg(key)) != QStringLiteral("w")) {
        fprintf(stderr, "the value written is not in the file:\n%s\n", written.toPercentEncoding("\n ").constData());
        std::abort();
    }
    if (!MissingLine(Bytes, written).isEmpty()) {
        fprintf(stderr, "a line is lost or moved by a write:\n%s\n", written.toPercentEncoding("\n ").constData());
        std::abort();
    }
    for (auto it = Read.cbegin(); it != Read.cend(); ++it) {
        if (!after.contains(it.key()) || !ComesBack(it.value(), after.value(it.key()))) {
            fprintf(stderr, "lost by a write: %s\n%s\n", it.key().toUtf8().toPercentEncoding("/ ").constData(),
                    written.toPercentEncoding("\n ").constData());
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The registry file of a folder of its own, in memory where there is one.
    Folder = QDir(QStringLiteral("/dev/shm")).exists() ? new QTemporaryDir(QStringLiteral("/dev/shm/corvanthe-fuzz-XXXXXX"))
                                                       : new QTemporaryDir();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Folder->path()));
    QDir().mkpath(QFileInfo(RegistryFileName()).absolutePath());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    QMap<QString, QVariant> first;
    ReadRegistryText(QByteArray(reinterpret_cast<const char *>(Data), qsizetype(Size)), first);
    const QByteArray written = WriteRegistryText(first);
    QMap<QString, QVariant> second;
    if (!ReadRegistryText(written, second)) {
        fprintf(stderr, "the written text is not of the format:\n%s\n", written.toPercentEncoding("\n ").constData());
        std::abort();
    }
    for (auto it = first.cbegin(); it != first.cend(); ++it) {
        if (!ComesBack(it.value(), second.value(it.key()))) {
            fprintf(stderr, "text differs: %s\n", it.key().toUtf8().toPercentEncoding("/ ").constData());
            std::abort();
        }
    }
    if (WriteRegistryText(second) != written) {
        fprintf(stderr, "written differently the second time:\n%s\n", written.toPercentEncoding("\n ").constData());
        std::abort();
    }
    const QByteArray bytes(reinterpret_cast<const char *>(Data), qsizetype(Size));
    QByteArray same;
    if (!UpdateRegistryText(bytes, first, same) || same != bytes) {
        fprintf(stderr, "the text changed with none of its values\n");
        std::abort();
    }
    CheckWriteKeeps(bytes, first);
    return 0;
}
