#pragma once

#include <QHash>
#include <QList>
#include <utility>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Integer texts as the definition files and the model files write them: optional blanks in
// front, an optional sign, then decimal digits, or hexadecimal digits after "$" or "0x".
bool TryStrToInt(const QString &Text, qint32 &Value);
// The same, raising the conversion error "'<text>' is not a valid integer value" on a text
// that is not an integer.
qint32 StrToInt(const QString &Text);

// An INI text held in memory. Sections and keys match regardless of ASCII letter case; lines
// that begin with ";" are comments; a key line is a name, "=" and a value, both trimmed; the
// first line of a name in a section wins. Values are taken as they stand: no splitting at
// "," or ";" and no removal of quotes, which the definition files rely on.
class TQVRIniFile
{
public:
    TQVRIniFile() = default;

    // Reads the file as UTF-8 (a leading byte-order mark is skipped); raises when the file
    // cannot be read or is not text: a NUL byte, bytes that are not UTF-8, or an end inside a
    // line that is no INI line (a file cut short). The message names the file as Kind "<path>"
    // and the line.
    void LoadFromFile(const QString &FileName, const QString &Kind = QStringLiteral("File"));
    void SetText(const QString &Text);

    bool SectionExists(const QString &Section) const;
    bool ValueExists(const QString &Section, const QString &Key) const;
    QString ReadString(const QString &Section, const QString &Key, const QString &Default) const;
    // A value that is not an integer gives the default.
    qint32 ReadInteger(const QString &Section, const QString &Key, qint32 Default) const;
    // Read as an integer: 0 is false, any other integer true, anything else the default.
    bool ReadBool(const QString &Section, const QString &Key, bool Default) const;

private:
    // One hash for the whole file: a hash per section made files of many small sections slow
    // to read, and looking sections up in a list made them quadratic.
    using TValueKey = std::pair<qsizetype, QString>; // section index, folded key
    QHash<QString, qsizetype> FSectionIndex;          // folded section name -> index
    QHash<TValueKey, QString> FValues;

    qsizetype SectionIndex(const QString &Section) const;
    void SetLines(const QStringList &Lines);
};
