// The live side of an open room: its channel, the messages that arrive on it (and on history
// pages), the pending sends they replace, and the acknowledgements that tell the service how
// far the room has read its stream.

#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "state/room/room_chat_controller.h"

#include <QFile>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace vandrel {

void RoomChatController::ChannelDeleteLater::operator()(ImRoomChannel* channel) const
{
    if (channel)
        channel->deleteLater();
}

void RoomChatController::openLiveChannel()
{
    if (m_disposed || m_channel || m_fatalKind)
        return;
    const quint64 generation = ++m_channelGeneration;
    const qint64 resumeFromSeq = knownEndSeq() >= 1 ? knownEndSeq() : m_initialLastSeq;

    QPointer<RoomChatController> self(this);
    ImApi::MessageHandler onMessage = [self, generation](const ImMessage& message) {
        if (self)
            self->onLiveMessage(message, generation);
    };
    ImApi::FatalHandler onFatal = [self, generation](ImErrorKind kind) {
        if (self)
            self->onLiveFatal(kind, generation);
    };
    std::unique_ptr<ImRoomChannel> channel =
        m_hooks.openChannel(m_roomId, resumeFromSeq, std::move(onMessage), std::move(onFatal));
    if (!self || m_disposed || !channel || generation != m_channelGeneration)
        return;
    m_channel = std::move(channel);
    m_connected = m_channel->connected();
    m_connectedSubscription =
        connect(m_channel.get(), &ImRoomChannel::connectedChanged, this,
                guarded([this, generation](bool connected) { onConnectedChanged(connected, generation); },
                        "im.room.connected"));

    // Only a channel that is connected already takes this one; a new channel is acknowledged
    // when it connects.
    maybeAck(true);
    Log::d(kLogTag, QStringLiteral("open room=%1 resume=%2").arg(m_roomId).arg(resumeFromSeq));
    notify();
}

QCoro::Task<> RoomChatController::closeChannel()
{
    ++m_channelGeneration;
    std::unique_ptr<ImRoomChannel, ChannelDeleteLater> channel(m_channel.release());
    disconnect(std::exchange(m_connectedSubscription, QMetaObject::Connection()));
    if (!channel)
        co_return;
    // Nothing of the room is touched once the close waits: the room may be gone by then.
    const QString roomId = m_roomId;
    try {
        co_await channel->close();
    } catch (...) {
        Log::w(kLogTag, QStringLiteral("close failed room=%1 err=%2")
                            .arg(roomId, errorTypeName(std::current_exception())));
    }
}

void RoomChatController::onConnectedChanged(bool connected, quint64 generation)
{
    if (m_disposed || generation != m_channelGeneration || m_fatalKind || connected == m_connected)
        return;
    m_connected = connected;
    if (connected) {
        // The acknowledgement tried while the channel was still connecting could not be written.
        maybeAck(true);
        // The channel resumes after the newest message held, so a first page that failed to
        // load (the network was down, say) never comes over it: the room would stay empty, or
        // show only what arrived since, until the user taps the retry. Being connected again is
        // the moment the service is likely reachable: the page is asked for once more.
        if (m_attached && !m_initialLoaded && !m_loading)
            guardedStart(reload(), "im.room.reconnect-history");
    } else {
        clearReEditDrafts();
    }
    notify();
}

void RoomChatController::onLiveFatal(ImErrorKind kind, quint64 generation)
{
    if (!m_disposed && generation == m_channelGeneration)
        onFatal(kind);
}

void RoomChatController::onLiveMessage(const ImMessage& message, quint64 generation)
{
    if (m_disposed || generation != m_channelGeneration || m_fatalKind)
        return;
    if (!m_holdsEnd && message.roomSeq > maxSeq())
        parkLive(message);
    else
        ingest(message);
    maybeAck(false);

    QPointer<RoomChatController> self(this);
    publish();
    if (!self || m_disposed)
        return;

    const bool mentionsAgent = std::any_of(message.mentions.cbegin(), message.mentions.cend(),
                                           [](const ImMention& m) { return m.isAgent(); });
    if (message.msgId && mentionsAgent)
        guardedStart(refreshAgentState(), "im.room.agent-state");

    if (!m_hooks.liveMessageSink)
        return;
    try {
        m_hooks.liveMessageSink(message);
    } catch (...) {
        Log::w(kLogTag, QStringLiteral("live sink failed room=%1 err=%2")
                            .arg(m_roomId, errorTypeName(std::current_exception())));
    }
}

void RoomChatController::maybeAck(bool force)
{
    if (!m_channel)
        return;
    const qint64 upTo = knownEndSeq();
    if (m_lastAckedSeq >= upTo)
        return;
    const QDateTime now = Clock::instance().now();
    if (!force && m_lastAckAt && m_lastAckAt->msecsTo(now) < ackInterval.count())
        return;
    // Only a written frame counts: one the channel could not write is sent again with the next
    // live message, the next connection or the next detach.
    if (!m_channel->ack(upTo))
        return;
    m_lastAckedSeq = upTo;
    m_lastAckAt = now;
}

// --- ingestion -----------------------------------------------------------------------------

