// What an open room knows of its people and of itself: the roster (member list and, for group
// chats, the governance view), the title, direct peer and phase the room list reports, and the
// terminal state that ends the room for the user.

#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "records/im/im_system_records.h"
#include "state/room/room_chat_controller.h"

#include <QHash>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

namespace vandrel {

// Named rather than file-local: coroutine frames that hold these must have linkage.
namespace roomroster {

// The outcome of one of the two roster requests that run side by side.
template <typename T> struct RosterLeg {
    // Set when the request succeeded; otherwise errorName is filled instead.
    std::optional<T> value;
    // Stays empty for a failure that is not an ImApiException; rosterErrorText() then falls back
    // to the unknown kind.
    std::optional<ImErrorKind> kind;
    QString errorName;
};

// Turns a failure into data, so that waiting for one leg cannot throw and skip the other. The
// request is taken by value, which keeps its captures alive in this frame while it runs.
template <typename T> QCoro::Task<RosterLeg<T>> captureRosterLeg(std::function<QCoro::Task<T>()> request)
{
    RosterLeg<T> leg;
    try {
        leg.value = co_await request();
    } catch (const ImApiException& error) {
        leg.kind = error.kind();
        leg.errorName = errorTypeName(std::current_exception());
    } catch (...) {
        leg.errorName = errorTypeName(std::current_exception());
    }
    co_return leg;
}

} // namespace roomroster

namespace {

// A finished task for refreshRoster(), which is no coroutine and still has to return something to
// wait for.
QCoro::Task<> rosterSettled() { co_return; }

QString rosterErrorText(const std::optional<ImErrorKind>& kind)
{
    return roomErrorText(kind.value_or(ImErrorKind::unknown));
}

// Counts code points rather than UTF-16 units, because the title limit is given in code points. A
// letter followed by an emoji outside the basic plane has size 3 and counts as 2; a lone surrogate
// counts as one.
qsizetype titleCodePoints(const QString& title)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < title.size(); ++i) {
        if (title.at(i).isHighSurrogate() && i + 1 < title.size() && title.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

} // namespace

// --- roster getters ------------------------------------------------------------------------

QList<ImMember> RoomChatController::rosterMembers() const
{
    // Leaves out only members whose status is the number 1; a missing status or one of another
    // type keeps the member in.
    QList<ImMember> present;
    for (const ImMember& member : m_members) {
        if (!(member.status.is_number() && member.status == 1))
            present.append(member);
    }
    return present;
}

// Empty until a member list has arrived, and empty again after a failed load, even though
// m_members still holds the earlier list.
QList<ImMember> RoomChatController::mentionableAgents() const
{
    QList<ImMember> agents;
    if (!m_membersLoaded)
        return agents;
    for (const ImMember& member : m_members) {
        if (member.canMentionAgent())
            agents.append(member);
    }
    return agents;
}

// People are offered even from an older list, while agents need a currently loaded one, since
// whether they may be mentioned is read from it.
QList<ImMember> RoomChatController::mentionableMembers() const
{
    QList<ImMember> mentionable;
    for (const ImMember& member : m_members) {
        if (member.roleKind() != RoleKind::agent || (m_membersLoaded && member.canMentionAgent()))
            mentionable.append(member);
    }
    return mentionable;
}

// Answers 0 both for an agent that is not in the list and for one whose version is not given, so 0
// means unknown.
qint64 RoomChatController::knownAgentProfileVersion(const QString& agentId) const
{
    // Member principals of agents carry this prefix: the id 7 is looked up as agent:7.
    const QString principal = QStringLiteral("agent:") + agentId;
    for (const ImMember& member : m_members) {
        if (member.roleKind() == RoleKind::agent && member.principal == principal)
            return member.agentProfileVersion.value_or(0);
    }
    return 0;
}

// --- roster refresh ------------------------------------------------------------------------

QCoro::Task<> RoomChatController::refreshRoster()
{
    if (m_disposed || m_fatalKind)
        return rosterSettled();
    // A pass under way may have read the service before the change that led to this call, so one
    // more pass is asked for. Three calls during one pass still add only a single pass.
    if (m_rosterDrain.isRunning())
        m_rosterRefreshAgain = true;
    return m_rosterDrain.run([this] { return drainRoster(); });
}

// Repeats the refresh for as long as another one was asked for during the pass.
QCoro::Task<> RoomChatController::drainRoster()
{
    QPointer<RoomChatController> self(this);
    do {
        // Cleared before the pass and not after it; otherwise a request that arrives during the
        // pass would be lost.
        m_rosterRefreshAgain = false;
        co_await performRosterRefresh();
        if (!self || m_disposed || m_fatalKind)
            co_return;
    } while (m_rosterRefreshAgain);
}

// Tells whether an answer may still be applied. It reads members, so after a wait the callers test
// their QPointer first.
bool RoomChatController::rosterRequestStale(quint64 generation) const
{
    return m_disposed || generation != m_rosterGeneration || m_fatalKind.has_value();
}

// Does one refresh by one of two ways: without the governance api the roster is built from the
// member list alone, with it the list and the governance view are fetched together and combined by
// what arrived.
QCoro::Task<> RoomChatController::performRosterRefresh()
{
    if (m_disposed || m_fatalKind)
        co_return;
    // A new number makes the answers of earlier requests stale, whichever order they arrive in.
    const quint64 generation = ++m_rosterGeneration;
    QPointer<RoomChatController> self(this);

    if (!m_groupManagementApi) {
        co_await loadMembers(generation);
        // loadMembers() returns early on a stale request but cannot say so, hence the same check
        // here.
        if (!self || rosterRequestStale(generation))
            co_return;
        QList<RoomRosterMember> roster;
        // After a failed load m_members still holds the last list, so the roster is rebuilt from
        // that and does not go empty.
        roster.reserve(m_members.size());
        for (const ImMember& member : std::as_const(m_members))
            roster.append(RoomRosterMember::fromMemberList(member));
        m_roster = std::move(roster);
        notify();
        co_return;
    }

    m_rosterRefreshing = true;
    notify();
    // The closures below capture these copies and not the controller, so the requests can finish
    // even if it is destroyed meanwhile.
    std::shared_ptr<ImGroupManagementApi> governance = m_groupManagementApi;
    std::shared_ptr<ImApi> api = m_api;
    const QString roomId = m_roomId;
    // Both requests are under way before either is waited for.
    QCoro::Task<roomroster::RosterLeg<ImGroupManagementView>> viewTask =
        roomroster::captureRosterLeg<ImGroupManagementView>(
            [governance, roomId] { return governance->groupManagementGet(roomId); });
    QCoro::Task<roomroster::RosterLeg<QList<ImMember>>> membersTask =
        roomroster::captureRosterLeg<QList<ImMember>>([api, roomId] { return api->memberList(roomId); });
    const roomroster::RosterLeg<ImGroupManagementView> view = co_await std::move(viewTask);
    // Waited for even when the view has failed: the list alone is still of use below.
    const roomroster::RosterLeg<QList<ImMember>> listed = co_await std::move(membersTask);
    if (!self || rosterRequestStale(generation))
        co_return;

    // No wait follows from here on, so the staleness check above holds for the whole update.
    m_groupViewLoaded = view.value.has_value();
    m_membersLoaded = listed.value.has_value();
    m_groupViewError = view.value ? std::nullopt : std::optional<QString>(rosterErrorText(view.kind));
    if (!listed.value)
        Log::w(kLogTag, QStringLiteral("members failed room=%1 err=%2").arg(m_roomId, listed.errorName));

    // With both answers, the roster is merged from them. The error of the agents is cleared only
    // where a member list arrived.
    if (view.value && listed.value) {
        m_roster = mergeRoomRoster(*view.value, *listed.value);
        m_groupView = view.value;
        takeMembers(*listed.value);
        m_agentError.reset();
    } else if (view.value) {
        // Only the view arrived: the roster comes from governance alone, and m_members keeps its
        // earlier content with m_membersLoaded false.
        QList<RoomRosterMember> roster;
        roster.reserve(view.value->members.size());
        for (const ImGroupManagementMember& member : view.value->members)
            roster.append(RoomRosterMember::fromGovernance(member));
        m_groupView = view.value;
        m_roster = std::move(roster);
    } else {
        Log::w(kLogTag, QStringLiteral("group view failed room=%1 err=%2").arg(m_roomId, view.errorName));
        // Without a view nobody's rights are known, so the old view is dropped and the entries
        // lose their governance authority below.
        m_groupView.reset();
        // Looked up by principal (the later of a repeated principal wins), so a large room
        // costs one pass over each list.
        QHash<QString, const ImMember*> listedByPrincipal;
        // The table holds addresses of elements of the listed value, which is const and stays in
        // this frame, so they remain valid for the loop below.
        if (listed.value) {
            listedByPrincipal.reserve(listed.value->size());
            for (const ImMember& member : *listed.value)
                listedByPrincipal.insert(member.principal, &member);
        }
        // The people shown so far stay in the roster, including those missing from the new list; a
        // listed member also brings its current signature.
        for (RoomRosterMember& entry : m_roster) {
            const ImMember* listedMember = listedByPrincipal.value(entry.principal, nullptr);
            entry = listedMember ? entry.withoutGovernanceAuthority(listedMember->signature, true)
                                 : entry.withoutGovernanceAuthority();
        }
        if (listed.value) {
            takeMembers(*listed.value);
            // Only an empty roster is filled from the list, as there are no earlier entries to
            // keep.
            if (m_roster.isEmpty()) {
                for (const ImMember& member : std::as_const(m_members))
                    m_roster.append(RoomRosterMember::fromMemberList(member));
            }
        }
    }
    // Not reached by a stale refresh; for those it cuts off, invalidateRosterRequests() lowers the
    // flag.
    m_rosterRefreshing = false;
    notify();
}

// Fetches the member list for rooms without the governance api. Failures are logged and not
// thrown, so the caller goes on with the members it has.
QCoro::Task<> RoomChatController::loadMembers(quint64 generation)
{
    QPointer<RoomChatController> self(this);
    std::shared_ptr<ImApi> api = m_api;
    const QString roomId = m_roomId;
    std::optional<QList<ImMember>> members;
    QString failure;
    try {
        members = co_await api->memberList(roomId);
    } catch (...) {
        failure = errorTypeName(std::current_exception());
    }
    if (!self || rosterRequestStale(generation))
        co_return;
    if (members) {
        takeMembers(std::move(*members));
        m_membersLoaded = true;
        m_agentError.reset();
    } else {
        // Only the flag changes: the earlier members stay, but mentionableAgents() no longer
        // offers any of them.
        m_membersLoaded = false;
        Log::w(kLogTag, QStringLiteral("members failed room=%1 err=%2").arg(m_roomId, failure));
    }
    notify();
}

// Cuts off the roster requests under way and takes back all governance rights, while the people
// stay listed. It tells no listener; that is left to the callers.
void RoomChatController::invalidateRosterRequests()
{
    // Requests still waiting compare this number on their return and drop their answers.
    ++m_rosterGeneration;
    m_rosterRefreshAgain = false;
    m_rosterRefreshing = false;
    m_groupViewLoaded = false;
    m_groupView.reset();
    for (RoomRosterMember& entry : m_roster)
        entry = entry.withoutGovernanceAuthority();
}

// --- title and room summary ----------------------------------------------------------------

bool RoomChatController::applyAuthoritativeTitle(const QString& title, qint64 seq, bool publishToStore)
{
    // Applies a title only if its seq is newer than that of the current one, and returns whether
    // it was taken. With a title from seq 40, another at 39 is ignored, a different one at 40 is
    // ignored and logged, and one at 41 is applied.
    if (m_disposed || seq < 0)
        return false;
    const QString trimmed = imTrimmed(title);
    if (trimmed.isEmpty() || titleCodePoints(trimmed) > ImRoomTitleChange::kMaxTitleCodePoints)
        return false;
    if (seq < m_titleSeq)
        return false;
    if (seq == m_titleSeq) {
        if (trimmed == m_title)
            return false;
        // Two different titles for one seq cannot be put in order, so the first stays; only an
        // empty title gives way.
        if (!m_title.isEmpty()) {
            Log::w(kLogTag, QStringLiteral("ignored conflicting title at room_seq=%1").arg(seq));
            return false;
        }
    }
    m_title = trimmed;
    m_titleSeq = seq;
    if (publishToStore && m_hooks.onAuthoritativeTitle) {
        // The title is already in place here, so a failing hook is logged and does not undo it or
        // reach the caller.
        try {
            m_hooks.onAuthoritativeTitle(m_roomId, m_title, seq);
        } catch (...) {
            Log::w(kLogTag, QStringLiteral("title sink failed room=%1 err=%2")
                                .arg(m_roomId, errorTypeName(std::current_exception())));
        }
    }
    return true;
}

// Takes over what the room list says of this room. Title and peer are updated first, then the
// entry may reopen an ended room or lead to the loading of its terminal receipt.
QCoro::Task<> RoomChatController::applyRoomSummary(ImRoomSummaryV2 summary)
{
    if (m_disposed || summary.roomId != m_roomId)
        co_return;
    QPointer<RoomChatController> self(this);

    // Compared before the assignments below, which would make both sides equal.
    const bool peerChanged = summary.directPeerPrincipal != m_directPeerPrincipal
                             || summary.directPeerSignature != m_directPeerSignature;
    m_directPeerPrincipal = summary.directPeerPrincipal;
    m_directPeerSignature = summary.directPeerSignature;
    const bool titleChanged = applyAuthoritativeTitle(summary.title, summary.lastSeq, false);
    // Never lowered by an older entry; enterGovernanceTerminal() uses it to fix the seq at which
    // the room ended.
    m_summarySeq = std::max(m_summarySeq, summary.lastSeq);

    const bool active = summary.phase == QLatin1String("active") && !summary.terminal;
    // The room list learns of an end only with its next read, so until then it hands over the
    // entry it read before the end, still active: such an entry changes nothing but the title
    // and the peer. Only an entry past the seq the ended room had reached tells of the user
    // being back in it.
    const bool readBeforeEnd = m_terminal && summary.lastSeq <= m_terminalSeq;
    // With m_terminalSeq at 120, an active entry at 118 or 120 leaves the room ended and one at
    // 121 reopens it.
    if (active && !readBeforeEnd) {
        // Being active voids a terminal receipt still on its way: loadTerminal() compares this
        // number and drops it.
        ++m_terminalGeneration;
        // Only an end of membership or of the room is undone here; an active entry does not lift
        // other fatal kinds, such as an invalid session.
        const bool ended =
            m_terminal || m_fatalKind == ImErrorKind::notMember || m_fatalKind == ImErrorKind::roomDisbanded;
        if (ended) {
            // The room is active for the user again: whatever the ended room held is dropped
            // and the room starts over.
            invalidateRosterRequests();
            // The fatal kind has to go before the reload below, because refreshRoster() returns at
            // once while it is set.
            m_terminal.reset();
            m_terminalSeq = 0;
            m_fatalKind.reset();
            m_errorText.reset();
            m_messages.clear();
            m_rows = {};
            m_messageRowCount = 0;
            markRowsStale();
            dropPendingEchoesForReset();
            m_mySeqs.clear();
            m_displayedReadSeq = 0;
            m_initialLoaded = false;
            // The old channel is closed before openLiveChannel() starts a new one, so the two do
            // not overlap.
            co_await closeChannel();
            if (!self || m_disposed)
                co_return;
            // A room that is not attached is only emptied; with m_initialLoaded false it does not
            // count as loaded.
            if (m_attached) {
                co_await loadInitial();
                // The room can be detached during the load, and the live channel is opened only
                // for an attached one.
                if (!self || m_disposed || !m_attached)
                    co_return;
                openLiveChannel();
                co_await refreshRoster();
                if (!self || m_disposed)
                    co_return;
            }
            notify();
            co_return;
        }
    } else if (summary.terminal
               && (!m_terminal || summary.terminal->terminalEventId != m_terminal->terminalEventId)) {
        // The entry serves only to name the receipt; the details are fetched by that id. An id
        // equal to the one already held does not get here.
        co_await loadTerminal(summary.terminal->terminalEventId);
        co_return;
    }
    if (titleChanged || peerChanged)
        notify();
}

// Reads the whole room list and applies the entry of this room. A list without the room changes
// nothing, so absence alone is not taken as an end.
QCoro::Task<> RoomChatController::refreshRoomState()
{
    if (m_disposed || !m_roomStateApi)
        co_return;
    QPointer<RoomChatController> self(this);
    std::shared_ptr<ImRoomStateApi> api = m_roomStateApi;
    std::optional<ImRoomListV2> list;
    try {
        list = co_await api->roomListV2();
    } catch (const ImApiException& error) {
        // Of the refusals only an invalid session is noted; the others leave the state as it was.
        if (self && !m_disposed && error.kind() == ImErrorKind::sessionInvalid)
            noteFailure(error.kind());
        co_return;
    }
    if (!self || m_disposed)
        co_return;
    for (const ImRoomSummaryV2& summary : std::as_const(list->rooms)) {
        if (summary.roomId == m_roomId) {
            co_await applyRoomSummary(summary);
            co_return;
        }
    }
}

// --- terminal events -----------------------------------------------------------------------

void RoomChatController::applyTerminalEvent(const ImMessage& message, const ImManagementEvent& event)
{
    // Collected in a local first, so an event that does not end the room for this user, such as
    // the removal of somebody else, returns without touching m_terminal.
    RoomTerminalState state;
    state.terminalEventId = event.eventId;
    if (!event.actor.principal.isEmpty() || !event.actor.displayNameSnapshot.isEmpty())
        state.actor = event.actor;
    state.occurredAt = event.occurredAt;
    // The event's own seq marks the last message that stays visible.
    state.leaveSeq = message.roomSeq;
    if (event.eventType == ImManagementEvent::kRoomDisbanded) {
        state.kind = QStringLiteral("disbanded");
    } else if (event.eventType == ImManagementEvent::kMemberRemoved && m_myPrincipal) {
        const auto target =
            std::find_if(event.targets.cbegin(), event.targets.cend(),
                         [&](const ImManagementEventTarget& t) { return t.principal == *m_myPrincipal; });
        if (target == event.targets.cend())
            return;
        state.kind = QStringLiteral("kicked");
        state.membershipEpoch = target->membershipEpoch;
    } else if (event.eventType == ImManagementEvent::kMemberLeft && m_myPrincipal
               && event.actor.principal == *m_myPrincipal) {
        state.kind = QStringLiteral("left");
        // The user left by their own doing, so there is nothing for them to acknowledge.
        state.acknowledged = true;
    } else {
        return;
    }
    // Read before the move below, after which the kind can no longer be relied on.
    const bool disbanded = state.kind == QLatin1String("disbanded");
    m_terminal = std::move(state);
    enterGovernanceTerminal(disbanded ? ImErrorKind::roomDisbanded : ImErrorKind::notMember);
}

// Drops all messages still being sent. Timers are stopped before the list is cleared, and for a
// source file the echo owns, the transfer is cancelled before the file is retired.
void RoomChatController::dropPendingEchoesForReset()
{
    for (PendingEcho& echo : m_pendingEchoes) {
        cancelEchoTimer(echo);
        if (echo.localFile && echo.localFile->ownedSource) {
            if (echo.cancelToken)
                echo.cancelToken->cancel();
            retireOwnedSource(echo.localFile);
        }
    }
    m_pendingEchoes.clear();
}

// Puts the room into its ended state. A caller with details of the end must set m_terminal first,
// as its leave seq is read here: with a leave seq of 120, a known end of 118 and a summary at 123,
// the terminal seq becomes 123.
void RoomChatController::enterGovernanceTerminal(ImErrorKind kind)
{
    if (m_disposed)
        return;
    // Where the room stood when it ended: what the room list says of it at or before this seq
    // was read before the end.
    m_terminalSeq = std::max(
        {m_terminal && m_terminal->leaveSeq ? *m_terminal->leaveSeq : 0, knownEndSeq(), m_summarySeq});
    invalidateRosterRequests();
    m_fatalKind = kind;
    m_connected = false;
    m_groupViewLoaded = false;
    m_groupView.reset();
    // A command kept for retry must not be sent again for a room that has ended.
    m_retryManagementCommand = nullptr;
    dropPendingEchoesForReset();
    // Messages after the leave seq are removed and the one at it stays: with 120, message 120 is
    // kept and 121 goes. Without a leave seq nothing is cut.
    if (m_terminal && m_terminal->leaveSeq)
        m_messages.erase(m_messages.upper_bound(*m_terminal->leaveSeq), m_messages.end());
    markRowsStale();
    // Comes after the echoes and the later messages are gone, so the rows are built from what
    // remains.
    rebuild();
    // Started without waiting, since this method is no coroutine; the state above is complete
    // before the channel has closed.
    guardedStart(closeChannel(), "im.room.close");
}

// Fetches a terminal receipt and ends the room with it, unless something newer has overtaken the
// request.
QCoro::Task<> RoomChatController::loadTerminal(QString terminalEventId)
{
    // A receipt the service called superseded stays superseded: it is not asked for again.
    if (m_disposed || !m_roomStateApi || terminalEventId.isEmpty()
        || m_staleTerminalIds.contains(terminalEventId))
        co_return;
    QPointer<RoomChatController> self(this);
    // A later load raises the number again, and so does an active entry in applyRoomSummary();
    // either one makes this receipt void.
    const quint64 generation = ++m_terminalGeneration;
    std::shared_ptr<ImRoomStateApi> api = m_roomStateApi;
    std::optional<ImTerminalReceipt> receipt;
    std::optional<ImErrorKind> failure;
    try {
        receipt = co_await api->terminalGet(terminalEventId);
    } catch (const ImApiException& error) {
        failure = error.kind();
    }
    if (!self || m_disposed)
        co_return;
    if (failure) {
        if (*failure == ImErrorKind::staleTerminalReceipt) {
            // The room state names the terminal that superseded it; when the room list still
            // names this one, the re-read ends here instead of asking round after round.
            m_staleTerminalIds.insert(terminalEventId);
            // The id has to be in the set before this call, because the way leads through
            // applyRoomSummary() back to loadTerminal().
            co_await refreshRoomState();
        } else if (*failure == ImErrorKind::sessionInvalid) {
            noteFailure(*failure);
        }
        // m_terminal is unchanged after a failure, so the next list entry that names this receipt
        // asks for it again, unless it was superseded.
        co_return;
    }
    if (generation != m_terminalGeneration || receipt->roomId != m_roomId)
        co_return;
    // A receipt of an earlier membership than the one governance shows is not this membership's end.
    if (m_groupViewLoaded && m_groupView && receipt->membershipEpoch < m_groupView->caller.membershipEpoch)
        co_return;
    // Set before the call below, which reads the leave seq from it.
    m_terminal = RoomTerminalState::fromReceipt(*receipt);
    enterGovernanceTerminal(receipt->kind == QLatin1String("disbanded") ? ImErrorKind::roomDisbanded
                                                                        : ImErrorKind::notMember);
    notify();
}

} // namespace vandrel
