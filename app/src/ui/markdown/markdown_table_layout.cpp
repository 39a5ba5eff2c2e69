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
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return QFontMetricsF(font).horizontalAdvance(text);
}

QList<qreal> markdownTableContentWidths(const MdTable& table, const MarkdownTextMeasurer& measurer,
                                        const MarkdownTableMeasure& measure)
{
    QList<qreal> widths;
    widths.reserve(table.header.size());
    for (qsizetype column = 0; column < table.header.size(); ++column) {
        qreal widest =
            measurer.lineWidth(visibleMarkdownText(table.header.at(column)), measure.pixelSize, 600);
        for (const QStringList& row : table.rows) {
            const QString& cell = row.at(column);
            qreal width = measurer.lineWidth(visibleMarkdownText(cell), measure.pixelSize, 400);
            if (measure.wrapLinkCells && containsInteractiveMarkdownLink(cell, measure.linkifyBareUrls))
                width = qMin(width, kMarkdownTableLinkCellCap);
            widest = qMax(widest, width);
        }
        widths.append(std::ceil(widest));
    }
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
    const qreal share = qMax<qreal>(0, width - total) / static_cast<qreal>(count);
    for (qreal& column : widths)
        column += share;
    return widths;
}

} // namespace vandrel
