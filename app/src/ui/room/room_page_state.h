#pragma once

#include "state/room/room_chat_controller.h"
#include "state/session/identity_resume.h"
#include "ui/picker/room_picker_model.h"
#include "ui/room/room_bundle_detail_model.h"
#include "ui/room/room_composer_session.h"
#include "ui/room/room_draft_shelf.h"
#include "ui/room/room_forwarding.h"
#include "ui/room/room_header_rules.h"
#include "ui/room/room_link_actions.h"
#include "ui/room/room_list_anchor.h"
#include "ui/room/room_media_context.h"
#include "ui/room/room_member_profile_card.h"
#include "ui/room/room_message_actions.h"
#include "ui/room/room_message_list_model.h"
#include "ui/room/room_multi_selection.h"
#include "ui/room/room_sender_profile.h"
#include "ui/room/room_unread_logic.h"

#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vandrel {

class RoomPeopleAccess;
class ViewingFence;
class SerialChainGate;
class Timer;
class TransientNotice;

// The view state of one room page: which room controller it shows and whether it attaches it,
// the rows of its message list, the unread snapshot taken on entering the room with the
// divider and the capsule it gives, the count of new messages that arrived away from the
// newest end, jumps to a message with their flash, and the scans that tell the controller
// which messages the user has seen.
//
// The page (RoomPage.qml) sets the inputs and hands over its list; the list's delegates report
// themselves as they are built and released, so the state knows which rows have views and where
// they are, as the jumps and the read scans need. Work that must see the layout (applying the
// snapshot, the scans, each step of a jump) runs after the window's next frame. Everything runs
// on the UI thread; the steps that wait re-check afterwards that the state still stands and
// still shows the controller they started with.
class RoomPageState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/room/room_info_state.h")

    // Inputs.
    // The RoomChatController shown (an object of the state layer, hence typed as an object).
    Q_PROPERTY(QObject* controller READ controllerObject WRITE setControllerObject NOTIFY controllerChanged)
    // Whether the page attaches the controller itself (the desktop workspace attaches its own).
    Q_PROPERTY(bool manageAttachment READ manageAttachment WRITE setManageAttachment NOTIFY inputsChanged)
    // Read scans run only while the page is active.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY inputsChanged)
    Q_PROPERTY(bool embedded READ embedded WRITE setEmbedded NOTIFY inputsChanged)
    // The platform asks for less motion: jumps do not animate.
    Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY inputsChanged)
    // The AppLifecycleAdapter whose changes the page follows.
    Q_PROPERTY(QObject* lifecycle READ lifecycle WRITE setLifecycle NOTIFY lifecycleChanged)
    // The application's ViewingFence: whether the user is looking at this room right now (none:
    // the page counts as viewed).
    Q_PROPERTY(QObject* viewingFence READ viewingFence WRITE setViewingFence NOTIFY viewingChanged)
    // The message list (a ListView running from its bottom up).
    Q_PROPERTY(QQuickItem* list READ list WRITE setList NOTIFY listChanged)
    // The room is not a direct (one-to-one) room.
    Q_PROPERTY(bool isGroup READ isGroup WRITE setIsGroup NOTIFY inputsChanged)
    // The room list's title of the room.
    Q_PROPERTY(QString roomTitle READ roomTitle WRITE setRoomTitle NOTIFY inputsChanged)

    // What the page shows.
    Q_PROPERTY(vandrel::RoomMessageListModel* rows READ rows CONSTANT)
    Q_PROPERTY(bool hasRoom READ hasRoom NOTIFY roomChanged)
    Q_PROPERTY(QString title READ title NOTIFY roomChanged)
    Q_PROPERTY(bool hasRows READ hasRows NOTIFY roomChanged)
    Q_PROPERTY(bool loadingFirstPage READ loadingFirstPage NOTIFY roomChanged)
    Q_PROPERTY(bool loadingOlder READ loadingOlder NOTIFY roomChanged)
    Q_PROPERTY(bool historyExhausted READ historyExhausted NOTIFY roomChanged)
    // The room released its newest pages (the reader went far back): newer pages come as the list
    // nears the bottom of what is held.
    Q_PROPERTY(bool newestReleased READ newestReleased NOTIFY roomChanged)
    Q_PROPERTY(QString emptyHint READ emptyHint NOTIFY roomChanged)
    // The room's first page failed and none has loaded since: the message area says so, with a
    // retry, where an empty room would show its hint.
    Q_PROPERTY(bool historyFailed READ historyFailed NOTIFY roomChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY roomChanged)
    Q_PROPERTY(QString fatalText READ fatalText NOTIFY roomChanged)
    Q_PROPERTY(QString agentErrorText READ agentErrorText NOTIFY roomChanged)
    Q_PROPERTY(bool capsuleVisible READ capsuleVisible NOTIFY unreadChanged)
    Q_PROPERTY(QString capsuleLabel READ capsuleLabel NOTIFY unreadChanged)
    Q_PROPERTY(bool floatShown READ floatShown NOTIFY unreadChanged)
    Q_PROPERTY(QString floatLabel READ floatLabel NOTIFY unreadChanged)
    Q_PROPERTY(QString floatAccessibleName READ floatAccessibleName NOTIFY unreadChanged)
    Q_PROPERTY(int pendingNewCount READ pendingNewCount NOTIFY unreadChanged)
    Q_PROPERTY(bool atBottom READ atBottom NOTIFY unreadChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    // The header: the title with the member count of a group, the direct peer's signature.
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY roomChanged)
    Q_PROPERTY(QString headerSignature READ headerSignature NOTIFY roomChanged)
    // The room's live channel is connected; the room stopped for good.
    Q_PROPERTY(bool connected READ connected NOTIFY roomChanged)
    Q_PROPERTY(bool fatal READ fatal NOTIFY roomChanged)
    // The room ended for the user: the terminal bar stands in for the composer.
    Q_PROPERTY(bool hasTerminal READ hasTerminal NOTIFY roomChanged)
    Q_PROPERTY(QString terminalText READ terminalText NOTIFY roomChanged)
    Q_PROPERTY(bool infoOpen READ infoOpen NOTIFY infoOpenChanged)
    // The composer of the room shown: the one the drafts keep for the room when the page has
    // them, else the page's own.
    Q_PROPERTY(vandrel::RoomComposerSession* composer READ composer NOTIFY composerChanged)
    // Where each room's unsent draft waits while another room shows; none: the draft goes with
    // the page.
    Q_PROPERTY(vandrel::RoomDraftShelf* drafts READ drafts WRITE setDrafts NOTIFY inputsChanged)
    // The signed-in staff member's id, empty when unknown: whose Praxen sign-in links open.
    Q_PROPERTY(QString staffId READ staffId WRITE setStaffId NOTIFY inputsChanged)
    // What the sender's card starts direct chats and looks people up with; none offers no
    // "发消息".
    Q_PROPERTY(vandrel::RoomPeopleAccess* people READ people WRITE setPeople NOTIFY inputsChanged)
    // Messages are being selected: links neither open nor copy meanwhile.
    Q_PROPERTY(bool multiSelecting READ multiSelecting WRITE setMultiSelecting NOTIFY inputsChanged)
    Q_PROPERTY(vandrel::RoomLinkActions* links READ links CONSTANT)
    // What the file, image and voice bodies share.
    Q_PROPERTY(vandrel::RoomMediaContext* media READ media CONSTANT)
    // The room picker of a forward and the viewer of a forwarded bundle, shown over the page.
    Q_PROPERTY(vandrel::RoomPickerPresenter* roomPicker READ roomPicker CONSTANT)
    Q_PROPERTY(vandrel::RoomBundleDetailPresenter* bundleViewer READ bundleViewer CONSTANT)
    // The member profile card of a message's sender, with its agent avatar confirmation.
    Q_PROPERTY(vandrel::RoomMemberProfilePresenter* memberProfile READ memberProfile CONSTANT)
    // Forwarding is wired (the room has a forwarding service and the page has targets): the
    // message menus offer "转发" and "多选" and the rubber band may start; without it, none.
    Q_PROPERTY(bool forwardingWired READ forwardingWired NOTIFY inputsChanged)
    // The notice is a failure (drawn on the alert background).
    Q_PROPERTY(bool noticeError READ noticeError NOTIFY noticeChanged)
    // Messages selected for forwarding; its `active` is the page's multi-selection.
    Q_PROPERTY(vandrel::RoomMultiSelection* selection READ selection CONSTANT)

