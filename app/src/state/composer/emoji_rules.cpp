/*
 * Holds the emoji set and works out, without touching any widget, what an emoji key does to the
 * composer text. Insertion and deletion take the text or its length with a selection and return
 * one replacement for the caller to apply; a negative bound means that no caret is known, and the
 * end of the text is used. Deletion and the search for coloured spans both work on user-perceived
 * characters, not on single UTF-16 units. All offsets, in and out, count UTF-16 units of the full
 * text.
 */
#include "state/composer/emoji_rules.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <iterator>
#include <utility>

namespace vandrel {

namespace {

// The order here is the order callers see. Entries are compared as exact strings by
// pushRecentEmoji, so adding or dropping a U+FE0F makes a different emoji of an entry already
// among the recents. The count in the header is not derived from this list; change both together.
const QStringList kBuiltinEmoji = {
    // Group 1
    QStringLiteral("\U0001F600"),
    QStringLiteral("\U0001F603"),
    QStringLiteral("\U0001F604"),
    QStringLiteral("\U0001F601"),
    QStringLiteral("\U0001F606"),
    QStringLiteral("\U0001F605"),
    QStringLiteral("\U0001F602"),
    QStringLiteral("\U0001F923"),
    QStringLiteral("\U0001F642"),
    QStringLiteral("\U0001F609"),
    QStringLiteral("\U0001F60A"),
    QStringLiteral("\U0001F607"),
    QStringLiteral("\U0001F970"),
    QStringLiteral("\U0001F60D"),
    QStringLiteral("\U0001F929"),
    QStringLiteral("\U0001F618"),
    QStringLiteral("\U0001F617"),
    QStringLiteral("\U0001F61A"),
    QStringLiteral("\U0001F60B"),
    QStringLiteral("\U0001F61B"),
    QStringLiteral("\U0001F61C"),
    QStringLiteral("\U0001F92A"),
    QStringLiteral("\U0001F61D"),
    QStringLiteral("\U0001F917"),
    QStringLiteral("\U0001F92D"),
    QStringLiteral("\U0001F92B"),
    QStringLiteral("\U0001F914"),
    QStringLiteral("\U0001FAE1"),
    QStringLiteral("\U0001F910"),
    QStringLiteral("\U0001F928"),
    QStringLiteral("\U0001F610"),
    QStringLiteral("\U0001F611"),
    QStringLiteral("\U0001F636"),
    QStringLiteral("\U0001F60F"),
    QStringLiteral("\U0001F612"),
    QStringLiteral("\U0001F644"),
    QStringLiteral("\U0001F62C"),
    QStringLiteral("\U0001F925"),
    QStringLiteral("\U0001F60C"),
    QStringLiteral("\U0001F614"),
    QStringLiteral("\U0001F62A"),
    QStringLiteral("\U0001F924"),
    QStringLiteral("\U0001F634"),
    QStringLiteral("\U0001F637"),
    QStringLiteral("\U0001F912"),
    QStringLiteral("\U0001F915"),
    QStringLiteral("\U0001F922"),
    QStringLiteral("\U0001F92E"),
    QStringLiteral("\U0001F975"),
    QStringLiteral("\U0001F976"),
    QStringLiteral("\U0001F635"),
    QStringLiteral("\U0001F92F"),
    QStringLiteral("\U0001F920"),
    QStringLiteral("\U0001F973"),
    QStringLiteral("\U0001F978"),
    QStringLiteral("\U0001F60E"),
    QStringLiteral("\U0001F913"),
    QStringLiteral("\U0001F9D0"),
    QStringLiteral("\U0001F615"),
    QStringLiteral("\U0001F61F"),
    QStringLiteral("\U0001F641"),
    QStringLiteral("\U0001F62E"),
    QStringLiteral("\U0001F62F"),
    QStringLiteral("\U0001F632"),
    QStringLiteral("\U0001F633"),
    QStringLiteral("\U0001F97A"),
    QStringLiteral("\U0001F626"),
    QStringLiteral("\U0001F628"),
    QStringLiteral("\U0001F630"),
    QStringLiteral("\U0001F625"),
    QStringLiteral("\U0001F622"),
    QStringLiteral("\U0001F62D"),
    QStringLiteral("\U0001F631"),
    QStringLiteral("\U0001F616"),
    QStringLiteral("\U0001F623"),
    QStringLiteral("\U0001F61E"),
    QStringLiteral("\U0001F613"),
    QStringLiteral("\U0001F629"),
    QStringLiteral("\U0001F62B"),
    QStringLiteral("\U0001F971"),
    QStringLiteral("\U0001F624"),
    QStringLiteral("\U0001F621"),
    QStringLiteral("\U0001F620"),
    QStringLiteral("\U0001F92C"),
    QStringLiteral("\U0001F608"),
    QStringLiteral("\U0001F480"),
    QStringLiteral("\U0001F4A9"),
    QStringLiteral("\U0001F921"),
    QStringLiteral("\U0001F47B"),
    QStringLiteral("\U0001F47D"),
    QStringLiteral("\U0001F916"),
    QStringLiteral("\U0001F63A"),
    QStringLiteral("\U0001F648"),
    QStringLiteral("\U0001F649"),
    QStringLiteral("\U0001F64A"),
    QStringLiteral("\U0001F436"),
    // Group 2
    QStringLiteral("\U0001F44D"),
    QStringLiteral("\U0001F44E"),
    QStringLiteral("\U0001F44C"),
    QStringLiteral("\U0001F90C"),
    QStringLiteral("\u270C\uFE0F"),
    QStringLiteral("\U0001F91E"),
    QStringLiteral("\U0001F91F"),
    QStringLiteral("\U0001F918"),
    QStringLiteral("\U0001F919"),
    QStringLiteral("\U0001F448"),
    QStringLiteral("\U0001F449"),
    QStringLiteral("\U0001F446"),
    QStringLiteral("\U0001F447"),
    QStringLiteral("\u261D\uFE0F"),
    QStringLiteral("\u270B"),
    QStringLiteral("\U0001F91A"),
    QStringLiteral("\U0001F590\uFE0F"),
    QStringLiteral("\U0001F596"),
    QStringLiteral("\U0001F44B"),
    QStringLiteral("\U0001F91D"),
    QStringLiteral("\U0001F64F"),
    QStringLiteral("\u270A"),
    QStringLiteral("\U0001F44A"),
    QStringLiteral("\U0001F91B"),
    QStringLiteral("\U0001F91C"),
    QStringLiteral("\U0001F44F"),
    QStringLiteral("\U0001F64C"),
    QStringLiteral("\U0001F450"),
    QStringLiteral("\U0001F932"),
    QStringLiteral("\U0001F4AA"),
    QStringLiteral("\U0001FAF6"),
    QStringLiteral("\U0001F926"),
    QStringLiteral("\U0001F937"),
    QStringLiteral("\U0001F64B"),
    QStringLiteral("\U0001F647"),
    QStringLiteral("\U0001F481"),
    QStringLiteral("\U0001F645"),
    QStringLiteral("\U0001F646"),
    QStringLiteral("\U0001FAF0"),
    QStringLiteral("\u270D\uFE0F"),
    // Group 3
    QStringLiteral("\u2764\uFE0F"),
    QStringLiteral("\U0001F9E1"),
    QStringLiteral("\U0001F49B"),
    QStringLiteral("\U0001F49A"),
    QStringLiteral("\U0001F499"),
    QStringLiteral("\U0001F49C"),
    QStringLiteral("\U0001F5A4"),
    QStringLiteral("\U0001F90D"),
    QStringLiteral("\U0001F494"),
    QStringLiteral("\u2763\uFE0F"),
    QStringLiteral("\U0001F495"),
    QStringLiteral("\U0001F49E"),
    QStringLiteral("\U0001F493"),
    QStringLiteral("\U0001F497"),
    QStringLiteral("\U0001F496"),
    QStringLiteral("\U0001F498"),
    QStringLiteral("\U0001F49D"),
    QStringLiteral("\U0001F4AF"),
    QStringLiteral("\U0001F4A2"),
    QStringLiteral("\U0001F4A5"),
    QStringLiteral("\U0001F4A6"),
    QStringLiteral("\U0001F4AB"),
    QStringLiteral("\u2B50"),
    QStringLiteral("\U0001F31F"),
    QStringLiteral("\u2728"),
    QStringLiteral("\U0001F525"),
    QStringLiteral("\U0001F308"),
    QStringLiteral("\u2600\uFE0F"),
    QStringLiteral("\U0001F319"),
    QStringLiteral("\u26A1"),
    QStringLiteral("\u2744\uFE0F"),
    QStringLiteral("\U0001F389"),
    QStringLiteral("\U0001F38A"),
    QStringLiteral("\U0001F382"),
    QStringLiteral("\U0001F381"),
    QStringLiteral("\U0001F339"),
    QStringLiteral("\U0001F338"),
    QStringLiteral("\U0001F340"),
    QStringLiteral("\U0001F440"),
    QStringLiteral("\U0001F4B0"),
    QStringLiteral("\u2615"),
    QStringLiteral("\U0001F37A"),
    QStringLiteral("\U0001F37B"),
    QStringLiteral("\U0001F004"),
    QStringLiteral("\u2705"),
    QStringLiteral("\u274C"),
    QStringLiteral("\u23F0"),
    QStringLiteral("\U0001F680"),
};

// The 26 regional indicators stand for the letters A to Z. Each lies outside the basic plane and
// takes two UTF-16 units, so a flag takes four.
bool isRegionalIndicator(char32_t codePoint) { return codePoint >= 0x1F1E6 && codePoint <= 0x1F1FF; }

// Where the user-perceived character that ends at `end` begins. A flag is a pair of regional
// indicators, paired from the start of their run; Qt's grapheme finder pairs them wrongly after
// an emoji ("👍🇨🇳" splits the flag), so runs of them are counted here.
qsizetype lastClusterStart(const QString& text, qsizetype end)
{
    qsizetype runStart = end;
    qsizetype indicators = 0;
    // Walks back one surrogate pair at a time while the pair is a regional indicator; the test for
    // two remaining units comes first and keeps at() in range.
    while (runStart >= 2 && QChar::isLowSurrogate(text.at(runStart - 1).unicode())
           && QChar::isHighSurrogate(text.at(runStart - 2).unicode())
           && isRegionalIndicator(QChar::surrogateToUcs4(text.at(runStart - 2), text.at(runStart - 1)))) {
        runStart -= 2;
        ++indicators;
    }
    // An even run ends in a whole flag, an odd one in an unpaired indicator. In "👍🇨🇳" with end 6,
    // two indicators are counted and the result is 2, the start of the flag; three indicators
    // alone, also with end 6, give 4.
    if (indicators > 0)
        return end - (indicators % 2 == 0 ? 4 : 2);
    // The text is cut at `end`, so the finder's last boundary is the caret and one step back gives
    // the start of the character before it.
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text.left(end));
    clusters.toEnd();
    // The finder answers -1 when there is no earlier boundary; that becomes the start of the text.
    return std::max<qsizetype>(clusters.toPreviousBoundary(), 0);
}

// The characters of the basic plane whose default presentation is the emoji one.
bool hasEmojiPresentation(char32_t c)
{
    // Both bounds of a pair are inclusive. Characters that are text by default are left out on
    // purpose of the rule: U+270C is not in 0x270A..0x270B and counts as an emoji only when U+FE0F
    // follows it.
    static constexpr std::pair<char32_t, char32_t> kRanges[] = {
        {0x231A, 0x231B}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3}, {0x25FD, 0x25FE},
        {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1},
        {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4},
        {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5}, {0x26FA, 0x26FA}, {0x26FD, 0x26FD},
        {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728}, {0x274C, 0x274C}, {0x274E, 0x274E},
        {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0}, {0x27BF, 0x27BF},
        {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55},
    };
    return std::any_of(std::begin(kRanges), std::end(kRanges),
                       [c](const auto& range) { return c >= range.first && c <= range.second; });
}

