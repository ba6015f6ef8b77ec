/*
 * Matches file names against wildcard masks, ";"-separated mask lists and label filters. ParseMask
 * turns a mask into a list of items, and MatchItems walks a name against them. MatchesMask
 * upper-cases the name and the mask before they meet, and MatchesAnyMask and MatchesFilter build
 * on it and return -1, 0 or 1.
 */
#include "zFilterUtils.h"

#include "zQVRException.h"
#include "zStringUtils.h"

#include <vector>

namespace {

// One step of a parsed mask. It keeps only the fields its kind uses: ch for Literal, and negated
// and ranges for CharSet.
struct TMaskItem
{
    enum Kind { Literal, AnyChar, AnyRun, CharSet } kind = Literal;
    QChar ch;
    bool negated = false;
    std::vector<std::pair<QChar, QChar>> ranges;

    // AnyRun never reaches this method, because MatchItems handles it before asking; an empty set
    // such as "[]" accepts nothing, and "[!]" accepts every character.
    bool Accepts(QChar C) const
    {
        switch (kind) {
        case Literal:
            return C == ch;
        case AnyChar:
            return true;
        case CharSet:
            for (const auto &[lo, hi] : ranges)
                if (C >= lo && C <= hi)
                    return !negated;
            return negated;
        case AnyRun:
            break;
        }
        return false;
    }
};

// Both the mask and the names are folded to upper case before they meet.
std::vector<TMaskItem> ParseMask(const QString &Mask)
{
    const QString m = UpperCase(Mask);
    std::vector<TMaskItem> items;
    qsizetype i = 0;
    while (i < m.size()) {
        TMaskItem item;
        const QChar c = m[i];
        if (c == u'*') {
            item.kind = TMaskItem::AnyRun;
            ++i;
        } else if (c == u'?') {
            item.kind = TMaskItem::AnyChar;
            ++i;
        } else if (c == u'[') {
            item.kind = TMaskItem::CharSet;
            ++i;
            if (i < m.size() && m[i] == u'!') {
                item.negated = true;
                ++i;
            }
            while (i < m.size() && m[i] != u']') {
                QChar lo = m[i];
                QChar hi = lo;
                // A "-" is a range only between two characters: in "[A-]" it is taken as itself,
                // because a "]" follows it.
                if (i + 2 < m.size() && m[i + 1] == u'-' && m[i + 2] != u']') {
                    hi = m[i + 2];
                    i += 3;
                } else {
                    ++i;
                }
                item.ranges.emplace_back(lo, hi);
            }
            // The set ran to the end of the mask without its "]"; the position reported is the
            // mask's length.
            if (i >= m.size())
                throw EQVRException(QStringLiteral("'%1' is an invalid mask at (%2)").arg(Mask).arg(m.size()));
            ++i;
        } else {
            item.ch = c;
            ++i;
        }
        items.push_back(std::move(item));
    }
    return items;
}

// Returns whether the whole name is used up by the items; trailing "*" items may stay unmatched,
// since they can take nothing.
bool MatchItems(const std::vector<TMaskItem> &Items, const QString &Name)
{
    // Greedy match with one back-track point: the last "*" seen.
    size_t m = 0;
    qsizetype n = 0;
    size_t starItem = size_t(-1);
    qsizetype starName = 0;
    while (n < Name.size()) {
        if (m < Items.size() && Items[m].kind == TMaskItem::AnyRun) {
            starItem = m++;
            starName = n;
        } else if (m < Items.size() && Items[m].Accepts(Name[n])) {
            ++m;
            ++n;
        } else if (starItem != size_t(-1)) {
            m = starItem + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < Items.size() && Items[m].kind == TMaskItem::AnyRun)
        ++m;
    return m == Items.size();
}

// Counts space and every control character as blank, so a list of only separators-to-be still
// counts as given.
bool IsBlank(const QString &Text)
{
    for (QChar c : Text)
        if (c.unicode() > u' ')
            return false;
    return true;
}

} // namespace

bool MatchesMask(const QString &Name, const QString &Mask)
{
    const QString name = UpperCase(Name);
    if (MatchItems(ParseMask(Mask), name))
        return true;
    // As on Windows, a trailing ".*" may also stand for the end of the name.
    return Mask.endsWith(QStringLiteral(".*")) && MatchItems(ParseMask(Mask.chopped(2)), name);
}

// Empty or blank entries are skipped, so "*.TXT;;" behaves as "*.TXT"; a list whose entries are
// all blank gives -1, not 0.
int MatchesAnyMask(const QString &Name, const QString &Masks)
{
    if (IsBlank(Masks))
        return 0;
    QStringList masks;
    SplitDelimited(Masks, masks, QStringLiteral(";"));
    for (const QString &mask : std::as_const(masks))
        if (!IsBlank(mask) && MatchesMask(Name, mask))
            return 1;
    return -1;
}

// A filter whose text after its first character starts with "LABEL:" is a label filter; any other
// is a mask list. Without Labels, a label filter matches nothing.
int MatchesFilter(const QString &Name, const QString &Filter, const QStringList *Labels)
{
    static const QString labelKey = QStringLiteral("LABEL:");
    const QString t = UpperCase(TrimControlChars(Filter));
    if (t.mid(1, labelKey.size()) != labelKey)
        return MatchesAnyMask(Name, Filter);
    if (!Labels)
        return -1;
    // The first label in the list whose key the filter starts with is used, so the order of Labels
    // decides between keys that share a beginning.
    for (const QString &label : *Labels) {
        const QString key = labelKey + UpperCase(label);
        if (t.mid(1, key.size()) != key)
            continue;
        // One opening character, "LABEL:", the label and one closing character come first;
        // the filter's last character closes the mask text.
        const qsizetype from = label.size() + 8;
        // For label "WORK" and filter "#LABEL:WORK#abc#", from is 12 and the text is "abc",
        // searched as "*abc*"; an empty text matches every name.
        const QString text = Filter.mid(from, Filter.size() - 1 - from);
        return MatchesAnyMask(Name, text.isEmpty() ? QStringLiteral("*") : u'*' + text + u'*');
    }
    return -1;
}
