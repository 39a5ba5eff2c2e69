/*
 * Turns raw conversation rows into what the sidebar's delegates read. update() is the one way in:
 * it builds a complete next list, lets KeyedRowSync bring m_rows to it, then stores the scalar
 * state and emits its own signals last. Each Row carries its time label and pin zone already
 * worked out, so a change in either shows up when rows are compared. valueOf() gives the value of
 * a role and changedRoles() tells whether that value moved, so a new role needs an entry in both
 * and in roleNames().
 */
#include "ui/desktop/desktop_im_list_model.h"

#include "state/roomlist/chat_time_labels.h"

#include <QVariantMap>

#include <utility>

namespace vandrel {

namespace {

// With a zone of 3, indexes 0, 1 and 2 give "first", "middle" and "last", and index 3 gives an
// empty string. The test for a zone of 1 has to come before the one for index 0, or a lone pinned
// row would be "first". A zone of 0 puts every index outside.
QString desktopImPinZoneOf(qsizetype index, qsizetype zoneLength)
{
    if (index >= zoneLength)
        return {};
    if (zoneLength == 1)
        return QStringLiteral("only");
    if (index == 0)
        return QStringLiteral("first");
    return index == zoneLength - 1 ? QStringLiteral("last") : QStringLiteral("middle");
}

QVariantList desktopImTilesOf(const ConversationRow& row)
{
    QVariantList tiles;
    for (const ImAvatarTile& tile : row.avatarTilesForRender()) {
        // A tile without an avatar address carries an invalid QVariant, not an empty string, so
        // QML can tell the two apart.
        tiles.append(QVariantMap{
            {QStringLiteral("label"), tile.label},
            {QStringLiteral("avatarUrl"), tile.avatarUrl ? QVariant(*tile.avatarUrl) : QVariant()},
            {QStringLiteral("isAgent"), tile.isAgent},
        });
    }
    return tiles;
}

} // namespace

DesktopImListModel::DesktopImListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int DesktopImListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is one of its rows, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DesktopImListModel::data(const QModelIndex& index, int role) const
{
    // Rejects indexes that are out of range or belong to another model, which keeps the at() below
    // within bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return valueOf(m_rows.at(index.row()), role);
}

QHash<int, QByteArray> DesktopImListModel::roleNames() const
{
    // The base class's names are not merged in, so QML reaches the title as "title" and not as
    // "display".
    return {
        {RowIdRole, "rowId"},
        {TitleRole, "title"},
        {PreviewRole, "preview"},
        {TimeLabelRole, "timeLabel"},
        {UnreadRole, "unread"},
        {BadgeTextRole, "badgeText"},
        {MentionMarkerRole, "mentionMarker"},
        {MentionedMeRole, "mentionedMe"},
        {MentionedAllRole, "mentionedAll"},
        {IsGroupRole, "isGroup"},
        {PhotoUrlRole, "photoUrl"},
        {AvatarTilesRole, "avatarTiles"},
        {PinnedRole, "pinned"},
        {MutedRole, "muted"},
        {HiddenRole, "hidden"},
        {PinZoneRole, "pinZone"},
    };
}

QString DesktopImListModel::content() const
{
    switch (m_content) {
    case DesktopImListContent::error:
        return QStringLiteral("error");
    case DesktopImListContent::loading:
        return QStringLiteral("loading");
    case DesktopImListContent::empty:
        return QStringLiteral("empty");
    case DesktopImListContent::filterEmpty:
        return QStringLiteral("filterEmpty");
    case DesktopImListContent::list:
        break;
    }
    return QStringLiteral("list");
}

QStringList DesktopImListModel::rowIds() const
{
    QStringList ids;
    ids.reserve(m_rows.size());
    for (const Row& row : m_rows)
        ids.append(row.row.id);
    return ids;
}

void DesktopImListModel::update(const QList<ConversationRow>& rows, const DesktopImListFilters& filters,
                                bool loading, const std::optional<QString>& errorText)
{
    const QList<ConversationRow> visible = desktopImVisibleRows(rows, filters);
    const qsizetype zone = desktopImPinZoneLength(visible);
    QList<Row> next;
    next.reserve(visible.size());
    for (qsizetype i = 0; i < visible.size(); ++i) {
        const ConversationRow& row = visible.at(i);
        // The label is fixed here and stays as it is until the next update().
        next.append(
            Row{.row = row, .timeLabel = relativeTime(row.time), .pinZone = desktopImPinZoneOf(i, zone)});
    }

    // Taken before the sync, which changes m_rows. One row replaced by another leaves the size
    // equal, and then countChanged is not emitted.
    const qsizetype before = m_rows.size();
    KeyedRowSync<DesktopImListModel, Row>::apply(*this, m_rows, next, kMaxRowMoves);

    // Counted before the filters: 5 conversations of which none matches must read as filterEmpty,
    // not as empty.
    const qsizetype imRows = desktopImRows(rows).size();
    const DesktopImListContent content =
        desktopImListContent(errorText.has_value(), loading, imRows, visible.size());
    const QString emptyText = desktopImFilterEmptyText(filters.query, filters.read, filters.group);
    // Compared before the members below are overwritten.
    const bool stateMoved = imRows != m_imRowCount || zone != m_pinZoneCount || content != m_content
                            || errorText != m_errorText || emptyText != m_filterEmptyText;
    m_imRowCount = imRows;
    m_pinZoneCount = zone;
    m_content = content;
    m_errorText = errorText;
    m_filterEmptyText = emptyText;
    // Both signals wait until every member is stored, so a handler of either may read any property
    // and find them consistent.
    if (m_rows.size() != before)
        Q_EMIT countChanged();
    if (stateMoved)
        Q_EMIT stateChanged();
}

QVariant DesktopImListModel::valueOf(const Row& row, int role)
{
    const ConversationRow& r = row.row;
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return r.title;
    case RowIdRole:
        return r.id;
    case PreviewRole:
        return r.preview;
    case TimeLabelRole:
        return row.timeLabel;
    case UnreadRole:
        return r.unread;
    case BadgeTextRole:
        return desktopImUnreadBadgeText(r.unread);
    case MentionMarkerRole:
        return desktopImMentionMarker(r.mentionedMe, r.mentionedAll);
    case MentionedMeRole:
        return r.mentionedMe;
    case MentionedAllRole:
        return r.mentionedAll;
    case IsGroupRole:
        return r.isGroup;
    case PhotoUrlRole:
        return r.photoUrl.value_or(QString());
    case AvatarTilesRole:
        return desktopImTilesOf(r);
    case PinnedRole:
        return r.pinned;
    case MutedRole:
        return r.muted;
    case HiddenRole:
        return r.hidden;
    case PinZoneRole:
        return row.pinZone;
    default:
        return {};
    }
}

