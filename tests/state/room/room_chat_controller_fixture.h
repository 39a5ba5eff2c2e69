/*
 * Lets a test run the open-room controller with no network: the fixture builds it from a setup
 * whose hooks hand out fake channels and count or record what the controller calls. Each opened
 * channel leaves a record with the controller's message and fatal handlers, and a test plays the
 * server by calling them. make has to come before attach and detach, which use the controller it
 * creates; deliver and record need at least one opened channel.
 */
#pragma once

#include "base/log/log.h"
#include "fake_clock.h"
#include "room_chat_test_support.h"
#include "state/room/room_chat_controller.h"
#include "state/room/room_chat_types.h"
#include "test_wait.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <stdexcept>

// Shared by the open-room controller's test files.
namespace vandrel::testing {

inline QCoro::Task<> roomFixtureFinishedTask() { co_return; }

// One open room over a scripted history service and scripted live channels.
struct RoomFixture {
    FakeClock clock;
    ScopedClock scoped{clock};
    std::shared_ptr<FakeHistoryApi> api = std::make_shared<FakeHistoryApi>();
    // Shared with the channels, so what a channel wrote can still be read after the channel is
    // destroyed; the pointers below turn null then.
    QList<std::shared_ptr<ChannelRecord>> records;
    QList<QPointer<FakeRoomChannel>> channels;
    bool connectAtOpen = false;
    QList<ImMessage> sunk;
    bool sinkThrows = false;
    int flushes = 0;
    int changes = 0;
    std::unique_ptr<ProbeRoomChatController> room;

    RoomFixture() { Log::resetForTesting(); }
    ~RoomFixture()
    {
        // The hooks capture this fixture, so the controller must go while the lists they write to
        // still exist.
        room.reset();
        drainEvents();
        Log::resetForTesting();
    }

    RoomChatSetup setup(qint64 lastSeq, std::optional<QString> me)
    {
        RoomChatSetup result;
        result.apis.api = api;
        result.roomId = kRoomR1;
        result.title = QStringLiteral("Room");
        result.lastSeq = lastSeq;
        result.myPrincipal = std::move(me);
        result.hooks.openChannel = [this](QString roomId, qint64 resumeFromSeq,
                                          ImApi::MessageHandler onMessage, ImApi::FatalHandler onFatal) {
            auto record = std::make_shared<ChannelRecord>();
            record->roomId = roomId;
            record->resumeFromSeq = resumeFromSeq;
            record->onMessage = std::move(onMessage);
            record->onFatal = std::move(onFatal);
            records.append(record);
            auto channel = std::make_unique<FakeRoomChannel>(record, connectAtOpen);
            channels.append(channel.get());
            return std::unique_ptr<ImRoomChannel>(std::move(channel));
        };
        result.hooks.liveMessageSink = [this](const ImMessage& message) {
            sunk.append(message);
            // The message is recorded before the throw, so `sunk` shows a refused one too.
            if (sinkThrows)
                throw std::runtime_error("sink refused");
        };
        result.hooks.flushReadReports = [this] {
            ++flushes;
            return roomFixtureFinishedTask();
        };
        return result;
    }

    void make(qint64 lastSeq = 0, std::optional<QString> me = kMe)
    {
        room = std::make_unique<ProbeRoomChatController>(setup(lastSeq, std::move(me)));
        QObject::connect(room.get(), &RoomChatController::changed, [this] { ++changes; });
    }

    void attach() { awaitTask(room->attach()); }
    void detach() { awaitTask(room->detach()); }
    // Null both before the first opening and after the newest channel has been destroyed.
    FakeRoomChannel* channel() const { return channels.isEmpty() ? nullptr : channels.last().data(); }
    ChannelRecord& record() const { return *records.last(); }
    void deliver(const ImMessage& message) const { record().onMessage(message); }

    QList<qint64> writtenAcks() const
    {
        QList<qint64> acks;
        for (const auto& record : records)
            acks += record->writtenAcks;
        return acks;
    }
};

} // namespace vandrel::testing
