/*
 * Decides which conversations the sidebar lists and which texts go with them. Rows run through a
 * chain of filters that ends in the sort, and the pin zone is then measured on that sorted result.
 * The choice of content needs two counts, the IM rows before the filters and the rows left after
 * them.
 */
#include "ui/desktop/desktop_im_sidebar_rules.h"

#include "records/wire_rules.h"

namespace vandrel {

QList<ConversationRow> desktopImRows(const QList<ConversationRow>& rows)
{
    QList<ConversationRow> kept;
    kept.reserve(rows.size());
    for (const ConversationRow& row : rows) {
        if (row.kind == ConversationKind::imRoom)
            kept.append(row);
    }
    return kept;
}

QList<ConversationRow> desktopImVisibleRows(const QList<ConversationRow>& rows,
                                            const DesktopImListFilters& filters)
{
    // Reads from the inside out: kind, group, read state, search, then the order.
    // desktopImPinZoneLength() relies on the pinned rows coming first here.
    return recentFirstConversations(searchImConversations(
        filterConversationsByRead(filterConversations(desktopImRows(rows), filters.group), filters.read),
        filters.query));
}

qsizetype desktopImPinZoneLength(const QList<ConversationRow>& visibleRows)
{
    // Stops at the first unpinned row, so pinned, pinned, unpinned, pinned would give 2.
    qsizetype length = 0;
    while (length < visibleRows.size() && visibleRows.at(length).pinned)
        ++length;
    return length;
}

DesktopImListContent desktopImListContent(bool hasError, bool loading, qsizetype imRowCount,
                                          qsizetype visibleCount)
{
    if (hasError)
        return DesktopImListContent::error;
    // Loading matters only while there are no IM rows, so a reload keeps the present list on
    // screen.
    if (imRowCount == 0)
        return loading ? DesktopImListContent::loading : DesktopImListContent::empty;
    if (visibleCount == 0)
        return DesktopImListContent::filterEmpty;
    return DesktopImListContent::list;
}

QString desktopImFilterEmptyText(const QString& query, ConversationReadFilter read, ConversationFilter group)
{
    // A query that is empty once trimmed counts as none, and the filters choose the text.
    if (!imTrimmed(query).isEmpty())
        return QStringLiteral("没有找到相关会话");
    if (read == ConversationReadFilter::unread)
        return QStringLiteral("没有未读消息");
    switch (group) {
    case ConversationFilter::group:
        return QStringLiteral("还没有群聊");
    case ConversationFilter::direct:
        return QStringLiteral("还没有个人会话");
    case ConversationFilter::all:
        break;
    }
    return QStringLiteral("还没有会话");
}

QString desktopImUnreadBadgeText(qint64 unread)
{
    // A negative count is treated like zero.
    if (unread <= 0)
        return {};
    return unread > 99 ? QStringLiteral("99+") : QString::number(unread);
}

QString desktopImMentionMarker(bool mentionedMe, bool mentionedAll)
{
    if (mentionedMe)
        return QStringLiteral("[有人@我]");
    if (mentionedAll)
        return QStringLiteral("[@所有人]");
    return {};
}

} // namespace vandrel