public:
    static inline const QString kJumpMissNotice = QStringLiteral("原消息太早，未能定位");
    static inline const QString kUnreadTooDeepNotice = QStringLiteral("消息太久远，已为你停在最新");
    static inline const QString kEmptyHint = QStringLiteral("还没有消息，说点什么吧");
    static inline const QString kFatalEmptyHint = QStringLiteral("这个房间已经打不开了");
    static inline const QString kHistoryFailedHint = QStringLiteral("消息加载失败");
    static constexpr std::chrono::milliseconds kNoticeDuration{4000};
    static constexpr std::chrono::milliseconds kHighlightDuration{2000};
    static constexpr std::chrono::milliseconds kJumpScrollDuration{160};
    static constexpr int kJumpAttempts = 30;
    static constexpr int kJumpOlderPages = 10;
    static constexpr qreal kJumpAlignment = 0.35;
    // Frames a jump's landing is put back for, at most, while the rows around it finish their
    // layout; it is watched as long as the flash lasts, for rows that change later.
    static constexpr int kLandingFrames = 24;
    static constexpr int kLandingRefinds = 3;
    static constexpr std::chrono::milliseconds kLandingWatch = kHighlightDuration;
    static inline const QString kCopyImageFailedNotice = QStringLiteral("复制图片失败，请重试");
    static inline const QString kReaderFailedNotice = QStringLiteral("暂时无法打开放大阅读，请重试");

    // Shows a text in the host's reader window; true when it did.
    using ShowLargeText = std::function<QCoro::Task<bool>(QString text)>;

    explicit RoomPageState(QObject* parent = nullptr);
    ~RoomPageState() override;

    void classBegin() override;
    void componentComplete() override;

    RoomChatController* controller() const { return m_controller; }
    QObject* controllerObject() const;
    void setControllerObject(QObject* controller);
    void setController(RoomChatController* controller);
    bool manageAttachment() const { return m_manageAttachment; }
    void setManageAttachment(bool manage);
    bool active() const { return m_active; }
    void setActive(bool active);
    bool embedded() const { return m_embedded; }
    void setEmbedded(bool embedded);
    bool reducedMotion() const { return m_reducedMotion; }
    void setReducedMotion(bool reduced);
    QObject* lifecycle() const { return m_lifecycle; }
    void setLifecycle(QObject* lifecycle);
    QObject* viewingFence() const;
    void setViewingFence(QObject* fence);
    // The fence reports this room as viewed (window shown and focused, the application in front,
    // messaging active, this room displayed); true without a fence.
    bool roomViewed() const;
    QQuickItem* list() const { return m_list; }
    void setList(QQuickItem* list);
    bool isGroup() const { return m_isGroup; }
    void setIsGroup(bool isGroup);
    QString roomTitle() const { return m_roomTitle; }
    void setRoomTitle(const QString& title);
    // The directory's name of a principal (the session's name directory), tried first.
    void setNameLookup(std::function<std::optional<QString>(const QString&)> lookup);

    RoomMessageListModel* rows() const { return m_rows; }
    bool hasRoom() const { return m_controller != nullptr; }
    QString title() const;
    bool hasRows() const { return m_rows->count() > 0; }
    bool loadingFirstPage() const;
    bool loadingOlder() const;
    bool historyExhausted() const;
    bool newestReleased() const;
    QString emptyHint() const;
    bool historyFailed() const;
    QString errorText() const;
    QString fatalText() const;
    QString agentErrorText() const;
    bool capsuleVisible() const { return m_capsuleVisible; }
    QString capsuleLabel() const;
    bool floatShown() const { return m_float.shown; }
    QString floatLabel() const;
    QString floatAccessibleName() const;
    int pendingNewCount() const { return int(std::min<qint64>(m_pendingNewCount, INT_MAX)); }
    bool atBottom() const { return m_atBottom; }
    QString notice() const;
    QString headerTitle() const;
    QString headerSignature() const;
    bool connected() const { return m_controller && m_controller->connected(); }
    bool fatal() const { return m_controller && m_controller->isFatal(); }
    bool hasTerminal() const { return m_controller && m_controller->terminal().has_value(); }
    QString terminalText() const;
    bool infoOpen() const { return m_infoOpen; }
    RoomComposerSession* composer() const
    {
        return m_borrowedComposer ? m_borrowedComposer.data() : m_composer;
    }
    RoomDraftShelf* drafts() const { return m_drafts; }
    void setDrafts(RoomDraftShelf* drafts);
    QString staffId() const { return m_staffId; }
    void setStaffId(const QString& staffId);
    RoomPeopleAccess* people() const;
    void setPeople(RoomPeopleAccess* people);
    // What the agent avatar operations of this page's cards pick images and ask with.
    RoomAgentAvatarScreen agentAvatarScreen();
    bool multiSelecting() const { return m_multiSelecting; }
    void setMultiSelecting(bool selecting);
    RoomLinkActions* links() const { return m_links; }
    RoomMediaContext* media() const { return m_media; }
    RoomPickerPresenter* roomPicker() const { return m_roomPicker; }
    RoomBundleDetailPresenter* bundleViewer() const { return m_bundleViewer; }
    RoomMemberProfilePresenter* memberProfile() const { return m_memberProfile; }
    bool forwardingWired() const;
    bool noticeError() const { return m_noticeError && m_notice && !notice().isEmpty(); }
    // The reader window of "放大阅读"; the one the home page gives the room unless set.
    void setLargeTextReader(ShowLargeText show) { m_showLargeText = std::move(show); }
    // Puts a text on the clipboard; the system clipboard unless set.
    void setTextClipboardWriter(std::function<bool(const QString&)> write) { m_writeText = std::move(write); }
    RoomMultiSelection* selection() const { return m_selection; }
    RoomForwarding* forwarding() const { return m_forwarding; }
    // The rooms a message can be forwarded to; none leaves forwarding unwired.
    void setForwardTargets(std::function<std::optional<QList<RoomForwardTarget>>()> targets);

    // The names, avatars and rows the views and the actions use.
    QString displayTitle() const;
    QString nameOf(const QString& principal, const QString& fallback = {}) const;
    QString recallActorNameOf(const ImRecallInfo& recall) const;
    std::optional<QString> avatarOf(const QString& principal) const;
    std::optional<RoomChatRow> freshRow(const RoomChatRow& row) const;
    // What the profile card of the row's sender opens with; none where no card opens.
    std::optional<RoomSenderProfile> senderProfileOf(const RoomChatRow& row) const;

    // The state the tests and the later parts of the page look at.
    const std::optional<UnreadSnapshot>& unreadSnapshot() const { return m_unreadSnapshot; }
    bool snapshotTaken() const { return m_snapshotTaken; }
    bool unreadTrackingArmed() const { return m_unreadTrackingArmed; }
    bool firstUnreadReached() const { return m_firstUnreadReached; }
    std::optional<qint64> lastConfirmedSeq() const { return m_lastConfirmedSeq; }
    std::optional<qint64> highlightSeq() const { return m_highlightSeq; }
    bool appResumed() const { return m_appResumed; }
    bool readScanScheduled() const { return m_readScanScheduled; }
    // The rows whose views the list has built, by seq.
    QList<qint64> builtRowSeqs() const;
    // Where the list stands: its offset from the newest end and the largest offset it can take;
    // none while it has no position (no list, or not laid out in a window).
    std::optional<qreal> offsetFromNewest() const;
    std::optional<qreal> maxOffset() const;
    // The seqs of the oldest and the newest rows on screen; none while no row with a seq shows.
    std::optional<std::pair<qint64, qint64>> shownSeqRange() const;
    // What the list shows decides what the room holds: the pages far from it are released, and
    // near the bottom of a window short of the newest end the next page is asked for. Runs once
    // the event that moved the list is over.
    void followList();

    // The list moved, resized or changed its content: the scroll rules run.
    Q_INVOKABLE void listMoved();
    // A row view of the list shows the row of `seq` (undefined for rows without one), or was
    // released for reuse.
    Q_INVOKABLE void rowViewShown(QQuickItem* view, const QVariant& seq);
    Q_INVOKABLE void rowViewReleased(QQuickItem* view);
    // The load-older row was tapped.
    Q_INVOKABLE void loadOlder();
    // The capsule was tapped: to the first unread message, or a notice where it is too deep.
    Q_INVOKABLE void openFirstUnread();
    // The float indicator was tapped: back to the newest message.
    Q_INVOKABLE void returnToNewest();
    // Brings the row of a room seq into view and flashes it (a reply quote's tap).
    Q_INVOKABLE void jumpToSeq(const QVariant& seq);
    // The retries of the error banners.
    Q_INVOKABLE void retryLoad();
    Q_INVOKABLE void retryAgentState();
    // A row's actions: "重发", the cancel of an upload, "重试 Agent", "重新编辑".
    Q_INVOKABLE void retrySend(const QString& clientMsgId);
    Q_INVOKABLE void cancelUpload(const QString& clientMsgId);
    Q_INVOKABLE void retryInvocation(const QVariant& triggerMsgId, const QString& invocationId);
    Q_INVOKABLE void reEdit(const QVariant& messageId);
    // The reply action of the row of `identityKey`: the reply bar, and in a group an @-mention
    // of someone else's message's sender at the front of the draft.
    Q_INVOKABLE void startReply(const QString& identityKey);
    // The actions of a message (the row of `identityKey` as the list drew it): the desktop
    // context menu's entries ({key, id, label, icon, enabled} each; none for a recalled row), and
    // the dispatcher that runs the one chosen.
    Q_INVOKABLE QVariantList messageMenuActions(const QString& identityKey) const;
    Q_INVOKABLE void handleMessageAction(const QString& identityKey, const QString& actionId);
    // The entries of the menus for a row, as the desktop menu and the touch panel build them.
    QList<RoomMessageMenuAction> desktopMenuActionsOf(const RoomChatRow& row) const;
    QList<RoomMessageMenuAction> mobileMenuActionsOf(const RoomChatRow& row) const;
    std::optional<RoomRecallMenuState> recallMenuStateOf(const RoomChatRow& row) const;
    // The actions that run after a menu closed; awaitable for the tests.
    QCoro::Task<> recallRow(RoomChatRow row);
    QCoro::Task<> copyImageOf(RoomChatRow row);
    QCoro::Task<> openFileOf(RoomChatRow row);
    QCoro::Task<> openLargeTextReaderOf(RoomChatRow row);
    // The room information, not while the room has ended.
    Q_INVOKABLE void openInfo();
    Q_INVOKABLE void closeInfo();
    // The card of a forwarded bundle was tapped: its viewer opens (not while selecting).
    Q_INVOKABLE void openBundle(const QString& identityKey);
    // The sender's avatar was tapped: the member profile card opens, and the page acts on its
    // answer.
    Q_INVOKABLE void openSenderProfile(const QString& identityKey);
    // The room picker of a forward over this page; true once a forward went through.
    QCoro::Task<bool> runRoomPicker(RoomPickerOptions options);
    // The widest a bubble may be in a window `windowWidth` wide.
    Q_INVOKABLE qreal bubbleMaxWidth(qreal windowWidth, bool hasLink) const;
    // Multi-selection and forwarding: the "多选" and "转发" actions of a message (by message id),
    // a tap on a row while selecting (by seq), the selection bar's actions.
    Q_INVOKABLE void enterMultiSelection(const QVariant& messageId);
    Q_INVOKABLE bool enterMultiSelectionWithSeqs(const QVariantList& seqs);
    Q_INVOKABLE void toggleSelected(const QVariant& seq);
    Q_INVOKABLE void exitMultiSelection();
    Q_INVOKABLE void forwardMessage(const QVariant& messageId);
    Q_INVOKABLE void forwardSelected(bool merged);
    // Runs a read scan after the next frame (one waits at a time).
    Q_INVOKABLE void scheduleVisibleReadScan();

    // While a rubber band is down the read scans only note that one is due; releasing them
    // runs the one that was held back.
    void holdReadScans(bool held);
    // The page's snack bar of 4 s.
    void showTransientNotice(const QString& text) { showNotice(text); }
    // The jump itself, awaitable; `instant` skips the scroll animation.
    QCoro::Task<> jumpTo(qint64 seq, bool instant);
    void flashHighlight(qint64 seq);
    // What the application lifecycle adapter reports.
    void onLifecycleState(AppLifecycleState state);

