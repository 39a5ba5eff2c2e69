#pragma once

#include "fake_http_server.h"
#include "fake_websocket_server.h"
#include "records/im/im_agent_records.h"
#include "records/im/im_message.h"
#include "records/im/im_system_records.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace vandrel::standin {

class StandinArtifacts;
class StandinStateFolder;

// The IM service of the demo account under "/im": a one-to-one chat; groups the user owns, one
// it only belongs to and a room with an agent; their history (every message kind the records
// know), the room sockets with live frames, read cursors, recall, the user's settings of each
// room, group management as the service rules it, members with pictures, and the files of the
// history through the document service ("/doc/files/…"). The agent answers in its room a
// second after a message mentions it, its run followed by "/agent.invocation.status".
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
        // Where the agents' files are kept and fetched; none: the agents answer without files.
        StandinArtifacts* artifacts = nullptr;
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
    // How long the document service holds each upload before it answers (none by default): a
    // scenario that must see a send in progress on a loaded machine asks for a while.
    void setUploadDelay(std::chrono::milliseconds delay) { m_uploadDelay = delay; }
    bool isDown() const { return m_down; }
    // Ends every room socket without a close frame, as a lost network would.
    void dropSockets();
    // 周敏 writes to the user in their direct room, as a new message from someone else would come;
    // answers what was posted ({"room_id", "msg_id", "room_seq", "content"}).
    Json postFromPeer();
    // A member of a group leaves it and its owner adds them back, as other people's doing would:
    // the member's epoch moves on, so what the user's program saw of it is stale. Answers
    // {"membership_epoch"} or none for a room or member that is not there.
    std::optional<Json> memberComesBack(const QString& roomId, const QString& principal);

    // What the program has asked so far, for the end-to-end test to check.
    int roomListRequests() const { return m_roomListRequests; }
    int openRoomSockets() const { return int(m_socketRooms.size()); }
    // The people direct rooms were ensured with, and the groups created ({"title", "members"}),
    // in the order asked.
    const QStringList& directTargets() const { return m_directTargets; }
    // How many sent messages named the agent in their mentions.
    int agentMentions() const { return m_agentMentions; }
    const QList<Json>& createdGroups() const { return m_createdGroups; }
    // The group management and agent commands that reached the service, in order:
    // {"endpoint", "room_id", "request_id", "status"} and what the command named: the members
    // ("principals"), the new title ("title"), a member ("target") and its new role ("role"),
    // an agent ("agent_id") and an avatar mode ("mode").
    const QList<Json>& managementRequests() const { return m_managementRequests; }
    // The room settings asked, in order: {"room_id", "pinned", "muted", "hidden"} as sent (an
    // absent value null) and the "status" answered.
    const QList<Json>& settingRequests() const { return m_settingRequests; }
    // The forwards asked for, in order: {"endpoint", "request_id", "source_room_id",
    // "source_msg_ids", "target_room_id"}; a repeated request id is answered as a replay.
    const QList<Json>& forwards() const { return m_forwards; }
    // The recalls asked, in order: {"room_id", "message_id", "request_id"} as sent (an absent or
    // wrongly typed field empty or 0) and the "status" answered.
    const QList<Json>& recallRequests() const { return m_recallRequests; }
    // Each history page asked (room, before_seq as the page starts from it, limit), oldest first:
    // the end-to-end scenario tells from them that a page let go was fetched again.
    const QList<Json>& historyRequests() const { return m_historyRequests; }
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
    // The agents' runs, as "/agent.invocation.status" answers them, oldest first.
    const QList<ImAgentInvocation>& invocations() const { return m_invocations; }

    // Serves `bytes` at "/doc/files/<docId>" from now on and answers that address (the
    // documents of the assistant's answers are kept here).
    QString publishDocument(const QString& docId, QByteArray bytes);

    // What the user made (standin_im_state.cpp): the rooms with their messages and settings, the
    // uploaded and published files, the profile. A kept state made with other account options
    // (`extraRooms`, `groupHistory`) is not taken: the account starts from its seed.
    Json saveState(StandinStateFolder& folder) const;
    // False when `state` was not taken (the seed stays).
    bool restoreState(const Json& state, const StandinStateFolder& folder);

