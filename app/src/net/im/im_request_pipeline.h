#pragma once

#include "base/platform/thread_pool.h"
#include "net/im/im_http_transport.h"
#include "records/im/im_errors.h"
#include "records/im/room_client_metadata.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vandrel {

class ServiceTokenCache;

// The request pipeline every authorised IM request goes through: address, headers, a bearer
// token (from the identity's token cache, or a fixed one for a captured client), one resend
// after a 401 with a renewed token, the exchange deadline, and the reading of replies and
// error bodies.
//
// Immutable once built and shared by the client, the channels it opened and every running
// request, so a request in flight never depends on its client still being there.
class ImRequestPipeline {
public:
    using Query = QList<std::pair<QString, QString>>;
    using Headers = QList<std::pair<QString, QString>>;

    struct Settings {
        QString baseUrl;
        // The identity's token cache and the audience of its tokens, for a bearer client. The
        // cache belongs to the identity; once it is gone, requests fail as authUnavailable.
        bool usesTokenCache = false;
        QPointer<ServiceTokenCache> tokens;
        QString audience;
        // A fixed bearer token, for a captured client.
        std::optional<QString> accessToken;
        RoomClientMetadata metadata = RoomClientMetadata::fallback();
        std::chrono::milliseconds requestTimeout{15000};
        std::shared_ptr<ImHttpTransport> transport;
    };

    // A decoded reply and the credential headers that authorised it.
    struct CredentialedReply {
        Headers credentialHeaders;
        // None for an empty successful reply.
        std::optional<Json> decoded;
    };

    explicit ImRequestPipeline(Settings settings);

    // Trimmed, every trailing "/" removed.
    static QString normalizeBase(const QString& baseUrl);

    const QString& baseUrl() const { return m_settings.baseUrl; }
    const Settings& settings() const { return m_settings; }
    // The base address followed by `path`; a non-empty query replaces the address's own.
    QUrl uri(const QString& path, const Query& query = {}) const;
    // The five X-Room-* headers.
    Headers metadataHeaders() const;

    // An authorised request. Fails with ImApiException (authUnavailable, network, unknown for a
    // 2xx that is not JSON, or the kind of an error reply); a client without any credential
    // fails with StateError before anything is sent.
    static QCoro::Task<CredentialedReply>
    requestWithCredential(std::shared_ptr<const ImRequestPipeline> pipeline, QByteArray method, QString path,
                          std::optional<Json> body, Query query = {});
    static QCoro::Task<std::optional<Json>> request(std::shared_ptr<const ImRequestPipeline> pipeline,
                                                    QByteArray method, QString path, std::optional<Json> body,
                                                    Query query = {});
    // Below this many bytes a reply is decoded where it arrived: the trip to the pool and back
    // costs the UI thread more (a refresh of a large account fetches a hundred one-message
    // pages for its previews).
    static constexpr qsizetype kDecodedInPlaceBytes = 2048;

    // A GET whose reply is parsed, and handed to `decode`, on Qt's thread pool: for replies large
    // enough to stall the UI thread (the room list of a large account); a reply shorter than
    // kDecodedInPlaceBytes is decoded at once. `decode` gets {} for an empty reply; only its
    // record comes back. Fails as request() does.
    template <typename T>
    static QCoro::Task<T> getDecodedInPool(std::shared_ptr<const ImRequestPipeline> pipeline, QString path,
                                           std::function<T(const Json&)> decode, Query query = {});

    // One exchange without authorisation (the lease revocation): the X-Room-* headers, Accept
    // and Content-Type, the given deadline. Transport failures arrive as thrown by the transport.
    static QCoro::Task<ImHttpResponse> sendUnauthorised(std::shared_ptr<const ImRequestPipeline> pipeline,
                                                        QString path, Json body,
                                                        std::chrono::milliseconds timeout);

    // An ImApiException for a reply outside 2xx: kind, error body and retry-after seconds.
    static ImApiException failureOf(const ImHttpResponse& response);

private:
    struct SentRequest {
        ImHttpResponse response;
        std::optional<QString> accessToken;
        // A 2xx body asked for undecoded (response.body is then empty); an error body is always
        // decoded, since it is short and read at once.
        QByteArray undecodedBody;
    };

    static QCoro::Task<SentRequest> sendAuthenticated(std::shared_ptr<const ImRequestPipeline> pipeline,
                                                      QByteArray method, QString path, QUrl url,
                                                      std::optional<QByteArray> body, bool undecoded);
    // The request with its one resend after a 401; throws for a reply outside 2xx. With
    // `undecoded`, a 2xx body is left as its bytes (SentRequest::undecodedBody).
    static QCoro::Task<SentRequest> exchange(std::shared_ptr<const ImRequestPipeline> pipeline,
                                             QByteArray method, QString path, std::optional<Json> body,
                                             Query query, bool undecoded = false);
    // Logs a transport failure of a call and gives the failure its callers see.
    static ImApiException transportFailure(const QByteArray& method, const QString& path);
    // Logs a 2xx whose body is not JSON and gives its failure.
    static ImApiException unparsableReply(const QByteArray& method, const QString& path, int status);
    static QCoro::Task<QString> bearerToken(std::shared_ptr<const ImRequestPipeline> pipeline);

    Settings m_settings;
};

template <typename T>
QCoro::Task<T> ImRequestPipeline::getDecodedInPool(std::shared_ptr<const ImRequestPipeline> pipeline,
                                                   QString path, std::function<T(const Json&)> decode,
                                                   Query query)
{
    SentRequest sent =
        co_await exchange(std::move(pipeline), QByteArray("GET"), path, std::nullopt, std::move(query), true);
    // The body's UTF-8, its JSON and the records all happen on the pool: for ten thousand rooms
    // each of them costs the UI thread more than a frame.
    std::optional<T> decoded;
    try {
        const bool inPlace = sent.undecodedBody.size() < kDecodedInPlaceBytes;
        auto work = [bytes = std::move(sent.undecodedBody),
                     decode = std::move(decode)]() -> std::optional<T> {
            const std::optional<Json> json = imReplyJson(bytes);
            if (!json)
                return std::nullopt;
            return decode(*json);
        };
        if (inPlace)
            decoded = work();
        else
            decoded = co_await runOnThreadPool(std::move(work));
    } catch (const ImTransportException&) {
        // A body that is not UTF-8 fails as it does when the transport decodes it.
        throw transportFailure(QByteArray("GET"), path);
    }
    if (!decoded)
        throw unparsableReply(QByteArray("GET"), path, sent.response.status);
    co_return std::move(*decoded);
}

} // namespace vandrel
