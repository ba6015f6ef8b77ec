#pragma once

// Tag text: the persistence format of settings lists, model objects and stored connections.
// It looks like XML but is searched, not parsed: a value is the text between the first opening
// tag at or after a position and the next closing tag of the same name. Positions are 1-based.

#include <QString>

QString MakeXMLElement(const QString &Tag, const QString &Value);
QString MakeXMLBlock(const QString &Tag, const QString &Content);
QString EscapeXML(const QString &Text);
QString UnescapeXML(const QString &Text);

// The raw content of the element, trimmed of CR LF pairs and LF characters at both ends.
// A missing opening tag gives Default, a missing closing tag the empty text; in both cases
// Position stays; otherwise it moves behind the closing tag.
QString ReadXMLElement(const QString &Tag, int &Position, const QString &Text,
                       const QString &Default = QString());
// As ReadXMLElement, as a view into Text instead of a copy; empty when the element is missing
// or not closed.
QStringView XMLElementView(const QString &Tag, int &Position, QStringView Text);
QString ReadXMLValue(const QString &Tag, int &Position, const QString &Text,
                     const QString &Default = QString());
bool FindXMLElement(const QString &Tag, int &Position, const QString &Text, QString &Value);
QString NextXMLTagName(const QString &Text, int &Position);
