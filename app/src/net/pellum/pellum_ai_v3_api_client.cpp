/*
 * Reads conversation summaries, the messages of one conversation and prompt templates from the v3
 * API. Each of these calls builds a query from the session, forms the address, has getJson() fetch
 * and parse the reply, and passes the JSON to a decoder. Failed transfers, statuses outside 200 to
 * 299 and unparsable bodies are logged and come back as no value, so a caller cannot tell them
 * apart from the result. The two conversation calls also need a domain base address from the
 * session and send nothing without one.
 */
#include "net/pellum/pellum_ai_v3_api_client.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "records/assistant/pellum_ai_stream.h"
#include "records/json_input.h"

namespace vandrel {

namespace {

const QString kPellumV3Tag = QStringLiteral("pellumai-v3");

// Also encodes the separators, so "a/b&c" becomes "a%2Fb%26c" and cannot split a path or a query.
// The result is plain ASCII, which makes the Latin-1 conversion lossless.
QString pellumQueryComponent(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The identity part of a history query; none (logged) when every base address is an IP,
// since the service's domain allow-list refuses those.
std::optional<QList<std::pair<QString, QString>>> pellumIdentityQuery(const PellumBusinessSession& session)
{
    const std::optional<QString> domainBase = pellumDomainFormBaseUrl(session);
    if (!domainBase) {
        Log::w(kPellumV3Tag, QStringLiteral("skip: pellumUrls 全为 IP 线路，域名白名单必拒"));
        return std::nullopt;
    }
    return QList<std::pair<QString, QString>>{{QStringLiteral("pellum_session_id"), session.sessionId()},
                                              {QStringLiteral("pellum_base_url"), *domainBase}};
}

} // namespace

QString PellumAiV3ApiClient::pellumAiServiceBaseUrlText() { return pellumAiServiceBaseUrl(); }

PellumAiV3ApiClient::PellumAiV3ApiClient(QString baseAddress, std::chrono::milliseconds timeout,
                                         GetFunction get, std::optional<QSslConfiguration> tls)
    : m_baseAddress(std::move(baseAddress))
    , m_get(std::move(get))
{
    // The paths appended later begin with a slash, so a base ending in "/v3//" is cut to "/v3" and
    // gives "/v3/api/conversations".
    while (m_baseAddress.endsWith(u'/'))
        m_baseAddress.chop(1);
    // The time-out and TLS settings act only through this default; a getter passed in has to bring
    // its own. They are captured by value because the lambda outlives the constructor.
    if (!m_get) {
        m_get = [timeout, tls](QUrl url) {
            return ioPellumAiV3Get(std::move(url), PellumAiV3GetOptions{.limit = timeout, .tls = tls});
        };
    }
}

// Encodes the query names and values but takes the path as it stands: encoding that again would
// turn "%2F" into "%252F". Callers must therefore encode the variable parts of a path themselves.
QUrl PellumAiV3ApiClient::address(const QString& encodedPath,
                                  const QList<std::pair<QString, QString>>& query) const
{
    QString text = m_baseAddress + encodedPath;
    QStringList items;
    for (const auto& [name, value] : query)
        items.append(pellumQueryComponent(name) + u'=' + pellumQueryComponent(value));
    if (!items.isEmpty())
        text += u'?' + items.join(u'&');
    // Strict mode yields an invalid QUrl for a malformed address instead of a repaired guess.
    return QUrl(text, QUrl::StrictMode);
}

// The arguments are taken by value, so they live in the coroutine's frame while the request is
// under way.
QCoro::Task<std::optional<Json>> PellumAiV3ApiClient::getJson(GetFunction get, QUrl url, QString label)
{
    try {
        const PellumAiV3Response response = co_await get(std::move(url));
        if (response.status < 200 || response.status > 299) {
            Log::w(kPellumV3Tag,
                   label + QStringLiteral(" unavailable: http ") + QString::number(response.status));
            co_return std::nullopt;
        }
        std::optional<Json> json = parseOutsideJson(response.body);
        // Thrown to reach the FormatError handler below, so a body that is not JSON is logged just
        // like one that is not UTF-8.
        if (!json)
            throw FormatError(QStringLiteral("reply body is not JSON"));
        co_return json;
    } catch (const PellumAiTransportException& error) {
        if (error.failure() == PellumAiTransportFailure::timeout)
            Log::w(kPellumV3Tag, label + QStringLiteral(" timeout"));
        else
            Log::w(kPellumV3Tag, label + QStringLiteral(" failed: ") + error.errorName());
    } catch (const FormatError&) {
        Log::w(kPellumV3Tag, label + QStringLiteral(" failed: FormatError"));
    } catch (const std::exception&) {
        // The catch-all comes last and logs a fixed word, leaving the exception's own text out of
        // the log.
        Log::w(kPellumV3Tag, label + QStringLiteral(" failed: exception"));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QList<PellumRemoteConversationSummary>>>
PellumAiV3ApiClient::listConversations(PellumBusinessSession session) const
{
    std::optional<QList<std::pair<QString, QString>>> query = pellumIdentityQuery(session);
    if (!query)
        co_return std::nullopt;
    // Asks for one page of 50 entries and does not go on to a second.
    query->append({QStringLiteral("page"), QStringLiteral("1")});
    query->append({QStringLiteral("page_size"), QStringLiteral("50")});
    const std::optional<Json> body = co_await getJson(
        m_get, address(QStringLiteral("/api/conversations"), *query), QStringLiteral("conversations"));
    if (!body)
        co_return std::nullopt;
    co_return decodePellumConversationList(*body);
}

QCoro::Task<std::optional<QList<AssistantMessage>>>
PellumAiV3ApiClient::fetchConversationMessages(PellumBusinessSession session, QString conversationId) const
{
    const std::optional<QList<std::pair<QString, QString>>> query = pellumIdentityQuery(session);
    if (!query)
        co_return std::nullopt;
    // The id is encoded as a single path segment: "a/b" gives "/api/conversations/a%2Fb/messages".
    // The decoder below gets the id unencoded.
    const QString path = QStringLiteral("/api/conversations/") + pellumQueryComponent(conversationId)
                         + QStringLiteral("/messages");
    const std::optional<Json> body =
        co_await getJson(m_get, address(path, *query), QStringLiteral("messages"));
    if (!body)
        co_return std::nullopt;
    co_return decodePellumConversationMessages(*body, conversationId);
}

QCoro::Task<std::optional<QList<AssistantPrompt>>>
PellumAiV3ApiClient::fetchTemplates(PellumBusinessSession session) const
{
    // Needs the session id alone, so templates are requested even when every base address is an IP
    // and the conversation calls give up.
    const QList<std::pair<QString, QString>> query{
        {QStringLiteral("pellum_session_id"), session.sessionId()}};
    const std::optional<Json> body = co_await getJson(
        m_get, address(QStringLiteral("/api/analysis/templates"), query), QStringLiteral("templates"));
    if (!body)
        co_return std::nullopt;
    co_return decodePellumTemplates(*body);
}

} // namespace vandrel
