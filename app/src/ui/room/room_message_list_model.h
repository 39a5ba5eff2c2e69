#pragma once

#include "state/room/room_chat_rows.h"
#include "ui/messaging/room_chat_row_model.h"
#include "ui/room/room_row_rules.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace vandrel {

// The rows of the room page's message list, newest first: the list runs from its bottom up, so
// row 0 is the newest message and older history arrives at the far end. Each row carries what
// the controller's row holds (the roles of RoomChatRowModel) and what the list puts around it:
// its view key, whether a time separator stands above it and its label, whether the unread
// divider stands above it, and whether it is flashed after a jump.
//
// Next to each row the page hands what it resolved for it (RoomRowDecor: names, avatar, the
// recall line, the agent lines); the roles of the message row views (form, body, skin, actions,
// quote, bundle) are derived from both and from the page's layout.
//
// A new set of rows is applied as the smallest change the rows' identities allow (the longest
// runs of equal identities at both ends stay), with dataChanged naming exactly the roles that
// changed, so the list keeps its delegates and its position when history arrives above or a
// message below.
class RoomMessageListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The message list's rows belong to a room page")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        // "room-msg-<seq>", "room-pending-<client id>", or "management-event:<event id>".
        RowKeyRole = RoomChatRowModel::HasReEditDraftRole + 1,
        ShowTimestampRole,
        TimestampLabelRole,
        ShowUnreadDividerRole,
        HighlightedRole,
        // Who sent it and one line of what it holds, as the placeholder row shows them.
        SenderLabelRole,
        PlaceholderTextRole,
        // The message row views'.
        // "room-message-identity:" and the client id, message id or seq.
        IdentityKeyRole,
        // "own", "other" or "recalled".
        RowFormRole,
        // roomBodyKindName of the bubble's body.
        BodyKindRole,
        BubbleBareRole,
        BubbleInsetXRole,
        BubbleInsetYRole,
        // What a placeholder body names and what it shows of the message.
        BodyLabelRole,
        BodyDetailRole,
        // The icon and text of a media body that cannot be shown.
        UnavailableIconRole,
        UnavailableTextRole,
        SenderNameRole,
        AvatarUrlRole,
        // Someone else's message whose sender is an agent.
        AgentSenderRole,
        // "none", "agent" or "name".
        NameLineRole,
        RetryOfferedRole,
        CancelOfferedRole,
        ProfileOfferedRole,
        ReEditOfferedRole,
        // "", "restricted", "recalled" or "text".
        QuoteKindRole,
        QuoteTextRole,
        QuoteKeyRole,
        QuoteJumpOfferedRole,
        // The quoted message's seq; 0 when none.
        ReplySeqRole,
        BundleKeyRole,
        BundleLinesRole,
        BundleFooterRole,
        // The whole message is one link: its bubble takes the link card's width.
        HasLinkRole,
        // The link card's link as written and its host; empty without one.
        LinkTextRole,
        LinkHostRole,
        // The text body's runs (roomInlineRunsValue): plain text, mentions and bare links, of the
        // part of the text the row shows (roomRowShownLength).
        InlineRunsRole,
        // The part of an agent's markdown the row shows, and whether the row shows less than
        // the whole text (of a text or markdown body).
        ShownTextRole,
        TextCutRole,
        // The whole text opens in the reader window (roomCanOpenLargeTextReader).
        ReaderOfferedRole,
        // The agent lines under the message: a list of {key, text, spinner, retryInvocationId}.
        AgentLinesRole,
        // What a file, image or voice body shows (roomMediaBodyOf); empty without a file.
        MediaBodyRole,
        // The artifact of an artifact row, by its id; empty for every other row.
        ArtifactIdRole,
        // A management event's sentence, collapsed and with every name; the row offers to expand
        // exactly when the two differ (more people than the two names shown).
        ManagementTextRole,
        ManagementFullTextRole,
    };
    Q_ENUM(Role)

    explicit RoomMessageListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    // The rows as the controller gives them, oldest first, with what the page resolved for each
    // (none: names and lines left empty).
    void setRows(const QList<RoomChatRow>& rows, QList<RoomRowDecor> decors = {});
    const QList<RoomRowDecor>& decors() const { return m_decors; }
    // The page's layout; a change redraws every row.
    void setLayout(bool desktop, bool isGroup);
    bool desktop() const { return m_desktop; }
    bool isGroup() const { return m_isGroup; }
    const QList<RoomChatRow>& rows() const { return m_rows; }
    void setDividerSeq(std::optional<qint64> seq);
    std::optional<qint64> dividerSeq() const { return m_dividerSeq; }
    void setHighlightSeq(std::optional<qint64> seq);
    std::optional<qint64> highlightSeq() const { return m_highlightSeq; }
    // The position of `seq` among the rows, oldest first; -1 when it is not held.
    qsizetype indexOfSeq(qint64 seq) const;
    // The model row (newest first) of `seq`; -1 when it is not held.
    Q_INVOKABLE int modelRowOfSeq(qint64 seq) const;

    static QString rowKeyOf(const RoomChatRow& row);
    // "[图片]", "[文件] 报价单.xlsx", the recall line, the text: what the placeholder row says.
    static QString placeholderTextOf(const RoomChatRow& row);
    // What a placeholder body says of the message: its label and a line of detail.
    static QString bodyLabelOf(RoomBodyKind kind);
    static QString bodyDetailOf(const RoomChatRow& row, RoomBodyKind kind);

Q_SIGNALS:
    void countChanged();

private:
    qsizetype internalOf(int modelRow) const { return m_rows.size() - 1 - modelRow; }
    int modelRowOf(qsizetype internal) const { return int(m_rows.size() - 1 - internal); }
    void emitRowChanged(std::optional<qint64> seq, int role);
    QVariant messageRowValue(const RoomChatRow& row, const RoomRowDecor& decor, int role) const;
    void reindexSeqs();

    // Oldest first, as given.
    QList<RoomChatRow> m_rows;
    QList<RoomRowDecor> m_decors;
    bool m_desktop = true;
    bool m_isGroup = true;
    QStringList m_identities;
    // Per row: its time and whether a separator stands above it.
    std::vector<qint64> m_times;
    std::vector<bool> m_timestamps;
    QHash<qint64, qsizetype> m_seqIndex;
    std::optional<qint64> m_dividerSeq;
    std::optional<qint64> m_highlightSeq;
};

} // namespace vandrel