// Rows that differ only in something no role shows, such as a time that yields the same label,
// give an empty list. Qt reads an empty role list in dataChanged as all roles.
QList<int> DesktopImListModel::changedRoles(const Row& before, const Row& after)
{
    const ConversationRow& a = before.row;
    const ConversationRow& b = after.row;
    QList<int> roles;
    if (a.title != b.title)
        roles << Qt::DisplayRole << TitleRole;
    if (a.preview != b.preview)
        roles << PreviewRole;
    if (before.timeLabel != after.timeLabel)
        roles << TimeLabelRole;
    if (a.unread != b.unread)
        roles << UnreadRole;
    // Compares the text, not the count: going from 120 to 130 unread changes UnreadRole, but the
    // badge stays "99+".
    if (desktopImUnreadBadgeText(a.unread) != desktopImUnreadBadgeText(b.unread))
        roles << BadgeTextRole;
    // The marker can stay while a flag moves: with mentionedMe set, a change of mentionedAll does
    // not alter it.
    if (desktopImMentionMarker(a.mentionedMe, a.mentionedAll)
        != desktopImMentionMarker(b.mentionedMe, b.mentionedAll))
        roles << MentionMarkerRole;
    if (a.mentionedMe != b.mentionedMe)
        roles << MentionedMeRole;
    if (a.mentionedAll != b.mentionedAll)
        roles << MentionedAllRole;
    if (a.isGroup != b.isGroup)
        roles << IsGroupRole;
    if (a.photoUrl != b.photoUrl)
        roles << PhotoUrlRole;
    if (a.avatarTilesForRender() != b.avatarTilesForRender())
        roles << AvatarTilesRole;
    if (a.pinned != b.pinned)
        roles << PinnedRole;
    if (a.muted != b.muted)
        roles << MutedRole;
    if (a.hidden != b.hidden)
        roles << HiddenRole;
    // Can change while the conversation itself does not: a row pinned above a zone of two turns
    // the old "first" into "middle".
    if (before.pinZone != after.pinZone)
        roles << PinZoneRole;
    return roles;
}

} // namespace vandrel
