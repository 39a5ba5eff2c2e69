#pragma once

#include "base/platform/shared_flight.h"
#include "net/im/im_agent_api.h"
#include "net/im/im_message_api.h"
#include "net/im/im_room_api.h"
#include "net/im/im_room_channel.h"
#include "records/im/im_agent_records.h"
#include "records/im/im_errors.h"
#include "records/im/im_governance_requests.h"
#include "records/im/im_governance_results.h"
#include "records/im/im_group_records.h"
#include "records/im/im_history.h"
#include "records/im/im_member_records.h"
#include "records/im/im_message.h"
#include "records/im/im_room_records.h"
#include "state/room/inline_segments.h"
#include "state/room/room_chat_roster_types.h"
#include "state/room/room_chat_rows.h"
#include "state/room/room_chat_types.h"
#include "state/room/room_upload_pump.h"

#include <QDateTime>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vandrel {

class TransientNotice;

// The IM service as one open room uses it; all of them are usually the session's ImClient.
// The group management and room state handles exist only where the room list works with the
// v2 list (group management only for group chat rooms); elsewhere they are null.
struct RoomChatApis {
    std::shared_ptr<ImApi> api;
    std::shared_ptr<ImAgentApi> agentApi;
    std::shared_ptr<ImAgentRoomProfileApi> agentProfileApi;
    std::shared_ptr<ImGroupManagementApi> groupManagementApi;
    std::shared_ptr<ImMessageRecallApi> recallApi;
    std::shared_ptr<ImRoomStateApi> roomStateApi;
    // Forwarding messages out of the room; null where the room offers no forwarding.
    std::shared_ptr<ImForwardApi> forwardApi;
};

// Where the room list keeps the user's read position in a room.
struct RoomReadPosition {
    qint64 readCursor = 0;
    qint64 unread = 0;

    friend bool operator==(const RoomReadPosition&, const RoomReadPosition&) = default;
};

// What an open room tells the rest of messaging, and how it reaches its live channel. All are
// called on the UI thread; the room never waits for the sinks and the displayed-seq report.
// Those marked optional are given only where the room list works with the v2 list.
struct RoomChatHooks {
    using OpenChannel = std::function<std::unique_ptr<ImRoomChannel>(
        QString roomId, qint64 resumeFromSeq, ImApi::MessageHandler onMessage, ImApi::FatalHandler onFatal)>;

    // Opens the room's live channel (the session's ImClient::openRoom).
    OpenChannel openChannel;
    // Every live message, for the room list's head, preview and mentions.
    std::function<void(const ImMessage& message)> liveMessageSink;
    // A title the service confirmed at a room seq.
    std::function<void(const QString& roomId, const QString& title, qint64 titleSeq)> onAuthoritativeTitle;
    // Optional: hides the room in the list.
    std::function<void(const QString& roomId)> onHideRoom;
    // Optional: the highest seq the screen has shown.
    std::function<void(const QString& roomId, qint64 seq)> onDisplayedSeq;
    // Optional: sends the read reports still waiting.
    std::function<QCoro::Task<>()> flushReadReports;
    // The user is sending something: a room the user hid comes back into the list.
    std::function<void()> onOutgoingMessage;
    std::function<RoomReadPosition()> readPosition;
    std::function<QCoro::Task<>(qint64 seq)> markReadUpTo;
};

// What the room-controller factory knows of a room when it opens it.
struct RoomChatSetup {
    RoomChatApis apis;
    // The room's entry of the v2 room list, when the list works that way.
    std::optional<ImRoomSummaryV2> summaryV2;
    QString roomId;
    // The title and newest seq of the room's list entry.
    QString title;
    qint64 lastSeq = 0;
    // The signed-in principal, when known.
    std::optional<QString> myPrincipal;
    RoomChatHooks hooks;
    // How the room uploads images and files it sends.
    RoomUploadLegs uploads;
};

