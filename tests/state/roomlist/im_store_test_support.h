#pragma once

// What the room list tests share: the rooms and messages of the loopback IM service, and a store
// wired to that service exactly as the home page wires it, its read cursor file in a scratch
// root.
#include "base/log/log.h"
#include "fake_clock.h"
#include "fake_http_server.h"
#include "net/im/im_client.h"
#include "net/im/im_test_support.h"
#include "net/token/service_token_cache.h"
#include "read_cursor_test_support.h"
#include "records/im/im_message.h"
#include "records/im/im_room_records.h"
#include "state/roomlist/im_read_cursor_store.h"
#include "state/roomlist/im_store.h"
#include "test_wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace vandrel::testing::roomlist {

// One room of a "/room.list.v2" reply; a group chat unless said otherwise.
struct ListedRoom {
    QString id;
    QString title;
    qint64 lastSeq = 1;
    qint64 unread = 0;
    QString updatedAt = QStringLiteral("2026-03-14T09:00:00Z");
    QString roomType = QStringLiteral("group");
    QString scene = QStringLiteral("chat");
    QString phase = QStringLiteral("active");
    std::optional<qint64> mentionMe;
    std::optional<qint64> mentionAll;
    bool hidden = false;
    std::optional<QString> pinnedAt;
    std::optional<QString> terminalKind;
    std::optional<QString> groupRole;
    std::optional<QString> peerAvatarUrl;
    bool muted = false;
    std::optional<QString> peerPrincipal;
};

inline Json roomJson(const ListedRoom& room)
{
    Json json = Json::object();
    json["room_id"] = room.id.toStdString();
    json["title"] = room.title.toStdString();
    json["direct_peer_principal"] =
        room.peerPrincipal ? Json(room.peerPrincipal->toStdString()) : Json(nullptr);
    json["direct_peer_avatar_url"] =
        room.peerAvatarUrl ? Json(room.peerAvatarUrl->toStdString()) : Json(nullptr);
    json["direct_peer_signature"] = nullptr;
    json["room_type"] = room.roomType.toStdString();
    json["scene"] = room.scene.toStdString();
    json["phase"] = room.phase.toStdString();
    json["group_role"] = room.groupRole ? Json(room.groupRole->toStdString()) : Json(nullptr);
    json["last_seq"] = room.lastSeq;
    json["unread_message_count"] = room.unread;
    json["mention_me_unread_seq"] = room.mentionMe ? Json(*room.mentionMe) : Json(nullptr);
    json["mention_all_unread_seq"] = room.mentionAll ? Json(*room.mentionAll) : Json(nullptr);
    json["updated_at"] = room.updatedAt.toStdString();
    json["pinned_at"] = room.pinnedAt ? Json(room.pinnedAt->toStdString()) : Json(nullptr);
    json["muted"] = room.muted;
    json["hidden"] = room.hidden;
    json["terminal"] = room.terminalKind ? Json{{"terminal_event_id", "t-" + room.id.toStdString()},
                                                {"kind", room.terminalKind->toStdString()}}
                                         : Json(nullptr);
    return json;
}

// A time on 14 March 2026, `i` minutes after eight.
inline QString storeTestMinute(int i)
{
    return QStringLiteral("2026-03-14T%1:%2:00Z")
        .arg(8 + i / 60, 2, 10, QLatin1Char('0'))
        .arg(i % 60, 2, 10, QLatin1Char('0'));
}

// Group chats "g0".."g<count-1>" titled "群<n>", the higher the number the newer, `minutesApart`
// between neighbours.
inline QList<ListedRoom> numberedGroupRooms(int count, int minutesApart = 1)
{
    QList<ListedRoom> rooms;
    for (int i = 0; i < count; ++i)
        rooms.append(ListedRoom{.id = QStringLiteral("g%1").arg(i),
                                .title = QStringLiteral("群%1").arg(i),
                                .updatedAt = storeTestMinute(i * minutesApart)});
    return rooms;
}

