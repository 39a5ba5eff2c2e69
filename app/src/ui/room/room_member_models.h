#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// One tile of the information panel's member card: a member, an action tile, or a blank that
// completes the last row so the card stays one white block.
struct RoomMemberTile {
    // "member", "addMember", "removeMembers", "addAgent" or "filler".
    QString kind;
    QString key;
    QString label;
    QString principal;
    QString avatarUrl;
    bool isAgent = false;
    QString badgeKind;
    QString badgeText;
    bool tappable = false;
    QString accessibleName;
    bool removeAgentShown = false;
    QString removeAgentKey;
    QString removeAgentTip;

    friend bool operator==(const RoomMemberTile&, const RoomMemberTile&) = default;
};

// One row of a member management page.
struct RoomMemberRow {
    QString key;
    QString principal;
    QString name;
    QString avatarUrl;
    bool isAgent = false;
    QString badgeKind;
    QString badgeText;
    // The section header the row stands under (the all-members page); empty elsewhere.
    QString section;
    bool checkable = false;
    bool checked = false;
    bool enabled = true;
    QString trailing;

    friend bool operator==(const RoomMemberRow&, const RoomMemberRow&) = default;
};

class RoomMemberTileModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The room information panel owns its tiles")

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        KeyRole,
        LabelRole,
        PrincipalRole,
        AvatarUrlRole,
        IsAgentRole,
        BadgeKindRole,
        BadgeTextRole,
        TappableRole,
        AccessibleNameRole,
        RemoveAgentShownRole,
        RemoveAgentKeyRole,
        RemoveAgentTipRole,
    };
    Q_ENUM(Role)

    explicit RoomMemberTileModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    const QList<RoomMemberTile>& items() const { return m_items; }
    // Rows that keep their count change in place; anything else resets the model.
    void setItems(const QList<RoomMemberTile>& items);
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<RoomMemberTile> m_items;
};

class RoomMemberRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The member pages own their rows")

public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        PrincipalRole,
        NameRole,
        AvatarUrlRole,
        IsAgentRole,
        BadgeKindRole,
        BadgeTextRole,
        SectionRole,
        CheckableRole,
        CheckedRole,
        EnabledRole,
        TrailingRole,
    };
    Q_ENUM(Role)

    explicit RoomMemberRowModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    const QList<RoomMemberRow>& items() const { return m_items; }
    // Rows that keep their count change in place; anything else resets the model.
    void setItems(const QList<RoomMemberRow>& items);
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<RoomMemberRow> m_items;
};

} // namespace vandrel
