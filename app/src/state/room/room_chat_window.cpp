// The held window of an open room: which run of its history the room keeps while the reader
// pages through thousands of messages, the pages released far from the screen, the newer pages
// asked for again on the way back, and the live messages kept aside meanwhile.

#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "state/room/room_chat_controller.h"

#include <QPointer>

#include <iterator>
#include <limits>

namespace vandrel {

namespace {

// The seq a page of history is asked before so that it holds the `size` seqs after `seq`.
qint64 windowPageBefore(qint64 seq, qint64 size)
{
    return seq > std::numeric_limits<qint64>::max() - size - 1 ? std::numeric_limits<qint64>::max()
                                                               : seq + size + 1;
}

} // namespace

bool RoomChatController::releaseFarFrom(qint64 firstShownSeq, qint64 lastShownSeq,
                                        const QList<qint64>& pinned, bool releaseOlder)
{
    if (m_disposed || m_loading || m_loadingOlder || m_loadingNewer || m_recentring || m_messages.empty()
        || firstShownSeq > lastShownSeq)
        return false;
    const qint64 kept = keptPagesAroundView * historyPageSize;
    const qint64 releaseFrom = kept + historyPageSize;
    bool released = false;

    // Seqs never run closer than one apart: a span this short holds no more messages.
    const qint64 oldest = m_messages.begin()->first;
    if (releaseOlder && firstShownSeq - oldest > releaseFrom) {
        const auto shown = m_messages.lower_bound(firstShownSeq);
        const auto below = std::distance(m_messages.begin(), shown);
        if (below > releaseFrom) {
            qint64 keepFrom = std::prev(shown, kept)->first;
            for (const qint64 seq : pinned) {
                if (seq >= oldest && seq < keepFrom)
                    keepFrom = seq;
            }
            const auto cut = m_messages.lower_bound(keepFrom);
            if (cut != m_messages.begin()) {
                dropHeld(m_messages.begin(), cut);
                m_reachedStart = false;
                released = true;
            }
        }
    }

    // The pending sends stand after the newest message held: the end stays while one waits.
    const qint64 newest = maxSeq();
    if (m_pendingEchoes.empty() && newest - lastShownSeq > releaseFrom) {
        const auto after = m_messages.upper_bound(lastShownSeq);
        const auto above = std::distance(after, m_messages.end());
        if (above > releaseFrom) {
            qint64 dropFrom = std::next(after, kept)->first;
            for (const qint64 seq : pinned) {
                if (seq <= newest && seq >= dropFrom)
                    dropFrom = seq + 1;
            }
            const auto cut = m_messages.lower_bound(dropFrom);
            if (cut != m_messages.end()) {
                releaseEnd();
                dropHeld(cut, m_messages.end());
                released = true;
            }
        }
    }
    if (!released)
        return false;
    ++m_windowGeneration;
    Log::d(kLogTag, QStringLiteral("window room=%1 held=%2..%3 end=%4")
                        .arg(m_roomId)
                        .arg(m_messages.empty() ? 0 : m_messages.begin()->first)
                        .arg(maxSeq())
                        .arg(m_holdsEnd ? 1 : 0));
    publish();
    return true;
}

void RoomChatController::dropHeld(std::map<qint64, ImMessage>::iterator from,
                                  std::map<qint64, ImMessage>::iterator to)
{
    for (auto it = from; it != to; ++it)
        markRowDirty(it->first);
    m_messages.erase(from, to);
    m_presentationsStale = true;
}

void RoomChatController::releaseEnd()
{
    if (!m_holdsEnd)
        return;
    m_holdsEnd = false;
    m_parked.clear();
    m_parkedComplete = true;
}

void RoomChatController::settleEnd(qint64 newest, qint64 before)
{
    const bool parkedFollows = !m_parked.empty() && m_parked.begin()->first <= newest + 1;
    // Nothing up to `before` when the page was answered: what came after it came live, and is
    // parked unless the limit dropped some.
    const bool serviceHadNoMore = newest < before - 1;
    if (!parkedFollows && !(serviceHadNoMore && m_parkedComplete))
        return;
    takeParked();
}

void RoomChatController::takeParked()
{
    const qint64 newest = maxSeq();
    // Their pending sends were reclaimed when they came.
    for (const auto& [seq, message] : m_parked) {
        if (seq > newest)
            ingest(message, false);
    }
    m_parked.clear();
    m_parkedComplete = true;
    m_holdsEnd = true;
}

QCoro::Task<> RoomChatController::loadNewer()
{
    if (m_disposed || m_holdsEnd || m_loadingNewer || m_loading || m_recentring || !m_initialLoaded)
        co_return;
    m_loadingNewer = true;
    notify();

    QPointer<RoomChatController> self(this);
    const QString roomId = m_roomId;
    std::shared_ptr<ImApi> api = m_api;
    const quint64 generation = m_windowGeneration;
    const qint64 heldEnd = maxSeq();
    // The history call pages backwards only: asked before the seq one page past the held end,
    // it answers the page right after it.
    const qint64 before = windowPageBefore(heldEnd, historyPageSize);
    auto [page, failure, otherFailure] = co_await fetchHistoryPage(api, roomId, before);
    if (!self || m_disposed)
        co_return;
    // A window that moved meanwhile let go of this page, and of the flag with it.
    if (generation != m_windowGeneration) {
        notify();
        co_return;
    }
    m_loadingNewer = false;

    if (page) {
        qint64 newest = heldEnd;
        for (const ImMessage& message : page->messages) {
            if (message.roomSeq <= heldEnd || message.roomSeq >= before)
                continue;
            ingest(message);
            newest = std::max(newest, message.roomSeq);
        }
        settleEnd(newest, before);
    } else if (failure) {
        noteFailure(*failure);
    } else {
        m_errorText = roomErrorText(ImErrorKind::unknown);
        Log::w(kLogTag, QStringLiteral("paginate newer failed room=%1 err=%2").arg(m_roomId, otherFailure));
    }
    publish();
}

QCoro::Task<> RoomChatController::recentreOn(std::optional<qint64> seq)
{
    if (m_disposed || m_loading || m_recentring || !m_initialLoaded)
        co_return;
    // Already there: the newest end held, or the message held away from both ends of the window.
    if (!seq && m_holdsEnd)
        co_return;
    if (seq && m_messages.contains(*seq))
        co_return;
    m_recentring = true;
    const quint64 generation = ++m_windowGeneration;
    // The pages asked for the old window are dropped when they come.
    m_loadingOlder = false;
    m_loadingNewer = false;
    notify();

    QPointer<RoomChatController> self(this);
    const QString roomId = m_roomId;
    std::shared_ptr<ImApi> api = m_api;
    // The message halfway up its page, so the reader has context on both sides of it.
    const std::optional<qint64> before =
        seq ? std::optional<qint64>(windowPageBefore(*seq, historyPageSize / 2)) : std::nullopt;
    auto [page, failure, otherFailure] = co_await fetchHistoryPage(api, roomId, before);
    if (!self || m_disposed)
        co_return;
    m_recentring = false;
    if (generation != m_windowGeneration) {
        notify();
        co_return;
    }

    if (page) {
        if (before)
            releaseEnd();
        dropHeld(m_messages.begin(), m_messages.end());
        qint64 newest = 0;
        for (const ImMessage& message : page->messages) {
            if (before && message.roomSeq >= *before)
                continue;
            ingest(message);
            newest = std::max(newest, message.roomSeq);
        }
        m_reachedStart = !page->hasMore;
        if (!before) {
            takeParked();
        } else if (!m_messages.empty()) {
            settleEnd(newest, *before);
        }
        ++m_windowGeneration;
    } else if (failure) {
        noteFailure(*failure);
    } else {
        m_errorText = roomErrorText(ImErrorKind::unknown);
        Log::w(kLogTag, QStringLiteral("recentre failed room=%1 err=%2").arg(m_roomId, otherFailure));
    }
    publish();
}

} // namespace vandrel
