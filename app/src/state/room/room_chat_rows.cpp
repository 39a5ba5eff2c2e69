// The rows an open room draws, the recalls they show, the boundary of what the screen has shown,
// and the history pages they come from.

#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "records/im/im_artifact_envelope.h"
#include "records/im/im_history.h"
#include "state/room/room_chat_controller.h"
#include "state/roomlist/im_room_list_entries.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <limits>
#include <utility>

namespace vandrel {

namespace {

// Who stands behind a terminal event whose actor the room does not know.
const QString kRowsSystemActorPrincipal = QStringLiteral("system:room");
const QString kRowsSystemActorDisplay = QStringLiteral("群管理员");
// Stands in as the target of a removal while the viewer's own principal is not known.
const QString kRowsViewerSelf = QStringLiteral("viewer:self");

// The winning status of each invocation under one trigger, in the order the invocations
// first appeared.
struct RowsPresentationGroup {
    // A QHash has no stable order, so this list carries the order; an id is appended here exactly
    // when its first status goes into winners.
    QStringList invocationOrder;
    QHash<QString, ImAgentPresentationStatus> winners;
};

} // namespace

// --- rebuild -------------------------------------------------------------------------------

namespace {

// How many updates of the rows are remembered for screens that follow them by their changes.
constexpr std::size_t kRowsChangesKept = 32;

// A message that draws no row of its own: an agent status (shown under its trigger), the
// notice of a recall or of an agent's new profile.
bool rowsMessageHasNoRow(const ImMessage& message)
{
    return message.system.agentStatus || message.system.recall || message.system.profileChange;
}

// The first of the message rows [0, count) whose seq is not below `seq`.
qsizetype rowsLowerBound(const QList<RoomChatRow>& rows, qsizetype count, qint64 seq)
{
    // Only the first count rows may be searched: they ascend by seq, while the rows after them
    // have none, would read as 0 and break the order. With seqs 3, 5, 9 a search for 5 gives 1,
    // for 6 gives 2, and for 10 gives 3, which is count.
    const auto end = rows.cbegin() + count;
    return std::lower_bound(
               rows.cbegin(), end, seq,
               [](const RoomChatRow& row, qint64 wanted) { return row.seq.value_or(0) < wanted; })
           - rows.cbegin();
}

} // namespace

// Brings m_rows up to date. The list is a run of m_messageRowCount message rows in ascending seq,
// then a tail of pending echoes and at most one terminal row. A stale list is projected anew from
// m_messages; otherwise only the messages named in m_dirtyRowSeqs are projected again. The tail is
// made last in both cases, and the step is recorded for rowsChangeSince.
void RoomChatController::rebuild()
{
    QList<qint64> changed;
    const bool whole = m_rowsStale;
    if (whole) {
        rebuildAllRows();
    } else {
        // The rows after the messages are made again whole: they are few.
        m_rows.resize(m_messageRowCount);
        // The tail must be cut off by now, since new rows are inserted up to m_messageRowCount and
        // have to land at the end of the list. On the whole path changed stays empty, because the
        // whole flag already covers every row.
        updateDirtyRows(changed);
    }
    // rebuildAllRows raises this flag, so it has to be read after the rows are done; a dirty pass
    // leaves the presentations alone unless the flag was already up.
    if (m_presentationsStale)
        rebuildPresentations();
    // Cleared after updateDirtyRows has read the set. A whole rebuild drops it too, having
    // projected all held messages anyway.
    m_dirtyRowSeqs.clear();
    m_rowsStale = false;

    // Echo rows are not added to m_messageRowCount, which is how the next pass knows where to cut.
    for (const PendingEcho& echo : m_pendingEchoes)
        m_rows.append(rowOfEcho(echo));
    if (m_terminal && !m_terminal->terminalEventId.isEmpty()) {
        const QString& eventId = m_terminal->terminalEventId;
        // The fallback stands in for an event that no row shows. Once the real event with the same
        // id has a row, the next rebuild cuts the fallback with the tail and does not add it
        // again, so the ending is not drawn twice.
        const bool eventShown = std::any_of(m_rows.cbegin(), m_rows.cend(), [&](const RoomChatRow& row) {
            return row.managementEvent && row.managementEvent->eventId == eventId;
        });
        if (!eventShown)
            m_rows.append(terminalFallbackRow(*m_terminal));
    }
    // The tail was made anew above, so it is reported as changed even if its rows came out equal.
    recordRowsChange(RoomRowsChange{.whole = whole, .seqs = std::move(changed), .tail = true});
}

void RoomChatController::rebuildAllRows()
{
    QList<RoomChatRow> rows;
    // The extra place is for the terminal row that rebuild may append.
    rows.reserve(qsizetype(m_messages.size() + m_pendingEchoes.size()) + 1);
    for (const auto& [seq, message] : m_messages) {
        if (rowsMessageHasNoRow(message))
            continue;
        // Names are taken even from an event whose row is dropped as opaque below. Messages come
        // in ascending seq and rememberEventNames keeps a name it already holds, so for a
        // principal without a name the earliest event with a usable one wins.
        if (message.managementEvent)
            rememberEventNames(*message.managementEvent);
        RoomChatRow row = rowOfMessage(message);
        if (!row.isOpaqueManagementFrame())
            rows.append(std::move(row));
    }
    // Counted before rebuild appends the tail, so it marks the end of the message rows.
    m_messageRowCount = rows.size();
    m_rows = std::move(rows);
    m_presentationsStale = true;
}

// Projects the dirty messages again and merges them into the message rows, leaving the other rows
// as they are. Both sides ascend by seq, and m_messageRowCount is kept in step with each row added
// or removed.
void RoomChatController::updateDirtyRows(QList<qint64>& changed)
{
    // Seqs that are gone or draw nothing stay in this list, since a screen following the changes
    // has to learn that a row it shows has disappeared.
    changed = QList<qint64>(m_dirtyRowSeqs.cbegin(), m_dirtyRowSeqs.cend());
    std::sort(changed.begin(), changed.end());
    // What the dirty messages draw now, in seq order.
    std::vector<std::pair<qint64, std::optional<RoomChatRow>>> fresh;
    fresh.reserve(std::size_t(changed.size()));
    for (const qint64 seq : std::as_const(changed)) {
        // Left empty when the message is no longer held, draws no row of its own or is an opaque
        // frame. The merge below takes an empty row as an order to remove whatever stands at that
        // seq.
        std::optional<RoomChatRow> row;
        if (const auto held = m_messages.find(seq);
            held != m_messages.end() && !rowsMessageHasNoRow(held->second)) {
            if (held->second.managementEvent)
                rememberEventNames(*held->second.managementEvent);
            RoomChatRow made = rowOfMessage(held->second);
            if (!made.isOpaqueManagementFrame())
                row = std::move(made);
        }
        fresh.emplace_back(seq, std::move(row));
    }
    // Older messages than every row (a page of history) go in front, newest first, so the list
    // grows at its beginning instead of moving what it holds.
    const qint64 firstSeq = m_messageRowCount > 0 ? m_rows.first().seq.value_or(0) : 0;
    std::size_t next = 0;
    std::vector<RoomChatRow> front;
    // With rows 50 and 51 and dirty seqs 48, 49 and 51, this loop takes 48 and 49 and leaves 51 to
    // the next one. The count does not change until the loop is over, so with no rows at all every
    // entry goes this way.
    while (next < fresh.size() && (m_messageRowCount == 0 || fresh[next].first < firstSeq)) {
        if (fresh[next].second)
            front.push_back(std::move(*fresh[next].second));
        ++next;
    }
    // front ascends, so it is prepended from its end: 49 goes before 50, then 48 before 49.
    for (auto it = front.rbegin(); it != front.rend(); ++it)
        m_rows.prepend(std::move(*it));
    m_messageRowCount += qsizetype(front.size());
    // The rest one by one: a new message lands at the end, a changed one where it stands.
    for (; next < fresh.size(); ++next) {
        auto& [seq, row] = fresh[next];
        // Searched anew for each seq, because an insert or a removal shifts the places after it.
        // An empty row with nothing held at its seq, such as a new agent status, falls through all
        // the branches.
        const qsizetype at = rowsLowerBound(m_rows, m_messageRowCount, seq);
        const bool held = at < m_messageRowCount && m_rows.at(at).seq == seq;
        if (row && held) {
            m_rows[at] = std::move(*row);
        } else if (row) {
            m_rows.insert(at, std::move(*row));
            ++m_messageRowCount;
        } else if (held) {
            m_rows.remove(at);
            --m_messageRowCount;
        }
    }
}

// Groups agent statuses by the seq of the message that triggered them, reading m_messages since
// these statuses have no rows. The first pass picks one winning status per trigger and invocation;
// the second leaves out dismissed winners and triggers with nothing left to show.
void RoomChatController::rebuildPresentations()
{
    m_presentationsStale = false;
    QList<qint64> triggerOrder;
    QHash<qint64, RowsPresentationGroup> groups;
    for (const auto& [seq, message] : m_messages) {
        const std::optional<ImAgentPresentationStatus>& status = message.system.agentStatus;
        if (!status)
            continue;
        auto group = groups.find(status->triggerRoomSeq);
        if (group == groups.end()) {
            triggerOrder.append(status->triggerRoomSeq);
            group = groups.insert(status->triggerRoomSeq, RowsPresentationGroup{});
        }
        auto held = group->winners.find(status->invocationId);
        if (held == group->winners.end()) {
            group->invocationOrder.append(status->invocationId);
            // The first status seen holds the place until one with an equal or higher attempt
            // follows. If attempt 2 comes at seq 10 and attempt 1 at seq 12, attempt 2 stays.
            group->winners.insert(status->invocationId, *status);
        } else if (status->attempt >= held->attempt) {
            // Seqs ascend here, so on an equal attempt the later status wins.
            *held = *status;
        }
    }
    QList<RoomAgentPresentationGroup> presentations;
    for (qint64 trigger : std::as_const(triggerOrder)) {
        const RowsPresentationGroup& group = groups[trigger];
        RoomAgentPresentationGroup shown{.triggerSeq = trigger, .statuses = {}};
        for (const QString& invocation : group.invocationOrder) {
            const ImAgentPresentationStatus& status = group.winners[invocation];
            // Dismissal is tested on the winner, after the choice: a dismissed attempt 2 hides the
            // invocation and does not bring attempt 1 back.
            if (!status.dismissed)
                shown.statuses.append(status);
        }
        if (!shown.statuses.isEmpty())
            presentations.append(std::move(shown));
    }
    m_presentations = std::move(presentations);
}

void RoomChatController::recordRowsChange(RoomRowsChange change)
{
    // Raised first, so a change is stored under the revision it led to, and the stored revisions
    // have no gaps between them.
    ++m_rowsRevision;
    m_rowsChanges.emplace_back(m_rowsRevision, std::move(change));
    while (m_rowsChanges.size() > kRowsChangesKept)
        m_rowsChanges.pop_front();
}

// Merges what changed after the given revision. An unchanged revision gives an empty change;
// nullopt means the remembered changes cannot answer, as the revision is too old or was not
// reached yet.
std::optional<RoomRowsChange> RoomChatController::rowsChangeSince(quint64 revision) const
{
    if (revision == m_rowsRevision)
        return RoomRowsChange{};
    // With changes 5 to 36 kept, revision 4 can still be answered because 5 is the first change it
    // lacks, but revision 3 cannot, as change 4 is gone. The sum cannot overflow, since revision
    // is below m_rowsRevision once the first test has passed.
    if (revision > m_rowsRevision || m_rowsChanges.empty() || m_rowsChanges.front().first > revision + 1)
        return std::nullopt;
    RoomRowsChange merged;
    QSet<qint64> seqs;
    for (const auto& [made, change] : m_rowsChanges) {
        if (made <= revision)
            continue;
        // One whole rebuild among the steps makes the single seqs pointless, so the merge stops
        // with a whole change.
        if (change.whole)
            return RoomRowsChange{.whole = true, .seqs = {}, .tail = true};
        merged.tail = merged.tail || change.tail;
        for (const qint64 seq : change.seqs)
            seqs.insert(seq);
    }
    // The set removes seqs that changed in several steps but has no order, hence the sort.
    merged.seqs = QList<qint64>(seqs.cbegin(), seqs.cend());
    std::sort(merged.seqs.begin(), merged.seqs.end());
    return merged;
}

RoomChatRow RoomChatController::rowOfMessage(const ImMessage& message) const
{
    // A seq in m_mySeqs is enough by itself. Otherwise both principals must be known, so two
    // missing ones do not count as a match.
    const bool mine =
        m_mySeqs.contains(message.roomSeq)
        || (m_myPrincipal && message.senderPrincipal && *message.senderPrincipal == *m_myPrincipal);
    // Recalls are looked up by message id at each projection and are not written into the message,
    // so one that arrives before its message still takes effect once the message is held.
    if (message.msgId) {
        if (const auto recall = m_recalls.constFind(*message.msgId); recall != m_recalls.cend())
            return recalledRow(message, *recall, mine);
    }

    RoomChatRow row;
    row.seq = message.roomSeq;
    row.msgId = message.msgId;
    row.mine = mine;
    row.restricted = message.restricted;
    if (!message.restricted) {
        // agentText records where the text came from, not whether there is any: it is true for
        // decoded agent text that is empty after trimming.
        const std::optional<QString> agentText = message.decodedAgentText();
        row.text = imTrimmed(agentText ? *agentText : message.displayText());
        row.agentText = agentText.has_value();
    }
    row.managementEvent = message.managementEvent;
    row.roleKind = message.senderRoleKind();
    row.senderPrincipal = message.senderPrincipal;
    row.mentions = message.mentions;
    row.msgType = message.msgType;
    row.createdAtSeconds = message.createdAtEpochSeconds();
    row.link = message.linkPresentation();
    row.reply = projectReply(message.reply);

    // This is the message's own flag, separate from m_recalls. A message flagged this way without
    // an entry there gets past the lookup above and is drawn without its file and artifact.
    if (!message.recalled) {
        if (const std::optional<ImArtifactEnvelope> envelope = message.artifactEnvelope()) {
            row.fileMeta = envelope->fileMeta;
            row.artifact = envelope->descriptor;
            if (envelope->facts)
                row.mediaKind = envelope->facts->kind;
        }
    }
    if (!message.restricted) {
        row.voiceTranscript = message.voiceTranscript;
        row.listened = message.listened;
        if (message.msgType == QLatin1String("forward_bundle"))
            row.bundlePreview = message.bundlePreview;
    }
    return row;
}

// Keeps the identity, sender and time of the message but copies no text, reply, link or file, so
// the recalled content does not reach the row.
RoomChatRow RoomChatController::recalledRow(const ImMessage& message, const ImRecallInfo& info,
                                            bool mine) const
{
    RoomChatRow row;
    row.seq = message.roomSeq;
    row.msgId = message.msgId;
    row.mine = mine;
    row.restricted = message.restricted;
    row.msgType = message.msgType;
    row.roleKind = message.senderRoleKind();
    row.senderPrincipal = message.senderPrincipal;
    row.createdAtSeconds = message.createdAtEpochSeconds();
    row.recall = info;
    // True for a recall noted by applyRecall as the viewer's own, or one whose actor is the
    // viewer. The empty check keeps an empty own principal from matching an empty actor.
    row.recalledByMe =
        m_recalledByMe.contains(info.targetMessageId)
        || (m_myPrincipal && !m_myPrincipal->isEmpty() && *m_myPrincipal == info.actorPrincipal);
    row.hasReEditDraft = message.msgId && m_reEditDrafts.contains(*message.msgId);
    return row;
}

std::optional<ImReplyRef> RoomChatController::projectReply(const std::optional<ImReplyRef>& ref) const
{
    // The quote is checked against m_recalls when the row is made, which is why applyRecall has to
    // mark the rows stale: replies drawn earlier would otherwise keep the excerpt.
    if (!ref || ref->excerptRecalled || !m_recalls.contains(ref->msgId))
        return ref;
    return ref->asRecalled();
}

// Draws a message that is still being sent. The row has no seq and is known by its clientMsgId, so
// it belongs in the tail and must stay out of the range rowsLowerBound searches.
RoomChatRow RoomChatController::rowOfEcho(const PendingEcho& echo) const
{
    RoomChatRow row;
    row.clientMsgId = echo.clientMsgId;
    row.state = echo.state;
    row.text = echo.text;
    row.mine = true;
    row.msgType = echo.msgType;
    row.senderPrincipal = m_myPrincipal;
    // The quote is put together from the draft and goes through projectReply, so a message
    // recalled while this reply is pending shows as recalled here too.
    if (echo.replyDraft) {
        const ImReplyDraft& draft = *echo.replyDraft;
        row.reply = projectReply(ImReplyRef{.msgId = draft.messageId,
                                            .roomSeq = draft.roomSeq,
                                            .senderPrincipal = draft.senderPrincipal,
                                            .senderDisplay = draft.senderDisplayName,
                                            .excerpt = draft.excerpt});
    }
    row.mentions = echo.mentions;
    // A mention's name is not a link even where it reads like one.
    if (echo.mentions.isEmpty() && echo.msgType == QLatin1String("text"))
        row.link = ImLinkPresentation::tryParse(echo.text);
    // Until the upload answers, the card shows what is known of the local file.
    row.fileMeta = echo.fileMeta();
    row.mediaKind = echo.mediaKind;
    if (echo.mediaKind == ImMediaPresentationKind::video && echo.localFile)
        row.localVideoPath = echo.localFile->path;
    row.filePhase = echo.filePhase;
    row.progress = echo.progress;
    row.failureText = echo.failureText;
    row.permanentFailure = echo.permanent;
    return row;
}

// Builds a management event row from the terminal state alone. It has no seq, so it stays in the
// tail, and it carries terminalEventId, the id by which rebuild looks for the real event.
RoomChatRow RoomChatController::terminalFallbackRow(const RoomTerminalState& terminal) const
{
    ImManagementEvent event;
    // Two kinds are told apart by name; any other kind is drawn as a disbanded room.
    const bool kicked = terminal.kind == QLatin1String("kicked");
    if (kicked)
        event.eventType = ImManagementEvent::kMemberRemoved;
    else if (terminal.kind == QLatin1String("left"))
        event.eventType = ImManagementEvent::kMemberLeft;
    else
        event.eventType = ImManagementEvent::kRoomDisbanded;
    event.eventId = terminal.terminalEventId;
    event.actor =
        terminal.actor.value_or(ImPrincipalSnapshot{kRowsSystemActorPrincipal, kRowsSystemActorDisplay});
    // Only a removal gets a target, the viewer, and targetCount has to agree with the one entry
    // added. An unknown membership epoch is given as 0.
    if (kicked) {
        event.targets.append(ImManagementEventTarget{m_myPrincipal.value_or(kRowsViewerSelf),
                                                     QStringLiteral("你"),
                                                     terminal.membershipEpoch.value_or(0)});
        event.targetCount = 1;
    }
    event.occurredAt = terminal.occurredAt;
    event.audienceVersion = 1;

    RoomChatRow row;
    row.msgType = QStringLiteral("management_event");
    row.senderPrincipal = event.actor.principal;
    row.createdAtSeconds = epochSecondsOf(terminal.occurredAt);
    row.managementEvent = std::move(event);
    return row;
}

// --- sender names --------------------------------------------------------------------------

void RoomChatController::takeMembers(QList<ImMember> members)
{
    m_members = std::move(members);
    // A member list names each principal by its first entry; a later list renames them, and
    // one without them (they left, or were removed) leaves their last name for the messages
    // they sent before.
    QSet<QString> listed;
    // Starts empty on each call: within one list the first entry of a principal counts, while the
    // next list may overwrite the name.
    listed.reserve(m_members.size());
    for (const ImMember& member : std::as_const(m_members)) {
        if (member.principal.isEmpty() || listed.contains(member.principal))
            continue;
        // Noted before the name is looked at, so a first entry with a blank name also shuts out
        // later entries of that principal, and the name remembered earlier stays.
        listed.insert(member.principal);
        const QString name = member.displayNameSnapshot.trimmed();
        if (!name.isEmpty())
            m_namesSeen.insert(member.principal, name);
    }
}

void RoomChatController::rememberEventNames(const ImManagementEvent& event)
{
    // A snapshot names someone only where no member list did: a history read after they had
    // gone still knows them by the event that removed them.
    const auto remember = [this](const QString& principal, const QString& snapshot) {
        // A blank snapshot is not stored, because the contains test would then keep out a usable
        // name from a later event. takeMembers inserts without that test, so a member list
        // replaces a name learned here.
        const QString name = snapshot.trimmed();
        if (!principal.isEmpty() && !name.isEmpty() && !m_namesSeen.contains(principal))
            m_namesSeen.insert(principal, name);
    };
    remember(event.actor.principal, event.actor.displayNameSnapshot);
    for (const ImManagementEventTarget& target : event.targets)
        remember(target.principal, target.displayNameSnapshot);
}

// --- recalls -------------------------------------------------------------------------------

void RoomChatController::applyRecall(const ImRecallInfo& info, bool byMe)
{
    // Ids of zero or below are ignored before any state is touched.
    const qint64 target = info.targetMessageId;
    if (target <= 0)
        return;
    // The recalled message's row changes, and so does every reply quoting it.
    markRowsStale();
    // The same recall may be applied more than once; the entry already held is merged with the new
    // one instead of being overwritten.
    if (const auto held = m_recalls.constFind(target); held != m_recalls.cend())
        m_recalls.insert(target, held->mergedWith(info));
    else
        m_recalls.insert(target, info);
    // The viewer's own mark is not taken back here. If message 70 is recalled with byMe true and
    // then reported again with byMe false, the set and the draft both stay; a recall by someone
    // else, with no such mark, discards the draft.
    if (byMe)
        m_recalledByMe.insert(target);
    else if (!m_recalledByMe.contains(target))
        m_reEditDrafts.remove(target);
}

std::optional<QString> RoomChatController::reEditDraftOf(qint64 msgId) const
{
    const auto draft = m_reEditDrafts.constFind(msgId);
    return draft == m_reEditDrafts.cend() ? std::nullopt : std::optional<QString>(*draft);
}

// --- the displayed boundary ----------------------------------------------------------------

bool RoomChatController::markDisplayedOrdinarySeq(qint64 seq)
{
    // The boundary moves forward only, so a seq equal to it or below changes nothing and does not
    // call the hook.
    if (m_disposed || m_displayedReadSeq >= seq)
        return false;
    const auto held = m_messages.find(seq);
    if (held == m_messages.end() || !countsAsBusinessUnread(held->second))
        return false;
    // Projected from the message and not looked up in m_rows, so the answer does not depend on a
    // rebuild having run first.
    const RoomChatRow row = rowOfMessage(held->second);
    if (row.isManagementEvent() || row.isOpaqueManagementFrame())
        return false;
    // Moved before the hook runs, so a hook that reports the same seq again is turned away by the
    // first test.
    m_displayedReadSeq = seq;
    if (m_hooks.onDisplayedSeq)
        m_hooks.onDisplayedSeq(m_roomId, seq);
    return true;
}

// Recall notices draw no row, so no screen can report them as displayed. This carries the boundary
// across those that directly follow it: from 40, with notices at 41 and 42 and a text at 43, it
// moves to 42.
bool RoomChatController::markContiguousDisplayedRecallEvents()
{
    // With nothing displayed yet there is no boundary to extend.
    if (m_disposed || m_displayedReadSeq <= 0)
        return false;
    qint64 reached = m_displayedReadSeq;
    // The largest seq has no successor to look for.
    while (reached < std::numeric_limits<qint64>::max()) {
        // A gap ends the run just as an ordinary message does, since an absent seq may belong to a
        // message the viewer has yet to see.
        const auto next = m_messages.find(reached + 1);
        if (next == m_messages.end() || !next->second.system.recall)
            break;
        reached = next->first;
    }
    if (reached == m_displayedReadSeq)
        return false;
    // Set once at the end of the run, so the hook hears the final seq and not each step.
    m_displayedReadSeq = reached;
    if (m_hooks.onDisplayedSeq)
        m_hooks.onDisplayedSeq(m_roomId, reached);
    return true;
}

// --- history pages -------------------------------------------------------------------------

QCoro::Task<RoomChatController::HistoryFetch>
RoomChatController::fetchHistoryPage(std::shared_ptr<ImApi> api, QString roomId, std::optional<qint64> before)
{
    // Turns the outcome into a value: a page, the kind of an API error, or the type name of any
    // other exception. The parameters are taken by value, so the coroutine keeps the API object
    // and the room id alive while it waits.
    HistoryFetch fetched;
    try {
        fetched.page = co_await api->historyPaginate(roomId, historyPageSize, before);
    } catch (const ImApiException& error) {
        fetched.failure = error.kind();
    } catch (...) {
        fetched.otherFailure = errorTypeName(std::current_exception());
    }
    co_return fetched;
}

QCoro::Task<> RoomChatController::loadOlder()
{
    // m_loadingOlder keeps a second call from asking for the same page while one is on its way.
    if (m_disposed || m_loadingOlder || m_reachedStart || !m_initialLoaded || m_recentring)
        co_return;
    m_loadingOlder = true;
    notify();
    // Compared after the wait to find out whether the window was replaced in the meantime.
    const quint64 generation = m_windowGeneration;

    // The controller may be destroyed while the request is pending. self lives in the coroutine,
    // so it must be tested before any member is read after the wait.
    QPointer<RoomChatController> self(this);
    const QString roomId = m_roomId;
    std::shared_ptr<ImApi> api = m_api;
    // The first key is the oldest seq held, as the messages are ordered by seq. With none held the
    // page is asked for without a bound.
    const std::optional<qint64> beforeSeq =
        m_messages.empty() ? std::nullopt : std::optional<qint64>(m_messages.begin()->first);
    auto [page, failure, otherFailure] = co_await fetchHistoryPage(api, roomId, beforeSeq);
    if (!self || m_disposed)
        co_return;
    if (generation != m_windowGeneration) {
        // The reader jumped meanwhile: the page belongs to a window no longer held, and the
        // flag to the jump.
        notify();
        co_return;
    }

    if (page) {
        // Zero marks an empty window, for which any message counts as progress. With 100 as the
        // oldest, a page reaching down to 80 lets paging go on if the service has more, while a
        // page holding just 100 again ends it.
        const qint64 oldestBefore = m_messages.empty() ? 0 : m_messages.begin()->first;
        for (const ImMessage& message : page->messages)
            ingest(message);
        // A page that adds nothing before the oldest message would come back the same when
        // asked again: paging ends there whatever the service says of more.
        const bool addedOlder =
            !m_messages.empty() && (oldestBefore == 0 || m_messages.begin()->first < oldestBefore);
        if (!page->hasMore || !addedOlder)
            m_reachedStart = true;
    } else if (failure) {
        noteFailure(*failure);
    } else {
        // This branch does not set m_reachedStart, so a later call can ask for the same page
        // again.
        m_errorText = roomErrorText(ImErrorKind::unknown);
        Log::w(kLogTag, QStringLiteral("paginate failed room=%1 err=%2").arg(m_roomId, otherFailure));
    }
    // Lowered before publish, so the state being announced no longer shows a load in progress.
    m_loadingOlder = false;
    publish();
    // self is tested again because publish may set off code that destroys the controller.
    if (self && !m_disposed && m_attached)
        guardedStart(refreshAgentState(), "im.room.agent-state");
}

QCoro::Task<> RoomChatController::reload()
{
    if (m_disposed || m_loading || m_fatalKind)
        co_return;
    // Holds back loadOlder, which returns while this is false, so no older page is requested
    // during the reload.
    m_initialLoaded = false;
    QPointer<RoomChatController> self(this);
    co_await loadInitial();
    if (!self || m_disposed)
        co_return;
    // The roster is fetched when no members are held, and in any case where a group management API
    // is set.
    if (m_members.isEmpty() || m_groupManagementApi) {
        co_await refreshRoster();
        if (!self || m_disposed)
            co_return;
    }
    // m_fatalKind was empty on entry but is tested again, as the loads awaited since may have set
    // it. A channel that is already open is kept.
    if (m_attached && !m_channel && !m_fatalKind)
        openLiveChannel();
    if (m_attached)
        guardedStart(refreshAgentState(), "im.room.agent-state");
}

} // namespace vandrel