inline Json roomListJson(const QList<ListedRoom>& rooms)
{
    Json list = Json::array();
    for (const ListedRoom& room : rooms)
        list.push_back(roomJson(room));
    return Json{{"schema_version", 2}, {"server_time", "2026-03-14T10:00:00Z"}, {"rooms", std::move(list)}};
}

// A live message as the room's channel delivers it: a text by `sender` unless `extra` says
// otherwise (its keys replace the defaults).
inline ImMessage liveMessage(qint64 seq, const QString& sender = QStringLiteral("staff:8"),
                             Json extra = Json::object())
{
    Json json = Json::object();
    json["room_seq"] = seq;
    json["msg_id"] = 1000 + seq;
    json["msg_type"] = "text";
    json["sender_principal"] = sender.toStdString();
    json["sender_role"] = "team";
    json["created_at"] = "2026-03-14T10:0" + std::to_string(seq % 10) + ":00Z";
    json["content"] = "第" + std::to_string(seq) + "条消息";
    for (auto it = extra.begin(); it != extra.end(); ++it)
        json[it.key()] = it.value();
    return ImMessage::fromJson(json);
}

inline Json mentionsOf(const char* kind, const QString& id)
{
    return Json::array({Json{{"kind", kind}, {"id", id.toStdString()}}});
}

// The keys of a message that mentions `id` (kind "person") or everyone (kind "all").
inline Json mentioning(const char* kind, const QString& id = QStringLiteral("all"))
{
    return Json{{"mentions", mentionsOf(kind, id)}};
}

// The keys of a system message announcing that `actor` recalled the message at `targetSeq`
// that `sender` had sent.
inline Json recalling(qint64 targetSeq, const QString& actor = QStringLiteral("staff:8"),
                      const QString& sender = QStringLiteral("staff:8"))
{
    const Json recall{{"target_message_id", 1000 + targetSeq},    {"target_room_seq", targetSeq},
                      {"actor_principal", actor.toStdString()},   {"actor_display", "李四"},
                      {"sender_principal", sender.toStdString()}, {"sender_display", "王五"}};
    return Json{{"msg_type", "system"},
                {"content", ""},
                {"system", Json{{"v", 1}, {"event_type", "system.message_recalled"}, {"recall", recall}}}};
}

// The keys of a message that was itself recalled by `actor` ("李四"), its sender being `sender`
// ("王五"); the content the service still carries stays as it was.
inline Json recalledAs(const QString& actor, const QString& sender = QStringLiteral("staff:8"))
{
    return Json{{"sender_principal", sender.toStdString()},
                {"content", "发错了"},
                {"recalled", Json{{"actor_principal", actor.toStdString()},
                                  {"actor_display", "李四"},
                                  {"sender_principal", sender.toStdString()},
                                  {"sender_display", "王五"}}}};
}

// The keys of a management event of `type`, with a new title for a rename.
inline Json managing(const char* type, const QString& title = {})
{
    Json event{{"event_id", "ev-1"}, {"event_type", type}};
    if (!title.isEmpty())
        event["room_title_change"] = Json{{"title", title.toStdString()}};
    return Json{{"msg_type", "management_event"}, {"management_event", event}};
}

// The keys of an agent's status row for the message at `triggerSeq`.
inline Json agentStatus(qint64 triggerSeq)
{
    const Json status{{"invocation_id", "inv-1"},       {"attempt", 1},
                      {"agent_id", "stock-helper"},     {"trigger_event_id", "ev-9"},
                      {"trigger_room_seq", triggerSeq}, {"state", "thinking"}};
    return Json{{"msg_type", "agent"},
                {"sender_principal", "agent:stock-helper"},
                {"system", Json{{"v", 1}, {"event_type", "system.agent_status"}, {"agent_status", status}}}};
}

