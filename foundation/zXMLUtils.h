#pragma once

// Tag text: the persistence format of settings lists, model objects and stored connections.
// It looks like XML but is searched, not parsed: a value is the text between the first opening
// tag at or after a position and the next closing tag of the same name. Positions are 1-based.

#include <QString>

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
