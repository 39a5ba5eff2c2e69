#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vandrel {

// The conversations whose views the assistant pane keeps, laid out, so that coming back to one
// of them shows it at once where the reader left it: the few shown last, each with one view,
// the least recently shown let go first. Rows keep their places while others come and go, so a
// view is made only for a conversation that arrives and destroyed only for the one let go.
//
// Where the reader stood in each conversation is kept too, for a conversation whose view was let
// go: the message at the top of the list and how far into it, or the end.
class AssistantKeptConversations : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The kept conversations belong to the assistant pane")

public:
    static constexpr int kMaxKept = 3;

    enum Role { ConversationIdRole = Qt::UserRole + 1 };

    // Where a reader stood: at the end, or `offset` pixels into the message `messageId` at the
    // top of the list.
    struct Position {
        bool atEnd = true;
        QString messageId;
        double offset = 0;

        friend bool operator==(const Position&, const Position&) = default;
    };

    explicit AssistantKeptConversations(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The conversation shown now: kept (the least recently shown let go when more than
    // kMaxKept are), and the most recent.
    void show(const QString& conversationId);
    // Lets go of every conversation that is not among `held` (archived, gone with a refresh).
    void retainOnly(const QList<QString>& held);
    void clear();
    // The conversations kept, in their rows' order.
    QList<QString> ids() const { return m_ids; }

    void remember(const QString& conversationId, const Position& position);
    std::optional<Position> positionOf(const QString& conversationId) const;

private:
    QList<QString> m_ids;
    // The kept conversations, most recently shown last.
    QList<QString> m_recency;
    QHash<QString, Position> m_positions;
};

} // namespace vandrel
