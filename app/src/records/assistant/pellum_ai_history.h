#pragma once

#include "base/json.h"
#include "records/assistant/assistant_models.h"
#include "records/provider/pellum_session.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// What the Pellum AI service keeps of the user's conversations (its v3 API), read leniently:
// a body of the wrong shape is none, entries that break a rule are dropped one by one.

// One entry of the server's conversation list.
struct PellumRemoteConversationSummary {
    QString conversationId;
    QString title;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    std::optional<qint64> historyRevision;

    friend bool operator==(const PellumRemoteConversationSummary&,
                           const PellumRemoteConversationSummary&) = default;
};

// {"conversations": [...]}, in server order.
std::optional<QList<PellumRemoteConversationSummary>> decodePellumConversationList(const Json& body);
// {"messages": [...]} of one conversation, in server order.
std::optional<QList<AssistantMessage>> decodePellumConversationMessages(const Json& body,
                                                                        const QString& conversationId);
// {"templates": [...]}: the first three prompts are primary, the rest more.
std::optional<QList<AssistantPrompt>> decodePellumTemplates(const Json& body);

// The first of the selected and then the listed base addresses whose host is a name, not an IP
// address: the service only accepts domain addresses for history. None when all are IPs.
std::optional<QString> pellumDomainFormBaseUrl(const PellumBusinessSession& session);

} // namespace vandrel