Q_SIGNALS:
    void controllerChanged();
    void inputsChanged();
    void composerChanged();
    void lifecycleChanged();
    // The fence changed, or another fence was given.
    void viewingChanged();
    void listChanged();
    void roomChanged();
    void unreadChanged();
    void noticeChanged();
    void infoOpenChanged();
    // The member profile card asked for a direct chat with this person.
    void directChatRequested(const QString& principal);
    // The user left the group `roomId` from its information panel. The panel is closed by then
    // (the room ended for the user), so the page carries the news to whoever shows it.
    void groupLeft(const QString& roomId);

private:
    void start();
    void attachController(RoomChatController* controller);
    void detachController(RoomChatController* controller);
    void flushReads(RoomChatController* controller);
    void resetUnreadState();
    void onControllerChanged();
    void onControllerGone();
    // One pass of what the message area decides on every build.
    void rebuildArea();
    void maybeTakeUnreadSnapshot();
    void maybeUpdatePendingNew();
    void updateIndicators();
    void checkFirstUnreadReached();
    void setAtBottom(bool atBottom);
    void runVisibleReadScan();
    void showNotice(const QString& text, bool error = false);
    RoomMessageMenuInputs menuInputsOf(const RoomChatRow& row) const;
    bool rowIsRecalled(const RoomChatRow& row) const;
    void copyRow(const QString& identityKey, const RoomChatRow& row);
    bool mounted() const { return !m_disposed; }
    RoomNameSources nameSources() const;
    // Brings the list's rows up to the controller's: only what changed since they were last
    // brought up, and the decor of the rows on screen.
    void syncRows();
    // Resolves a row's names, avatar and lines against the room as it stands now.
    RoomMessageListModel::Decorator decorator() const;
    // The model rows that have a view now: the rows on screen and around them, and the rows
    // without a seq (pending sends) at the newest end.
    QList<int> builtModelRows() const;
    QCoro::Task<> runInvocationRetry(ImAgentInvocation invocation);
    QCoro::Task<> runSenderProfile(RoomSenderProfile profile);
    // Multi-selection turns on or off: the composer's mention panel and reply, the scroll position.
    void setUpSelection();
    void onSelectionEntered();
    void onSelectionLeft();
    std::optional<RoomChatRow> rowOfMessage(const QVariant& messageId) const;
    // The media context follows the room: its file cache, file actions and voice service.
    void bindMedia(RoomChatController* controller);
    // Takes the kept composer of the room shown from the drafts (giving back the one of the
    // room before), or the page's own without drafts or a room; then points it at the room.
    void chooseComposer();
    void giveBackComposer();

    // Frames and waits.
    void watchWindow();
    void onFrameSwapped();
    void requestFrame();
    void afterNextFrame(std::function<void()> work);
    // Completes after the next frame, or at once when the list shows in no window. Every wait
    // is opened when the state goes, so no step waits for ever.
    QCoro::Task<> nextFrame();
    QCoro::Task<> waitForRoomChange();
    QCoro::Task<> waitGate(std::shared_ptr<SerialChainGate> gate);
    std::shared_ptr<SerialChainGate> newGate(std::vector<std::shared_ptr<SerialChainGate>>& into);
    static void openGates(std::vector<std::shared_ptr<SerialChainGate>>& gates);

    // Jumps.
    QCoro::Task<bool> loadUntilSeq(qint64 seq, quint64 generation);
    QCoro::Task<> scrollTo(qreal offset, bool animate);
    void jumpToOffset(qreal offset);
    // How far the list's offset from its newest end must grow for the row of `seq` to stand
    // where a jump places it; none while the row has no view or the list no position.
    std::optional<qreal> landingError(qint64 seq) const;
    // Builds the row of `seq` in the list (stepping towards it while the list's estimate of far
    // rows misses) and moves the list so it stands where a jump places it; false when the row
    // could not be reached or the jump was superseded on the way.
    QCoro::Task<bool> placeRow(qint64 seq, quint64 generation, quint64 jump, bool animate);
    // Holds a jump's landing: rows laid out after it (pictures, answers measured once shown,
    // status lines and recalls the socket brings) would move the row of `seq` (or, without one,
    // the newest end) away from where the jump put it. Each frame puts it back until the rows
    // stand still; then it waits, drawing nothing, for the next change of the layout, for as
    // long as the flash lasts. It lets go at once when the reader moves the list, another
    // jump begins or the room changes.
    QCoro::Task<> holdLanding(std::optional<qint64> seq, quint64 generation, quint64 jump);
    // Waits until the list's extent or position or the row of `seq` changes, the rows change,
    // the room or the page ends, or `watch` runs out.
    QCoro::Task<> waitForLayoutChange(std::optional<qint64> seq, Timer* watch);
    Q_SLOT void listLaidOut();
    bool readerMovesList() const;
    void stopScrollAnimation();
    // The held window (room_page_state_window.cpp).
    struct ListAnchor {
        qint64 seq = 0;
        qreal y = 0;
        // The keyboard's row, wholly shown: the arrows put it there, and it stays whole.
        bool keepWhole = false;
    };
    void scheduleFollow();
    QList<qint64> pinnedSeqs() const;
    // The message the keyboard stands on: the list's current row, while the list has the
    // keyboard (untouched, the view keeps its newest row current).
    std::optional<qint64> keyboardSeq() const;
    // The row on screen the reader follows (the one the keyboard stands on, else the one nearest
    // the middle of the list), and where its bottom edge stands in the list: the list lays its
    // rows out from its bottom up, so a row's bottom moves only with the rows below it, not with
    // the row's own height (a row laid out late grows upwards).
    std::optional<ListAnchor> listAnchor() const;
    // Moves the list by `drift` px (its rows up), unless that is too little to see, and lays it
    // out at once; whether it moved.
    bool moveListBy(qreal drift);
    // Calls `visit(seq, top, height)` for each row view on screen, its top in the list's frame.
    template <typename Visit> void forEachRowOnScreen(Visit&& visit) const;
    // Puts the row of `anchor` back where it stood, should the rows changed around it have moved
    // it; the list's own position rules do not run for the correction.
    // Answers whether it moved the list.
    bool keepAnchor(const ListAnchor& anchor);
    // Back to the newest message once the room holds its newest page again.
    QCoro::Task<> recentreOnNewest(quint64 generation, quint64 jump);
    // The row under the reader, measured whenever the list moves and after every correction;
    // none at the newest end, which the list follows by itself.
    void noteReaderRow();
    // Rows changed their heights: the reader's row goes back where it was noted.
    void holdReaderRow();
    // A row view changed its height. Only a row laid out late (in the frames after it was made
    // or reused) is held against: a row that changes after it showed (an answer growing, a
    // picture measured) pushes the rows where it pushes them, as the reader saw it change.
    void rowResized(QQuickItem* view);
    // Whether the rows held reach back to the unread anchor: the first unread message is among
    // them, or there is none.
    bool unreadWithinWindow() const;
    // The first unread message among the rows held; none when there is none, or when it went
    // with the pages released before the window.
    std::optional<qint64> heldFirstUnread() const;
    // The first unread message went with the pages released before the window: they come again
    // first.
    QCoro::Task<> jumpToReleasedFirstUnread(quint64 generation);
    QQuickItem* builtRowView(qint64 seq) const;
    bool currentRoom(quint64 generation) const;

    RoomMessageListModel* m_rows = nullptr;
    QPointer<RoomChatController> m_controller;
    QMetaObject::Connection m_controllerSubscription;
    QMetaObject::Connection m_controllerGone;
    // Raised whenever the controller changes: a step started for the old one ends quietly.
    quint64 m_generation = 0;
    // Raised by every jump: the landing of an earlier one lets go.
    quint64 m_jumpGeneration = 0;
    bool m_manageAttachment = false;
    bool m_active = true;
    bool m_embedded = true;
    bool m_reducedMotion = false;
    bool m_isGroup = true;
    QString m_roomTitle;
    std::function<std::optional<QString>(const QString&)> m_nameLookup;
    bool m_infoOpen = false;
    // The page's own composer, and the one borrowed from the drafts for the room shown.
    RoomComposerSession* m_composer = nullptr;
    QPointer<RoomComposerSession> m_borrowedComposer;
    QMetaObject::Connection m_borrowedGone;
    QPointer<RoomDraftShelf> m_drafts;
    RoomLinkActions* m_links = nullptr;
    QString m_staffId;
    QPointer<RoomPeopleAccess> m_people;
    bool m_multiSelecting = false;
    RoomMediaContext* m_media = nullptr;
    RoomPickerPresenter* m_roomPicker = nullptr;
    RoomBundleDetailPresenter* m_bundleViewer = nullptr;
    RoomMemberProfilePresenter* m_memberProfile = nullptr;
    bool m_noticeError = false;
    ShowLargeText m_showLargeText;
    std::function<bool(const QString&)> m_writeText;
    RoomMultiSelection* m_selection = nullptr;
    RoomForwarding* m_forwarding = nullptr;
    std::function<std::optional<QList<RoomForwardTarget>>()> m_forwardTargets;
    // The list's offset from its newest end when selection began; none without a position.
    std::optional<qreal> m_selectionSavedOffset;
    QPointer<QObject> m_lifecycle;
    QMetaObject::Connection m_lifecycleSubscription;
    QPointer<ViewingFence> m_viewingFence;
    QMetaObject::Connection m_viewingSubscription;
    QPointer<QQuickItem> m_list;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_frameSubscription;
    QMetaObject::Connection m_windowSubscription;
    bool m_completed = false;
    bool m_started = false;
    bool m_disposed = false;

    // Lifecycle and scans.
    bool m_appResumed = true;
    bool m_readScanScheduled = false;
    bool m_readScansHeld = false;
    bool m_readScanDeferred = false;

    // Unread state, reset with the controller.
    std::optional<UnreadSnapshot> m_unreadSnapshot;
    bool m_snapshotTaken = false;
    bool m_unreadTrackingArmed = false;
    bool m_firstUnreadReached = false;
    qint64 m_pendingNewCount = 0;
    std::optional<qint64> m_lastConfirmedSeq;
    bool m_atBottom = true;
    bool m_capsuleVisible = false;
    FloatIndicatorState m_float;
    // What the views were last told.
    bool m_announcedAtBottom = true;
    qint64 m_announcedPendingNew = 0;
    std::optional<UnreadSnapshot> m_announcedSnapshot;

    // Row views by seq, and the seq each view shows.
    QHash<qint64, QPointer<QQuickItem>> m_rowViews;
    std::optional<ListAnchor> m_readerRow;
    // The reader's row was put back in the frame being made: the rows the correction brings in
    // are laid out anew in it, and a second correction would chase them (the list keeps its
    // first row's neighbours in place by itself as that row grows).
    bool m_readerRowHeld = false;
    QPointer<RoomListAnchor> m_listAnchor;
    QHash<QQuickItem*, QMetaObject::Connection> m_rowResizes;
    // The row views made or reused in the last few frames, with the frames drawn since: their
    // parts made on first use and their columns settle over the frames after.
    static constexpr int kFreshRowFrames = 4;
    QHash<QQuickItem*, int> m_freshRowViews;
    // Jump landings held: they keep their own row in place.
    int m_landingsHeld = 0;
    // A follow of the list waits for the event that moved it to end.
    bool m_followScheduled = false;
    // The list is being put back under the reader: not a move of the reader's.
    bool m_correctingList = false;
    // Whether the rows last taken held the room's newest end: only then does a list standing at
    // its bottom follow the rows that come below.
    bool m_rowsHeldEnd = true;
    QHash<QQuickItem*, qint64> m_viewSeqs;

    std::optional<qint64> m_highlightSeq;
    std::unique_ptr<Timer> m_highlightTimer;
    TransientNotice* m_notice = nullptr;

    // The controller's rows revision the list's rows were last brought up to.
    std::optional<quint64> m_syncedRowsRevision;

    std::vector<std::function<void()>> m_frameWork;
    std::vector<std::shared_ptr<SerialChainGate>> m_frameGates;
    std::vector<std::shared_ptr<SerialChainGate>> m_roomGates;
    std::vector<std::shared_ptr<SerialChainGate>> m_scrollGates;
    // Opened whenever the list's extent or position changes.
    std::vector<std::shared_ptr<SerialChainGate>> m_layoutGates;
    QList<QMetaObject::Connection> m_listLayoutSubscriptions;
    QPointer<QObject> m_scrollAnimation;
};

} // namespace vandrel
