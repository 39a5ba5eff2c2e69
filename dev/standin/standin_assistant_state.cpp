// What the stand-in assistants keep from one start to the next: the Praxen Hub's and the Pellum
// AI service's conversations, and the artifacts their answers and the user's uploads hold.
#include "standin_artifacts.h"
#include "standin_pellum_ai.h"
#include "standin_praxen.h"
#include "standin_state.h"

namespace vandrel::standin {

namespace {

// Answers arrays only: a missing key, null or an object under the key becomes an empty array, so
// restored messages always hold an array here.
Json jsonOf(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_array() ? *it : Json::array();
}

// Reads back what timeText wrote. Text that is not an ISO date gives an invalid QDateTime and no
// exception, so the conversation or message is still restored.
QDateTime timeOf(const Json& object, const char* key)
{
    return QDateTime::fromString(stateText(object, key), Qt::ISODateWithMs);
}

// Converted to UTC first, so the text ends in Z and means the same moment if the next start runs
// in another time zone. The milliseconds are kept, as timeOf reads them back.
std::string timeText(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs).toStdString(); }

} // namespace

// The conversations fit into the JSON as they are, files included only as the descriptions held in
// the messages, so the state folder is not needed. The three counters go along, because
// restoreState has to continue their numbering. Keys written here have to match those read there.
Json StandinPraxen::saveState(StandinStateFolder&) const
{
    Json conversations = Json::array();
    for (const Conversation& conversation : m_conversations) {
        Json messages = Json::array();
        for (const Message& message : conversation.messages)
            messages.push_back(Json{{"id", message.id.toStdString()},
                                    {"direction", message.direction.toStdString()},
                                    {"content", message.content.toStdString()},
                                    {"occurred_at", message.occurredAt.toStdString()},
                                    {"artifacts", message.artifacts},
                                    {"assistant_files", message.assistantFiles},
                                    {"client_message_id", message.clientMessageId.toStdString()}});
        conversations.push_back(Json{{"id", conversation.id.toStdString()},
                                     {"title", conversation.title.toStdString()},
                                     {"created_at", conversation.createdAt.toStdString()},
                                     {"messages", std::move(messages)}});
    }
    return Json{{"version", 1},
                {"message_id", m_messageId},
                {"event_id", m_eventId},
                {"seq", m_seq},
                {"conversations", std::move(conversations)}};
}

void StandinPraxen::restoreState(const Json& state, const StandinStateFolder&)
{
    // State of any other version is ignored as a whole: conversations and counters stay as they
    // are.
    if (stateInteger(state, "version") != 1)
        return;
    // Collected aside and moved into place after the loop, so m_conversations is still whole if
    // reading an entry throws.
    QList<Conversation> conversations;
    for (const Json& kept : stateArray(state, "conversations")) {
        // A conversation without an id is dropped with its messages, while a broken message
        // further down costs only itself.
        if (!kept.is_object() || stateText(kept, "id").isEmpty())
            continue;
        Conversation conversation{.id = stateText(kept, "id"),
                                  .title = stateText(kept, "title"),
                                  .createdAt = stateText(kept, "created_at")};
        for (const Json& message : stateArray(kept, "messages")) {
            if (!message.is_object())
                continue;
            conversation.messages.append(Message{.id = stateText(message, "id"),
                                                 .direction = stateText(message, "direction"),
                                                 .content = stateText(message, "content"),
                                                 .occurredAt = stateText(message, "occurred_at"),
                                                 .artifacts = jsonOf(message, "artifacts"),
                                                 .assistantFiles = jsonOf(message, "assistant_files"),
                                                 .clientMessageId = stateText(message, "client_message_id")});
        }
        conversations.append(std::move(conversation));
    }
    // Replaces the conversations held so far and does not merge with them; a valid state with an
    // empty list leaves none.
    m_conversations = std::move(conversations);
    // Takes the higher of the two, so new messages do not reuse the id numbers of restored ones. A
    // kept 12 against a current 3 gives 12, a kept 5 against a current 9 leaves 9.
    m_messageId = std::max(m_messageId, stateInteger(state, "message_id"));
    // Event ids and sequence numbers go on from where they were, never back.
    m_eventId = std::max(m_eventId, stateInteger(state, "event_id"));
    m_seq = std::max(m_seq, stateInteger(state, "seq"));
}

// Works like the Praxen version, except that the times are QDateTime values here and pass through
// timeText, where the other service keeps them as text already.
Json StandinPellumAi::saveState(StandinStateFolder&) const
{
    Json conversations = Json::array();
    for (const Conversation& conversation : m_conversations) {
        Json messages = Json::array();
        for (const Message& message : conversation.messages)
            messages.push_back(Json{{"id", message.id.toStdString()},
                                    {"role", message.role.toStdString()},
                                    {"content", message.content.toStdString()},
                                    {"tool_results", message.toolResults},
                                    {"created_at", timeText(message.createdAt)}});
        conversations.push_back(Json{{"id", conversation.id.toStdString()},
                                     {"title", conversation.title.toStdString()},
                                     {"created_at", timeText(conversation.createdAt)},
                                     {"updated_at", timeText(conversation.updatedAt)},
                                     {"revision", conversation.revision},
                                     {"messages", std::move(messages)}});
    }
    return Json{{"version", 1}, {"next_message", m_nextMessage}, {"conversations", std::move(conversations)}};
}

