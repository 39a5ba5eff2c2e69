// The user's per-room settings in the room list store: pinned, muted and hidden. Each change
// shows at once and is then asked of the service; per-field revisions decide whether a late
// answer or failure still speaks for what the list shows, so quick repeated taps settle on the
// last one whatever order the answers come back in.
#include "state/roomlist/im_store.h"

#include "base/clock.h"
#include "base/platform/serial_chain.h"
#include "net/im/im_client.h"
#include "records/im/im_room_records.h"

#include <QCoroSignal>
#include <QPointer>

#include <exception>
#include <utility>

namespace vandrel {

namespace {

bool settingsStoreGone(const QPointer<ImStore>& store) { return !store || store->isDisposed(); }

} // namespace

// Pin and mute are settled apart: if a call setting both is followed by one setting only mute, the
// first answer still decides the pin but no longer the mute. A field passed as null is left alone,
// and an unknown room ends the call without a request.
QCoro::Task<> ImStore::setRoomSetting(QString roomId, std::optional<bool> muted, std::optional<bool> pinned)
{
    if (m_disposed)
        co_return;
    const std::optional<ImRoomSummary> room = summaryOf(roomId);
    if (!room)
        co_return;
    // A field that was not asked for gets 0. The null check in pinCurrent and muteCurrent keeps
    // that 0 from matching a room that has no revision yet.
    const qint64 pinRevision = pinned ? ++m_pinRevisions[roomId] : 0;
    const qint64 muteRevision = muted ? ++m_muteRevisions[roomId] : 0;
    const std::optional<QString> pinnedAtBefore = room->pinnedAt;
    const bool mutedBefore = room->muted;

    ImRoomSummary optimistic = *room;
    if (pinned) {
        optimistic.pinnedAt =
            *pinned ? std::optional<QString>(Clock::instance().now().toUTC().toString(Qt::ISODateWithMs))
                    : std::nullopt;
    }
    if (muted)
        optimistic.muted = *muted;
    replaceRoom(optimistic);
    notifyRooms({roomId});

    const QPointer<ImStore> self(this);
    const std::shared_ptr<ImClient> client = m_client;
    // Once the try block is done, either `answer` or `failure` is set, and the code below
    // dereferences `answer` relying on that.
    std::optional<ImRoomSetting> answer;
    std::exception_ptr failure;
    try {
        answer = co_await client->roomSetting(roomId, ImRoomSettingChange{.pinned = pinned, .muted = muted});
    } catch (...) {
        failure = std::current_exception();
    }
    if (settingsStoreGone(self))
        co_return;
    const bool pinCurrent = pinned && m_pinRevisions.value(roomId) == pinRevision;
    const bool muteCurrent = muted && m_muteRevisions.value(roomId) == muteRevision;

    if (failure) {
        // Newer calls have taken over the fields, so nothing is put back, but the caller still
        // learns of the failure.
        if (!pinCurrent && !muteCurrent)
            std::rethrow_exception(failure);
        if (std::optional<ImRoomSummary> current = summaryOf(roomId)) {
            if (pinCurrent)
                current->pinnedAt = pinnedAtBefore;
            if (muteCurrent)
                current->muted = mutedBefore;
            replaceRoom(*current);
            notifyRooms({roomId});
        }
        std::rethrow_exception(failure);
    }
    // Read afresh, because storing `optimistic` again would undo a new head or another setting
    // that arrived during the wait.
    std::optional<ImRoomSummary> current = summaryOf(roomId);
    if ((!pinCurrent && !muteCurrent) || !current)
        co_return;
    if (pinCurrent)
        current->pinnedAt = answer->pinnedAt;
    if (muteCurrent)
        current->muted = answer->muted;
    replaceRoom(*current);
    notifyRooms({roomId});
}

// Compares with what the list shows, overrides included, so a repeated wish sends no request.
QCoro::Task<> ImStore::setRoomHidden(QString roomId, bool hidden)
{
    if (m_disposed)
        co_return;
    const std::optional<ImRoomSummary> room = summaryOf(roomId);
    if (!room || isRoomEffectivelyHidden(roomId) == hidden)
        co_return;
    const bool previousHidden = isRoomEffectivelyHidden(roomId);
    const qint64 revision = ++m_hideRevisions[roomId];
    // Taken now and not when the request leaves the queue, so it names the head at the time of the
    // call even if messages arrive while it waits.
    const std::optional<qint64> observedLastSeq =
        hidden ? std::optional<qint64>(std::max<qint64>(room->lastSeq, 0)) : std::nullopt;
    // Only the override changes for now. The summary keeps its own `hidden` until the service has
    // answered.
    m_hiddenOverrides.insert(roomId, hidden);
    fenceInFlightRoomLists();
    notifyRooms({roomId});
    co_await sendHideRequest(std::move(roomId), hidden, observedLastSeq, previousHidden, revision);
}

// Lines up the hide requests of one room. Each takes the gate before it and leaves its own as the
// new tail before it first waits: with A running, B waits for A's gate and C for B's. Other rooms
// are not held up.
QCoro::Task<> ImStore::sendHideRequest(QString roomId, bool hidden, std::optional<qint64> observedLastSeq,
                                       bool previousHidden, qint64 revision)
{
    const QPointer<ImStore> self(this);
    std::shared_ptr<SerialChainGate> previous = m_hideRequestChains.value(roomId);
    auto mine = std::make_shared<SerialChainGate>();
    m_hideRequestChains.insert(roomId, mine);
    std::exception_ptr failure;
    try {
        co_await hideRequestBody(roomId, hidden, observedLastSeq, previousHidden, revision,
                                 std::move(previous));
    } catch (...) {
        failure = std::current_exception();
    }
    // Whatever happened to this request, the next one of the room may go now.
    mine->open();
    // The entry goes only while this gate is still the tail. A later request may have put in its
    // own, which the next one has to find.
    if (self && m_hideRequestChains.value(roomId) == mine)
        m_hideRequestChains.remove(roomId);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> ImStore::hideRequestBody(QString roomId, bool hidden, std::optional<qint64> observedLastSeq,
                                       bool previousHidden, qint64 revision,
                                       std::shared_ptr<SerialChainGate> previous)
{
    const QPointer<ImStore> self(this);
    // An open gate is not waited for, since its signal may already have gone out and the wait
    // would not end.
    if (previous && !previous->isOpen())
        co_await qCoro(previous.get(), &SerialChainGate::opened);
    previous.reset();
    if (settingsStoreGone(self))
        co_return;

    const std::shared_ptr<ImClient> client = m_client;
    std::optional<ImRoomSetting> answer;
    std::exception_ptr failure;
    try {
        answer = co_await client->roomSetting(
            roomId, ImRoomSettingChange{.hidden = hidden, .observedLastSeq = observedLastSeq});
    } catch (...) {
        failure = std::current_exception();
    }
    // applyLiveMessage moves this revision too, so a newer message voids the answer just as a
    // later tap does. A failure is then dropped without being rethrown.
    if (settingsStoreGone(self) || m_hideRevisions.value(roomId) != revision)
        co_return;

    // The list must show previousHidden again. If the summary already says so, the override can
    // go; if it says hidden = false while previousHidden is true, an override of true has to stay.
    if (failure) {
        const std::optional<ImRoomSummary> current = summaryOf(roomId);
        if (!current || current->hidden != previousHidden)
            m_hiddenOverrides.insert(roomId, previousHidden);
        else
            m_hiddenOverrides.remove(roomId);
        notifyRooms({roomId});
        std::rethrow_exception(failure);
    }
    fenceInFlightRoomLists();
    // The summary and the v2 entry take the answered value before the override goes, so that
    // removing it does not uncover an old one.
    if (std::optional<ImRoomSummary> current = summaryOf(roomId)) {
        current->hidden = answer->hidden;
        replaceRoom(*current);
        if (ImRoomSummaryV2* v2Entry = summaryV2At(roomId))
            v2Entry->hidden = answer->hidden;
        m_hiddenOverrides.remove(roomId);
        notifyRooms({roomId});
    }
}

} // namespace vandrel
