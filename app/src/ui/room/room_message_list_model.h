#pragma once

#include "state/room/room_chat_rows.h"
#include "ui/messaging/room_chat_row_model.h"
#include "ui/room/room_row_rules.h"
#include "ui/room/room_text_bounds.h"
#include "ui/room/room_unread_logic.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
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
// message below. A room's own updates come with what they changed (RoomRowsChange): only those
// rows are looked at, so a page of history costs the page, whatever the room already holds.
//
// Nothing is worked out for rows no view reads: what the page resolves for a row (its decor)
// comes from the page's decorator when a view first asks for it, and whether a time separator
// stands above a row when its view first asks.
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

    using Decorator = std::function<RoomRowDecor(const RoomChatRow&)>;

    int count() const { return int(m_rows.size()); }
    // The rows as the controller gives them, oldest first, with what the page resolved for each
    // (none: names and lines left empty, or the decorator's).
    void setRows(const QList<RoomChatRow>& rows, QList<RoomRowDecor> decors = {});
    // What resolves a row's decor from now on; every decor is resolved again when next read.
    void setDecorator(Decorator decorator);
    // The room's rows after an update of the room that changed `change` (none: take them whole);
    // the first `messageRowCount` rows are its messages, each with its seq, in ascending seq.
    void syncRows(const QList<RoomChatRow>& rows, qsizetype messageRowCount,
                  const std::optional<RoomRowsChange>& change);
    // Resolves the decor of these model rows again (the ones on screen) and redraws those whose
    // decor changed.
    void refreshDecors(const QList<int>& modelRows);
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
    // The first row, oldest first, whose seq is above `seq`, and how many rows with a seq come
    // after it; none when no row's seq is above it. The same as firstUnreadSeq and
    // firstUnreadDistanceFromBottom of the rows, without walking what lies below `seq`.
    std::optional<qint64> firstSeqAbove(qint64 seq) const;
    std::optional<qint64> rowsAfterFirstSeqAbove(qint64 seq) const;
    // The distinct seqs above `seq` and the highest of them (confirmedMessageDelta of the rows).
    ConfirmedMessageDelta seqsAbove(qint64 seq) const;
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
    const RoomRowDecor& decorAt(qsizetype at) const;
    struct LastTextCut;
    // How much of the row's text it shows, cut in `style`, and the runs of that part.
    const LastTextCut& textCutOf(const RoomChatRow& row, RoomTextCutStyle style) const;
    bool timestampAt(qsizetype at) const;
    // Applies rows[newBegin, newEnd) over the held rows [oldBegin, oldEnd) as the smallest change
    // their identities allow. `decors`, when given, holds a decor for every row of `rows`.
    void diffRange(qsizetype oldBegin, qsizetype oldEnd, const QList<RoomChatRow>& rows, qsizetype newBegin,
                   qsizetype newEnd, const QList<RoomRowDecor>* decors);
    // The held row at `at` takes `row`: the roles that changed are redrawn.
    void updateRow(qsizetype at, const RoomChatRow& row, const RoomRowDecor* decor);
    void placeRows(qsizetype at, const QList<RoomChatRow>& rows, qsizetype from, qsizetype count,
                   const QList<RoomRowDecor>* decors);
    void dropRows(qsizetype at, qsizetype count);
    // A row's time or the time before it changed: its separator is told again when a view has
    // read it.
    void recheckTimestamp(qsizetype at);
    void applyChange(const QList<RoomChatRow>& rows, qsizetype messageRowCount, const RoomRowsChange& change);
    // The length of the leading run of rows whose seqs ascend, the rows before `from` known to.
    qsizetype sortedSeqRunFrom(qsizetype from) const;
    qsizetype lowerBoundOfSeq(qint64 seq) const;
    // The first row whose seq is above `seq`; -1 for none.
    qsizetype firstIndexAbove(qint64 seq) const;

    // Oldest first, as given.
    QList<RoomChatRow> m_rows;
    // Resolved lazily where a decorator is set: each decor with the decorator revision it was
    // resolved under.
    static constexpr quint64 kDecorNeverRead = 0;
    mutable QList<RoomRowDecor> m_decors;
    mutable std::vector<quint64> m_decorRevisions;
    Decorator m_decorator;
    quint64 m_decoratorRevision = 1;
    bool m_desktop = true;
    bool m_isGroup = true;
    QStringList m_identities;
    // Per row: whether a separator stands above it (1 or 0), or -1 until a view asks.
    mutable std::vector<qint8> m_timestamps;
    // The leading rows whose seqs ascend: found by halving.
    qsizetype m_sortedSeqs = 0;
    std::optional<qint64> m_dividerSeq;
    std::optional<qint64> m_highlightSeq;
    // The last cut worked out: a view asks a row's text roles one after another, and finding a
    // text's mentions among thousands costs more than any one of them. The text and mentions
    // are held, so while they are, data at the same address is the same text.
    struct LastTextCut {
        QString text;
        QList<ImMention> mentions;
        RoomTextCutStyle style = RoomTextCutStyle::anywhere;
        RoomTextCut cut;
        QList<RoomInlineRun> runs;
    };
    mutable std::optional<LastTextCut> m_lastTextCut;
};

} // namespace vandrel
