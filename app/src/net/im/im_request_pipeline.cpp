/*
 * Builds, authorises and sends IM service requests, and turns the outcome into JSON or an
 * ImApiException. A call goes from request through requestWithCredential and exchange to
 * sendAuthenticated, which gets a token and uses the transport; exchange also renews a refused
 * cached token and repeats the request once. sendUnauthorised bypasses all of this and gives back
 * the bare response. The coroutines take the pipeline as a shared pointer, so its settings outlive
 * each suspension even if the client is gone. Failures are logged by method, path and error type
 * or status.
 */
#include "net/im/im_request_pipeline.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "net/token/service_token_cache.h"
#include "records/im/im_errors.h"
#include "records/json_input.h"

namespace vandrel {

namespace {

const QString kRequestTag = QStringLiteral("im");

ImHttpTransport::Headers wireHeaders(const ImRequestPipeline::Headers& headers)
{
    ImHttpTransport::Headers wire;
    wire.reserve(headers.size());
    for (const auto& [name, value] : headers)
        wire.append({name.toUtf8(), value.toUtf8()});
    return wire;
}

// Authorization is left out on purpose of reuse: sendAuthenticated adds it once it has a token,
// while sendUnauthorised sends these headers as they are.
ImRequestPipeline::Headers jsonHeaders(const ImRequestPipeline& pipeline, bool withBody)
{
    ImRequestPipeline::Headers headers = pipeline.metadataHeaders();
    headers.append({QStringLiteral("Accept"), QStringLiteral("application/json")});
    if (withBody)
        headers.append({QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=utf-8")});
    return headers;
}

// Takes the bare path, not the URL, so query values such as room ids stay out of the log.
QString describeCall(const QByteArray& method, const QString& path)
{
    return QStringLiteral("http ") + QString::fromLatin1(method) + QLatin1Char(' ') + path;
}

} // namespace

ImRequestPipeline::ImRequestPipeline(Settings settings)
    : m_settings(std::move(settings))
{
    m_settings.baseUrl = normalizeBase(m_settings.baseUrl);
}

// Paths are appended as plain text and begin with a slash, so the base must not end in one: a base
// ending in "/api//" is cut to "/api", and "/room.read" then follows with a single slash.
QString ImRequestPipeline::normalizeBase(const QString& baseUrl)
{
    QString base = baseUrl.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QUrl ImRequestPipeline::uri(const QString& path, const Query& query) const
{
    QUrl url(m_settings.baseUrl + path);
    if (!query.isEmpty()) {
        // Every reserved character is escaped, so an id holding "&", "=" or "+" stays one value.
        QString encoded;
        for (const auto& [name, value] : query) {
            if (!encoded.isEmpty())
                encoded += QLatin1Char('&');
            encoded += QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char('=')
                       + QString::fromLatin1(QUrl::toPercentEncoding(value));
        }
        // The text is already percent-encoded, "a&b" having become "a%26b"; StrictMode takes it as
        // it stands instead of trying to correct it. Without a query the URL gets no "?".
        url.setQuery(encoded, QUrl::StrictMode);
    }
    return url;
}

ImRequestPipeline::Headers ImRequestPipeline::metadataHeaders() const
{
    Headers headers;
    for (const auto& [name, value] : m_settings.metadata.headers())
        headers.append({name, value});
    return headers;
}

// A fixed access token wins over the cache. A client with neither fails with StateError, a mistake
// in its setup, whereas a cache that cannot supply a token gives authUnavailable.
QCoro::Task<QString> ImRequestPipeline::bearerToken(std::shared_ptr<const ImRequestPipeline> pipeline)
{
    const Settings& settings = pipeline->m_settings;
    if (settings.accessToken)
        co_return *settings.accessToken;
    if (!settings.usesTokenCache)
        throw StateError(QStringLiteral("this IM client has no credentials for authorised requests"));
    try {
        // Thrown inside the try so that a missing cache is logged and reported like any other
        // failure to get a token.
        if (!settings.tokens)
            throw ServiceTokenCacheClearedException();
        const ServiceToken token = co_await settings.tokens->tokenFor(settings.audience);
        co_return token.accessToken;
    } catch (...) {
        Log::w(kRequestTag,
               QStringLiteral("service token unavailable: ") + errorTypeName(std::current_exception()));
    }
    // Reached only through the catch above, since the try block otherwise returns. The original
    // exception goes no further than its type name in the log.
    throw ImApiException(ImErrorKind::authUnavailable);
}

QCoro::Task<ImRequestPipeline::SentRequest>
ImRequestPipeline::sendAuthenticated(std::shared_ptr<const ImRequestPipeline> pipeline, QByteArray method,
                                     QString path, QUrl url, std::optional<QByteArray> body, bool undecoded)
{
    Headers headers = jsonHeaders(*pipeline, body.has_value());
    // Awaited outside the try below, so a missing token keeps its own error kind and is not
    // reported as a network failure.
    const QString token = co_await bearerToken(pipeline);
    headers.append({QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token});

    std::optional<SentRequest> sent;
    try {
        ImHttpTransport& transport = *pipeline->m_settings.transport;
        // On success the body stays as bytes and response.body is empty; for any other status it
        // is decoded here, because failureOf reads it as text. A 200 thus fills the last field and
        // a 404 fills response.body. As with send(), an error body that is not UTF-8 ends as a
        // network failure.
        if (undecoded) {
            ImHttpByteResponse reply = co_await transport.sendForBytes(
                method, url, wireHeaders(headers), std::move(body), pipeline->m_settings.requestTimeout);
            const bool succeeded = reply.status >= 200 && reply.status <= 299;
            sent = SentRequest{ImHttpResponse{reply.status, succeeded ? QString() : imReplyText(reply.body),
                                              std::move(reply.headers)},
                               token, succeeded ? std::move(reply.body) : QByteArray()};
        } else {
            ImHttpResponse reply = co_await transport.send(method, url, wireHeaders(headers), std::move(body),
                                                           pipeline->m_settings.requestTimeout);
            // The token travels with the reply so that exchange can invalidate exactly the one
            // that was refused.
            sent = SentRequest{std::move(reply), token, {}};
        }
    } catch (...) {
        Log::w(kRequestTag, describeCall(method, path) + QStringLiteral(" transport failed: ")
                                + errorTypeName(std::current_exception()));
    }
    if (!sent)
        throw ImApiException(ImErrorKind::network);
    co_return std::move(*sent);
}

// Call this from within a catch block: it names the exception being handled, and outside a handler
// current_exception() is null. It returns the error for the caller to throw.
ImApiException ImRequestPipeline::transportFailure(const QByteArray& method, const QString& path)
{
    Log::w(kRequestTag, describeCall(method, path) + QStringLiteral(" transport failed: ")
                            + errorTypeName(std::current_exception()));
    return ImApiException(ImErrorKind::network);
}

QCoro::Task<ImRequestPipeline::SentRequest>
ImRequestPipeline::exchange(std::shared_ptr<const ImRequestPipeline> pipeline, QByteArray method,
                            QString path, std::optional<Json> body, Query query, bool undecoded)
{
    const QUrl url = pipeline->uri(path, query);
    std::optional<QByteArray> bodyText;
    if (body)
        bodyText = QByteArray::fromStdString(body->dump());

    SentRequest sent = co_await sendAuthenticated(pipeline, method, path, url, bodyText, undecoded);
    const Settings& settings = pipeline->m_settings;
    // At most two attempts are made. A first 401 drops the token and tries again; a 200 then goes
    // to the caller as if nothing had happened, while a second 401 falls through to the status
    // check. Without the token cache there is nothing to renew, so the 401 is final.
    if (sent.response.status == 401 && sent.accessToken && settings.usesTokenCache) {
        // Only the token this request sent is dropped: another request may have renewed it already.
        if (settings.tokens)
            settings.tokens->invalidateIfCurrent(settings.audience, *sent.accessToken);
        // Asks for a token again, so if none can be had the caller sees authUnavailable instead of
        // the 401.
        sent = co_await sendAuthenticated(pipeline, method, path, url, bodyText, undecoded);
        // The second token was refused too; dropping it keeps later requests from starting with
        // it.
        if (sent.response.status == 401 && sent.accessToken && settings.tokens)
            settings.tokens->invalidateIfCurrent(settings.audience, *sent.accessToken);
    }

    const ImHttpResponse& response = sent.response;
    // Anything outside 200 to 299 is a failure here, a 3xx included.
    if (response.status < 200 || response.status > 299) {
        Log::w(kRequestTag, describeCall(method, path) + QStringLiteral(" failed status=")
                                + QString::number(response.status));
        throw failureOf(response);
    }
    co_return sent;
}

// Keeps the 2xx status beside kind unknown, so a caller can tell that the service did answer. Like
// transportFailure, it returns the error without throwing it.
ImApiException ImRequestPipeline::unparsableReply(const QByteArray& method, const QString& path, int status)
{
    Log::w(kRequestTag, describeCall(method, path) + QStringLiteral(" 2xx with unparsable body"));
    return ImApiException(ImErrorKind::unknown, status);
}

QCoro::Task<ImRequestPipeline::CredentialedReply>
ImRequestPipeline::requestWithCredential(std::shared_ptr<const ImRequestPipeline> pipeline, QByteArray method,
                                         QString path, std::optional<Json> body, Query query)
{
    const SentRequest sent = co_await exchange(pipeline, method, path, std::move(body), std::move(query));
    const ImHttpResponse& response = sent.response;
    CredentialedReply reply;
    // After a renewal this is the token of the second attempt, the one the service accepted.
    if (sent.accessToken)
        reply.credentialHeaders.append(
            {QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *sent.accessToken});
    // An empty body is a valid answer and returns before parsing, leaving decoded unset by this
    // method. A body that is present but not JSON throws below, so the two cases stay apart.
    if (response.body.isEmpty())
        co_return reply;
    reply.decoded = parseOutsideJson(response.body);
    if (!reply.decoded)
        throw unparsableReply(method, path, response.status);
    co_return reply;
}

QCoro::Task<std::optional<Json>> ImRequestPipeline::request(std::shared_ptr<const ImRequestPipeline> pipeline,
                                                            QByteArray method, QString path,
                                                            std::optional<Json> body, Query query)
{
    CredentialedReply reply = co_await requestWithCredential(
        std::move(pipeline), std::move(method), std::move(path), std::move(body), std::move(query));
    co_return std::move(reply.decoded);
}

// Makes one attempt with the caller's own time-out. Neither the status nor a transport exception
// is translated, so the caller must handle error statuses and ImTransportException itself.
QCoro::Task<ImHttpResponse>
ImRequestPipeline::sendUnauthorised(std::shared_ptr<const ImRequestPipeline> pipeline, QString path,
                                    Json body, std::chrono::milliseconds timeout)
{
    const ImHttpTransport::Headers headers = wireHeaders(jsonHeaders(*pipeline, true));
    co_return co_await pipeline->m_settings.transport->send("POST", pipeline->uri(path), headers,
                                                            QByteArray::fromStdString(body.dump()), timeout);
}

// Expects the body as text. The kind follows from the status together with the service's error
// code, and the retry delay is worked out from the response and the parsed details.
ImApiException ImRequestPipeline::failureOf(const ImHttpResponse& response)
{
    const ImErrorBody error = ImErrorBody::parse(response.body);
    return ImApiException(ImApiException::kindFor(response.status, error.code), response.status, error.error,
                          error.code, error.details, ImErrorBody::retryAfterSeconds(response, error.details),
                          error.invalidItems);
}

} // namespace vandrel