bool isEmojiCluster(QStringView cluster)
{
    // Converted to whole code points first, since the halves of a surrogate pair would match none
    // of the ranges.
    for (const char32_t c : cluster.toUcs4()) {
        // One matching code point is enough for the whole cluster, so a joined family or a hand
        // with a skin tone is never split. U+2764 alone fails all three tests, but U+2764 U+FE0F
        // passes by its selector.
        if (c == 0xFE0F || (c >= 0x1F000 && c <= 0x1FAFF) || hasEmojiPresentation(c))
            return true;
    }
    return false;
}

} // namespace

QList<TextSpan> emojiSpans(const QString& text, qsizetype from, qsizetype to)
{
    // Bounds outside the text are pulled in, and a `to` before `from` gives an empty range and no
    // spans.
    from = std::clamp<qsizetype>(from, 0, text.size());
    to = std::clamp<qsizetype>(to, from, text.size());
    QList<TextSpan> spans;
    // Clusters are found within this cut alone, so offsets from the finder are relative to `from`
    // and need it added back. A bound in the middle of a cluster leaves only the part inside the
    // range to be judged.
    const QString range = text.mid(from, to - from);
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, range);
    qsizetype start = 0;
    while (start < range.size()) {
        qsizetype end = clusters.toNextBoundary();
        // The finder can answer -1; the rest of the range then counts as one cluster, which also
        // guarantees that the loop moves on.
        if (end <= start)
            end = range.size();
        if (isEmojiCluster(QStringView(range).mid(start, end - start))) {
            // Merging needs exact contact: in "hi👍👍" the clusters [2, 4) and [4, 6) become one
            // span [2, 6), while a space between them would keep two. It also makes the finder's
            // pairing of flags harmless here, because each piece of a run of indicators is an
            // emoji and the pieces join up again.
            if (!spans.isEmpty() && spans.last().end == from + start)
                spans.last().end = from + end;
            else
                spans << TextSpan{.start = from + start, .end = from + end};
        }
        start = end;
    }
    return spans;
}

