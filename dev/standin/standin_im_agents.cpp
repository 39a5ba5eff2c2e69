// The stand-in IM service's agents: the shared agents, a direct room with one, agents in a
// group, their pictures there, and their runs as the mentions start them.
#include "records/im/im_agent_records.h"
#include "standin_artifacts.h"
#include "standin_im.h"
#include "standin_im_rules.h"
#include "standin_media.h"

#include <QTimer>

#include <algorithm>

namespace vandrel::standin {

namespace {

using Reply = testing::FakeHttpServer::Reply;

// The agents the demo account may add or talk to; the hub's own end-to-end agent is listed as the
// service lists it, and the program leaves it out.
QList<ImAgent> standinSharedAgents()
{
    // The list is built anew on each call, and its order is the order `agentList` answers in. Any
    // entry can be looked up, but a run is recorded under the first one only: `startAgentRun`
    // names `kStandinAgentId` whatever the room holds.
    return {ImAgent{.agentId = kStandinAgentId,
                    .displayName = kStandinAgentName,
                    .runtimeKind = QStringLiteral("connector"),
                    .shared = true,
                    .visibilityVersion = 1},
            ImAgent{.agentId = QStringLiteral("quote-helper"),
                    .displayName = QStringLiteral("报价助手"),
                    .runtimeKind = QStringLiteral("hub-mini"),
                    .shared = true,
                    .visibilityVersion = 1},
            ImAgent{.agentId = QStringLiteral("hub-mini-e2e-v1"),
                    .displayName = QStringLiteral("hub-mini e2e"),
                    .runtimeKind = QStringLiteral("hub-mini"),
                    .shared = true,
                    .visibilityVersion = 1}};
}

// Answers a copy, because the list it searches lives only for the call. An id that is not listed
// gives none, which the callers turn into a 404.
std::optional<ImAgent> standinAgentOf(const QString& agentId)
{
    for (const ImAgent& agent : standinSharedAgents()) {
        if (agent.agentId == agentId)
            return agent;
    }
    return std::nullopt;
}

// An agent message carries a JSON object as its content string, with the markdown under "text" and
// an empty "chips" array. Going through `dump` escapes the quotes and line breaks of the markdown.
QString standinAgentContent(const QString& text)
{
    Json envelope = Json::object();
    envelope["text"] = text.toStdString();
    envelope["chips"] = Json::array();
    return QString::fromStdString(envelope.dump());
}

// The one rule for adding an agent, removing it and changing its picture. Any other role string, a
// plain member's included, is refused with a 403 by the callers.
bool standinMayManage(const QString& groupRole)
{
    return groupRole == QLatin1String("owner") || groupRole == QLatin1String("admin");
}

} // namespace

// The whole list fits one page, so the cursor is null and a caller that pages stops after the
// first request.
StandinIm::Reply StandinIm::agentList() const
{
    Json agents = Json::array();
    for (const ImAgent& agent : standinSharedAgents())
        agents.push_back(agent.toJson());
    Json page = Json::object();
    page["agents"] = std::move(agents);
    page["next_cursor"] = nullptr;
    return Reply::json(200, page);
}

// Finds or makes the direct room with a shared agent. A missing body leaves the agent id empty and
// is answered through the lookup like any other id, so there is no separate 400 here.
StandinIm::Reply StandinIm::agentDirectEnsure(const Request& request)
{
    const std::optional<Json> body = standinJsonBody(request);
    const QString agentId = body ? standinText(*body, "agent_id") : QString();
    const std::optional<ImAgent> agent = standinAgentOf(agentId);
    if (!agent)
        return standinImError(404, "AGENT_NOT_FOUND", "no such agent");
    // The room id follows from the agent id, so asking twice reaches the same room: "quote-helper"
    // gives "room-agent-direct-quote-helper" both times. A room id made any other way would open a
    // second room on each request.
    const QString roomId = QStringLiteral("room-agent-direct-") + agentId;
    if (!roomOf(roomId)) {
        Room& room = addRoom(roomId, agent->displayName, QStringLiteral("direct"),
                             {kStandinMe, QStringLiteral("agent:") + agentId});
        room.createdAt = standinIsoNow();
    }
    Json reply = Json::object();
    Json room = Json::object();
    room["room_id"] = roomId.toStdString();
    reply["room"] = std::move(room);
    // A fixed 1, the value `Room::epochOf` gives for a principal without a recorded epoch.
    reply["agent_membership_epoch"] = 1;
    return Reply::json(200, reply);
}

// Adds a shared agent to a group. The checks run in a fixed order: the fields, a repeated request
// id, the caller's role, the agent, its membership. Only a success goes to `remember`, so a
// request refused for the caller's role can be sent again under the same id and is judged afresh.
StandinIm::Reply StandinIm::agentRoomAdd(const Request& request)
{
    const std::optional<Json> body = standinJsonBody(request);
    if (!body)
        return standinImError(400, "BAD_REQUEST", "no body");
    const QString agentId = standinText(*body, "agent_id");
    const QString requestId = standinText(*body, "client_request_id");
    Json asked{{"endpoint", "/agent.room.add"},
               {"room_id", standinText(*body, "room_id").toStdString()},
               {"request_id", requestId.toStdString()},
               {"agent_id", agentId.toStdString()}};
    // Each reply from here on goes through `answer`, which records the request with the status it
    // got and hands the reply on unchanged. A return that skips it would be absent from
    // `managementRequests`.
    const auto answer = [&](Reply reply) {
        recordManagement(asked, reply.status);
        return reply;
    };
    Room* room = memberRoomOf(standinText(*body, "room_id"));
    if (!room || room->type != QLatin1String("group") || requestId.isEmpty())
        return answer(
            standinImError(400, "BAD_REQUEST", "room_id, agent_id and client_request_id are required"));
    // The endpoint is part of the fingerprint, so a request id reused with the same body on
    // another command still counts as a different command.
    const QString fingerprint = QStringLiteral("/agent.room.add ") + QString::fromStdString(body->dump());
    // Has to come before the membership check: by the time a successful add is repeated the agent
    // is in the group, and it would get AGENT_ALREADY_MEMBER instead of its first reply.
    if (std::optional<Reply> again = replayed(requestId, fingerprint))
        return answer(std::move(*again));
    if (!standinMayManage(room->groupRoleOf(kStandinMe)))
        return answer(standinImError(403, "CAPABILITY_DENIED", "the caller may not add agents"));
    if (!standinAgentOf(agentId))
        return answer(standinImError(404, "AGENT_NOT_FOUND", "no such agent"));
    const QString principal = QStringLiteral("agent:") + agentId;
    if (room->members.contains(principal))
        return answer(standinImError(409, "AGENT_ALREADY_MEMBER", "the agent is in the group"));
    // Admitted before the event is posted, so both the event's target and the epoch answered below
    // describe the new membership.
    room->admit(principal);
    ImManagementEvent event;
    event.eventType = ImManagementEvent::kMemberAdded;
    event.targets = {eventTarget(*room, principal)};
    postManagementEvent(*room, event);
    Json result = Json::object();
    result["agent_membership_epoch"] = room->epochOf(principal);
    // Read after the event is posted, so it counts the message that adds. `lastSeq` is the made-up
    // messages plus the held ones: 100 made up and 5 held give 105.
    result["join_seq"] = room->lastSeq();
    return answer(remember(requestId, fingerprint, result));
}

// Removes an agent from a group. There is no request id and nothing is remembered: a repeat finds
// the agent gone and is answered with 200 and "removed" false. The agent id is not looked up among
// the shared agents, so an unknown one ends the same way.
StandinIm::Reply StandinIm::agentRoomRemove(const Request& request)
{
    const std::optional<Json> body = standinJsonBody(request);
    if (!body)
        return standinImError(400, "BAD_REQUEST", "no body");
    const QString agentId = standinText(*body, "agent_id");
    Json asked{{"endpoint", "/agent.room.remove"},
               {"room_id", standinText(*body, "room_id").toStdString()},
               {"agent_id", agentId.toStdString()}};
    const auto answer = [&](Reply reply) {
        recordManagement(asked, reply.status);
        return reply;
    };
    Room* room = memberRoomOf(standinText(*body, "room_id"));
    if (!room || room->type != QLatin1String("group"))
        return answer(standinImError(404, "ROOM_NOT_FOUND", "no such group"));
    if (!standinMayManage(room->groupRoleOf(kStandinMe)))
        return answer(standinImError(403, "CAPABILITY_DENIED", "the caller may not remove agents"));
    const QString principal = QStringLiteral("agent:") + agentId;
    Json result = Json::object();
    // Taken out before: asking again changes nothing.
    if (!room->members.contains(principal)) {
        result["removed"] = false;
        result["leave_seq"] = nullptr;
        return answer(Reply::json(200, result));
    }
    // Refuses a removal built on an earlier membership. An agent that was taken out and added back
    // has moved from epoch 1 to 2, so a command that still names 1 gets a 409 and the agent stays.
    if (standinInteger(*body, "expected_membership_epoch") != room->epochOf(principal))
        return answer(standinImError(409, "STALE_MEMBERSHIP_EPOCH", "the agent's membership changed"));
    ImManagementEvent event;
    event.eventType = ImManagementEvent::kMemberRemoved;
    // The target is described while the agent is still a member; `release` follows, and only then
    // is the event posted.
    event.targets = {eventTarget(*room, principal)};
    room->release(principal);
    postManagementEvent(*room, event);
    result["removed"] = true;
    result["leave_seq"] = room->lastSeq();
    return answer(Reply::json(200, result));
}

// Gives an agent its own picture in one room, or takes it back to the default. The caller names
// the look's version it last saw, and each change moves that version on by one. Unlike adding and
// removing, this does not ask that the room be a group; the caller's role decides.
StandinIm::Reply StandinIm::agentRoomAvatarSet(const Request& request)
{
    const std::optional<Json> body = standinJsonBody(request);
    if (!body)
        return standinImError(400, "BAD_REQUEST", "no body");
    const QString agentId = standinText(*body, "agent_id");
    const QString mode = standinText(*body, "mode");
    const QString requestId = standinText(*body, "client_request_id");
    Json asked{{"endpoint", "/agent.room.avatar.set"},
               {"room_id", standinText(*body, "room_id").toStdString()},
               {"request_id", requestId.toStdString()},
               {"agent_id", agentId.toStdString()},
               {"mode", mode.toStdString()}};
    const auto answer = [&](Reply reply) {
        recordManagement(asked, reply.status);
        return reply;
    };
    const QString url = standinText(*body, "avatar_url").trimmed();
    Room* room = memberRoomOf(standinText(*body, "room_id"));
    if (!room || requestId.isEmpty() || (mode != QLatin1String("custom") && mode != QLatin1String("default"))
        || (mode == QLatin1String("custom") && !url.startsWith(QLatin1String("https://"))))
        return answer(
            standinImError(400, "BAD_REQUEST", "room_id, agent_id, mode and client_request_id are required"));
    const QString fingerprint =
        QStringLiteral("/agent.room.avatar.set ") + QString::fromStdString(body->dump());
    // A status other than 200 means the request id was used for another command, and that refusal
    // goes out as it is.
    if (std::optional<Reply> again = replayed(requestId, fingerprint)) {
        if (again->status != 200)
            return answer(std::move(*again));
        // Works on a copy of the remembered body, so the stored one keeps "replayed" false and
        // only the repeated answer says true.
        Json repeated = m_commandReplies.value(requestId).body;
        repeated["replayed"] = true;
        return answer(Reply::json(200, repeated));
    }
    if (!standinMayManage(room->groupRoleOf(kStandinMe)))
        return answer(standinImError(403, "CAPABILITY_DENIED", "the caller may not change agent avatars"));
    const QString principal = QStringLiteral("agent:") + agentId;
    if (!room->members.contains(principal))
        return answer(standinImError(404, "NOT_MEMBER", "the agent is not in the room"));
    // The first use for an agent creates a look with version 1, even when the request is then
    // refused. The reference is used until the reply is built, so nothing in between may insert
    // into `agentLooks`.
    AgentLook& look = room->agentLooks[agentId];
    // The first change names version 1 and leaves 2 behind. A second caller still naming 1 is
    // refused, so it cannot overwrite a picture it has not seen.
    if (standinInteger(*body, "expected_version") != look.profileVersion)
        return answer(standinImError(409, "STALE_AGENT_PROFILE", "the agent's profile changed"));
    look.customized = mode == QLatin1String("custom");
    look.avatarUrl = look.customized ? std::optional<QString>(url) : std::nullopt;
    look.profileVersion += 1;
    // The room hears of it through a system message, which has the list fetch the pictures anew.
    ImMessage notice{.msgType = QStringLiteral("system"), .senderPrincipal = kStandinMe};
    notice.system.profileChange = ImAgentProfileChange{.agentId = agentId,
                                                       .profileVersion = look.profileVersion,
                                                       .customized = look.customized,
                                                       .actorPrincipal = kStandinMe,
                                                       .actorDisplay = standinDisplayName(kStandinMe)};
    ImMessage& posted = post(*room, std::move(notice));
    // Set through the reference on the stored message and before the broadcast, so the history and
    // the live frame both show the system role.
    posted.senderRole = QStringLiteral("system");
    broadcast(*room, posted);
    Json result = Json::object();
    result["room_id"] = room->id.toStdString();
    result["agent_id"] = agentId.toStdString();
    // Without a chosen picture this is the address of the agent's usual one, so the caller has
    // something to show in either mode.
    result["effective_avatar_url"] =
        look.avatarUrl.value_or(standinAvatarUrl(m_options.origin, principal)).toStdString();
    result["customized"] = look.customized;
    result["profile_version"] = look.profileVersion;
    result["system_room_seq"] = posted.roomSeq;
    result["replayed"] = false;
    return answer(remember(requestId, fingerprint, result));
}

// Answers the runs that the named messages started in the named room. Ids that are not integers
// are skipped, and a missing or wrongly typed list gives an empty answer, not an error.
StandinIm::Reply StandinIm::agentInvocationStatus(const Request& request) const
{
    const std::optional<Json> body = standinJsonBody(request);
    if (!body)
        return standinImError(400, "BAD_REQUEST", "no body");
    QList<qint64> triggers;
    if (const auto ids = body->find("trigger_msg_ids"); ids != body->end() && ids->is_array()) {
        for (const Json& id : *ids) {
            if (id.is_number_integer())
                triggers.append(id.get<qint64>());
        }
    }
    const QString roomId = standinText(*body, "room_id");
    Json invocations = Json::array();
    for (const ImAgentInvocation& invocation : m_invocations) {
        // Both must match: the message that started the run, and the room kept for the run in
        // `m_invocationRooms`, since the lookup by message id alone does not look at the room.
        if (triggers.contains(invocation.triggerMsgId)
            && m_invocationRooms.value(invocation.invocationId) == roomId)
            invocations.push_back(invocation.toJson());
    }
    return Reply::json(200, Json{{"invocations", std::move(invocations)}});
}

// Starts a failed run again under the same invocation id. The reply is 200 whether or not it was
// applied; "applied" tells the two apart, and only an unknown id gets a 404.
StandinIm::Reply StandinIm::agentInvocationRetry(const Request& request)
{
    const std::optional<Json> body = standinJsonBody(request);
    if (!body)
        return standinImError(400, "BAD_REQUEST", "no body");
    const QString invocationId = standinText(*body, "invocation_id");
    const auto found =
        std::find_if(m_invocations.begin(), m_invocations.end(),
                     [&](const ImAgentInvocation& i) { return i.invocationId == invocationId; });
    if (found == m_invocations.end())
        return standinImError(404, "NOT_FOUND", "no such invocation");
    Json reply = Json::object();
    // Only a failed run that may be retried, asked for at the attempt the caller saw, runs again;
    // anything else answers the run as it stands, not applied.
    const bool applies = found->canRetry() && standinInteger(*body, "expected_attempt") == found->attempt;
    if (applies) {
        // Raising the attempt and clearing `retryable` together stop a double retry: a run that
        // failed at attempt 1 goes to 2, and a second request still naming 1 is answered as not
        // applied.
        found->attempt += 1;
        found->status = QStringLiteral("running");
        found->retryable = false;
        found->failureCode.reset();
        found->updatedAt = standinIsoNow();
        const QString roomId = m_invocationRooms.value(invocationId);
        const QString question = m_invocationQuestions.value(invocationId);
        // The timer captures the ids and not `found`, because the list of runs may grow within the
        // second and leave the iterator dangling. With `this` as its context, the timer does not
        // fire once the service is destroyed.
        QTimer::singleShot(1000, this, [this, roomId, question, invocationId] {
            answerAsAgent(roomId, question, invocationId);
        });
    }
    reply["applied"] = applies;
    reply["invocation"] = found->toJson();
    return Reply::json(200, reply);
}

// Records a run as "running" at once, so a status request finds it before the answer comes, and
// leaves the answer to a timer.
void StandinIm::startAgentRun(Room& room, const ImMessage& trigger)
{
    // Numbered by position: with two runs recorded the next is "inv-3". The ids stay unique only
    // as long as no run is taken out of the list.
    const QString invocationId = QStringLiteral("inv-%1").arg(m_invocations.size() + 1);
    m_invocations.append(ImAgentInvocation{.invocationId = invocationId,
                                           .triggerMsgId = trigger.msgId.value_or(0),
                                           .triggerRoomSeq = trigger.roomSeq,
                                           .agentId = kStandinAgentId,
                                           .agentMembershipEpoch = room.epochOf(kStandinAgent),
                                           .status = QStringLiteral("running"),
                                           .attempt = 1,
                                           .updatedAt = standinIsoNow()});
    m_invocationRooms.insert(invocationId, room.id);
    // Kept beyond this first attempt, because a retry has only the invocation id to find the
    // question and the room by.
    m_invocationQuestions.insert(invocationId, trigger.content.value_or(QString()));
    // Copied for the timer, as `room` and `trigger` are references that need not be valid a second
    // later.
    const QString roomId = room.id;
    const QString question = trigger.content.value_or(QString());
    QTimer::singleShot(1000, this, [this, roomId, question, invocationId] {
        answerAsAgent(roomId, question, invocationId);
    });
}

// Ends one attempt of a run, called by the timers of `startAgentRun` and `agentInvocationRetry`.
// It leaves the run either "failed" with nothing posted, or "succeeded" with its reply named.
void StandinIm::answerAsAgent(const QString& roomId, const QString& question, const QString& invocationId)
{
    // Looked up with `roomOf`, not `memberRoomOf`, so the run also finishes when the user has left
    // the room in the meantime.
    Room* room = roomOf(roomId);
    const auto invocation =
        std::find_if(m_invocations.begin(), m_invocations.end(),
                     [&](const ImAgentInvocation& i) { return i.invocationId == invocationId; });
    if (!room || invocation == m_invocations.end())
        return;
    invocation->updatedAt = standinIsoNow();
    // A question that asks for it ("失败") fails its first run, which may be retried.
    if (question.contains(QStringLiteral("失败")) && invocation->attempt == 1) {
        invocation->status = QStringLiteral("failed");
        invocation->retryable = true;
        invocation->failureCode = QStringLiteral("agent_timeout");
        return;
    }
    QString topic = question;
    // The question is quoted inside one line of markdown, so the mention is dropped and line
    // breaks become blanks. A mention followed by "麻料", a line break and "有货吗" is quoted as "麻料
    // 有货吗", cut to 40 characters.
    topic.remove(QLatin1Char('@') + kStandinAgentName).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Agents answer in markdown: a heading, bullets, a table and a link, as the room shows them.
    const QString markdown = QStringLiteral("关于「%1」：建议先看**现货面料**，再按起订量下单。\n"
                                            "\n"
                                            "### 常用面料\n"
                                            "- 精梳棉：透气，交期以 `订单确认` 后计算\n"
                                            "- 天丝：垂感好\n"
                                            "\n"
                                            "| 面料 | 起订量 | 交期 |\n"
                                            "| --- | --- | --- |\n"
                                            "| 精梳棉 | 300 米 | 7 天 |\n"
                                            "| 天丝 | 500 米 | 15 天 |\n"
                                            "\n"
                                            "详见[面料手册](https://fabric.example.com/guide)")
                                 .arg(topic.trimmed().left(40));
    // A copy, not a reference: the file message below may be posted to the same room, which can
    // move the stored messages, and `answer` is read again afterwards.
    const ImMessage answer = post(*room, ImMessage{.msgType = QStringLiteral("agent"),
                                                   .senderPrincipal = kStandinAgent,
                                                   .content = standinAgentContent(markdown)});
    broadcast(*room, answer);
    // A report asked for comes as the agent's file: a managed artifact of the room.
    if (question.contains(QStringLiteral("报表")) && m_options.artifacts) {
        // Takes its number from the answer's message id, so each report gets its own id: message
        // 5001 gives "room-report-5001".
        const QString artifactId = QStringLiteral("room-report-%1").arg(*answer.msgId);
        const Json descriptor =
            m_options.artifacts->add(artifactId, QStringLiteral("面料周报.pdf"),
                                     QStringLiteral("application/pdf"), ArtifactRenderType::pdf,
                                     standinPdf({QStringLiteral("Fabric weekly report"),
                                                 QStringLiteral("Linen 160 g/m2: 320 m in stock"),
                                                 QStringLiteral("Tencel 120 g/m2: 180 m in stock")}));
        // Registered before the broadcast, so a client that reacts to the file message at once
        // already finds the artifact through `resolveArtifact`.
        m_roomArtifacts.insert(artifactId, roomId);
        broadcast(*room, post(*room, ImMessage{.msgType = QStringLiteral("file"),
                                               .senderPrincipal = kStandinAgent,
                                               .content = QString::fromStdString(descriptor.dump())}));
    }
    invocation->status = QStringLiteral("succeeded");
    // The reply is the markdown answer even when a report file followed it. `invocation` is still
    // the iterator found at the start, so nothing above may add to `m_invocations`.
    invocation->replyMsgId = answer.msgId;
    invocation->replyRoomSeq = answer.roomSeq;
}

// Turns an artifact id from a file message into what the artifact store answers for the stated
// purpose. The room must be one the user is still in, so leaving a room ends access to its files.
StandinIm::Reply StandinIm::resolveArtifact(const Request& request)
{
    const std::optional<Json> body = standinJsonBody(request);
    if (!body)
        return standinImError(400, "BAD_REQUEST", "no body");
    const QString artifactId = standinText(*body, "artifact_id");
    const QString roomId = standinText(*body, "room_id");
    // Only a member of the room the artifact was posted in may fetch it.
    if (!memberRoomOf(roomId) || m_roomArtifacts.value(artifactId) != roomId || !m_options.artifacts)
        return standinImError(404, "ARTIFACT_UNAVAILABLE", "no such artifact in the room");
    const std::optional<Json> resolved =
        m_options.artifacts->resolve(artifactId, standinText(*body, "purpose"));
    // The same reply as for a wrong room, so the caller cannot tell from it which of the
    // conditions failed.
    if (!resolved)
        return standinImError(404, "ARTIFACT_UNAVAILABLE", "no such artifact in the room");
    return Reply::json(200, *resolved);
}

} // namespace vandrel::standin