// Same pattern as for Praxen: check the version, build the list aside, replace the held one, then
// raise the counter.
void StandinPellumAi::restoreState(const Json& state, const StandinStateFolder&)
{
    if (stateInteger(state, "version") != 1)
        return;
    QList<Conversation> conversations;
    for (const Json& kept : stateArray(state, "conversations")) {
        if (!kept.is_object() || stateText(kept, "id").isEmpty())
            continue;
        Conversation conversation{.id = stateText(kept, "id"),
                                  .title = stateText(kept, "title"),
                                  .createdAt = timeOf(kept, "created_at"),
                                  .updatedAt = timeOf(kept, "updated_at"),
                                  .revision = stateInteger(kept, "revision", 1)};
        for (const Json& message : stateArray(kept, "messages")) {
            // Skips the entry alone; the messages around it keep their order.
            if (!message.is_object())
                continue;
            conversation.messages.append(Message{.id = stateText(message, "id"),
                                                 .role = stateText(message, "role"),
                                                 .content = stateText(message, "content"),
                                                 .toolResults = jsonOf(message, "tool_results"),
                                                 .createdAt = timeOf(message, "created_at")});
        }
        conversations.append(std::move(conversation));
    }
    m_conversations = std::move(conversations);
    // Only ever raised, so message numbering does not fall back behind the restored conversations.
    m_nextMessage = std::max<int>(m_nextMessage, int(stateInteger(state, "next_message")));
}

// The bytes go into the folder as blobs, and the JSON holds just the texts putBlob returns for
// them, which is why the folder is not const here. Finalized uploads are included, since
// finalizeUpload stored them as artifacts. Access tokens, write tokens and upload sessions are not
// written, so addresses from an earlier start lead nowhere after the next one.
Json StandinArtifacts::saveState(StandinStateFolder& folder) const
{
    Json artifacts = Json::object();
    for (auto it = m_artifacts.cbegin(); it != m_artifacts.cend(); ++it) {
        artifacts[it.key().toStdString()] =
            Json{{"descriptor", it->descriptor},
                 {"mime", it->mime.toStdString()},
                 {"blob", folder.putBlob(it->bytes).toStdString()},
                 {"preview", it->preview ? Json(folder.putBlob(*it->preview).toStdString()) : Json(nullptr)},
                 {"revoked", it->revoked}};
    }
    return Json{{"version", 1}, {"next", m_next}, {"artifacts", std::move(artifacts)}};
}

// Adds to the artifacts already held, unlike the conversation restores, which replace their lists.
// An artifact with the same id is overwritten by the kept one, revoked mark included; one that the
// state does not name stays.
void StandinArtifacts::restoreState(const Json& state, const StandinStateFolder& folder)
{
    const auto artifacts = state.find("artifacts");
    if (stateInteger(state, "version") != 1 || artifacts == state.end() || !artifacts->is_object())
        return;
    for (auto it = artifacts->begin(); it != artifacts->end(); ++it) {
        const Json& kept = it.value();
        // The descriptor is read with at() below, which throws for a missing key, so entries
        // without one are left out here.
        if (!kept.is_object() || !kept.contains("descriptor"))
            continue;
        const QByteArray bytes = folder.blob(stateText(kept, "blob"));
        if (bytes.isEmpty())
            continue; // its file is gone: it cannot be served
        std::optional<QByteArray> preview;
        // Stays unset when there is no blob name, and resolve then hands out the original for a
        // preview.
        if (const QString previewBlob = stateText(kept, "preview"); !previewBlob.isEmpty())
            preview = folder.blob(previewBlob);
        // Anything but a real boolean true counts as not revoked; the type test comes before get,
        // which would throw for another type.
        const auto revoked = kept.find("revoked");
        m_artifacts.insert(
            QString::fromStdString(it.key()),
            Stored{.descriptor = kept.at("descriptor"),
                   .mime = stateText(kept, "mime"),
                   .bytes = bytes,
                   .preview = std::move(preview),
                   .revoked = revoked != kept.end() && revoked->is_boolean() && revoked->get<bool>()});
    }
    // Keeps new numbers above the kept ones. If m_next began at 0 again while "user-upload-1" was
    // restored, the first new upload would become session "upload-1", and finalizeUpload would
    // find that id taken and answer the old file's descriptor. With a kept "next" of 7, the first
    // new session is "upload-8".
    m_next = std::max<int>(m_next, int(stateInteger(state, "next")));
}

} // namespace vandrel::standin
