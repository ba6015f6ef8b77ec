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

namespace {

// The character a reference at Text[At] stands for, and the reference's length; 0 when Text holds
// none there. Named ones in any letter case ("&quot;", "&lt;", "&gt;", "&amp;", "&apos;"), and
// numeric ones ("&#233;", "&#xE9;") of a character a text can hold: neither NUL, which the writer
// never writes, nor a surrogate half, nor above U+10FFFF.
qsizetype ReferenceAt(QStringView Text, qsizetype At, char32_t &Char)
{
    static const struct
    {
        QLatin1String Name;
        char32_t Char;
    } Named[] = {{QLatin1String("&quot;"), U'"'},
                 {QLatin1String("&lt;"), U'<'},
                 {QLatin1String("&gt;"), U'>'},
                 {QLatin1String("&amp;"), U'&'},
                 {QLatin1String("&apos;"), U'\''}};
    const QStringView rest = Text.sliced(At);
    for (const auto &entity : Named)
        if (rest.size() >= entity.Name.size() && SameTextView(rest.first(entity.Name.size()), entity.Name)) {
            Char = entity.Char;
            return entity.Name.size();
        }
    if (rest.size() < 4 || rest[1] != u'#')
        return 0;
    const bool hex = rest[2] == u'x' || rest[2] == u'X';
    qsizetype i = hex ? 3 : 2;
    const qsizetype digits = i;
    char32_t value = 0;
    for (; i < rest.size() && rest[i] != u';'; ++i) {
        const int digit =
            hex ? HexDigitValue(rest[i]) : (rest[i] >= u'0' && rest[i] <= u'9' ? rest[i].unicode() - u'0' : -1);
        if (digit < 0)
            return 0;
        value = value * (hex ? 16 : 10) + char32_t(digit);
        if (value > 0x10FFFF)
            return 0;
    }
    if (i == digits || i >= rest.size() || value == 0 || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    Char = value;
    return i + 1;
}

} // namespace

QString UnescapeXML(const QString &Text)
{
    // Every reference begins with "&": a text without one, as most are, comes back as it is.
    if (Text.size() <= 3 || !Text.contains(u'&'))
        return Text;
    // One pass from the left: what a reference stands for is never read again, so "&amp;lt;"
    // gives the text "&lt;" and "&amp;#233;" the text "&#233;".
    QString r;
    r.reserve(Text.size());
    qsizetype copied = 0;
    for (qsizetype i = Text.indexOf(u'&'); i >= 0; i = Text.indexOf(u'&', i)) {
        char32_t c = 0;
        const qsizetype length = ReferenceAt(Text, i, c);
        if (length == 0) {
            ++i;
            continue;
        }
        r += QStringView(Text).sliced(copied, i - copied);
        r += QString::fromUcs4(&c, 1);
        i += length;
        copied = i;
    }
    r += QStringView(Text).sliced(copied);
    return r;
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