void RoomChatController::ingest(const ImMessage& message, bool reclaim)
{
    const qint64 seq = message.roomSeq;
    if (seq <= 0)
        return;
    if (m_terminal && m_terminal->leaveSeq && seq > *m_terminal->leaveSeq)
        return;
    // The statuses shown under their triggers are taken again when a status comes or goes.
    if (const auto held = m_messages.find(seq);
        message.system.agentStatus || (held != m_messages.end() && held->second.system.agentStatus))
        m_presentationsStale = true;
    m_messages.insert_or_assign(seq, message);
    m_endSeq = std::max(m_endSeq, seq);
    markRowDirty(seq);
    applyMessageEffects(message, reclaim);
}

void RoomChatController::parkLive(const ImMessage& message)
{
    const qint64 seq = message.roomSeq;
    if (seq <= 0)
        return;
    if (m_terminal && m_terminal->leaveSeq && seq > *m_terminal->leaveSeq)
        return;
    m_parked.insert_or_assign(seq, message);
    m_endSeq = std::max(m_endSeq, seq);
    // A busy room while the reader is far back: the oldest parked ones come again with the
    // history, so only their number is bounded.
    while (m_parked.size() > parkedLiveLimit) {
        m_parked.erase(m_parked.begin());
        m_parkedComplete = false;
    }
    // Its send, a recall, a new title or the room's end take effect now, not once the reader
    // is back at the end.
    applyMessageEffects(message, true);
}

void RoomChatController::applyMessageEffects(const ImMessage& message, bool reclaim)
{
    const qint64 seq = message.roomSeq;
    if (reclaim)
        reclaimEchoFor(message);

    if (message.system.recall)
        applyRecall(*message.system.recall, false);
    if (message.recalled)
        applyRecall(*message.recalled, false);

    if (const std::optional<ImAgentProfileChange>& change = message.system.profileChange;
        change && change->profileVersion > knownAgentProfileVersion(change->agentId)) {
        guardedStart(refreshRoster(), "im.room.roster");
    }

    if (message.restricted || !message.managementEvent)
        return;
    const ImManagementEvent& event = *message.managementEvent;
    if (event.eventType == ImManagementEvent::kRoomRenamed && event.roomTitleChange)
        applyAuthoritativeTitle(event.roomTitleChange->title, seq, false);
    applyTerminalEvent(message, event);
}

void RoomChatController::reclaimEchoFor(const ImMessage& message)
{
    if (m_pendingEchoes.empty())
        return;

    // The server's copy of one of our sends names the send it answers: nothing else is tried,
    // and a failed echo is replaced all the same.
    if (message.corrId && !message.corrId->isEmpty()) {
        const auto match =
            std::find_if(m_pendingEchoes.cbegin(), m_pendingEchoes.cend(),
                         [&](const PendingEcho& echo) { return echo.clientMsgId == *message.corrId; });
        if (match != m_pendingEchoes.cend())
            consumeEcho(std::size_t(match - m_pendingEchoes.cbegin()), message.roomSeq);
        return;
    }

    // Without a correlation id only the content can tell, and only for what this user may
    // have sent: never a withheld or recalled message, someone else's, or an agent's artifact.
    if (message.restricted || message.recalled)
        return;
    if (m_myPrincipal && message.senderPrincipal && *message.senderPrincipal != *m_myPrincipal)
        return;
    if (message.msgType == QLatin1String("file")) {
        const std::optional<ImArtifactEnvelope> envelope = message.artifactEnvelope();
        if (envelope && envelope->isArtifact())
            return;
    }
    const QString content = message.content.value_or(QString()).trimmed();
    if (content.isEmpty())
        return;
    const QDateTime now = Clock::instance().now();
    const auto match =
        std::find_if(m_pendingEchoes.cbegin(), m_pendingEchoes.cend(), [&](const PendingEcho& echo) {
            return echo.state == RoomRowState::pending && echo.text == content
                   && echo.createdAt.msecsTo(now) <= echoTimeout.count();
        });
    if (match != m_pendingEchoes.cend())
        consumeEcho(std::size_t(match - m_pendingEchoes.cbegin()), message.roomSeq);
}

void RoomChatController::consumeEcho(std::size_t index, qint64 seq)
{
    PendingEcho echo = std::move(m_pendingEchoes[index]);
    m_pendingEchoes.erase(m_pendingEchoes.begin() + std::ptrdiff_t(index));
    cancelEchoTimer(echo);
    if (echo.isFile())
        echo.filePhase = ImFileSendPhase::sent;
    retireOwnedSource(echo.localFile);
    m_mySeqs.insert(seq);
    markRowDirty(seq);
}

void RoomChatController::cancelEchoTimer(PendingEcho& echo)
{
    // The timer may be the one whose signal is running: let it go once the event loop is back.
    if (echo.echoTimer) {
        echo.echoTimer->stop();
        echo.echoTimer.release()->deleteLater();
    }
}

void RoomChatController::retireOwnedSource(const std::optional<LocalFile>& localFile)
{
    if (!localFile || !localFile->ownedSource)
        return;
    QFile file(localFile->path);
    if (!file.exists())
        return;
    if (!file.remove()) {
        Log::w(kLogTag, QStringLiteral("owned source cleanup failed (RemoveError)"));
    }
}

} // namespace vandrel
