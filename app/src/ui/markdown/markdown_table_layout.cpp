/*
 * Turns a table's cell text into column widths in two stages. Each row is measured cell by cell
 * through the measurer, the rows are folded into one rounded content width per column, and a
 * separate step adds insets, the minimum and a share of the spare space. That last step needs only
 * numbers, so a change of available width needs no text measured again.
 */
#include "ui/markdown/markdown_table_layout.h"

#include "records/markdown/markdown_inline.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <cmath>

namespace vandrel {

qreal FontMarkdownTextMeasurer::lineWidth(const QString& text, qreal pixelSize, int weight) const
{
    QFont font = QGuiApplication::font();
    // QFont takes only pixel sizes above zero, so a size that rounds to 0 is raised to 1.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return QFontMetricsF(font).horizontalAdvance(text);
}

QList<qreal> markdownTableRowWidths(const QStringList& cells, bool header,
                                    const MarkdownTextMeasurer& measurer, const MarkdownTableMeasure& measure)
{
    QList<qreal> widths;
    widths.reserve(cells.size());
    for (const QString& cell : cells) {
        qreal width = measurer.lineWidth(visibleMarkdownText(cell), measure.pixelSize, header ? 600 : 400);
        if (!header && measure.wrapLinkCells
            && containsInteractiveMarkdownLink(cell, measure.linkifyBareUrls))
            width = qMin(width, kMarkdownTableLinkCellCap);
        widths.append(width);
    }
    return widths;
}

QList<qreal> markdownTableContentWidths(const MdTable& table, const MarkdownTextMeasurer& measurer,
                                        const MarkdownTableMeasure& measure)
{
    QList<qreal> widths = markdownTableRowWidths(table.header, true, measurer, measure);
    for (const QStringList& row : table.rows) {
        const QList<qreal> cells = markdownTableRowWidths(row, false, measurer, measure);
        // The header sets the number of columns: surplus cells in a row are ignored, and a short
        // row leaves the remaining columns as they were.
        for (qsizetype column = 0; column < widths.size() && column < cells.size(); ++column)
            widths[column] = qMax(widths.at(column), cells.at(column));
    }
    for (qreal& width : widths)
        width = std::ceil(width);
    return widths;
}

QList<qreal> markdownTableColumnWidths(const QList<qreal>& contentWidths, std::optional<qreal> available)
{
    const qsizetype count = contentWidths.size();
    if (count == 0)
        return {};
    const qreal width = available.value_or(static_cast<qreal>(count) * kMarkdownTableMinColumnWidth);
    QList<qreal> widths;
    widths.reserve(count);
    qreal total = 0;
    for (const qreal content : contentWidths) {
        const qreal minimum = qMax(content + 2 * kMarkdownTableCellInsetX, kMarkdownTableMinColumnWidth);
        widths.append(minimum);
        total += minimum;
    }
    // Contents 50 and 200 give minimums 112 and 218; with 400 available the 70 left over adds 35
    // to each, giving 147 and 253. With no bound the share is 0, since every minimum is already at
    // least 112.
    const qreal share = qMax<qreal>(0, width - total) / static_cast<qreal>(count);
    for (qreal& column : widths)
        column += share;
    return widths;
}

} // namespace vandrel