// A reference to the one shared list, so callers must not expect a copy of their own.
const QStringList& builtinEmoji() { return kBuiltinEmoji; }

// Picking B from A, B, C gives B, A, C. Only copies of the picked emoji are dropped; other
// duplicates in `recents` stay as they are.
QStringList pushRecentEmoji(const QStringList& recents, const QString& emoji)
{
    QStringList pushed{emoji};
    for (const QString& recent : recents) {
        // Tested before each append, so a full list loses its oldest entry to a new emoji, and a
        // longer list from the file is cut here.
        if (pushed.size() >= kEmojiRecentsKept)
            break;
        if (recent != emoji)
            pushed << recent;
    }
    return pushed;
}

ComposerTextReplacement emojiInsertion(qsizetype textLength, qsizetype selectionStart, qsizetype selectionEnd,
                                       const QString& emoji)
{
    qsizetype start = std::min(selectionStart, selectionEnd);
    qsizetype end = std::max(selectionStart, selectionEnd);
    // Must come before the clamping, which would turn a negative bound into 0 and insert at the
    // front.
    if (start < 0 || end < 0)
        start = end = textLength;
    // A selection that reaches past the text is cut to it; `end` is held at or above `start`.
    start = std::clamp<qsizetype>(start, 0, textLength);
    end = std::clamp<qsizetype>(end, start, textLength);
    // The caret is a position in the text after the edit. With length 5, selection 4 to 2 and a
    // two-unit emoji, [2, 4) is replaced and the caret lands at 4.
    return ComposerTextReplacement{.start = start, .end = end, .text = emoji, .caret = start + emoji.size()};
}

std::optional<ComposerTextReplacement> backwardDeletion(const QString& text, qsizetype selectionStart,
                                                        qsizetype selectionEnd)
{
    const qsizetype lower = std::min(selectionStart, selectionEnd);
    const qsizetype upper = std::max(selectionStart, selectionEnd);
    qsizetype caret = text.size();
    // After the sorting, a negative bound on either side shows up in `lower`; the caret then stays
    // at the end of the text.
    if (lower >= 0) {
        if (lower != upper) {
            const qsizetype start = std::min(lower, text.size());
            const qsizetype end = std::min(upper, text.size());
            // The replacement text stays empty, which makes this a deletion. The range is taken as
            // selected, without widening it to whole characters.
            return ComposerTextReplacement{.start = start, .end = end, .caret = start};
        }
        caret = std::min(lower, text.size());
    }
    if (caret < 1)
        return std::nullopt;
    // For "a👍" with the caret at 3 this gives 1, so both units of the emoji go and the caret ends
    // at 1.
    const qsizetype start = lastClusterStart(text, caret);
    return ComposerTextReplacement{.start = start, .end = caret, .caret = start};
}

} // namespace vandrel
