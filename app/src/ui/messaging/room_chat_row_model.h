#pragma once

#include "state/room/room_chat_rows.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

class RoomChatController;

// The rows of one open room as the conversation view lists them, oldest first. Each rebuild of
// the room is applied as the smallest change the model can tell by the rows' identities (a
// message's seq, a pending send's client id, the terminal event's id): rows removed and
// inserted where the identities differ, and dataChanged with exactly the roles whose value
// changed for the rows that stayed, so a view keeps its delegates and scroll position when
// older history arrives above or a new message below.
class RoomChatRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A room's row model belongs to its open room")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        // What identifies the row across rebuilds ("seq:12", "echo:<client id>", "event:<id>").
        KeyRole = Qt::UserRole + 1,
        // The room seq, or undefined for pending sends and the terminal row.
        SeqRole,
        MsgIdRole,
        ClientMsgIdRole,
        // "pending", "sent" or "failed".
        StateRole,
        TextRole,
        MineRole,
        // "requester", "team", "agent" or "unknown".
        SenderRoleRole,
        SenderPrincipalRole,
        CreatedAtRole,
        MsgTypeRole,
        RestrictedRole,
        AgentTextRole,
        IsManagementEventRole,
        ManagementEventTypeRole,
        // The quoted message: its sender, its excerpt, and whether it was withheld or recalled.
        HasReplyRole,
        ReplySenderRole,
        ReplyExcerptRole,
        ReplyUnavailableRole,
        LinkUrlRole,
        // "voice", "image", "video", "file", or empty.
        MediaKindRole,
        FileNameRole,
        FileSizeLabelRole,
        ArtifactNameRole,
        LocalVideoPathRole,
        TranscriptRole,
        ListenedRole,
        // "发送人: 摘要" lines of a forwarded bundle.
        BundlePreviewRole,
        // "queued", "uploading", "resolving", "sending", "sent", "failed", "ambiguous",
        // "cancelled", or empty.
        FilePhaseRole,
        ProgressRole,
        FailureTextRole,
        PermanentFailureRole,
        RecalledRole,
        // The line shown in place of a recalled message.
        RecallTextRole,
        RecalledByMeRole,
        HasReEditDraftRole,
    };
    Q_ENUM(Role)

    // Follows `room` until it is destroyed; without a room the model stays empty until setRows.
    explicit RoomChatRowModel(RoomChatController* room = nullptr, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    // Replaces the rows as one change set (the room's rows, or rows a test builds).
    void setRows(QList<RoomChatRow> rows);
    // The row of a key; -1 when it is not listed.
    Q_INVOKABLE int rowOfKey(const QString& key) const;

    static QString keyOf(const RoomChatRow& row);
    // What `row` holds under `role`; the room's message list shows the same values.
    static QVariant valueOf(const RoomChatRow& row, int role);
    // The roles whose values differ between two states of one row.
    static QList<int> changedRoles(const RoomChatRow& before, const RoomChatRow& after);

Q_SIGNALS:
    void countChanged();

private:
    QPointer<RoomChatController> m_room;
    QList<RoomChatRow> m_rows;
    QStringList m_keys;
};

} // namespace vandrel
