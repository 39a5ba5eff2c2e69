#pragma once

#include "base/json.h"
#include "records/artifact/artifact_records.h"
#include "records/assistant/assistant_models.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// What the shop-diary assistant API sends: the {"code", "data"} envelope of its REST answers,
// the data of its stream events and the elements of its conversation and history lists. Every
// refusal is an AssistantException of kind badResponse, not retriable, since a server that
// breaks its own format will not mend on a retry.

inline constexpr auto kDovettaSourceLabel = "Dovetta ERP";

// Whether `id` (already trimmed) is a conversation id the API accepts: 1 to 32 of
// [A-Za-z0-9_-].
bool isDovettaConversationId(const QString& id);

// The "data" object of an envelope whose "code" is 0; anything else is refused.
Json readDovettaEnvelope(const std::optional<QString>& body);

// A time as the API writes it: an ISO-8601 text (converted to UTC) or milliseconds since the
// epoch. Microseconds since the epoch, or none.
std::optional<qint64> readDovettaTime(const Json* value);

// The artifacts of a reply or message: at most three, each dropped entry logged and, given
// `unshown`, counted there.
QList<ArtifactDescriptorV1> readDovettaArtifacts(const Json* value, int* unshown = nullptr);

// The conversation a reply or error event names (a non-blank string, trimmed), or none.
std::optional<QString> dovettaEventConversation(const Json& data);

struct DovettaWireReply {
    QString text;
    qint64 at = 0;
    QList<ArtifactDescriptorV1> artifacts;
    // The artifact entries dropped.
    int unshownFiles = 0;

    friend bool operator==(const DovettaWireReply&, const DovettaWireReply&) = default;
};

struct DovettaReplyEvent {
    QString messageId;
    DovettaWireReply reply;
};

// A "message" or "message_card" event's data; `now` stands in for a missing or unreadable "at".
DovettaReplyEvent readDovettaReplyEvent(const Json& data, qint64 nowMicros);
// The trimmed "messageId" of an "error" event or of a posted question's answer.
QString readDovettaMessageId(const Json& data);

// One element of the "conversations" list.
AssistantConversation readDovettaConversation(const Json& element);
// One element of the "messages" list of `conversationId`.
AssistantMessage readDovettaMessage(const Json& element, const QString& conversationId);

} // namespace vandrel
