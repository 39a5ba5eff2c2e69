#pragma once

#include "base/clock.h"
#include "fake_clock.h"
#include "records/im/im_history.h"
#include "records/im/im_member_records.h"
#include "records/im/im_message.h"
#include "state/room/room_chat_controller.h"
#include "test_wait.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

// Shared pieces of the open-room tests: a controller that lets a test put pending sends in
// place (the send paths normally do), a scripted live channel, a scripted history service, and
// message builders.
namespace vandrel::testing {

inline const QString kRoomR1 = QStringLiteral("r1");
inline const QString kMe = QStringLiteral("staff:me");

class ProbeRoomChatController : public RoomChatController {
public:
    using RoomChatController::addPendingEcho;
    using RoomChatController::RoomChatController;
};

// What one live channel was asked and told; outlives the channel, which the room deletes once
// it closed it.
struct ChannelRecord {
    QString roomId;
    qint64 resumeFromSeq = 0;
    ImApi::MessageHandler onMessage;
    ImApi::FatalHandler onFatal;
    // Every ack the room asked for, and those the channel wrote.
    QList<qint64> attemptedAcks;
    QList<qint64> writtenAcks;
    int closeCalls = 0;
    // Writes fail although the channel is connected.
    bool failWrites = false;
};

// A live channel the test drives: its connection state, and acks written only while connected.
class FakeRoomChannel final : public ImRoomChannel {
public:
    FakeRoomChannel(std::shared_ptr<ChannelRecord> record, bool connected)
        : m_record(std::move(record))
        , m_connected(connected)
    {
    }

    bool connected() const override { return m_connected; }
    bool send(const QString&, const QString&, const QList<ImMention>&, const std::optional<QString>&,
              std::optional<qint64>) override
    {
        return false;
    }
    bool ack(qint64 upToSeq) override
    {
        m_record->attemptedAcks.append(upToSeq);
        if (m_closed || !m_connected || m_record->failWrites)
            return false;
        m_record->writtenAcks.append(upToSeq);
        return true;
    }
    QCoro::Task<> close() override
    {
        ++m_record->closeCalls;
        m_closed = true;
        m_connected = false;
        co_return;
    }

    void setConnected(bool connected)
    {
        if (connected == m_connected)
            return;
        m_connected = connected;
        Q_EMIT connectedChanged(connected);
    }
    bool isClosed() const { return m_closed; }

private:
    std::shared_ptr<ChannelRecord> m_record;
    bool m_connected;
    bool m_closed = false;
};

// The history service of a room: one scripted page (or failure), answered after `delay` on the
// process clock.
class FakeHistoryApi final : public ImApi {
public:
    struct Call {
        QString roomId;
        qint64 limit = 0;
        std::optional<qint64> beforeSeq;
    };

    QCoro::Task<ImHistoryPage> historyPaginate(QString roomId, qint64 limit,
                                               std::optional<qint64> beforeSeq = std::nullopt) override
    {
        calls.append(Call{roomId, limit, beforeSeq});
        const ImHistoryPage answer = page;
        const std::exception_ptr error = failure;
        if (delay.count() > 0)
            co_await Clock::instance().sleep(delay);
        if (error)
            std::rethrow_exception(error);
        co_return answer;
    }

    // The room's members: none unless a test lists some.
    QCoro::Task<QList<ImMember>> memberList(QString) override
    {
        const QList<ImMember> answer = members;
        co_return answer;
    }
    QCoro::Task<ImBundleDetail> bundleDetail(qint64) override { throw std::logic_error("bundleDetail"); }
    QCoro::Task<ImWsTicket> wsTicket(QString) override { throw std::logic_error("wsTicket"); }
    QCoro::Task<ImDirectRoom> directEnsure(QString) override { throw std::logic_error("directEnsure"); }
    std::unique_ptr<ImRoomChannel> openRoom(QString, qint64, MessageHandler, FatalHandler) override
    {
        throw std::logic_error("openRoom");
    }

    ImHistoryPage page;
    QList<ImMember> members;
    std::exception_ptr failure;
    std::chrono::milliseconds delay{0};
    QList<Call> calls;
};

// A plain text message of the room.
inline ImMessage roomText(qint64 seq, const QString& content, std::optional<QString> sender = kMe,
                          std::optional<QString> corrId = std::nullopt)
{
    ImMessage message;
    message.roomSeq = seq;
    message.senderRole = QStringLiteral("team");
    message.msgType = QStringLiteral("text");
    message.createdAt = QStringLiteral("2026-03-14T10:00:00Z");
    message.msgId = seq * 10;
    message.roomId = kRoomR1;
    message.senderPrincipal = std::move(sender);
    message.content = content;
    message.corrId = std::move(corrId);
    return message;
}

inline ImHistoryPage historyOf(const QList<qint64>& seqs, bool hasMore = false)
{
    ImHistoryPage page;
    for (qint64 seq : seqs)
        page.messages.append(roomText(seq, QStringLiteral("m%1").arg(seq), QStringLiteral("staff:other")));
    page.hasMore = hasMore;
    return page;
}

// A pending send created `age` before now, with its acknowledgement timer running.
inline PendingEcho pendingEcho(const QString& clientMsgId, const QString& text,
                               std::chrono::milliseconds age = std::chrono::milliseconds(0),
                               RoomRowState state = RoomRowState::pending)
{
    PendingEcho echo;
    echo.clientMsgId = clientMsgId;
    echo.text = text;
    echo.createdAt = Clock::instance().now().addMSecs(-age.count());
    echo.state = state;
    echo.echoTimer = Clock::instance().createTimer();
    echo.echoTimer->setSingleShot(true);
    echo.echoTimer->start(RoomChatController::echoTimeout);
    return echo;
}

inline QStringList echoIds(const RoomChatController& room)
{
    QStringList ids;
    for (const PendingEcho& echo : room.pendingEchoes())
        ids.append(echo.clientMsgId);
    return ids;
}

inline QList<qint64> heldSeqs(const RoomChatController& room)
{
    QList<qint64> seqs;
    for (const auto& entry : room.messages())
        seqs.append(entry.first);
    return seqs;
}

} // namespace vandrel::testing