// A store on the loopback IM service, with its read cursor file in a scratch root and every
// timer on a fake clock (delayed replies of the service included).
struct StoreKit {
    ScratchRoot root;
    FakeClock clock;
    ScopedClock scopedClock{clock};
    FakeHttpServer server;
    std::shared_ptr<CountingTokenFetcher> fetcher = std::make_shared<CountingTokenFetcher>();
    std::unique_ptr<ServiceTokenCache> tokens = std::make_unique<ServiceTokenCache>(fetcher);
    std::shared_ptr<ImClient> client = ImClient::bearer(server.url(QStringLiteral("/im/")).toString(),
                                                        RoomClientMetadata::fallback(), tokens.get());
    std::shared_ptr<ImReadCursorStore> cursors = std::make_shared<ImReadCursorStore>(testNamespace());
    int sessionInvalidCalls = 0;
    std::unique_ptr<ImStore> store;
    int notifications = 0;

    explicit StoreKit(std::optional<QString> self = kSelf)
    {
        Log::resetForTesting();
        server.useClock(clock);
        // The backfills after each refresh find no messages and no members unless a test scripts
        // some.
        server.setFallback("GET", QStringLiteral("/im/history.paginate"),
                           FakeHttpServer::Reply::json(200, R"({"messages":[],"has_more":false})"));
        server.setFallback("GET", QStringLiteral("/im/member.list"), FakeHttpServer::Reply::json(200, "[]"));
        makeStore(std::move(self));
    }
    ~StoreKit()
    {
        if (store)
            store->dispose();
        store.reset();
        drainEvents();
        Log::resetForTesting();
    }

    void makeStore(std::optional<QString> self)
    {
        store = std::make_unique<ImStore>(
            client, cursors, std::move(self), [this] { ++sessionInvalidCalls; }, client);
        QObject::connect(store.get(), &ImStore::changed, [this] { ++notifications; });
    }

    // The next "/room.list.v2" answer, after `delay` on the fake clock.
    void enqueueList(const QList<ListedRoom>& rooms, std::chrono::milliseconds delay = 0ms)
    {
        server.enqueue("GET", QStringLiteral("/im/room.list.v2"),
                       FakeHttpServer::Reply::json(200, roomListJson(rooms)).withInitialDelay(delay));
    }
    void enqueueListFailure(int status)
    {
        server.enqueue("GET", QStringLiteral("/im/room.list.v2"),
                       FakeHttpServer::Reply::json(status, R"({"error":"nope"})"));
    }
    // Every "/room.read" answers with `body` (the service's read state after the read).
    void answerReads(const Json& body)
    {
        server.setFallback("POST", QStringLiteral("/im/room.read"), FakeHttpServer::Reply::json(200, body));
    }
    QList<FakeHttpServer::Request> readRequests() const
    {
        return server.requestsTo("POST", QStringLiteral("/im/room.read"));
    }
    int listRequests() const
    {
        return int(server.requestsTo("GET", QStringLiteral("/im/room.list.v2")).size());
    }

    void refresh() { awaitTask(store->refresh()); }
    void refreshWith(const QList<ListedRoom>& rooms)
    {
        enqueueList(rooms);
        refresh();
    }

    // The room ids of the list as shown, in order.
    QStringList roomIds() const
    {
        QStringList ids;
        for (const ImRoomSummary& room : store->rooms())
            ids.append(room.roomId);
        return ids;
    }
    QString titleOf(const QString& roomId) const
    {
        const std::optional<ImRoomSummary> room = store->summaryOf(roomId);
        return room ? room->title : QStringLiteral("<absent>");
    }
    QString filePath() const { return cursors->filePath(); }
    QByteArray file() const { return fileBytes(filePath()); }

    // Waits (real sockets) until the store's file holds `bytes`.
    [[nodiscard]] bool waitForFile(const QByteArray& bytes) const
    {
        return waitFor([this, &bytes] { return file() == bytes; });
    }
};

} // namespace vandrel::testing::roomlist
