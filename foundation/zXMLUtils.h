#pragma once

// Tag text: the persistence format of settings lists, model objects and stored connections.
// It looks like XML but is searched, not parsed: a value is the text between the first opening
// tag at or after a position and the next closing tag of the same name. Positions are 1-based.

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

QString MakeXMLElement(const QString &Tag, const QString &Value);
QString MakeXMLBlock(const QString &Tag, const QString &Content);
// The two ends of MakeXMLBlock, for a block whose content is written piece by piece.
QString XMLBlockOpening(const QString &Tag);
QString XMLBlockClosing(const QString &Tag);
QString EscapeXML(const QString &Text);
// The writer's entities and "&apos;", in any letter case, and numeric character references
// ("&#233;", "&#xE9;") that other programs write, read as what they stand for.
QString UnescapeXML(const QString &Text);

// The raw content of the element, trimmed of CR LF pairs and LF characters at both ends.
// A missing opening tag gives Default, a missing closing tag the empty text; in both cases
// Position stays; otherwise it moves behind the closing tag.
QString ReadXMLElement(const QString &Tag, int &Position, const QString &Text,
                       const QString &Default = QString());
QString ReadXMLValue(const QString &Tag, int &Position, const QString &Text,
                     const QString &Default = QString());
bool FindXMLElement(const QString &Tag, int &Position, const QString &Text, QString &Value);
// The content without the line breaks (CR LF pairs, then LF characters) that the writer puts
// at both ends of a block.
QString TrimXMLBreaks(QString Content);
// The same as a view into the content, for readers that must not copy.
QStringView XMLBreaksTrimmed(QStringView Content);
// The 0-based index of the closing tag that ends the Tag element whose content starts at the
// 0-based index From, passing over whole Tag elements nested inside it; -1 when it is not closed.
// A name of a settings list may equal the tag of a block around it, so the first closing tag of
// the name is not always the block's own.
int MatchingXMLClose(QStringView Text, QStringView Tag, int From);
enum class TXMLElementFound { Missing, Unclosed, Found };
// The first Tag element at or after the 0-based index From, ended by its matching closing tag
// (MatchingXMLClose): its content, trimmed as ReadXMLElement trims it, as a view into Text.
// From moves behind the closing tag when the element is found.
TXMLElementFound FindMatchedXMLElement(QStringView Tag, QStringView Text, qsizetype &From, QStringView &Content);
QString NextXMLTagName(const QString &Text, int &Position);

// ---------------------------------------------------------------------------------------------
// Tag text as it stands in a file that a user or another program keeps: read so that what is not
// changed can be written back as the very bytes it was read from.

// A part of a text replaced by another text; an empty part is an insertion at Start.
struct TTagTextEdit
{
    qsizetype Start = 0; // 0-based
    qsizetype End = 0;
    QString Text;
};

// The text of a tag-text file, and where each of its characters stands in the file's bytes. A
// file with a byte order mark of UTF-16 is UTF-16; any other is read byte by byte: what is valid
// UTF-8 is read as UTF-8, and only a byte that is not is read as Latin-1 (older files were
// written in an 8-bit code page, and a hand edit may leave one such byte in a UTF-8 file).
class TTagTextFile
{
public:
    explicit TTagTextFile(QByteArray Bytes);

    const QString &Text() const { return FText; }
    const QByteArray &Bytes() const { return FBytes; }
    // The file's bytes with the edits (in order, not overlapping, ranges of Text) made: every
    // character outside them keeps the bytes it was read from, and the new texts are written in
    // the file's own encoding (UTF-8 for a file that is not UTF-16).
    QByteArray EditedBytes(const QList<TTagTextEdit> &Edits) const;
    // The same edits made to Text.
    QString EditedText(const QList<TTagTextEdit> &Edits) const;

private:
    enum class TEncoding { Bytewise, Utf16LE, Utf16BE };
    QByteArray Encoded(QStringView Text) const;

    QByteArray FBytes;
    QString FText;
    std::vector<qsizetype> FByteAt; // the first byte of each character of FText, and the end
    TEncoding FEncoding = TEncoding::Bytewise;
};

// An element as it stands in its text (0-based indices), found by ParseTagText.
struct TTagTextElement
{
    QString Name;               // as its opening tag spells it, without blanks before ">"
    qsizetype Start = 0;        // its "<"
    qsizetype ContentStart = 0; // behind its opening tag
    qsizetype ContentEnd = 0;   // its closing tag's "<"
    qsizetype End = 0;          // behind its closing tag
    std::vector<TTagTextElement> Children;
    bool HasText = false;    // characters beside its children other than blanks, line breaks and comments
    bool HasComment = false; // a comment in its own content
};

// Reads Text[From, To) as the elements, blanks, line breaks and comments of tag text, into
// Content (a range without tags of its own). Gives what keeps the text from being read so
// without doubt, or the empty text: a tag that is not closed or closed by another, attributes,
// an empty-element tag, a "<" that begins no tag, markup tag text does not have (declarations,
// CDATA), text beside elements, and a comment inside a value. Closing tags may have blanks before
// their ">".
QString ParseTagText(QStringView Text, qsizetype From, qsizetype To, TTagTextElement &Content);

// What in Original (an element of OriginalText) has another shape than in Written, the element
// as the writer writes what was read from it: text where the writer writes elements (or nothing),
// or elements where it writes a value; looked for in every child that Written has too. The empty
// text when the shapes agree.
QString TagTextShapeDiffers(const TTagTextElement &Original, const TTagTextElement &Written);

// The text a reader of tag text finds in the element: its value as it stands, or its children
// one after the other with neither comments nor the line breaks and blanks between them.
QString PlainTagText(QStringView Text, const TTagTextElement &Element);

// The start of what the writer puts in front of the element at At: the blanks before it and the
// line break before them (CR LF, LF or CR), or the blanks alone on a line that holds more.
qsizetype LeadingBreakStart(QStringView Text, qsizetype At);

// The edits that bring Original (an element of OriginalText) to what Now (an element of NowText,
// as the writer writes it) holds, where Before (an element of BeforeText, as the writer wrote it)
// is what Original was read as. A child whose text Before and Now have alike stays as it stands,
// one that changed takes Now's content in its place, one that Now no longer has goes with its
// line, and one that is new goes behind the child before it. Children that neither Before nor
// Now has, and the comments and line breaks between children, stay.
void TagTextEdits(QStringView OriginalText, const TTagTextElement &Original, QStringView BeforeText,
                  const TTagTextElement *Before, QStringView NowText, const TTagTextElement &Now,
                  QList<TTagTextEdit> &Edits);
