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

// ---------------------------------------------------------------------------------------------
// Tag text as it stands in a file

namespace {

// The length of the UTF-8 sequence at Bytes (well-formed as Unicode defines it: no overlong
// form, no surrogate, nothing above U+10FFFF), and its character; 0 when the bytes there are not
// UTF-8.
int Utf8SequenceAt(const uchar *Bytes, qsizetype Size, char32_t &Char)
{
    const uchar b = Bytes[0];
    if (b < 0x80) {
        Char = b;
        return 1;
    }
    int length = 0;
    uchar low = 0x80;
    uchar high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        low = b == 0xE0 ? 0xA0 : 0x80;
        high = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (Size < length || Bytes[1] < low || Bytes[1] > high)
        return 0;
    char32_t c = b & (0xFF >> (length + 1));
    for (int k = 1; k < length; ++k) {
        if ((Bytes[k] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (Bytes[k] & 0x3F);
    }
    Char = c;
    return length;
}

bool IsBlank(QChar C)
{
    return C.unicode() <= u' ';
}

// A piece of markup for a message: its first line, and no more than a few words of it.
QString Excerpt(QStringView Text)
{
    constexpr qsizetype Most = 40;
    qsizetype size = 0;
    while (size < Text.size() && size < Most && Text[size] != u'\r' && Text[size] != u'\n')
        ++size;
    QString r = Text.first(size).toString();
    for (QChar &c : r)
        if (IsBlank(c))
            c = u' ';
    return size < Text.size() && size == Most ? r + QStringLiteral("...") : r;
}

// Elements nested deeper than this are no tag text of this program's.
constexpr size_t MostDepth = 64;

} // namespace

TTagTextFile::TTagTextFile(QByteArray Bytes) : FBytes(std::move(Bytes))
{
    const auto *b = reinterpret_cast<const uchar *>(FBytes.constData());
    const qsizetype n = FBytes.size();
    FText.reserve(n);
    FByteAt.reserve(size_t(n) + 1);
    qsizetype i = 0;
    if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        FEncoding = b[0] == 0xFF ? TEncoding::Utf16LE : TEncoding::Utf16BE;
        // Code units as they stand: a lone surrogate half goes back as it came.
        for (i = 2; i + 1 < n; i += 2) {
            FByteAt.push_back(i);
            FText += QChar(FEncoding == TEncoding::Utf16LE ? char16_t(b[i] | b[i + 1] << 8)
                                                           : char16_t(b[i] << 8 | b[i + 1]));
        }
        // A file cut inside its last code unit.
        if (i < n) {
            FByteAt.push_back(i);
            FText += QChar::ReplacementCharacter;
        }
    } else {
        if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
            i = 3;
        while (i < n) {
            char32_t c = 0;
            const int length = Utf8SequenceAt(b + i, n - i, c);
            if (length == 0) {
                FByteAt.push_back(i);
                FText += QChar(char16_t(b[i]));
                ++i;
                continue;
            }
            const QString character = QString::fromUcs4(&c, 1);
            for (qsizetype k = 0; k < character.size(); ++k)
                FByteAt.push_back(i);
            FText += character;
            i += length;
        }
    }
    FByteAt.push_back(n);
}

QByteArray TTagTextFile::Encoded(QStringView Text) const
{
    if (FEncoding == TEncoding::Bytewise)
        return Text.toUtf8();
    QByteArray r;
    r.reserve(Text.size() * 2);
    for (const QChar c : Text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        if (FEncoding == TEncoding::Utf16LE)
            r.append(low).append(high);
        else
            r.append(high).append(low);
    }
    return r;
}

namespace {

// Goes through a text of Size characters with the edits made: Keep(From, To) for each piece
// between them, Put(Text) for each new text.
template <typename TKeep, typename TPut>
void WalkEdits(const QList<TTagTextEdit> &Edits, qsizetype Size, TKeep Keep, TPut Put)
{
    qsizetype kept = 0;
    for (const TTagTextEdit &edit : Edits) {
        Keep(kept, edit.Start);
        Put(edit.Text);
        kept = edit.End;
    }
    Keep(kept, Size);
}

} // namespace

QByteArray TTagTextFile::EditedBytes(const QList<TTagTextEdit> &Edits) const
{
    QByteArray r;
    r.reserve(FBytes.size());
    // The first piece takes the byte order mark along.
    bool first = true;
    WalkEdits(
        Edits, FText.size(),
        [&](qsizetype From, qsizetype To) {
            const qsizetype start = first ? 0 : FByteAt[size_t(From)];
            r += QByteArrayView(FBytes).sliced(start, FByteAt[size_t(To)] - start);
            first = false;
        },
        [&](const QString &Text) { r += Encoded(Text); });
    return r;
}

QString TTagTextFile::EditedText(const QList<TTagTextEdit> &Edits) const
{
    QString r;
    r.reserve(FText.size());
    WalkEdits(
        Edits, FText.size(), [&](qsizetype From, qsizetype To) { r += QStringView(FText).sliced(From, To - From); },
        [&](const QString &Text) { r += Text; });
    return r;
}

QString ParseTagText(QStringView Text, qsizetype From, qsizetype To, TTagTextElement &Content)
{
    Content = TTagTextElement();
    Content.Start = Content.ContentStart = From;
    Content.ContentEnd = Content.End = To;
    // The elements opened and not yet closed, innermost last: no recursion, however deep the text.
    std::vector<TTagTextElement> open;
    const auto current = [&]() -> TTagTextElement & { return open.empty() ? Content : open.back(); };
    qsizetype i = From;
    while (i < To) {
        if (Text[i] != u'<') {
            if (!IsBlank(Text[i]))
                current().HasText = true;
            ++i;
            continue;
        }
        const QStringView rest = Text.sliced(i, To - i);
        if (rest.startsWith(u"<!--")) {
            const qsizetype close = rest.indexOf(u"-->", 4);
            if (close < 0)
                return QStringLiteral("a comment is not closed");
            current().HasComment = true;
            i += close + 3;
            continue;
        }
        if (rest.startsWith(u"<!") || rest.startsWith(u"<?"))
            return QStringLiteral("it holds markup that tag text does not have (%1)").arg(Excerpt(rest));
        const bool closing = rest.startsWith(u"</");
        const qsizetype nameStart = i + (closing ? 2 : 1);
        qsizetype end = nameStart;
        while (end < To && Text[end] != u'>' && Text[end] != u'<')
            ++end;
        if (end >= To || Text[end] != u'>' || (end > nameStart && IsBlank(Text[nameStart])))
            return QStringLiteral("a \"<\" begins no tag (%1)").arg(Excerpt(rest));
        QStringView name = Text.sliced(nameStart, end - nameStart);
        while (!name.isEmpty() && IsBlank(name.back()))
            name.chop(1);
        if (closing) {
            if (open.empty())
                return QStringLiteral("</%1> closes no element").arg(Excerpt(name));
            if (!SameTextView(name, open.back().Name))
                return QStringLiteral("<%1> is closed by </%2>").arg(Excerpt(open.back().Name), Excerpt(name));
            TTagTextElement done = std::move(open.back());
            open.pop_back();
            done.ContentEnd = i;
            done.End = end + 1;
            if (done.HasText && !done.Children.empty())
                return QStringLiteral("<%1> holds text beside its elements").arg(Excerpt(done.Name));
            if (done.HasText && done.HasComment)
                return QStringLiteral("<%1> holds a comment inside its value").arg(Excerpt(done.Name));
            current().Children.push_back(std::move(done));
            i = end + 1;
            continue;
        }
        if (name.endsWith(u'/'))
            return QStringLiteral("<%1> is an empty-element tag").arg(Excerpt(name));
        if (name.contains(u'=') || name.contains(u'"') || name.contains(u'\''))
            return QStringLiteral("the tag <%1> carries attributes").arg(Excerpt(name));
        if (open.size() >= MostDepth)
            return QStringLiteral("its elements are nested more than %1 deep").arg(MostDepth);
        TTagTextElement element;
        element.Name = name.toString();
        element.Start = i;
        element.ContentStart = end + 1;
        open.push_back(std::move(element));
        i = end + 1;
    }
    if (!open.empty())
        return QStringLiteral("<%1> is not closed").arg(Excerpt(open.back().Name));
    if (Content.HasText && !Content.Children.empty())
        return QStringLiteral("text stands beside its elements");
    return QString();
}

QString PlainTagText(QStringView Text, const TTagTextElement &Element)
{
    const QStringView content = Text.sliced(Element.ContentStart, Element.ContentEnd - Element.ContentStart);
    if (Element.Children.empty()) {
        if (!Element.HasComment)
            return content.toString();
        // A value of blanks and comments: the comments are no part of it.
        QString r;
        for (qsizetype i = 0; i < content.size();) {
            if (content.sliced(i).startsWith(u"<!--")) {
                i = content.indexOf(u"-->", i + 4) + 3;
                continue;
            }
            r += content[i++];
        }
        return r;
    }
    QString r;
    for (const TTagTextElement &child : Element.Children)
        r += u'<' + child.Name + u'>' + PlainTagText(Text, child) + QStringLiteral("</") + child.Name + u'>';
    return r;
}

qsizetype LeadingBreakStart(QStringView Text, qsizetype At)
{
    qsizetype s = At;
    while (s > 0 && (Text[s - 1] == u' ' || Text[s - 1] == u'\t'))
        --s;
    if (s > 0 && Text[s - 1] == u'\n')
        return s >= 2 && Text[s - 2] == u'\r' ? s - 2 : s - 1;
    if (s > 0 && Text[s - 1] == u'\r')
        return s - 1;
    return s;
}

namespace {

const TTagTextElement *ChildNamed(const TTagTextElement *Parent, QStringView Name)
{
    if (Parent)
        for (const TTagTextElement &child : Parent->Children)
            if (SameTextView(child.Name, Name))
                return &child;
    return nullptr;
}

QStringView WholeElement(QStringView Text, const TTagTextElement &Element)
{
    return Text.sliced(Element.Start, Element.End - Element.Start);
}

// What goes in front of an element written next to Like: the line break and indent in front of
// Like, or the writer's line break.
QString LeadLike(QStringView Text, const TTagTextElement *Like)
{
    if (Like) {
        const qsizetype start = LeadingBreakStart(Text, Like->Start);
        const QStringView lead = Text.sliced(start, Like->Start - start);
        if (lead.contains(u'\n') || lead.contains(u'\r'))
            return lead.toString();
    }
    return QStringLiteral("\r\n");
}

} // namespace

QString TagTextShapeDiffers(const TTagTextElement &Original, const TTagTextElement &Written)
{
    if (Original.HasText && !Written.HasText)
        return QStringLiteral("<%1> holds text where elements belong").arg(Excerpt(Original.Name));
    if (!Original.Children.empty() && Written.HasText)
        return QStringLiteral("<%1> holds elements where a value belongs").arg(Excerpt(Original.Name));
    for (const TTagTextElement &child : Original.Children)
        if (const TTagTextElement *written = ChildNamed(&Written, child.Name)) {
            const QString differs = TagTextShapeDiffers(child, *written);
            if (!differs.isEmpty())
                return differs;
        }
    return QString();
}

void TagTextEdits(QStringView OriginalText, const TTagTextElement &Original, QStringView BeforeText,
                  const TTagTextElement *Before, QStringView NowText, const TTagTextElement &Now,
                  QList<TTagTextEdit> &Edits)
{
    const TTagTextElement *first = Original.Children.empty() ? nullptr : &Original.Children.front();
    const TTagTextElement *anchor = nullptr; // the child of Original that a new one goes behind
    for (const TTagTextElement &now : Now.Children) {
        const TTagTextElement *before = ChildNamed(Before, now.Name);
        const TTagTextElement *original = ChildNamed(&Original, now.Name);
        if (!before || WholeElement(BeforeText, *before) != WholeElement(NowText, now)) {
            if (!original) {
                const qsizetype at = anchor ? anchor->End : Original.ContentStart;
                Edits.append(
                    {at, at, LeadLike(OriginalText, anchor ? anchor : first) + WholeElement(NowText, now).toString()});
            } else if (!original->HasText && !now.HasText && (!original->Children.empty() || original->HasComment)) {
                // A block: its children are brought along one by one. An empty one takes the
                // new content whole, with the writer's line breaks.
                TagTextEdits(OriginalText, *original, BeforeText, before, NowText, now, Edits);
            } else {
                Edits.append({original->ContentStart, original->ContentEnd,
                              NowText.sliced(now.ContentStart, now.ContentEnd - now.ContentStart).toString()});
            }
        }
        if (original)
            anchor = original;
    }
    if (!Before)
        return;
    for (const TTagTextElement &before : Before->Children)
        if (!ChildNamed(&Now, before.Name))
            if (const TTagTextElement *original = ChildNamed(&Original, before.Name))
                Edits.append({LeadingBreakStart(OriginalText, original->Start), original->End, QString()});
}
