#pragma once

// Texts compared line by line, for files that must keep every line of the user's in its order.

#include <QByteArray>
#include <QList>

// The lines of a text, whatever ends them (CR LF, LF or CR alone). A byte order mark at its start
// marks the text, not its first line.
inline QList<QByteArray> TextLines(const QByteArray &Text)
{
    QByteArray text = Text.startsWith("\xEF\xBB\xBF") ? Text.mid(3) : Text;
    text.replace("\r\n", "\n").replace('\r', '\n');
    return text.split('\n');
}

// The first line of Original that Written does not hold in its order ("<empty line>" for an empty
// one); empty when Written holds them all.
inline QByteArray MissingLine(const QByteArray &Original, const QByteArray &Written)
{
    const QList<QByteArray> written = TextLines(Written);
    qsizetype at = 0;
    for (const QByteArray &line : TextLines(Original)) {
        while (at < written.size() && written[at] != line)
            ++at;
        if (at == written.size())
            return line.isEmpty() ? QByteArrayLiteral("<empty line>") : line;
        ++at;
    }
    return QByteArray();
}
