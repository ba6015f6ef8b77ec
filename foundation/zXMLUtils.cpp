#include "zXMLUtils.h"

#include "zQVRException.h"
#include "zStringUtils.h"

#include <QVarLengthArray>

#include <algorithm>

static const QString CRLF = QStringLiteral("\r\n");

QString MakeXMLElement(const QString &Tag, const QString &Value)
{
    const QString tag = UpperCase(Tag);
    return CRLF + u'<' + tag + u'>' + EscapeXML(Value) + QStringLiteral("</") + tag + u'>';
}

QString XMLBlockOpening(const QString &Tag)
{
    return CRLF + u'<' + Tag + u'>';
}

QString XMLBlockClosing(const QString &Tag)
{
    return CRLF + QStringLiteral("</") + Tag + u'>';
}

QString MakeXMLBlock(const QString &Tag, const QString &Content)
{
    return XMLBlockOpening(Tag) + Content + XMLBlockClosing(Tag);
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
    // Every entity begins with "&": a text without one, as most are, comes back as it is.
    if (Text.size() <= 3 || !Text.contains(u'&'))
        return Text;
    // "&amp;" goes last, so that an escaped entity text comes back as that text.
    QString r = ReplaceText(Text, QStringLiteral("&quot;"), QStringLiteral("\""));
    r = ReplaceText(r, QStringLiteral("&lt;"), QStringLiteral("<"));
    r = ReplaceText(r, QStringLiteral("&gt;"), QStringLiteral(">"));
    return ReplaceText(r, QStringLiteral("&amp;"), QStringLiteral("&"));
}

namespace {

// The search behind ReadXMLElement and FindMatchedXMLElement, over a view: the tags are matched
// in place and the content is given as a view into Text, so that nothing is copied or allocated.
// From is 0-based and moves behind the closing tag when the element is found.
TXMLElementFound FindElement(QStringView Tag, QStringView Text, qsizetype &From, QStringView &Content, bool Matched)
{
    QVarLengthArray<QChar, 64> opening;
    opening.append(u'<');
    opening.append(Tag.data(), Tag.size());
    opening.append(u'>');
    QVarLengthArray<QChar, 64> closing;
    closing.append(u'<');
    closing.append(u'/');
    closing.append(Tag.data(), Tag.size());
    closing.append(u'>');
    const qsizetype open = IndexOfTextFrom(QStringView(opening.data(), opening.size()), Text, std::max<qsizetype>(From, 0));
    if (open < 0)
        return TXMLElementFound::Missing;
    const qsizetype contentStart = open + opening.size();
    const qsizetype close = Matched ? MatchingXMLClose(Text, Tag, int(contentStart))
                                    : IndexOfTextFrom(QStringView(closing.data(), closing.size()), Text, open);
    if (close < 0)
        return TXMLElementFound::Unclosed;
    From = close + closing.size();
    Content = XMLBreaksTrimmed(Text.sliced(contentStart, close - contentStart));
    return TXMLElementFound::Found;
}

QString ReadElement(const QString &Tag, int &Position, QStringView Text, const QString &Default)
{
    QStringView content;
    qsizetype from = std::max(Position, 1) - 1;
    switch (FindElement(Tag, Text, from, content, false)) {
    case TXMLElementFound::Missing:
        return Default;
    case TXMLElementFound::Unclosed:
        return QString();
    case TXMLElementFound::Found:
        break;
    }
    Position = int(from + 1);
    // Never the null text, even when empty: a present element differs from a missing one.
    return content.isEmpty() ? QString(QLatin1String("")) : content.toString();
}

} // namespace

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

QStringView XMLBreaksTrimmed(QStringView Content)
{
    while (Content.startsWith(CRLF))
        Content = Content.sliced(2);
    while (Content.endsWith(CRLF))
        Content.chop(2);
    if (Content.isEmpty())
        return Content;
    while (Content.startsWith(u'\n'))
        Content = Content.sliced(1);
    while (Content.endsWith(u'\n'))
        Content.chop(1);
    return Content;
}

QString TrimXMLBreaks(QString Content)
{
    const QStringView Trimmed = XMLBreaksTrimmed(Content);
    // An empty result stays an empty text, never the null one: a present element differs
    // from a missing one.
    return Trimmed.size() == Content.size() ? Content : Trimmed.toString();
}

TXMLElementFound FindMatchedXMLElement(QStringView Tag, QStringView Text, qsizetype &From, QStringView &Content)
{
    return FindElement(Tag, Text, From, Content, true);
}

int MatchingXMLClose(QStringView Text, QStringView Tag, int From)
{
    const qsizetype N = Text.size();
    // The tag at i, "<Tag>" or "</Tag>" in any case, or neither.
    const auto TagAt = [&](qsizetype I, bool Closing) {
        const qsizetype NameAt = I + (Closing ? 2 : 1);
        return NameAt + Tag.size() < N && Text[NameAt + Tag.size()] == u'>'
            && SameTextView(Text.sliced(NameAt, Tag.size()), Tag);
    };
    int Depth = 0;
    // A plain loop over the characters: tags are a few characters apart, and a library search
    // for each "<" would cost more than it saves.
    for (qsizetype I = std::max(From, 0); I < N; ++I) {
        if (Text[I] != u'<')
            continue;
        if (I + 1 < N && Text[I + 1] == u'/') {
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
