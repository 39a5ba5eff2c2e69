#pragma once

#include "net/pellum/pellum_ai_transport.h"
#include "records/assistant/assistant_models.h"
#include "records/assistant/pellum_ai_history.h"
#include "records/provider/pellum_session.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace vandrel {

// Reader of the conversations and analysis templates the Pellum AI service keeps. Every call
// answers none instead of failing, so a missing or broken server history never blocks the
// assistant. Holds no state between calls; a running call needs nothing of the object.
class PellumAiV3ApiClient {
public:
    using GetFunction = std::function<QCoro::Task<PellumAiV3Response>(QUrl)>;

    static constexpr std::chrono::milliseconds kDefaultTimeout{10000};

    // `baseAddress` is the service's https origin without a path. An empty `get` uses
    // ioPellumAiV3Get with the time-out and `tls`.
    explicit PellumAiV3ApiClient(QString baseAddress = pellumAiServiceBaseUrlText(),
                                 std::chrono::milliseconds timeout = kDefaultTimeout, GetFunction get = {},
                                 std::optional<QSslConfiguration> tls = std::nullopt);

    QCoro::Task<std::optional<QList<PellumRemoteConversationSummary>>>
    listConversations(PellumBusinessSession session) const;
    QCoro::Task<std::optional<QList<AssistantMessage>>>
    fetchConversationMessages(PellumBusinessSession session, QString conversationId) const;
    QCoro::Task<std::optional<QList<AssistantPrompt>>> fetchTemplates(PellumBusinessSession session) const;

private:
    static QString pellumAiServiceBaseUrlText();
    static QCoro::Task<std::optional<Json>> getJson(GetFunction get, QUrl url, QString label);
    QUrl address(const QString& encodedPath, const QList<std::pair<QString, QString>>& query) const;

    QString m_baseAddress;
    GetFunction m_get;
};

} // namespace vandrel
