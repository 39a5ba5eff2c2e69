#pragma once

#include "state/roomlist/im_conversation_rows.h"

#include <QList>
#include <QString>

namespace vandrel {

// The rules of the messaging sidebar: which conversation rows it shows and in what order under
// the toolbar's filters and search, what stands below the section line instead of the list,
// and the texts of its badges, markers and empty views. Pure functions of their inputs.

// What the sidebar shows below its section line, decided in this order.
enum class DesktopImListContent {
    // The room list failed to load: the error view, whatever the rows.
    error,
    // No IM rows yet and the list is still loading.
    loading,
    // No IM rows at all.
    empty,
    // IM rows, but none passes the filters and the search.
    filterEmpty,
    list,
};

// The toolbar's filters and search as the sidebar applies them.
struct DesktopImListFilters {
    ConversationFilter group = ConversationFilter::all;
    ConversationReadFilter read = ConversationReadFilter::all;
    QString query;

    friend bool operator==(const DesktopImListFilters&, const DesktopImListFilters&) = default;
};

// The rows of kind imRoom.
QList<ConversationRow> desktopImRows(const QList<ConversationRow>& rows);
// The IM rows through the group filter, the read filter and the search, pinned first and then
// the most recent.
QList<ConversationRow> desktopImVisibleRows(const QList<ConversationRow>& rows,
                                            const DesktopImListFilters& filters);
// The leading run of pinned rows (every row when all are pinned).
qsizetype desktopImPinZoneLength(const QList<ConversationRow>& visibleRows);
DesktopImListContent desktopImListContent(bool hasError, bool loading, qsizetype imRowCount,
                                          qsizetype visibleCount);
// The filtered-empty view's text, first match wins: a query, the unread filter, the group
// filter.
QString desktopImFilterEmptyText(const QString& query, ConversationReadFilter read, ConversationFilter group);
// The unread badge: the count up to 99, "99+" from 100 on; empty for no unread messages.
QString desktopImUnreadBadgeText(qint64 unread);
// "[有人@我]" when the user is mentioned, else "[@所有人]" when everyone is, else empty.
QString desktopImMentionMarker(bool mentionedMe, bool mentionedAll);

} // namespace vandrel
