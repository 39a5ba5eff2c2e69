/*
 * Builds IM clients around a shared, const request pipeline and holds the helpers through which
 * requests reach it. A factory fills in the pipeline's settings, then post() and get() pass that
 * pipeline to a static request function that answers with optional JSON. Room channels and
 * revokers captured from a token-cache client take the pipeline, or values copied from its
 * settings, instead of the client itself, so they can go on working after it is released.
 */
#include "net/im/im_client.h"

#include "base/errors.h"
#include "net/im/im_argument_checks.h"
#include "net/im/im_http_transport.h"
#include "net/im/im_web_socket_room_channel.h"
#include "net/token/service_token_cache.h"
#include "records/im/im_live_frames.h"

namespace vandrel {

namespace {

// Sets no credential fields: bearer() adds the token cache afterwards, while leaseOnly() uses the
// result as it is. Each call creates a new transport, so clients from separate factory calls do
// not share one.
ImRequestPipeline::Settings settingsFor(const QString& baseUrl, const RoomClientMetadata& metadata,
                                        std::chrono::milliseconds timeout)
{
    ImRequestPipeline::Settings settings;
    settings.baseUrl = baseUrl;
    settings.metadata = metadata;
    settings.requestTimeout = timeout;
    settings.transport = std::make_shared<ImNetworkTransport>();
    return settings;
}

} // namespace

ImClient::ImClient(std::shared_ptr<const ImRequestPipeline> pipeline)
    : m_pipeline(std::move(pipeline))
{
}

std::shared_ptr<ImClient> ImClient::bearer(const QString& baseUrl, const RoomClientMetadata& metadata,
                                           ServiceTokenCache* tokens)
{
    ImRequestPipeline::Settings settings = settingsFor(baseUrl, metadata, kBearerTimeout);
    settings.usesTokenCache = true;
    settings.tokens = tokens;
    settings.audience = ImArgumentChecks::requireNonEmpty(kAudience, QStringLiteral("audience"));
    return std::make_shared<ImClient>(std::make_shared<const ImRequestPipeline>(std::move(settings)));
}

std::shared_ptr<ImClient> ImClient::leaseOnly(const QString& baseUrl, const RoomClientMetadata& metadata)
{
    return std::make_shared<ImClient>(
        std::make_shared<const ImRequestPipeline>(settingsFor(baseUrl, metadata, kLeaseTimeout)));
}

std::shared_ptr<ImClient> ImClient::devSession(const QString&, const RoomClientMetadata&)
{
    throw StateError(QStringLiteral("legacy IM session auth is disabled in release builds"));
}

Json ImClient::jsonWith(const char* key, Json value)
{
    Json json = Json::object();
    json[key] = std::move(value);
    return json;
}

ImRequestPipeline::Query ImClient::queryWith(const QString& name, const QString& value)
{
    ImRequestPipeline::Query query;
    query.append({name, value});
    return query;
}

Json ImClient::asObject(const std::optional<Json>& reply)
{
    return reply && reply->is_object() ? *reply : Json::object();
}

QCoro::Task<std::optional<Json>> ImClient::post(const QString& path, Json body,
                                                ImRequestPipeline::Query query) const
{
    return ImRequestPipeline::request(m_pipeline, "POST", path, std::move(body), std::move(query));
}

QCoro::Task<std::optional<Json>> ImClient::get(const QString& path, ImRequestPipeline::Query query) const
{
    return ImRequestPipeline::request(m_pipeline, "GET", path, std::nullopt, std::move(query));
}

QCoro::Task<ImWsTicket> ImClient::wsTicket(QString roomId)
{
    return fetchWsTicket(m_pipeline, std::move(roomId));
}

// Static, with both parameters taken by value, so the suspended coroutine owns the pipeline and
// room id it needs and never touches a client that may be gone.
QCoro::Task<ImWsTicket> ImClient::fetchWsTicket(std::shared_ptr<const ImRequestPipeline> pipeline,
                                                QString roomId)
{
    const std::optional<Json> reply = co_await ImRequestPipeline::request(
        std::move(pipeline), QByteArray("POST"), QStringLiteral("/ws.ticket"), std::nullopt,
        queryWith(QStringLiteral("room_id"), roomId));
    // A missing or non-object reply reaches the decoder as {}, which leaves the verdict on absent
    // fields to ImWsTicket::fromJson.
    co_return ImWsTicket::fromJson(asObject(reply));
}

std::unique_ptr<ImRoomChannel> ImClient::openRoom(QString roomId, qint64 resumeFromSeq,
                                                  MessageHandler onMessage, FatalHandler onFatal)
{
    ImWebSocketRoomChannel::Settings settings;
    settings.baseUrl = m_pipeline->baseUrl();
    settings.roomId = roomId;
    settings.resumeFromSeq = resumeFromSeq;
    settings.headers = m_pipeline->metadataHeaders();
    settings.initialBackoff = kInitialBackoff;
    settings.maxBackoff = kMaxBackoff;
    settings.pingInterval = kPingInterval;
    // Connecting gets the same limit as an HTTP request, 15 s for a client made by bearer().
    settings.connectTimeout = m_pipeline->settings().requestTimeout;
    // Not a coroutine itself: it only hands the shared pipeline to one.
    ImWebSocketRoomChannel::TicketFetcher fetch = [pipeline = m_pipeline](QString room) {
        // Each call requests a ticket anew through the captured pipeline; capturing `this` instead
        // would tie the channel to the client's lifetime.
        return fetchWsTicket(pipeline, std::move(room));
    };
    return std::make_unique<ImWebSocketRoomChannel>(std::move(settings), std::move(fetch),
                                                    std::move(onMessage), std::move(onFatal));
}

QUrl ImClient::wsUrlFor(const QString& baseUrl, const QString& ticket, qint64 resumeFromSeq)
{
    return ImWebSocketRoomChannel::wsUrlFor(baseUrl, ticket, resumeFromSeq);
}

// Gives a revoker that no longer depends on the token cache, or null when the cache is absent or
// has no token with enough life left, so callers must check the result.
std::shared_ptr<PushInstallationRevoker> ImClient::capturePushRevoker()
{
    const ImRequestPipeline::Settings& settings = m_pipeline->settings();
    // A fixed token or a client without a cache has nothing to capture, so the client serves as
    // its own revoker. shared_from_this() needs the client to be held by a shared_ptr already.
    if (settings.accessToken || !settings.usesTokenCache)
        return shared_from_this();
    // The 6 s minimum exceeds the captured client's 5 s request timeout, so a token with 5.5 s
    // left is turned down, while one with 6 s left outlasts a request started at once.
    const std::optional<ServiceToken> token =
        settings.tokens ? settings.tokens->currentToken(settings.audience, kCaptureMinimumRemaining)
                        : std::nullopt;
    if (!token)
        return nullptr;
    // The token is copied in and the cache fields are left alone, so this client keeps using that
    // one token. Capturing from it again takes the early return above. The transport is shared
    // with the original client, but the timeout is the shorter lease one.
    ImRequestPipeline::Settings captured;
    captured.baseUrl = settings.baseUrl;
    captured.accessToken = token->accessToken;
    captured.metadata = settings.metadata;
    captured.requestTimeout = kLeaseTimeout;
    captured.transport = settings.transport;
    return std::make_shared<ImClient>(std::make_shared<const ImRequestPipeline>(std::move(captured)));
}

} // namespace vandrel
