#pragma once

// What the Praxen chat commands and events carry, read into the assistant's records. The hub's
// answers are read leniently (entries that cannot be used are skipped), but the artifacts and
// document files inside them pass their own strict decoders.

#include "base/json.h"
#include "records/artifact/artifact_records.h"
#include "records/assistant/assistant_doc_file.h"
#include "records/assistant/assistant_models.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// The label every Praxen answer carries.
QString praxenSourceLabel();

// Reports of dropped list entries; index -1 when the whole value is not a list.
struct PraxenDecodeReports {
    ArtifactDescriptorV1::FailureReport onArtifact;
    AssistantDocFileV1::FailureReport onDocFile;
};

// The answer a "message" chat event carries. Artifacts are left out when there are files.
struct PraxenReplyPayload {
    QString text;
    QList<ArtifactDescriptorV1> artifacts;
    QList<AssistantDocFileV1> assistantFiles;
    // The entries of its lists that were dropped (AssistantUnshownFileCount).
    int unshownFiles = 0;
};

// None when the data holds no text, no artifacts and no files, kept or dropped.
std::optional<PraxenReplyPayload> praxenReplyPayload(const std::optional<Json>& data,
                                                     const PraxenDecodeReports& reports = {});

// The answer text so far that a "message_delta" chat event carries: the whole text up to this
// event, each event replacing the one before, read like the text of a "message" event but not
// trimmed and bounded by kAssistantMaxPartialTextChars. None when it holds no text.
std::optional<QString> praxenPartialText(const std::optional<Json>& data);

// White-space runs become one space, the ends are trimmed; none when nothing is left; 25 code
// points or more become the first 23 and "…".
std::optional<QString> praxenBoundedTitle(const QString& text);

// "turn_lumadeck_" + the client message id with ":" as "_", cut to 40 characters.
QString praxenTurnIdFor(const QString& clientMessageId);

// The payload of "praxen_chat_send" for one question, keys in the hub's order.
Json praxenChatSendPayload(const AssistantRequest& request);

// One conversation-list entry; none when it lacks its id, its time or its message count.
// Raises FormatError when "messageCount" is there but not a number.
std::optional<AssistantConversation> praxenConversationFromWire(const Json& entry);

// One history entry of `conversationId`; none when it lacks its id, time or direction, or
// carries nothing to show.
std::optional<AssistantMessage> praxenMessageFromWire(const Json& entry, const QString& conversationId,
                                                      const PraxenDecodeReports& reports = {});

// The object entries of the list under `key` of `data`; none when `data` is not an object or
// the key holds no list.
std::optional<QList<Json>> praxenWireObjectList(const Json& data, const char* key);

} // namespace vandrel
