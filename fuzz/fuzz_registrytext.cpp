// Reads a registry file of arbitrary bytes, writes what it read and reads that again. What was
// written must be of the format, its texts must come back as they were (bytes that are not UTF-8
// included), and writing once more must give the same bytes: no value changes when the program
// writes another one.
//
// Values of other types may change their type on the first writing, as in Qt's own settings file
// (a number from "@Variant(...)" is written as text), and a text holding a surrogate outside a
// pair (from an escape) loses it; from then on they are stable too.

#include "zRegistryUtils.h"

#include <QMap>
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

} // namespace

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
        if (it.value().metaType().id() != QMetaType::QString || HasLoneSurrogate(it.value().toString()))
            continue;
        if (second.value(it.key()) != it.value()) {
            fprintf(stderr, "text differs: %s\n", it.key().toUtf8().toPercentEncoding("/ ").constData());
            std::abort();
        }
    }
    if (WriteRegistryText(second) != written) {
        fprintf(stderr, "written differently the second time:\n%s\n", written.toPercentEncoding("\n ").constData());
        std::abort();
    }
    return 0;
}
