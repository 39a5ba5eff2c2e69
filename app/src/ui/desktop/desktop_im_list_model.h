#pragma once

#include "state/roomlist/im_conversation_rows.h"
#include "ui/desktop/desktop_im_sidebar_rules.h"
#include "ui/messaging/keyed_row_sync.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vandrel {

// The messaging sidebar's list: the conversation rows the home page gives, through the
// toolbar's filters and search, pinned first and then the most recent, and what stands in the
// list's place while there is nothing to list (an error, loading, no conversations, nothing
// matching). The desktop shell feeds it on every change of its rows or its toolbar.
//
// Each update reaches views as the smallest change it is (rows removed, moved, inserted, and
// dataChanged with exactly the roles that changed), so a live refresh that brings one room to
// the top moves that one row and leaves the list's scroll position and delegates alone.
class DesktopImListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The desktop shell keeps the messaging list")

    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The rows of kind imRoom before any filter.
    Q_PROPERTY(int imRowCount READ imRowCount NOTIFY stateChanged)
    // The leading pinned rows, drawn in one box.
    Q_PROPERTY(int pinZoneCount READ pinZoneCount NOTIFY stateChanged)
    // "error", "loading", "empty", "filterEmpty" or "list".
    Q_PROPERTY(QString content READ content NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QString filterEmptyText READ filterEmptyText NOTIFY stateChanged)

public:
    enum Role {
        // "im:" and the room id.
        RowIdRole = Qt::UserRole + 1,
        TitleRole,
        PreviewRole,
        // The row's time as the list writes it ("09:05", "昨天", "3/7").
        TimeLabelRole,
        UnreadRole,
        // The badge's text: the count, "99+" from 100 on, empty without unread messages.
        BadgeTextRole,
        // "[有人@我]", "[@所有人]" or empty.
        MentionMarkerRole,
        MentionedMeRole,
        MentionedAllRole,
        IsGroupRole,
        // A direct room's peer photo; empty when none.
        PhotoUrlRole,
        // The avatar's tiles as RoomAvatar takes them (maps of label, avatarUrl, isAgent).
        AvatarTilesRole,
        PinnedRole,
        MutedRole,
        HiddenRole,
        // The row's place in the pin zone: "only", "first", "middle", "last", or empty outside.
        PinZoneRole,
    };
    Q_ENUM(Role)

    static constexpr qsizetype kMaxRowMoves = 64;

    explicit DesktopImListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Shows `rows` under `filters`; `errorText` is the room list's load failure.
    void update(const QList<ConversationRow>& rows, const DesktopImListFilters& filters, bool loading,
                const std::optional<QString>& errorText);

    int count() const { return int(m_rows.size()); }
    int imRowCount() const { return int(m_imRowCount); }
    int pinZoneCount() const { return int(m_pinZoneCount); }
    DesktopImListContent contentValue() const { return m_content; }
    QString content() const;
    QString errorText() const { return m_errorText.value_or(QString()); }
    const QString& filterEmptyText() const { return m_filterEmptyText; }
    // The row ids as listed, for tests and the shell.
    QStringList rowIds() const;

Q_SIGNALS:
    void countChanged();
    void stateChanged();

private:
    struct Row {
        ConversationRow row;
        QString timeLabel;
        QString pinZone;

        friend bool operator==(const Row&, const Row&) = default;
    };
    friend class KeyedRowSync<DesktopImListModel, Row>;

    static QString rowKey(const Row& row) { return row.row.id; }
    static QVariant valueOf(const Row& row, int role);
    static QList<int> changedRoles(const Row& before, const Row& after);

    QList<Row> m_rows;
    qsizetype m_imRowCount = 0;
    qsizetype m_pinZoneCount = 0;
    DesktopImListContent m_content = DesktopImListContent::empty;
    std::optional<QString> m_errorText;
    QString m_filterEmptyText =
        desktopImFilterEmptyText({}, ConversationReadFilter::all, ConversationFilter::all);
};

} // namespace vandrel
