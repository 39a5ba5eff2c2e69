#pragma once

#include "records/markdown/markdown_blocks.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// How wide a text is on one line in the view's face, at a pixel size (already scaled) and a
// weight. The view measures through its fonts; tests give a fixed measurer.
class MarkdownTextMeasurer {
public:
    virtual ~MarkdownTextMeasurer() = default;
    virtual qreal lineWidth(const QString& text, qreal pixelSize, int weight) const = 0;
};

// Measures with the application's face, as the views draw text by default.
class FontMarkdownTextMeasurer final : public MarkdownTextMeasurer {
public:
    qreal lineWidth(const QString& text, qreal pixelSize, int weight) const override;
};

struct MarkdownTableMeasure {
    // Pixel size of the cell style, text scale included.
    qreal pixelSize = 14;
    bool wrapLinkCells = false;
    bool linkifyBareUrls = false;
};

inline constexpr qreal kMarkdownTableMinColumnWidth = 112;
inline constexpr qreal kMarkdownTableCellInsetX = 9;
inline constexpr qreal kMarkdownTableCellInsetY = 8;
inline constexpr qreal kMarkdownTableLinkCellCap = 220;
// The most of a cell's text a table shows and measures.
inline constexpr qsizetype kMarkdownCellChars = 2048;

// The widest visible text of each column, rounded up: headers at weight 600 and never capped;
// a body cell holding a link a tap can open counts at most 220 while such cells wrap.
QList<qreal> markdownTableContentWidths(const MdTable& table, const MarkdownTextMeasurer& measurer,
                                        const MarkdownTableMeasure& measure);

// The widths of the cells of one row as the column measure counts them (the header's with
// `header`); the content width of a column is the largest of its rows', rounded up.
QList<qreal> markdownTableRowWidths(const QStringList& cells, bool header,
                                    const MarkdownTextMeasurer& measurer,
                                    const MarkdownTableMeasure& measure);

// Each column's width: its content width plus the cell insets, at least 112, and an equal
// share of whatever the available width leaves over, so a short table fills its space and a
// wide one keeps its measure (and scrolls). Unbounded space counts as 112 per column.
QList<qreal> markdownTableColumnWidths(const QList<qreal>& contentWidths, std::optional<qreal> available);

} // namespace vandrel
