#pragma once

#include "records/markdown/markdown_blocks.h"

#include <QList>

namespace vandrel {

// How the markdown-lite view sets out each block of a parsed text: the gap above it, the
// muted style of supplemental notes ("补充说明", "数据说明", "口径说明" headings and the text
// under them), and which bullets are quick prompts (bullets directly under a lead-in line
// "你可以这样问我" or "您可以这样问我").
struct MdBlockLayout {
    // Logical px above the block; 0 for the first.
    int gapBefore = 0;
    // A heading whose trimmed text starts with a supplemental prefix.
    bool supplementalHeading = false;
    // A paragraph or bullet whose nearest heading above is supplemental.
    bool supplementalText = false;
    // A bullet that offers its text as a question to send.
    bool quickPrompt = false;

    friend bool operator==(const MdBlockLayout&, const MdBlockLayout&) = default;
};

// One entry per block, computed in one pass.
QList<MdBlockLayout> layoutMdBlocks(const QList<MdBlock>& blocks);
// The entries of the blocks from `from` on, the same as those of the whole list: a block's
// layout follows from the blocks before it, so a text that grew lays out its new blocks alone.
QList<MdBlockLayout> layoutMdBlocks(const QList<MdBlock>& blocks, qsizetype from);

bool isSupplementalMdHeading(const MdHeading& heading);

} // namespace vandrel
