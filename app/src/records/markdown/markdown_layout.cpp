/*
 * Gives each block its gap and style flags in one forward walk, judging it by the blocks before
 * it. The gap looks back two blocks at most, while two running flags carry whether the nearest
 * heading is supplemental and whether the current bullets follow a lead-in. When the walk starts
 * in the middle, backward scans first rebuild both flags, so the entries match those of a full
 * layout.
 */
#include "records/markdown/markdown_layout.h"

#include <algorithm>

namespace vandrel {

bool isSupplementalMdHeading(const MdHeading& heading)
{
    const QString text = mdTrimmed(heading.text);
    return text.startsWith(QStringLiteral("补充说明")) || text.startsWith(QStringLiteral("数据说明"))
           || text.startsWith(QStringLiteral("口径说明"));
}

namespace {

// Null for an index outside the list as well as for another kind of block, so callers may pass i -
// 1 or i - 2 unchecked.
const MdHeading* mdHeadingAt(const QList<MdBlock>& blocks, qsizetype i)
{
    return i >= 0 && i < blocks.size() ? std::get_if<MdHeading>(&blocks.at(i)) : nullptr;
}

bool mdIsTableAt(const QList<MdBlock>& blocks, qsizetype i)
{
    return i >= 0 && i < blocks.size() && std::holds_alternative<MdTable>(blocks.at(i));
}

// Needs i >= 1, since the block before is read without a check. The first rule that fits wins:
// table, paragraph, level 2 heading gives 28, and without the table 24.
int mdGapBefore(const QList<MdBlock>& blocks, qsizetype i)
{
    const MdHeading* cur = mdHeadingAt(blocks, i);
    const MdHeading* prev = mdHeadingAt(blocks, i - 1);
    const bool prevIsParagraph = std::holds_alternative<MdParagraph>(blocks.at(i - 1));
    const bool curIsParagraph = std::holds_alternative<MdParagraph>(blocks.at(i));
    const bool curIsMajorHeading = cur != nullptr && cur->level <= 2;
    if (curIsMajorHeading && prevIsParagraph && mdIsTableAt(blocks, i - 2))
        return 28;
    if (curIsMajorHeading)
        return 24;
    // Comes before the level rule: a supplemental heading of level 2 would otherwise put 12 above
    // its paragraph instead of 4.
    if (prev != nullptr && isSupplementalMdHeading(*prev) && curIsParagraph)
        return 4;
    if (prev != nullptr && prev->level <= 2)
        return 12;
    if (mdIsTableAt(blocks, i - 1) && curIsParagraph)
        return 10;
    return 7;
}

bool mdIsLeadInForQuickPrompts(const MdParagraph& paragraph)
{
    // "(?:您|你)可以这样问我\s*[：:]?" is found wherever its fixed part is: the rest may be empty.
    return paragraph.text.contains(QStringLiteral("你可以这样问我"))
           || paragraph.text.contains(QStringLiteral("您可以这样问我"));
}

} // namespace

QList<MdBlockLayout> layoutMdBlocks(const QList<MdBlock>& blocks) { return layoutMdBlocks(blocks, 0); }

QList<MdBlockLayout> layoutMdBlocks(const QList<MdBlock>& blocks, qsizetype from)
{
    from = std::clamp<qsizetype>(from, 0, blocks.size());
    QList<MdBlockLayout> layout;
    layout.reserve(blocks.size() - from);
    // The nearest heading so far (supplemental or not), and whether the run of bullets being
    // walked stands under a lead-in paragraph: both as the blocks before `from` leave them.
    bool underSupplementalHeading = false;
    for (qsizetype i = from - 1; i >= 0; --i) {
        if (const MdHeading* heading = mdHeadingAt(blocks, i)) {
            underSupplementalHeading = isSupplementalMdHeading(*heading);
            break;
        }
    }
    bool bulletRunIsPrompted = false;
    // Steps back over bullets to the block that opened their run. With lead-in, bullet, bullet and
    // from = 2, it skips block 1 and finds the lead-in at 0, so block 2 is a quick prompt.
    for (qsizetype i = from - 1; i >= 0; --i) {
        const auto* paragraph = std::get_if<MdParagraph>(&blocks.at(i));
        if (paragraph && paragraph->bullet)
            continue;
        bulletRunIsPrompted = paragraph && mdIsLeadInForQuickPrompts(*paragraph);
        break;
    }
    for (qsizetype i = from; i < blocks.size(); ++i) {
        MdBlockLayout entry;
        entry.gapBefore = i > 0 ? mdGapBefore(blocks, i) : 0;
        const MdBlock& block = blocks.at(i);
        if (const auto* heading = std::get_if<MdHeading>(&block)) {
            entry.supplementalHeading = isSupplementalMdHeading(*heading);
            underSupplementalHeading = entry.supplementalHeading;
            bulletRunIsPrompted = false;
        } else if (const auto* paragraph = std::get_if<MdParagraph>(&block)) {
            entry.supplementalText = underSupplementalHeading;
            // A bullet reads the flag without changing it, so a whole run shares one answer; a
            // plain paragraph sets it anew.
            if (paragraph->bullet)
                entry.quickPrompt = bulletRunIsPrompted;
            else
                bulletRunIsPrompted = mdIsLeadInForQuickPrompts(*paragraph);
        } else {
            bulletRunIsPrompted = false;
        }
        layout.append(entry);
    }
    return layout;
}

} // namespace vandrel
