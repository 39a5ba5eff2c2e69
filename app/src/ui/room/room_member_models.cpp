/*
 * Feeds tiles and rows to list views. Each model holds a plain list, hands out its fields by role
 * number through data, and gives QML the names of those numbers through roleNames. New content
 * enters through setItems, which hands the old and new lists to one shared template that chooses
 * between a model reset and change signals row by row. The two models differ in item type and role
 * tables, while their way of updating is the same.
 */
#include "ui/room/room_member_models.h"

namespace vandrel {

namespace {

// Rows that keep their count change in place (a tile's badge, a row's tick), so the views keep
// their delegates and scroll position; anything else resets.
template <typename Item, typename Reset, typename Changed>
void applyMemberItems(QList<Item>& current, const QList<Item>& items, Reset reset, Changed changed)
{
    // The count alone decides: replacing 5 items by 5 different ones changes rows in place, while
    // going from 5 to 6 resets even if the first 5 are equal.
    if (items.size() != current.size()) {
        // The assignment travels as a callback because it has to happen between beginResetModel
        // and endResetModel, which are protected members of the model and out of this free
        // function's reach.
        reset([&] { current = items; });
        return;
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        // The item's defaulted operator== compares each field, so a field added to the struct
        // joins this check by itself. Equal lists send no signal.
        if (items[i] == current[i])
            continue;
        // Stored before the signal, since a view answers dataChanged by reading data again.
        current[i] = items[i];
        changed(int(i));
    }
}

} // namespace

RoomMemberTileModel::RoomMemberTileModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int RoomMemberTileModel::rowCount(const QModelIndex& parent) const
{
    // Items of a flat list have no children, so a valid parent reports zero rows.
    return parent.isValid() ? 0 : int(m_items.size());
}

void RoomMemberTileModel::setItems(const QList<RoomMemberTile>& items)
{
    applyMemberItems(
        m_items, items,
        [this](const auto& assign) {
            beginResetModel();
            assign();
            endResetModel();
        },
        [this](int row) { Q_EMIT dataChanged(index(row), index(row)); });
}

QVariant RoomMemberTileModel::data(const QModelIndex& index, int role) const
{
    // With three items, row 2 is the last one answered; row 3 or an invalid index gives an empty
    // QVariant.
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const RoomMemberTile& tile = m_items[index.row()];
    switch (role) {
    case KindRole:
        return tile.kind;
    case KeyRole:
        return tile.key;
    case LabelRole:
        return tile.label;
    case PrincipalRole:
        return tile.principal;
    case AvatarUrlRole:
        return tile.avatarUrl;
    case IsAgentRole:
        return tile.isAgent;
    case BadgeKindRole:
        return tile.badgeKind;
    case BadgeTextRole:
        return tile.badgeText;
    case TappableRole:
        return tile.tappable;
    case AccessibleNameRole:
        return tile.accessibleName;
    case RemoveAgentShownRole:
        return tile.removeAgentShown;
    case RemoveAgentKeyRole:
        return tile.removeAgentKey;
    case RemoveAgentTipRole:
        return tile.removeAgentTip;
    // Roles outside the enum, such as Qt::DisplayRole, end here.
    default:
        return {};
    }
}

QHash<int, QByteArray> RoomMemberTileModel::roleNames() const
{
    // Delegates bind to these names, which can differ from the enumerator: KeyRole is read as
    // tileKey. A new role needs an entry here and a case in data.
    return {{KindRole, "kind"},
            {KeyRole, "tileKey"},
            {LabelRole, "label"},
            {PrincipalRole, "principal"},
            {AvatarUrlRole, "avatarUrl"},
            {IsAgentRole, "isAgent"},
            {BadgeKindRole, "badgeKind"},
            {BadgeTextRole, "badgeText"},
            {TappableRole, "tappable"},
            {AccessibleNameRole, "accessibleName"},
            {RemoveAgentShownRole, "removeAgentShown"},
            {RemoveAgentKeyRole, "removeAgentKey"},
            {RemoveAgentTipRole, "removeAgentTip"}};
}

RoomMemberRowModel::RoomMemberRowModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int RoomMemberRowModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

void RoomMemberRowModel::setItems(const QList<RoomMemberRow>& items)
{
    applyMemberItems(
        m_items, items,
        [this](const auto& assign) {
            beginResetModel();
            assign();
            endResetModel();
        },
        [this](int row) { Q_EMIT dataChanged(index(row), index(row)); });
}

QVariant RoomMemberRowModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const RoomMemberRow& row = m_items[index.row()];
    switch (role) {
    case KeyRole:
        return row.key;
    case PrincipalRole:
        return row.principal;
    case NameRole:
        return row.name;
    case AvatarUrlRole:
        return row.avatarUrl;
    case IsAgentRole:
        return row.isAgent;
    case BadgeKindRole:
        return row.badgeKind;
    case BadgeTextRole:
        return row.badgeText;
    case SectionRole:
        return row.section;
    case CheckableRole:
        return row.checkable;
    case CheckedRole:
        return row.checked;
    case EnabledRole:
        return row.enabled;
    case TrailingRole:
        return row.trailing;
    default:
        return {};
    }
}

QHash<int, QByteArray> RoomMemberRowModel::roleNames() const
{
    // KeyRole is read as rowKey here, and EnabledRole as rowEnabled, since a plain enabled would
    // share its name with a property of QML's Item.
    return {{KeyRole, "rowKey"},          {PrincipalRole, "principal"}, {NameRole, "name"},
            {AvatarUrlRole, "avatarUrl"}, {IsAgentRole, "isAgent"},     {BadgeKindRole, "badgeKind"},
            {BadgeTextRole, "badgeText"}, {SectionRole, "section"},     {CheckableRole, "checkable"},
            {CheckedRole, "checked"},     {EnabledRole, "rowEnabled"},  {TrailingRole, "trailing"}};
}

} // namespace vandrel