// The state of one open IM room: its messages keyed by room seq, the optimistic sends that
// wait for the server's copy, and its live channel. One per open room; the screen showing the
// room attaches it and detaches it when it leaves, and the owner disposes it when the room
// closes.
//
// The live channel reconnects by itself; the room only follows its connection state. Every
// open and close of the channel raises a generation that the channel's callbacks carry, so a
// late callback of a closed channel changes nothing. Everything runs on the UI thread; work that
// waits re-checks afterwards that the room is neither disposed nor detached (nor superseded).
//
// A room stops ("fatal") when the service says the session is invalid or the user is no longer
// a member: no channel is opened again, live messages are refused and pending sends fail, while
// what the room holds stays on screen.
class RoomChatController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString roomId READ roomId CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool fatal READ isFatal NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorTextOrEmpty NOTIFY changed)
    Q_PROPERTY(QString fatalText READ fatalText NOTIFY changed)
    Q_PROPERTY(QString managementSuccessPrompt READ managementSuccessPrompt NOTIFY changed)
    // Rows and history paging.
    Q_PROPERTY(bool loadingOlder READ loadingOlder NOTIFY changed)
    Q_PROPERTY(bool reachedStart READ reachedStart NOTIFY changed)
    Q_PROPERTY(bool loadingNewer READ loadingNewer NOTIFY changed)
    Q_PROPERTY(bool holdsEnd READ holdsEnd NOTIFY changed)