private:
    // An agent as it looks in one room: its own picture or one chosen for the room.
    struct AgentLook {
        std::optional<QString> avatarUrl;
        bool customized = false;
        qint64 profileVersion = 1;
    };

    struct Room {
        QString id;
        QString title;
        QString type;         // "direct" or "group"
        QStringList members;  // present members, in the order they joined
        qint64 generated = 0; // made-up messages before `messages`
        QList<ImMessage> messages;
        qint64 readSeq = 0;
        // When a room without messages was made; rooms of the seed have messages.
        QString createdAt;
        // A group's governance: its owner, the version of the ownership, its administrators,
        // each member's membership epoch (a member who comes back gets a new one) and whether
        // the group still stands.
        QString owner;
        qint64 ownerVersion = 1;
        QSet<QString> admins;
        QHash<QString, qint64> epochs;
        QString phase = QStringLiteral("active");
        // The user's own settings of the room.
        std::optional<QString> pinnedAt;
        bool muted = false;
        bool hidden = false;
        // How the room ended for the user (left, removed, disbanded) and whether that was seen.
        std::optional<ImTerminalReceipt> terminal;
        QHash<QString, AgentLook> agentLooks; // agent id → its look here

        qint64 lastSeq() const { return generated + messages.size(); }
        qint64 epochOf(const QString& principal) const { return epochs.value(principal, 1); }
        QString groupRoleOf(const QString& principal) const;
        // Membership changes: one who was in the room before comes back with the next epoch, so
        // a command built on what the caller saw of the earlier membership is refused as stale.
        void admit(const QString& principal);
        void release(const QString& principal);
    };

    // What one answered command was, so that the same request id asked again answers the same
    // and one reused for another command is refused.
    struct CommandReply {
        QString fingerprint;
        int status = 200;
        Json body;
    };

    void seed();
    Room& addRoom(QString id, QString title, QString type, QStringList members);
    ImMessage& post(Room& room, ImMessage message);
    ImMessage madeUp(const Room& room, qint64 seq) const;
    ImMessage messageAt(const Room& room, qint64 seq) const;
    Room* roomOf(const QString& id);
    // A room the user is still in (a left or removed room is not the user's any more).
    Room* memberRoomOf(const QString& id);
    // A room in the user's list: one the user is in, or one that ended for the user (left,
    // removed, disbanded), which stays listed with its end.
    Room* listedRoomOf(const QString& id);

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
    // A voice message's transcript and the mark that it was listened to.
    Reply voiceTranscript(const Request& request);
    Reply voiceListened(const Request& request);
    Reply document(const Request& request);
    // The bytes of a document: uploaded, published, or one of the history's files and the
    // people's pictures, made the first time they are asked for; empty for an unknown one.
    QByteArray documentBytes(const QString& docId) const;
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
    // Agents in a group: added and removed by those who may manage members, pictured anew by
    // those who may manage their avatars; their runs, as the mentions started them.
    Reply agentRoomAdd(const Request& request);
    Reply agentRoomRemove(const Request& request);
    Reply agentRoomAvatarSet(const Request& request);
    Reply agentInvocationStatus(const Request& request) const;
    Reply agentInvocationRetry(const Request& request);

    // Group management (standin_im_governance.cpp). The caller's role in the group decides
    // what the view offers and what the commands allow: the owner does everything but leave,
    // an administrator adds, removes members and renames, a member only leaves. Epochs and the
    // ownership version that a command names must be the current ones.
    Reply groupManagementView(const Request& request);
    Reply batchAddMembers(const Request& request);
    Reply batchRemoveMembers(const Request& request);
    Reply renameRoom(const Request& request);
    Reply setMemberRole(const Request& request);
    Reply transferOwner(const Request& request);
    Reply leaveGroup(const Request& request);
    Reply disbandGroup(const Request& request);
    Reply terminalGet(const Request& request) const;
    Reply terminalAck(const Request& request);
    // Posted by `actor` (none: the user).
    void postManagementEvent(Room& room, ImManagementEvent event, const QString& actor = QString());
    ImManagementEventTarget eventTarget(const Room& room, const QString& principal) const;
    // The same request id asked again: its first reply, or a refusal when it named another
    // command. None for a request id not seen before.
    std::optional<Reply> replayed(const QString& requestId, const QString& fingerprint) const;
    Reply remember(const QString& requestId, const QString& fingerprint, Json body);
    void recordManagement(Json request, int status);
    // The user's settings of a room: pinned, muted, hidden until something newer comes.
    Reply roomSetting(const Request& request);
    // The signature and the picture of the user's profile.
    Reply setSignature(const Request& request);
    Reply setProfileAvatar(const Request& request);
    // A managed file of a room, as an agent's answer names it.
    Reply resolveArtifact(const Request& request);
    // Push installations: taken and revoked, nothing is ever pushed.
    Reply pushInstallation(const Request& request, const QString& endpoint);

    void onSocketText(int connection, const QString& text);
    void handleSocketText(int connection, const QString& text);
    void broadcast(const Room& room, const ImMessage& message);
    // A message mentioned the agent: its run starts and it answers a second later.
    void startAgentRun(Room& room, const ImMessage& trigger);
    void answerAsAgent(const QString& roomId, const QString& question, const QString& invocationId);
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
    QHash<QString, CommandReply> m_commandReplies; // client request id → what it answered
    QList<Json> m_settingRequests;
    QList<ImAgentInvocation> m_invocations;
    QHash<QString, QString> m_invocationQuestions; // invocation id → the question it answers
    QHash<QString, QString> m_invocationRooms;     // invocation id → its room
    QHash<QString, QString> m_roomArtifacts;       // artifact id → the room it was posted in
    QHash<QString, QString> m_pushLeases;          // app instance id → its revoke lease
    mutable QHash<QString, QByteArray> m_madeDocuments;
    std::optional<QString> m_profileAvatar;
    qint64 m_pushInstallations = 0;
    QHash<QString, QString> m_groupRequests; // client request id → room id
    QList<Json> m_forwards;
    QHash<QString, Json> m_forwardReplies; // request id → the answer given
    QList<Json> m_recallRequests;
    QList<Json> m_historyRequests;
    // Recall request id → the room and message it named ("room/id") and the reply it had.
    QHash<QString, std::pair<QString, Json>> m_recallReplies;
    QHash<QString, QByteArray> m_uploadedBytes; // document id → the uploaded file
    QSet<QString> m_publishedDocuments;         // ids of m_madeDocuments that cannot be made again
    QList<Json> m_uploads;
    QStringList m_servedDocuments;
    QList<Json> m_sentFiles;
    bool m_down = false;
    std::chrono::milliseconds m_uploadDelay{0};
    std::optional<QString> m_signature;
};

} // namespace vandrel::standin
