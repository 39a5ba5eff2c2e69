#pragma once

#include "base/log/log.h"
#include "fake_clock.h"
#include "fake_im_service.h"
#include "net/im/im_client.h"
#include "net/im/im_test_support.h"
#include "records/im/room_client_metadata.h"
#include "room_chat_test_support.h"
#include "state/room/room_chat_controller.h"
#include "test_wait.h"

#include <QList>
#include <QString>

#include <memory>
#include <string>
#include <tuple>

// Shared pieces of the tests of an open room's commands (agent runs, recalls, agent and group
// management): one room spoken to by the real IM client over the loopback IM service, with a
// scripted live channel, and builders of the service's JSON.
namespace vandrel::testing {

inline const RoomClientMetadata kCmdsMetadata = RoomClientMetadata::create(7, {}, QStringLiteral("1.4.2"));

inline QCoro::Task<> cmdsFinishedTask() { co_return; }

// A text message of room r1 in the service's wire form.
inline Json cmdsMessage(qint64 seq, const std::string& sender = "staff:other",
                        const std::string& content = {})
{
    return Json{{"room_seq", seq},
                {"msg_id", seq * 10},
                {"room_id", "r1"},
                {"sender_principal", sender},
                {"msg_type", "text"},
                {"content", content.empty() ? "m" + std::to_string(seq) : content},
                {"created_at", "2026-03-14T10:00:00Z"}};
}

// The same, mentioning agent `agentId`.
inline Json cmdsAgentMention(qint64 seq, const std::string& sender = "staff:me",
                             const std::string& agentId = "a1")
{
    Json message = cmdsMessage(seq, sender);
    message["mentions"] = Json::array({Json{{"kind", "agent"}, {"id", agentId}}});
    return message;
}

// A member-list entry.
inline Json cmdsListed(const std::string& principal, const std::string& role = "team", qint64 epoch = 3,
                       qint64 status = 0)
{
    return Json{{"principal", principal},
                {"role", role},
                {"status", status},
                {"membership_epoch", epoch},
                {"display_name_snapshot", principal + "-名"},
                {"agent_profile_version", 1}};
}

// One room of the loopback service; the test scripts the service, then makes and attaches it.
struct CmdsRoomFixture {
    FakeClock clock;
    ScopedClock scoped{clock};
    FakeImService service;
    std::shared_ptr<CountingTokenFetcher> fetcher = std::make_shared<CountingTokenFetcher>();
    std::unique_ptr<ServiceTokenCache> cache = std::make_unique<ServiceTokenCache>(fetcher);
    std::shared_ptr<ImClient> client =
        ImClient::bearer(service.url(QStringLiteral("/im")).toString(), kCmdsMetadata, cache.get());
    QList<std::shared_ptr<ChannelRecord>> channels;
    QList<std::tuple<QString, QString, qint64>> titles;
    QStringList hiddenRooms;
    std::unique_ptr<ProbeRoomChatController> room;
    // The upload legs the room is made with.
    RoomUploadLegs uploads;
    int changes = 0;

    CmdsRoomFixture()
    {
        Log::resetForTesting();
        // Replies the tests hold back wait for this clock.
        service.http.useClock(clock);
    }
    ~CmdsRoomFixture()
    {
        room.reset();
        drainEvents();
        Log::resetForTesting();
    }

    // `governed`: a group chat of the v2 room list, with the group management view.
    void make(bool governed = false, const QString& title = QStringLiteral("采购群"))
    {
        RoomChatSetup setup;
        setup.apis.api = client;
        setup.apis.agentApi = client;
        setup.apis.agentProfileApi = client;
        setup.apis.recallApi = client;
        setup.apis.groupManagementApi = governed ? client : nullptr;
        setup.apis.roomStateApi = client;
        setup.roomId = kRoomR1;
        setup.title = title;
        setup.lastSeq = 10;
        setup.myPrincipal = kMe;
        setup.hooks.openChannel = [this](QString roomId, qint64 resumeFromSeq,
                                         ImApi::MessageHandler onMessage, ImApi::FatalHandler onFatal) {
            auto record = std::make_shared<ChannelRecord>();
            record->roomId = roomId;
            record->resumeFromSeq = resumeFromSeq;
            record->onMessage = std::move(onMessage);
            record->onFatal = std::move(onFatal);
            channels.append(record);
            return std::unique_ptr<ImRoomChannel>(std::make_unique<FakeRoomChannel>(record, true));
        };
        setup.hooks.onAuthoritativeTitle = [this](const QString& roomId, const QString& newTitle,
                                                  qint64 seq) {
            titles.append({roomId, newTitle, seq});
        };
        setup.hooks.onHideRoom = [this](const QString& roomId) { hiddenRooms.append(roomId); };
        setup.hooks.flushReadReports = [] { return cmdsFinishedTask(); };
        setup.uploads = uploads;
        room = std::make_unique<ProbeRoomChatController>(std::move(setup));
        QObject::connect(room.get(), &RoomChatController::changed, [this] { ++changes; });
    }

    // Makes the room and attaches it over `history` (newest page) with `members` as its member
    // list, answered to every roster read.
    void open(const Json& history, const Json& members = Json::array(), bool governed = false,
              const Json& view = Json())
    {
        service.enqueueHistory(history, false);
        service.answerRosterWith(members, view);
        make(governed);
        awaitTask(room->attach());
    }

    int read(const QString& endpoint) const { return int(service.requestsTo("GET", endpoint).size()); }
    int posted(const QString& endpoint) const { return int(service.requestsTo("POST", endpoint).size()); }

    // A request to `endpoint` that the service left unanswered (a hang) ends the way a lost
    // network looks: once the `count`th POST arrived, the client's request time-out passes on
    // the fake clock and the call fails with kind network.
    [[nodiscard]] bool expireHungPost(const QString& endpoint, int count)
    {
        if (!waitForPosts(endpoint, count))
            return false;
        clock.advance(client->requestTimeout());
        return true;
    }

    // Runs the event loop until `endpoint` was POSTed to `count` times in all.
    [[nodiscard]] bool waitForPosts(const QString& endpoint, int count)
    {
        return waitFor([&] { return posted(endpoint) >= count; });
    }
};

} // namespace vandrel::testing