public:
    // A pending send fails when the server's copy has not come back within this time; an echo
    // older than this is no longer matched by its text either.
    static constexpr std::chrono::milliseconds echoTimeout{120000};
    // The least time between two acknowledgements of live messages.
    static constexpr std::chrono::milliseconds ackInterval{2000};
    static constexpr qint64 historyPageSize = 50;
    // The pages kept on each side of what the screen shows once the reader pages far away. Two
    // pages are a hundred messages, many screens of a fast flick: a page asked for at the edge
    // lands long before the reader turns back to what was released. One more page may gather
    // before anything is released, so a reader moving to and fro over a page edge neither
    // releases nor asks again.
    static constexpr qint64 keptPagesAroundView = 2;
    // The live messages kept while the room does not hold its newest end; older ones are
    // fetched with the history again.
    static constexpr std::size_t parkedLiveLimit = std::size_t(2 * historyPageSize);
    static constexpr std::chrono::milliseconds invocationPollInterval{2000};
    static constexpr int maxConcurrentUploads = 2;
    static constexpr std::chrono::milliseconds docUploadTimeout{180000};
    static constexpr std::chrono::milliseconds uploadTimeoutMargin{10000};
    static constexpr std::chrono::milliseconds vodFlowTimeout{480000};
    static constexpr std::chrono::milliseconds managementNoticeDuration{1800};

    // Opens nothing: the room starts when a screen attaches it.
    explicit RoomChatController(RoomChatSetup setup, QObject* parent = nullptr);
    ~RoomChatController() override;

    // Starts the room for a screen: the newest history page (once), the live channel resuming
    // after the newest message held, the roster, then the agent state. Nothing when attached
    // already or disposed.
    QCoro::Task<> attach();
    // Stops the live side and keeps everything held, so a later attach resumes where this one
    // left off. Acknowledges what was received and hands the read reports on first.
    QCoro::Task<> detach();
    // Ends the room for good: timers, uploads and the channel stop, listeners are dropped.
    // Neither acknowledges nor reports reads. Later calls do nothing.
    void dispose();

    const QString& roomId() const { return m_roomId; }
    const std::optional<QString>& myPrincipal() const { return m_myPrincipal; }
    const QString& title() const { return m_title; }
    qint64 titleSeq() const { return m_titleSeq; }
    const std::optional<QString>& directPeerPrincipal() const { return m_directPeerPrincipal; }
    const std::optional<QString>& directPeerSignature() const { return m_directPeerSignature; }

    // The newest room seq held; 0 when no message is held.
    qint64 maxSeq() const;
    // The newest room seq the room has seen, held or not; what the live channel resumes after
    // and acknowledges.
    qint64 knownEndSeq() const { return std::max(maxSeq(), m_endSeq); }
    // The messages held, by room seq.
    const std::map<qint64, ImMessage>& messages() const { return m_messages; }
    // The sends waiting for the server's copy, in send order.
    const std::vector<PendingEcho>& pendingEchoes() const { return m_pendingEchoes; }
    // The seqs of messages that replaced one of this room's pending sends.
    const QSet<qint64>& mySeqs() const { return m_mySeqs; }

    bool connected() const { return m_connected; }
    bool loading() const { return m_loading; }
    // The newest history page has loaded since the room was last started over; false while it
    // loads and after it failed.
    bool historyLoaded() const { return m_initialLoaded; }
    bool reachedStart() const { return m_reachedStart; }
    bool isAttached() const { return m_attached; }
    bool isDisposed() const { return m_disposed; }
    const std::optional<ImErrorKind>& fatalKind() const { return m_fatalKind; }
    bool isFatal() const { return m_fatalKind.has_value(); }
    // What the error banner shows; its retry reloads the room.
    const std::optional<QString>& errorText() const { return m_errorText; }
    QString errorTextOrEmpty() const { return m_errorText.value_or(QString()); }
    // What the fatal banner shows; empty while the room is live.
    QString fatalText() const;
    const std::optional<RoomTerminalState>& terminal() const { return m_terminal; }
    // The success message of the last management command, while it shows.
    QString managementSuccessPrompt() const;

    // The room list's read position of this room (zero without a read-position source).
    RoomReadPosition readPosition() const;
    // Marks the room read up to `seq` in the room list.
    QCoro::Task<> markReadUpTo(qint64 seq);
    // Sends the waiting read reports; completes at once where there is nothing to flush them.
    QCoro::Task<> flushReadReports();

    // Rows and history paging.
    // What the room screen draws: the held messages in seq order, then the pending sends, then
    // the terminal event's row when its own message is not held. Updated on every change: only
    // the rows of messages that changed are made again.
    const QList<RoomChatRow>& rows() const { return m_rows; }
    // How many of the rows, from the first, are rows of held messages (each with its seq).
    qsizetype messageRowCount() const { return m_messageRowCount; }
    // Raised by every update of the rows.
    quint64 rowsRevision() const { return m_rowsRevision; }
    // What the updates after `revision` changed; none when they are too many to say (the
    // caller then takes the rows whole).
    std::optional<RoomRowsChange> rowsChangeSince(quint64 revision) const;
    // Where the room's messages are forwarded; null without forwarding.
    const std::shared_ptr<ImForwardApi>& forwardApi() const { return m_forwardApi; }
    // The agent statuses shown under each triggering message, in the order the triggers appear.
    const QList<RoomAgentPresentationGroup>& presentations() const { return m_presentations; }
    // The highest seq the screen has reported as shown.
    qint64 displayedReadSeq() const { return m_displayedReadSeq; }
    bool loadingOlder() const { return m_loadingOlder; }
    // Who recalled which message, by message id.
    const QHash<qint64, ImRecallInfo>& recalls() const { return m_recalls; }
    // The screen showed the message at `seq`: the displayed boundary moves up to it when it is an
    // ordinary message above the boundary. Answers whether it moved; notifies nobody.
    bool markDisplayedOrdinarySeq(qint64 seq);
    // Moves the displayed boundary over the recall notices right above it. Answers whether it
    // moved; notifies nobody.
    bool markContiguousDisplayedRecallEvents();
    // The text kept for re-editing a recalled message.
    std::optional<QString> reEditDraftOf(qint64 msgId) const;
    // The page before the oldest message held; nothing once the start was reached.
    QCoro::Task<> loadOlder();

    // The held window. A reader paging far from the newest end would otherwise keep every page
    // it passed; the room holds one contiguous run of seqs around what the screen shows and
    // releases the pages far from it, at either end.
    // Whether the newest messages are held (live messages show as they come); false after the
    // pages below the reader were released, until loadNewer reaches the end again.
    bool holdsEnd() const { return m_holdsEnd; }
    bool loadingNewer() const { return m_loadingNewer; }
    // The page after the newest message held; nothing while the end is held. The live messages
    // that came meanwhile join once the end is reached, each once.
    QCoro::Task<> loadNewer();
    // The screen shows the messages from `firstShownSeq` to `lastShownSeq`: pages more than
    // `keptPagesAroundView` away on either side are released, except those holding a `pinned`
    // seq (what the reader acts on), which stay with everything between them and the view.
    // Without `releaseOlder` the pages before the screen stay. Nothing is released while a page
    // loads. Answers whether anything was released.
    bool releaseFarFrom(qint64 firstShownSeq, qint64 lastShownSeq, const QList<qint64>& pinned = {},
                        bool releaseOlder = true);
    // Holds the page around `seq` (the newest page without one) in place of everything held: a
    // jump far from what is held. A page on its way for the old window is dropped.
    QCoro::Task<> recentreOn(std::optional<qint64> seq);
    // The retry of the error banner: the newest page again, then the roster and the channel.
    QCoro::Task<> reload();

    // Roster, room state and terminal events.
    // The member list as the service last gave it.
    const QList<ImMember>& members() const { return m_members; }
    // The name each principal went by in the room: the newest member list's, else an earlier
    // one's, else a management event's snapshot. Kept for people no longer listed, whose
    // earlier messages still name them.
    const QHash<QString, QString>& namesSeen() const { return m_namesSeen; }
    // The members that have not left (status other than 1).
    QList<ImMember> rosterMembers() const;
    // The agents that may be @-mentioned; none until the member list has loaded.
    QList<ImMember> mentionableAgents() const;
    // The people, then (once loaded) the mentionable agents, in member-list order.
    QList<ImMember> mentionableMembers() const;
    const QList<RoomRosterMember>& managementRoster() const { return m_roster; }
    const std::optional<ImGroupManagementView>& groupView() const { return m_groupView; }
    bool rosterRefreshing() const { return m_rosterRefreshing; }
    bool groupViewLoaded() const { return m_groupViewLoaded; }
    bool membersLoaded() const { return m_membersLoaded; }
    const std::optional<QString>& groupViewError() const { return m_groupViewError; }
    const std::optional<QString>& agentError() const { return m_agentError; }
    // One roster refresh at a time; asks made while one runs cause exactly one more pass, and
    // every caller completes when the passes end.
    QCoro::Task<> refreshRoster();
    // A fresh entry of the v2 room list for this room: title, direct peer, phase and terminal.
    QCoro::Task<> applyRoomSummary(ImRoomSummaryV2 summary);
    // Reads the room list and applies this room's entry.
    QCoro::Task<> refreshRoomState();
    // Reads how the room ended for the user and stops the room accordingly.
    QCoro::Task<> loadTerminal(QString terminalEventId);
    // Sends and uploads.
    // How long a file upload may take before its outcome counts as unknown.
    static constexpr std::chrono::milliseconds docOuterTimeout = docUploadTimeout + uploadTimeoutMargin;
    static constexpr std::chrono::milliseconds vodOuterTimeout = vodFlowTimeout + uploadTimeoutMargin;

    // Sends a text (or another message type) as a pending echo and a frame on the live channel.
    // Blank text sends nothing; a stopped or disposed room sends nothing.
    void send(const QString& text, const QList<ImMention>& mentions = {},
              const std::optional<QString>& msgType = std::nullopt,
              const std::optional<ImReplyDraft>& replyDraft = std::nullopt);
    // Sends a composer document: its images are uploaded first, two at a time, then every
    // segment goes out in order, the reply reference with the first one only. Nothing is sent
    // unless every image is ready. `uploaded` is the caller's record of the images already
    // uploaded for this content; it is filled as uploads succeed.
    QCoro::Task<ImInlineSendOutcome> sendInlineSegments(std::vector<InlineSegment> segments,
                                                        std::optional<ImReplyDraft> replyDraft,
                                                        std::shared_ptr<InlineUploadedImages> uploaded);
    // Sends a failed echo again: a text as a new send, a file with its metadata again under the
    // same client message id, or, when it never uploaded, as a new queued upload.
    void retry(const QString& clientMsgId);
    // Checks a file and queues it for upload; false (and `fileError` set) when it is refused. A
    // stopped room refuses every file, with its own error text.
    bool sendFile(LocalFile file);
    // Drops a file send, whatever its phase, and stops its upload.
    void cancelFileSend(const QString& clientMsgId);
    // Fails every echo that claims to upload without holding an upload slot.
    void sweepStalledUploads();
    // Why the last file was refused; none after an accepted one.
    const std::optional<QString>& fileError() const { return m_fileError; }

    // Agent invocations.
    // Asks the service how the agent runs of every held message that mentions an agent stand,
    // 100 trigger ids a request, and keeps polling every 2 s while any run is queued or running.
    // One refresh at a time: asks made while one runs cause exactly one more.
    QCoro::Task<> refreshAgentState();
    // The runs the service reported for a triggering message, in its order.
    QList<ImAgentInvocation> invocationsFor(std::optional<qint64> triggerMsgId) const;
    // The agent statuses shown under the message at `triggerSeq`.
    QList<ImAgentPresentationStatus> presentationsFor(std::optional<qint64> triggerSeq) const;
    // A failed run may be retried by the user who sent the message that triggered it.
    bool canRetryInvocation(const ImAgentInvocation& invocation) const;
    // Asks the service to run a failed invocation again; none when it may not be retried or the
    // room went away meanwhile. A refusal is recorded in `invocationError` and thrown on.
    QCoro::Task<std::optional<ImAgentInvocationRetryResult>> retryInvocation(ImAgentInvocation invocation);
    const std::optional<QString>& invocationError() const { return m_invocationError; }
    bool invocationRefreshInFlight() const { return m_invocationRefreshInFlight; }
    // A poll of the runs still queued or running is due.
    bool invocationPollArmed() const { return m_invocationPollTimer != nullptr; }

    // Recall and re-edit drafts.
    // Asks the service to recall a message; true when it is (now) recalled. A retry after a
    // failure the service may get over sends the same request id. Never throws: a failure
    // answers false and leaves `recallError`.
    QCoro::Task<bool> recallMessage(qint64 messageId);
    bool isRecallInFlight(qint64 messageId) const { return m_recallsInFlight.contains(messageId); }
    bool isMessageRecalled(qint64 messageId) const { return m_recalls.contains(messageId); }
    // Loads the messages inside the forwarded chat bundle `messageId` from this room's service;
    // the loader keeps the service for as long as it runs, whatever becomes of the room.
    std::function<QCoro::Task<ImBundleDetail>()> bundleDetailLoader(qint64 messageId) const;
    const std::optional<QString>& recallError() const { return m_recallError; }
    void clearRecallError();
    // Whether the screen offers to recall the row; the service still has the last word.
    bool canRecallRow(const RoomChatRow& row) const;
    // The group's governance lets the user recall other members' messages.
    bool canRecallOthers() const;
    // The screen moved the draft into the composer.
    void clearReEditDraft(qint64 messageId);

    // Agent commands.
    // Adds a shared agent to the room, once the member list has loaded; every retry of the same
    // agent's add is the same request until one succeeds. A refusal is recorded in
    // `agentError` and thrown on; none when nothing was done or the room went away meanwhile.
    QCoro::Task<std::optional<ImAgentRoomAddResult>>
    addAgent(ImAgent agent, std::optional<QString> clientRequestId = std::nullopt);
    // Removes an agent member at the membership epoch the room holds.
    QCoro::Task<std::optional<ImAgentRoomRemoveResult>> removeAgent(ImMember member);
    // Sets the agent's avatar in this room to the uploaded `file`, or back to its own without
    // one. One change per agent at a time.
    QCoro::Task<std::optional<ImAgentRoomAvatarResult>>
    setAgentAvatar(QString agentId, qint64 expectedVersion, std::optional<LocalFile> file = std::nullopt);
    bool canRemoveAgents() const;
    bool isAgentAvatarInFlight(const QString& agentId) const
    {
        return m_agentAvatarInFlight.contains(agentId);
    }

    // Group management commands.
    // Each is checked against the last governance view first: a refusal there sends nothing and
    // only sets the state. One command runs at a time; one issued meanwhile answers none. A
    // command the service refused is recorded in `managementCommand` and thrown on; none when
    // nothing was sent or the room went away meanwhile.
    const RoomManagementCommandState& managementCommand() const { return m_managementCommand; }
    bool managementCommandRunning() const { return m_managementCommandRunning; }
    QCoro::Task<std::optional<ImRoomRenameResult>> renameGroup(QString newTitle);
    QCoro::Task<std::optional<ImBatchMutationResponse>>
    addMembers(QStringList principals, std::optional<QString> clientRequestId = std::nullopt);
    QCoro::Task<std::optional<ImBatchMutationResponse>> removeMembers(QList<ImBatchRemoveTarget> targets);
    QCoro::Task<std::optional<ImOwnerTransferResult>> transferOwner(QString targetPrincipal,
                                                                    qint64 expectedTargetEpoch);
    QCoro::Task<std::optional<ImMemberRoleSetResult>> setMemberRole(QString targetPrincipal,
                                                                    qint64 expectedEpoch, QString newRole);
    QCoro::Task<std::optional<ImMemberLeaveResult>> leaveGroup();
    QCoro::Task<std::optional<ImRoomDisbandResult>> disbandGroup();
    // Runs the last failed (or still applying) command again, with its request id.
    QCoro::Task<> retryManagementCommand();
    // Tells the service the user has seen how the room ended.
    QCoro::Task<std::optional<ImTerminalAckResult>> acknowledgeTerminal();

