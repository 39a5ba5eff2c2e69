#pragma once

#include "ui/messaging/keyed_row_sync.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vandrel {

class ImStore;

// The room list as the list screens show it: one row per room of the store's list, in the
// store's order (newest update first), disbanded chat rooms left out. Without a title filter
// the rows are the rooms that are not hidden; with one they are the rooms whose title contains
// it (ignoring case), hidden ones included, so a hidden room can be found again by its name.
//
// Every change of the store is applied as the smallest set of row changes the model can tell:
// rows removed, moved and inserted, and dataChanged for the rows that stayed with exactly the
// roles whose value changed, so views keep their delegates, selection and scroll position. Only
// the rooms the store's change names are read again (ImStoreChange): a read or a preview of one
// room in a list of ten thousand costs one row, and a refresh the rooms it changed plus one pass
// that keeps the other rows as they are.
class RoomListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A room list model belongs to a messaging session")

    // Matched against the titles, trimmed and ignoring case; empty shows every visible room.
    Q_PROPERTY(QString titleFilter READ titleFilter WRITE setTitleFilter NOTIFY titleFilterChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        // The room id.
        RoomIdRole = Qt::UserRole + 1,
        // The title trimmed, or the room id when it is empty.
        TitleRole,
        // The preview line of the newest message; may be empty.
        PreviewRole,
        // The last update in whole seconds since the epoch; 0 when unknown.
        TimeRole,
        // The unread count, never negative.
        UnreadRole,
        // An unread message mentions the user / everyone.
        MentionedMeRole,
        MentionedAllRole,
        // Not a direct (one-to-one) room.
        IsGroupRole,
        // A direct room's peer avatar; undefined for group rooms and when unknown.
        PhotoUrlRole,
        PinnedRole,
        MutedRole,
        // Hidden from the list (only shown while a filter finds it).
        HiddenRole,
    };
    Q_ENUM(Role)

    // Rows that would have to move one by one beyond this many are reordered in one layout
    // change instead.
    static constexpr qsizetype kMaxRowMoves = 64;

    // Follows `store` until it is destroyed; a disposed store's rows stay as they were.
    explicit RoomListModel(ImStore* store, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QString& titleFilter() const { return m_titleFilter; }
    void setTitleFilter(const QString& filter);
    int count() const { return int(m_rows.size()); }

    // The room of a row; empty for a row that does not exist.
    Q_INVOKABLE QString roomIdAt(int row) const;
    // The row of a room; -1 when it is not shown.
    Q_INVOKABLE int rowOf(const QString& roomId) const;

Q_SIGNALS:
    void titleFilterChanged();
    void countChanged();

private:
    struct Row {
        QString roomId;
        QString title;
        QString preview;
        qint64 time = 0;
        qint64 unread = 0;
        bool mentionedMe = false;
        bool mentionedAll = false;
        bool isGroup = false;
        std::optional<QString> photoUrl;
        bool pinned = false;
        bool muted = false;
        bool hidden = false;
        // Where the room stands in the store's list, which the rows follow in order: a room's
        // row is found by halving rather than by reading every row. No role shows it.
        qsizetype place = 0;
    };
    // What parsing and case folding gave for a room's texts, reused while they stay the same.
    struct TextCache {
        bool filled = false;
        QString updatedAt;
        qint64 time = 0;
        QString title;
        QString foldedTitle;
    };

    friend class KeyedRowSync<RoomListModel, Row>;

    static QVariant valueOf(const Row& row, int role);
    static QString rowKey(const Row& row) { return row.roomId; }
    static QList<int> changedRoles(const Row& before, const Row& after);

    // Follows one change of the store, as far as it reaches.
    void followStore();
    // Every row read again (a new filter, a change of every room).
    void sync();
    // The list's rooms or order changed: the rows of `touched` rooms are read again, the
    // others kept.
    void syncList(const QSet<QString>& touched);
    // Only the rows of `rooms` may read differently; a row that would come or go takes the
    // list's way.
    void updateRooms(const QSet<QString>& rooms);
    // The row of `room` under `query` (trimmed and folded); none when it is not shown.
    std::optional<Row> rowFor(const ImStore& store, const ImRoomSummary& room, qsizetype place,
                              const QString& query);
    // The row of the room standing at `place` in the store's list; -1 when it has none.
    qsizetype rowAtPlace(const QString& roomId, qsizetype place) const;
    QString foldedQuery() const;

    QPointer<ImStore> m_store;
    QList<Row> m_rows;
    QString m_titleFilter;
    QHash<QString, TextCache> m_textCache;
};

} // namespace vandrel
