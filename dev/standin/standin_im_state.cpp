// What the stand-in IM service keeps from one start to the next: the rooms as the user left
// them, the files, the profile.
#include "standin_im.h"
#include "standin_state.h"

namespace vandrel::standin {

namespace {

Json textList(const QStringList& texts)
{
    Json list = Json::array();
    for (const QString& text : texts)
        list.push_back(text.toStdString());
    return list;
}

// Takes a value of any JSON type: one that is not an array gives an empty list, and entries that
// are not strings are dropped without an error. ["a", 3, "b"] comes back as a, b.
QStringList textsOf(const Json& list)
{
    QStringList texts;
    if (list.is_array()) {
        for (const Json& text : list) {
            if (text.is_string())
                texts.append(QString::fromStdString(text.get<std::string>()));
        }
    }
    return texts;
}

// An absent text is written as null, not as "", so that optionalTextOf can tell a text that was
// never set from one set to nothing.
Json optionalText(const std::optional<QString>& text)
{
    return text ? Json(text->toStdString()) : Json(nullptr);
}

// A missing key, a null and a value of another type all come back as nullopt; an empty string
// comes back as a text that is set.
std::optional<QString> optionalTextOf(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

Json textMap(const QHash<QString, QString>& map)
{
    Json object = Json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object[it.key().toStdString()] = it.value().toStdString();
    return object;
}

// The reverse of textMap, as lenient as textsOf: anything but an object gives an empty map, and a
// pair whose value is not a string is left out while the others are kept.
QHash<QString, QString> textMapOf(const Json& object)
{
    QHash<QString, QString> map;
    if (object.is_object()) {
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.value().is_string())
                map.insert(QString::fromStdString(it.key()),
                           QString::fromStdString(it.value().get<std::string>()));
        }
    }
    return map;
}

// Only a JSON true counts. A missing key, a number such as 1 or the string "true" all read as
// false, so state without the flag leaves it off.
bool flagOf(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

// Returns the whole state as one JSON value but puts file bytes into `folder` on the way; the JSON
// holds just the text putBlob returned for them. It is therefore of use only together with that
// folder, which restoreState must be given as well. The keys written here are the ones
// restoreState reads, so a change to either needs the same change in the other.
Json StandinIm::saveState(StandinStateFolder& folder) const
{
    Json rooms = Json::array();
    for (const Room& room : m_rooms) {
        Json messages = Json::array();
        for (const ImMessage& message : room.messages)
            messages.push_back(message.toJson());
        Json epochs = Json::object();
        for (auto it = room.epochs.cbegin(); it != room.epochs.cend(); ++it)
            epochs[it.key().toStdString()] = it.value();
        Json looks = Json::object();
        for (auto it = room.agentLooks.cbegin(); it != room.agentLooks.cend(); ++it)
            looks[it.key().toStdString()] = Json{{"avatar_url", optionalText(it->avatarUrl)},
                                                 {"customized", it->customized},
                                                 {"profile_version", it->profileVersion}};
        // Sorted so that the saved list does not depend on the order in which the container yields
        // its entries; the same admins give the same text.
        QStringList admins(room.admins.cbegin(), room.admins.cend());
        admins.sort();
        rooms.push_back(Json{{"id", room.id.toStdString()},
                             {"title", room.title.toStdString()},
                             {"type", room.type.toStdString()},
                             {"members", textList(room.members)},
                             {"generated", room.generated},
                             {"messages", std::move(messages)},
                             {"read_seq", room.readSeq},
                             {"created_at", room.createdAt.toStdString()},
                             {"owner", room.owner.toStdString()},
                             {"owner_version", room.ownerVersion},
                             {"admins", textList(admins)},
                             {"epochs", std::move(epochs)},
                             {"phase", room.phase.toStdString()},
                             {"pinned_at", optionalText(room.pinnedAt)},
                             {"muted", room.muted},
                             {"hidden", room.hidden},
                             {"terminal", room.terminal ? room.terminal->toJson() : Json(nullptr)},
                             {"agent_looks", std::move(looks)}});
    }
    Json uploads = Json::array();
    // Each record is copied before "blob" is added, so m_uploads itself keeps its shape. The bytes
    // live in a separate map under the record's doc_id; an id without bytes there hands an empty
    // array to putBlob.
    for (const Json& upload : m_uploads) {
        Json kept = upload;
        const QString docId = stateText(upload, "doc_id");
        kept["blob"] = folder.putBlob(m_uploadedBytes.value(docId)).toStdString();
        uploads.push_back(std::move(kept));
    }
    // Only published documents are kept. One that is in m_madeDocuments but not in
    // m_publishedDocuments is gone after a restore, and the keys of this object are what
    // restoreState rebuilds the published set from.
    Json documents = Json::object();
    for (const QString& docId : m_publishedDocuments)
        documents[docId.toStdString()] = folder.putBlob(m_madeDocuments.value(docId)).toStdString();
    Json invocations = Json::array();
    for (const ImAgentInvocation& invocation : m_invocations)
        invocations.push_back(invocation.toJson());
    // "version" and "seed" are the gate of restoreState: it refuses a state whose version is not 1
    // or whose two seed counts differ from the options it is running with. A change in the meaning
    // of a key calls for a new version number in both methods.
    return Json{{"version", 1},
                {"seed", {{"extra_rooms", m_options.extraRooms}, {"group_history", m_options.groupHistory}}},
                {"next_message_id", m_nextMessageId},
                {"rooms", std::move(rooms)},
                {"uploads", std::move(uploads)},
                {"documents", std::move(documents)},
                {"invocations", std::move(invocations)},
                {"invocation_rooms", textMap(m_invocationRooms)},
                {"invocation_questions", textMap(m_invocationQuestions)},
                {"room_artifacts", textMap(m_roomArtifacts)},
                {"group_requests", textMap(m_groupRequests)},
                {"profile_avatar", optionalText(m_profileAvatar)},
                {"signature", optionalText(m_signature)}};
}

// Works in two stages: everything that can be refused is first read into locals, and the members
// are assigned only after the last check. Each `return false` therefore leaves the service as it
// was, and the caller can go on with the rooms it already has. Keep new checks above the first
// assignment.
bool StandinIm::restoreState(const Json& state, const StandinStateFolder& folder)
{
    const auto seed = state.find("seed");
    // The order matters: `seed` is dereferenced only once it is known to exist and to be an
    // object. The fallback of -1 keeps a seed without a count from matching an option of 0.
    if (stateInteger(state, "version") != 1 || seed == state.end() || !seed->is_object()
        || stateInteger(*seed, "extra_rooms", -1) != m_options.extraRooms
        || stateInteger(*seed, "group_history", -1) != m_options.groupHistory)
        return false;
    QList<Room> rooms;
    QHash<QString, QByteArray> uploadedBytes;
    QList<Json> uploads;
    QHash<QString, QByteArray> published;
    QList<ImAgentInvocation> invocations;
    // The JSON library reports a wrong type by throwing, and its exceptions derive from
    // std::exception, so a malformed message, receipt or invocation that makes a reader throw
    // refuses the whole state instead of ending the program.
    try {
        for (const Json& kept : stateArray(state, "rooms")) {
            if (!kept.is_object())
                return false;
            Room room;
            room.id = stateText(kept, "id");
            room.title = stateText(kept, "title");
            room.type = stateText(kept, "type");
            room.members = textsOf(kept.value("members", Json::array()));
            room.generated = stateInteger(kept, "generated");
            for (const Json& message : stateArray(kept, "messages"))
                room.messages.append(ImMessage::fromJson(message));
            room.readSeq = stateInteger(kept, "read_seq");
            room.createdAt = stateText(kept, "created_at");
            room.owner = stateText(kept, "owner");
            room.ownerVersion = stateInteger(kept, "owner_version", 1);
            for (const QString& admin : textsOf(kept.value("admins", Json::array())))
                room.admins.insert(admin);
            // Entries that are not integers are skipped and the room is kept; a damaged epoch is
            // not a reason to refuse the state.
            if (const auto epochs = kept.find("epochs"); epochs != kept.end() && epochs->is_object()) {
                for (auto it = epochs->begin(); it != epochs->end(); ++it) {
                    if (it.value().is_number_integer())
                        room.epochs.insert(QString::fromStdString(it.key()), it.value().get<qint64>());
                }
            }
            room.phase = stateText(kept, "phase");
            room.pinnedAt = optionalTextOf(kept, "pinned_at");
            room.muted = flagOf(kept, "muted");
            room.hidden = flagOf(kept, "hidden");
            // saveState writes null for a room without a receipt; null is not an object, so
            // `terminal` stays unset.
            if (const auto terminal = kept.find("terminal"); terminal != kept.end() && terminal->is_object())
                room.terminal = ImTerminalReceipt::fromJson(*terminal);
            if (const auto looks = kept.find("agent_looks"); looks != kept.end() && looks->is_object()) {
                for (auto it = looks->begin(); it != looks->end(); ++it) {
                    if (!it.value().is_object())
                        continue;
                    room.agentLooks.insert(
                        QString::fromStdString(it.key()),
                        AgentLook{.avatarUrl = optionalTextOf(it.value(), "avatar_url"),
                                  .customized = flagOf(it.value(), "customized"),
                                  .profileVersion = stateInteger(it.value(), "profile_version", 1)});
                }
            }
            // One room without an id or a phase refuses the whole state, not just that room, so
            // the user never gets a partial list of rooms.
            if (room.id.isEmpty() || room.phase.isEmpty())
                return false;
            rooms.append(std::move(room));
        }
        for (const Json& upload : stateArray(state, "uploads")) {
            // An upload that is not an object gets an empty id here and is refused below; testing
            // it first keeps stateText from being called on such a value.
            const QString docId = upload.is_object() ? stateText(upload, "doc_id") : QString();
            const QByteArray bytes =
                upload.is_object() ? folder.blob(stateText(upload, "blob")) : QByteArray();
            if (docId.isEmpty())
                return false;
            // A file whose bytes are gone stays counted, so the next upload takes a new id.
            if (!bytes.isEmpty())
                uploadedBytes.insert(docId, bytes);
            // "blob" belongs to the saved form only. Without it the record is what m_uploads held
            // before the save, and the next saveState adds a fresh one.
            Json record = upload;
            record.erase("blob");
            uploads.append(std::move(record));
        }
        if (const auto documents = state.find("documents");
            documents != state.end() && documents->is_object()) {
            for (auto it = documents->begin(); it != documents->end(); ++it) {
                const QByteArray bytes =
                    it.value().is_string()
                        ? folder.blob(QString::fromStdString(it.value().get<std::string>()))
                        : QByteArray();
                // Unlike an upload, a document whose bytes are missing is dropped entirely, so no
                // id is marked as published without content behind it.
                if (!bytes.isEmpty())
                    published.insert(QString::fromStdString(it.key()), bytes);
            }
        }
        for (const Json& invocation : stateArray(state, "invocations"))
            invocations.append(ImAgentInvocation::fromJson(invocation));
    } catch (const std::exception&) {
        return false;
    }
    // A missing or empty room list counts as no usable state, even when uploads or a profile were
    // read.
    if (rooms.isEmpty())
        return false;
    m_rooms = std::move(rooms);
    m_uploadedBytes = std::move(uploadedBytes);
    m_uploads = std::move(uploads);
    // Added to what is already there, not put in its place: documents made before the restore
    // stay, and one with the same id takes the saved bytes.
    for (auto it = published.cbegin(); it != published.cend(); ++it) {
        m_madeDocuments.insert(it.key(), it.value());
        m_publishedDocuments.insert(it.key());
    }
    m_invocations = std::move(invocations);
    // From here on a missing key resets its member: a map becomes empty, and the avatar or
    // signature becomes unset.
    m_invocationRooms = textMapOf(state.value("invocation_rooms", Json::object()));
    m_invocationQuestions = textMapOf(state.value("invocation_questions", Json::object()));
    m_roomArtifacts = textMapOf(state.value("room_artifacts", Json::object()));
    m_groupRequests = textMapOf(state.value("group_requests", Json::object()));
    m_profileAvatar = optionalTextOf(state, "profile_avatar");
    m_signature = optionalTextOf(state, "signature");
    // The counter only moves forward. If it stands at 40 and the saved value is 25 it stays at 40;
    // with 90 saved it becomes 90. Going back could hand out message ids that are already in use.
    m_nextMessageId = std::max(m_nextMessageId, stateInteger(state, "next_message_id"));
    return true;
}

} // namespace vandrel::standin