Q_SIGNALS:
    // Anything a screen can see changed.
    void changed();

protected:
    // Adds an optimistic send at the end of the pending list; the send operations create them.
    void addPendingEcho(PendingEcho echo);

private:
    // One page of history, or why it could not be had: a service error's kind, or the type
    // name of anything else (for the log).
    struct HistoryFetch {
        std::optional<ImHistoryPage> page;
        std::optional<ImErrorKind> failure;
        QString otherFailure;
    };
    static QCoro::Task<HistoryFetch> fetchHistoryPage(std::shared_ptr<ImApi> api, QString roomId,
                                                      std::optional<qint64> before);
    static inline const QString kLogTag = QStringLiteral("im.room");

    // A channel may be closed from inside one of its own callbacks (a refused ticket): it is let
    // go only once the event loop is back.
    struct ChannelDeleteLater {
        void operator()(ImRoomChannel* channel) const;
    };

    // The live road.
    void openLiveChannel();
    QCoro::Task<> closeChannel();
    void onConnectedChanged(bool connected, quint64 generation);
    void onLiveFatal(ImErrorKind kind, quint64 generation);
    void onLiveMessage(const ImMessage& message, quint64 generation);
    void maybeAck(bool force);

    // Ingestion, for live messages and history pages alike. A message reclaims its pending
    // send unless it did so already on its way in.
    void ingest(const ImMessage& message, bool reclaim = true);
    // What a message changes besides its own row: its pending send, recalls, titles, the end.
    void applyMessageEffects(const ImMessage& message, bool reclaim);
    // A live message newer than the held window while the end is not held.
    void parkLive(const ImMessage& message);
    void reclaimEchoFor(const ImMessage& message);
    void consumeEcho(std::size_t index, qint64 seq);
    void retireOwnedSource(const std::optional<LocalFile>& localFile);
    static void cancelEchoTimer(PendingEcho& echo);

    // Publishing and failures.
    void publish();
    void notify();
    void noteFailure(ImErrorKind kind);
    void onFatal(ImErrorKind kind);
    void onManagementSuccessNoticeChanged();

    // The newest history page.
    QCoro::Task<> loadInitial();

    // The row, roster, room-state, recall and agent-invocation state of the room hangs off
    // these; they are where ingestion, attach and the fatal path hand over to it.
    void rebuild();
    void applyRecall(const ImRecallInfo& info, bool byMe);
    qint64 knownAgentProfileVersion(const QString& agentId) const;
    bool applyAuthoritativeTitle(const QString& title, qint64 seq, bool publishToStore);
    void applyTerminalEvent(const ImMessage& message, const ImManagementEvent& event);
    void invalidateRosterRequests();
    void stopInvocationPolling(bool invalidateInFlight);
    void clearReEditDrafts();

    // Sends and uploads.
    void sendEcho(const QString& text, bool notifyIntent, const std::optional<ImReplyDraft>& replyDraft,
                  const QList<ImMention>& mentions = {},
                  const std::optional<QString>& msgType = std::nullopt);
    void onEchoTimeout(const QString& clientMsgId);
    void startEchoTimer(PendingEcho& echo);
    void dropEcho(const QString& clientMsgId);
    QString mintClientMsgId();
    QList<ImMention> authorizedAgentMentions(const QList<ImMention>& mentions) const;
    // The room's member list once it has loaded; none before.
    const QList<ImMember>* loadedMembers() const;
    void notifyOutgoingMessageIntent();
    QCoro::Task<std::optional<QString>> uploadInlineImage(InlineAttachment attachment,
                                                          std::shared_ptr<InlineUploadedImages> uploaded);
    PendingEcho* findEcho(const QString& clientMsgId);
    void enqueueFile(LocalFile file);
    void pumpUploads();
    QCoro::Task<> runUpload(QString clientMsgId);
    void onUploadProgress(const QString& clientMsgId, qint64 sent, qint64 total);
    void dispatchFileFrame(PendingEcho& echo);
    void settleFileFailure(PendingEcho& echo, ImFileSendPhase phase, const QString& text,
                           bool permanent = false);
    void retryFile(std::size_t index);

    std::shared_ptr<ImApi> m_api;
    std::shared_ptr<ImAgentApi> m_agentApi;
    std::shared_ptr<ImAgentRoomProfileApi> m_agentProfileApi;
    std::shared_ptr<ImGroupManagementApi> m_groupManagementApi;
    std::shared_ptr<ImMessageRecallApi> m_recallApi;
    std::shared_ptr<ImRoomStateApi> m_roomStateApi;
    std::shared_ptr<ImForwardApi> m_forwardApi;
    // Applied by the first attach, then dropped.
    std::optional<ImRoomSummaryV2> m_pendingSummary;
    RoomChatHooks m_hooks;
    QString m_roomId;
    std::optional<QString> m_myPrincipal;
    // The resume seq while no message is held.
    qint64 m_initialLastSeq = 0;

    std::map<qint64, ImMessage> m_messages;
    QSet<qint64> m_recallsInFlight;
    // Texts kept for re-editing recalled messages, by message id.
    QHash<qint64, QString> m_reEditDrafts;
    std::vector<PendingEcho> m_pendingEchoes;
    QSet<qint64> m_mySeqs;

    TransientNotice* m_managementSuccessNotice = nullptr;
    QMetaObject::Connection m_noticeSubscription;
    std::function<QCoro::Task<>()> m_retryManagementCommand;

    QString m_title;
    qint64 m_titleSeq = 0;
    std::optional<QString> m_directPeerPrincipal;
    std::optional<QString> m_directPeerSignature;
    std::optional<RoomTerminalState> m_terminal;
    bool m_loading = false;
    bool m_reachedStart = false;
    std::optional<QString> m_errorText;
    QSet<QString> m_uploadSlots;

    std::optional<ImErrorKind> m_fatalKind;
    bool m_connected = false;
    std::unique_ptr<ImRoomChannel> m_channel;
    QMetaObject::Connection m_connectedSubscription;
    quint64 m_channelGeneration = 0;
    bool m_attached = false;
    bool m_initialLoaded = false;
    // The acknowledgement throttle: what the last written ack said, and when.
    qint64 m_lastAckedSeq = 0;
    std::optional<QDateTime> m_lastAckAt;
    bool m_disposed = false;

    // Rows and history paging.
    RoomChatRow rowOfMessage(const ImMessage& message) const;
    RoomChatRow recalledRow(const ImMessage& message, const ImRecallInfo& info, bool mine) const;
    std::optional<ImReplyRef> projectReply(const std::optional<ImReplyRef>& ref) const;
    RoomChatRow rowOfEcho(const PendingEcho& echo) const;
    RoomChatRow terminalFallbackRow(const RoomTerminalState& terminal) const;
    // The row of the message at `seq` changed (it came, changed, or became mine); every row
    // may have changed (a recall, which replies show too, a re-edit draft, messages dropped).
    void markRowDirty(qint64 seq) { m_dirtyRowSeqs.insert(seq); }
    void markRowsStale() { m_rowsStale = true; }
    void rebuildAllRows();
    void updateDirtyRows(QList<qint64>& changed);
    void rebuildPresentations();
    void recordRowsChange(RoomRowsChange change);
    QHash<qint64, ImRecallInfo> m_recalls;
    // Messages this user recalled from this room.
    QSet<qint64> m_recalledByMe;
    QList<RoomChatRow> m_rows;
    qsizetype m_messageRowCount = 0;
    QSet<qint64> m_dirtyRowSeqs;
    bool m_rowsStale = true;
    bool m_presentationsStale = true;
    quint64 m_rowsRevision = 0;
    // The changes of the last updates, each under the revision it made.
    std::deque<std::pair<quint64, RoomRowsChange>> m_rowsChanges;
    QList<RoomAgentPresentationGroup> m_presentations;
    qint64 m_displayedReadSeq = 0;
    bool m_loadingOlder = false;

    // The held window.
    void dropHeld(std::map<qint64, ImMessage>::iterator from, std::map<qint64, ImMessage>::iterator to);
    // The pages below were released: live messages are parked from here on.
    void releaseEnd();
    // A page ending at `newest` came for the seqs before `before`: the end is held again when
    // nothing newer than it can be missing (the service had nothing more, or the parked live
    // messages follow on).
    void settleEnd(qint64 newest, qint64 before);
    void takeParked();
    bool m_holdsEnd = true;
    bool m_loadingNewer = false;
    bool m_recentring = false;
    qint64 m_endSeq = 0;
    // Raised whenever the held window moves other than by growing: a page asked for before comes
    // for a window that is gone.
    quint64 m_windowGeneration = 0;
    std::map<qint64, ImMessage> m_parked;
    // Every live message since the end was released is parked (none dropped for the limit).
    bool m_parkedComplete = true;

    // Roster, room state and terminal events.
    QCoro::Task<> drainRoster();
    QCoro::Task<> performRosterRefresh();
    QCoro::Task<> loadMembers(quint64 generation);
    bool rosterRequestStale(quint64 generation) const;
    void enterGovernanceTerminal(ImErrorKind kind);
    void dropPendingEchoesForReset();
    // Sets the member list, remembering its names.
    void takeMembers(QList<ImMember> members);
    void rememberEventNames(const ImManagementEvent& event);
    QList<ImMember> m_members;
    QHash<QString, QString> m_namesSeen;
    QList<RoomRosterMember> m_roster;
    std::optional<ImGroupManagementView> m_groupView;
    bool m_rosterRefreshing = false;
    bool m_groupViewLoaded = false;
    bool m_membersLoaded = false;
    std::optional<QString> m_groupViewError;
    // The last failed agent command; a fresh member list clears it.
    std::optional<QString> m_agentError;
    quint64 m_rosterGeneration = 0;
    SharedFlight<void> m_rosterDrain;
    bool m_rosterRefreshAgain = false;
    // Shared by terminal receipts and the reset of an active room, so a receipt asked for
    // before a reset is ignored after it.
    quint64 m_terminalGeneration = 0;
    // The highest last seq of the room list entries applied so far, and the seq the room had
    // reached when it ended: an active entry at or below it was read before the end.
    qint64 m_summarySeq = 0;
    qint64 m_terminalSeq = 0;
    // Terminals whose receipts the service called superseded.
    QSet<QString> m_staleTerminalIds;
    // Agent invocations.
    QCoro::Task<> runInvocationRefreshes();
    QCoro::Task<> performInvocationRefresh();
    void scheduleInvocationPolling();
    void onInvocationPollTimer(quint64 generation);
    void replaceInvocation(const ImAgentInvocation& invocation);
    // The runs of each triggering message id, in the order the service answered them.
    std::map<qint64, QList<ImAgentInvocation>> m_invocations;
    std::optional<QString> m_invocationError;
    bool m_invocationRefreshInFlight = false;
    bool m_invocationRefreshAgain = false;
    // Raised by a detach or dispose: a refresh still waiting for the service drops its answer.
    quint64 m_invocationGeneration = 0;
    std::unique_ptr<Timer> m_invocationPollTimer;
    // Recall and re-edit drafts.
    void captureReEditDraft(const std::optional<ImMessage>& message);
    bool isMineMessage(const ImMessage& message) const;
    std::optional<ImMessage> messageByMsgId(qint64 messageId) const;
    ImRecallInfo recallInfoFromResult(const ImMessageRecallResult& result,
                                      const std::optional<ImMessage>& message) const;
    // One request id per message from its first recall attempt until the service settled it.
    QHash<qint64, QString> m_recallRequestIds;
    std::optional<QString> m_recallError;
    // Agent commands.
    QCoro::Task<std::optional<ImAgentRoomAvatarResult>>
    performAgentAvatarSet(QString agentId, qint64 expectedVersion, std::optional<LocalFile> file);
    // The request id of each agent's add, from its first attempt until one succeeds.
    QHash<QString, QString> m_agentAddRequestIds;
    QSet<QString> m_agentAvatarInFlight;
    // Group management commands.
    template <typename T>
    QCoro::Task<std::optional<T>>
    executeSimpleCommand(std::function<QCoro::Task<T>()> action, RoomManagementCommandKind kind,
                         QString requestId, QString successMessage, std::function<void(const T&)> onSuccess,
                         bool refreshRosterOnSuccess);
    QCoro::Task<std::optional<ImBatchMutationResponse>>
    executeBatchCommand(std::function<QCoro::Task<ImBatchMutationResponse>()> action,
                        RoomManagementCommandKind kind, QString verb, QString requestId);
    QCoro::Task<bool> settleManagementRefusal(RoomManagementCommandKind kind, QString requestId,
                                              ImApiException refusal, std::function<QCoro::Task<>()> retry,
                                              bool outlivesFatal);
    QCoro::Task<ImRoomRenameResult> awaitRoomRename(std::shared_ptr<ImGroupManagementApi> api,
                                                    ImRoomRenameRequest request);
    template <typename T>
    std::function<QCoro::Task<>()>
    simpleRetry(std::function<QCoro::Task<T>()> action, RoomManagementCommandKind kind, QString requestId,
                QString successMessage, std::function<void(const T&)> onSuccess, bool refreshRosterOnSuccess);
    std::function<QCoro::Task<>()> batchRetry(std::function<QCoro::Task<ImBatchMutationResponse>()> action,
                                              RoomManagementCommandKind kind, QString verb,
                                              QString requestId);
    void rejectGovernanceCommand(RoomManagementCommandKind kind);
    void showManagementSuccess(const QString& text);
    bool managementCapability(RoomManagementCommandKind kind) const;
    const RoomRosterMember* governedMember(const QString& principal) const;
    RoomManagementCommandState m_managementCommand;
    bool m_managementCommandRunning = false;
    // Sends and uploads.
    RoomUploadPump m_uploads;
    // The millisecond of the newest client message id, and the numbers it used: ids differ
    // however many are minted within one millisecond.
    qint64 m_mintMs = 0;
    QSet<int> m_mintedInMs;
    std::optional<QString> m_fileError;
};

} // namespace vandrel
