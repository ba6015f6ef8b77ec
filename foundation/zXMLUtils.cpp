#include "zXMLUtils.h"

#include "zQVRException.h"
#include "zStringUtils.h"

#include <algorithm>

static const QString CRLF = QStringLiteral("\r\n");

QString MakeXMLElement(const QString &Tag, const QString &Value)
{
    const QString tag = UpperCase(Tag);
    return CRLF + u'<' + tag + u'>' + EscapeXML(Value) + QStringLiteral("</") + tag + u'>';
}

QString MakeXMLBlock(const QString &Tag, const QString &Content)
{
    return CRLF + u'<' + Tag + u'>' + Content + CRLF + QStringLiteral("</") + Tag + u'>';
}

QString EscapeXML(const QString &Text)
{
    // "&" goes first so that the entities written by the later passes stay as they are.
    QString r = Text;
    r.replace(u'&', QStringLiteral("&amp;"));
    r.replace(u'>', QStringLiteral("&gt;"));
    r.replace(u'<', QStringLiteral("&lt;"));
    r.replace(u'"', QStringLiteral("&quot;"));
    r.replace(QChar(u'\0'), u' ');
    return r;
}

QString UnescapeXML(const QString &Text)
{
    if (Text.size() <= 3)
        return Text;
    // "&amp;" goes last, so that an escaped entity text comes back as that text.
    QString r = ReplaceText(Text, QStringLiteral("&quot;"), QStringLiteral("\""));
    r = ReplaceText(r, QStringLiteral("&lt;"), QStringLiteral("<"));
    r = ReplaceText(r, QStringLiteral("&gt;"), QStringLiteral(">"));
    return ReplaceText(r, QStringLiteral("&amp;"), QStringLiteral("&"));
}

static QString ReadElement(const QString &Tag, int &Position, const QString &Text, const QString &Default)
{
    const QString tag = UpperCase(Tag);
    const QString opening = u'<' + tag + u'>';
    const QString closing = QStringLiteral("</") + tag + u'>';
    const int open = PosTextFrom(opening, Text, std::max(Position, 1));
    if (open == 0)
        return Default;
    const int close = PosTextFrom(closing, Text, open);
    if (close == 0)
        return QString();
    Position = close + int(closing.size());

    const int first = open + int(opening.size());
    return TrimXMLBreaks(Text.mid(first - 1, close - first));
}

QString ReadXMLElement(const QString &Tag, int &Position, const QString &Text, const QString &Default)
{
    const auto fail = [&Tag](const QString &Message) {
        return EQVRException(QStringLiteral("Error reading element \"") + Tag + QStringLiteral("\" from XML: ")
                             + Message);
    };
    try {
        return ReadElement(Tag, Position, Text, Default);
    } catch (const EQVRException &e) {
        throw fail(e.Message());
    } catch (const std::exception &e) {
        throw fail(QString::fromUtf8(e.what()));
    }
}

QString ReadXMLValue(const QString &Tag, int &Position, const QString &Text, const QString &Default)
{
    return UnescapeXML(ReadXMLElement(Tag, Position, Text, Default));
}

bool FindXMLElement(const QString &Tag, int &Position, const QString &Text, QString &Value)
{
    Value = ReadXMLElement(Tag, Position, Text, QString());
    return !Value.isEmpty();
}

QString TrimXMLBreaks(QString Content)
{
    if (Content.isEmpty())
        return Content;
    while (Content.startsWith(CRLF))
        Content.remove(0, 2);
    while (Content.endsWith(CRLF))
        Content.chop(2);
    if (Content.isEmpty())
        return Content;
    while (Content.startsWith(u'\n'))
        Content.remove(0, 1);
    while (Content.endsWith(u'\n'))
        Content.chop(1);
    return Content;
}

int MatchingXMLClose(const QString &Text, const QString &Tag, int From)
{
    const qsizetype N = Text.size();
    const QStringView Name(Tag);
    // The tag at i, "<Name>" or "</Name>" in any case, or neither.
    const auto TagAt = [&](qsizetype I, bool Closing) {
        const qsizetype NameAt = I + (Closing ? 2 : 1);
        return NameAt + Name.size() < N && Text.at(NameAt + Name.size()) == u'>'
            && QStringView(Text).mid(NameAt, Name.size()).compare(Name, Qt::CaseInsensitive) == 0;
    };
    int Depth = 0;
    for (qsizetype I = Text.indexOf(u'<', std::max(From, 0)); I >= 0; I = Text.indexOf(u'<', I + 1)) {
        if (I + 1 < N && Text.at(I + 1) == u'/') {
            if (TagAt(I, true) && Depth-- == 0)
                return int(I);
        } else if (TagAt(I, false)) {
            ++Depth;
        }
    }
    return -1;
}

QString NextXMLTagName(const QString &Text, int &Position)
{
    QString collected;
    bool insideTag = false;
    for (qsizetype i = std::max(Position - 1, 1) - 1; i < Text.size(); ++i) {
        const QChar c = Text[i];
        if (c == u'<') {
            collected.clear();
            insideTag = true;
        } else if (c == u'>') {
            if (insideTag) {
                Position = int(i + 1);
                return collected;
            }
        } else if (insideTag) {
            collected += c;
        }
    }
    return QString();
}
