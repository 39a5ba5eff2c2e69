#pragma once

#include "fake_http_server.h"
#include "fake_websocket_server.h"
#include "records/im/im_message.h"
#include "records/im/im_system_records.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace vandrel::standin {

// The IM service of the demo account under "/im": a one-to-one chat, a group with members and a
// room with an agent, their history (every message kind the records know), the room sockets
// with live frames, read cursors, recall, and the files of the history through the document
// service ("/doc/files/…"). The agent answers in its room a second after a message mentions it.
//
// A large account (`extraRooms`, `groupHistory`) is made up on demand, message by message, so
// it costs next to nothing to hold.
class StandinIm : public QObject {
    Q_OBJECT
public:
    using Request = testing::FakeHttpServer::Request;
    using Reply = testing::FakeHttpServer::Reply;

    struct Options {
        QString origin;       // "https://127.0.0.1:<port>"
        int extraRooms = 0;   // further groups in the room list
        int groupHistory = 0; // messages of the group's history before its own (0: just its own)
    };

    StandinIm(Options options, testing::FakeWebSocketServer& sockets, QObject* parent = nullptr);

    // The reply for a request under "/im/" or "/doc/"; none for any other path.
    std::optional<Reply> handle(const Request& request);
    // Decides on a socket upgrade under "/im/ws": none accepts it.
    std::optional<testing::FakeWebSocketServer::Refusal>
    admitSocket(const testing::FakeWebSocketServer::Handshake& h);
    // A socket opened: which room it follows, from its handshake.
    void socketOpened(int connection, const testing::FakeWebSocketServer::Handshake& handshake);

    // Faults the control requests switch.
    void setDown(bool down) { m_down = down; }
    bool isDown() const { return m_down; }
    // Ends every room socket without a close frame, as a lost network would.
    void dropSockets();
    // 周敏 writes to the user in their direct room, as a new message from someone else would come;
    // answers what was posted ({"room_id", "msg_id", "room_seq", "content"}).
    Json postFromPeer();

    // What the program has asked so far, for the end-to-end test to check.
    int roomListRequests() const { return m_roomListRequests; }
    int openRoomSockets() const { return int(m_socketRooms.size()); }
    // The people direct rooms were ensured with, and the groups created ({"title", "members"}),
    // in the order asked.
    const QStringList& directTargets() const { return m_directTargets; }
    // How many sent messages named the agent in their mentions.
    int agentMentions() const { return m_agentMentions; }
    const QList<Json>& createdGroups() const { return m_createdGroups; }
    // The group management commands that reached the service, in order: {"endpoint", "room_id"}
    // and the request's members ("principals") or new title ("title").
    const QList<Json>& managementRequests() const { return m_managementRequests; }
    // The forwards asked for, in order: {"endpoint", "request_id", "source_room_id",
    // "source_msg_ids", "target_room_id"}; a repeated request id is answered as a replay.
    const QList<Json>& forwards() const { return m_forwards; }
    // The recalls asked, in order: {"room_id", "message_id", "request_id"} as sent (an absent or
    // wrongly typed field empty or 0) and the "status" answered.
    const QList<Json>& recallRequests() const { return m_recallRequests; }
    // The messages a room holds, oldest first, each {"msg_id", "room_seq", "msg_type",
    // "sender_principal", "content", "recalled"}; empty for an unknown room.
    Json roomTranscript(const QString& roomId) const;
    // The user's personal signature as last saved (none when blank).
    const std::optional<QString>& signature() const { return m_signature; }
    // The files the document service took ({"doc_id", "name", "mime", "size"}), the document ids
    // it served, and the file messages sent over the room sockets ({"room_id", "msg_type",
    // "content"}), in order.
    const QList<Json>& uploads() const { return m_uploads; }
    const QStringList& servedDocuments() const { return m_servedDocuments; }
    const QList<Json>& sentFiles() const { return m_sentFiles; }

private:
    struct Room {
        QString id;
        QString title;
        QString type; // "direct" or "group"
        QStringList members;
        qint64 generated = 0; // made-up messages before `messages`
        QList<ImMessage> messages;
        qint64 readSeq = 0;
        // When a room without messages was made; rooms of the seed have messages.
        QString createdAt;

        qint64 lastSeq() const { return generated + messages.size(); }
    };

    void seed();
    Room& addRoom(QString id, QString title, QString type, QStringList members);
    ImMessage& post(Room& room, ImMessage message);
    ImMessage madeUp(const Room& room, qint64 seq) const;
    ImMessage messageAt(const Room& room, qint64 seq) const;
    Room* roomOf(const QString& id);

    Reply roomList() const;
    Reply history(const Request& request);
    Reply members(const Request& request);
    Reply read(const Request& request);
    Reply recall(const Request& request);
    // The content of the one forwarded chat record the group room holds.
    Reply bundleDetail(const Request& request) const;
    // "/message.forward", "/message.forward.batch" and "/message.forward.bundle": the copies (or
    // the one chat-record card) land in the target room.
    Reply forward(const Request& request, const QString& endpoint);
    Reply document(const Request& request);
    // The document service's upload ("/doc/v3/upload.do", a multipart form whose file part is
    // kept in memory) and address lookup ("/doc/v3/urls.do").
    Reply uploadDocument(const Request& request);
    Reply documentUrls(const Request& request) const;
    // Conversations the people picker starts: a direct room with a colleague (found or made), a
    // group (the same request id gives the same group), the shared agents and a direct room
    // with one of them.
    Reply directEnsure(const Request& request);
    Reply groupCreate(const Request& request);
    Reply agentList() const;
    Reply agentDirectEnsure(const Request& request);
    // Group management of the user's groups: the user owns every group
    // and may do everything; members are added and the group renamed at once, each with its
    // management event in the transcript.
    Reply groupManagementView(const Request& request);
    Reply batchAddMembers(const Request& request);
    Reply renameRoom(const Request& request);
    void postManagementEvent(Room& room, ImManagementEvent event);
    // The profile card's signature: kept normalised, answered as stored.
    Reply setSignature(const Request& request);

    void onSocketText(int connection, const QString& text);
    void handleSocketText(int connection, const QString& text);
    void broadcast(const Room& room, const ImMessage& message);
    void answerAsAgent(const QString& roomId, const QString& question);

    Options m_options;
    testing::FakeWebSocketServer& m_sockets;
    QList<Room> m_rooms;
    QHash<int, QString> m_socketRooms; // open socket → room id
    qint64 m_nextMessageId = 5000;
    qint64 m_bundleMessageId = 0;
    int m_roomListRequests = 0;
    QStringList m_directTargets;
    int m_agentMentions = 0;
    QList<Json> m_createdGroups;
    QList<Json> m_managementRequests;
    QHash<QString, Json> m_managementReplies; // client request id → the reply it had
    QHash<QString, QString> m_groupRequests;  // client request id → room id
    QList<Json> m_forwards;
    QHash<QString, Json> m_forwardReplies; // request id → the answer given
    QList<Json> m_recallRequests;
    // Recall request id → the room and message it named ("room/id") and the reply it had.
    QHash<QString, std::pair<QString, Json>> m_recallReplies;
    QHash<QString, QByteArray> m_uploadedBytes; // document id → the uploaded file
    QList<Json> m_uploads;
    QStringList m_servedDocuments;
    QList<Json> m_sentFiles;
    bool m_down = false;
    std::optional<QString> m_signature;
};

} // namespace vandrel::standin
