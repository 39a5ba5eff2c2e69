/*
 * Plays a video upload in four steps: sign, apply, put and commit. apply() opens an entry in
 * m_uploads under a new session key and names a storage path, put() finds the entry by that path
 * and fills in the bytes, and commit() finds it by the key and succeeds only once the bytes are
 * there. handle() picks the step from path and method and logs each one it serves in m_requests,
 * refused ones included.
 */
#include "standin_vod.h"

#include "records/json_input.h"

#include <QDateTime>

namespace vandrel::standin {

namespace {

using Reply = testing::FakeHttpServer::Reply;

// apply() builds storage paths with this prefix and handle() recognises a PUT by it, so both must
// use the same one.
const QString kVodStoragePrefix = QStringLiteral("/standin/video/");

Reply vodEnvelope(Json data)
{
    return Reply::json(200, Json{{"code", 0}, {"message", ""}, {"data", std::move(data)}});
}

// A refusal is still HTTP 200, with a nonzero "code" in the body. The "status" logged for a
// refused apply or commit is therefore 200, while a refused put shows 403 or 404.
Reply vodRefusal(int code, const char* message)
{
    return Reply::json(200, Json{{"code", code}, {"message", message}, {"data", nullptr}});
}

QString vodText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

std::optional<StandinVod::Reply> StandinVod::handle(const Request& request)
{
    QString step;
    // Only a starting value: each branch below either replaces it or returns nullopt.
    Reply reply = Reply::empty(405);
    if (request.path == QLatin1String("/api.do") && request.method == "GET") {
        step = QStringLiteral("sign");
        reply = sign();
    } else if (request.path == QLatin1String("/v3/index.php") && request.method == "POST") {
        step = request.queryValue(QStringLiteral("Action"));
        if (step == QLatin1String("ApplyUploadUGC"))
            reply = apply(request);
        else if (step == QLatin1String("CommitUploadUGC"))
            reply = commit(request);
        else
            return std::nullopt;
    } else if (request.path.startsWith(kVodStoragePrefix) && request.method == "PUT") {
        step = QStringLiteral("put");
        reply = put(request);
    } else {
        // A request that is not for these services leaves no entry in the log.
        return std::nullopt;
    }
    m_requests.append(Json{{"step", step.toStdString()}, {"status", reply.status}});
    return reply;
}

// A client-upload signature as VOD hands them out: a 20-byte digest followed by the query of
// its terms, the expiry among them, all in Base64.
StandinVod::Reply StandinVod::sign() const
{
    // The terms run for 86400 seconds, one day: signed at 1000, they expire at 87400. apply() does
    // not read them; it asks only for a signature that is not empty.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QByteArray terms = "secretId=standin&currentTimeStamp=" + QByteArray::number(now)
                             + "&expireTime=" + QByteArray::number(now + 86400) + "&random=7";
    return vodEnvelope(Json{{"sign", (QByteArray(20, '\x5a') + terms).toBase64().toStdString()}});
}

StandinVod::Reply StandinVod::apply(const Request& request)
{
    const std::optional<Json> body = parseOutsideJson(QString::fromUtf8(request.body));
    if (!body || !body->is_object() || vodText(*body, "signature").isEmpty())
        return vodRefusal(10009, "signature is required");
    const QString type =
        vodText(*body, "videoType").isEmpty() ? QStringLiteral("mp4") : vodText(*body, "videoType");
    // The counter goes up here and is read again for the path, so the first upload gets
    // "standin-vod-session-1" and "/standin/video/1.mp4". The number keeps keys and paths
    // distinct.
    const QString sessionKey = QStringLiteral("standin-vod-session-%1").arg(++m_next);
    const QString path = kVodStoragePrefix + QString::number(m_next) + u'.' + type;
    // `bytes` stays unset until the put, which is how commit() knows that no video has arrived.
    m_uploads.insert(sessionKey, Upload{.signature = vodText(*body, "signature"), .storagePath = path});
    return vodEnvelope(
        Json{{"tempCertificate",
              {{"secretId", "standin-id"}, {"secretKey", "standin-key"}, {"token", "standin-token"}}},
             {"storageRegionV5", "ap-guangzhou"},
             {"vodSessionKey", sessionKey.toStdString()},
             {"storageBucket", "standin"},
             {"storageAppId", "1250000000"},
             {"video", {{"storagePath", path.toStdString()}}}});
}

StandinVod::Reply StandinVod::put(const Request& request)
{
    // The map is keyed by session key, but a PUT knows only its path, hence the search through the
    // values. The reference is not const because the bytes are stored in the entry.
    for (Upload& upload : m_uploads) {
        if (upload.storagePath != request.path)
            continue;
        // The object storage takes a signed, authorised write only.
        if (!request.header("authorization").startsWith("q-sign-algorithm=sha1")
            || request.header("x-cos-security-token") != "standin-token" || request.body.isEmpty())
            return Reply::empty(403);
        // A second PUT to the same path replaces the first one's bytes.
        upload.bytes = request.body;
        return Reply::empty(200).withHeader("ETag", "\"standin\"");
    }
    return Reply::empty(404);
}

StandinVod::Reply StandinVod::commit(const Request& request)
{
    const std::optional<Json> body = parseOutsideJson(QString::fromUtf8(request.body));
    // A body that is not an object gives an empty key, which no upload has. The lookup then fails
    // and the || below stops before `*body` is read.
    const QString sessionKey = body && body->is_object() ? vodText(*body, "vodSessionKey") : QString();
    const auto upload = m_uploads.constFind(sessionKey);
    // The commit must carry the same signature as the apply that opened the session.
    if (upload == m_uploads.cend() || upload->signature != vodText(*body, "signature"))
        return vodRefusal(10008, "unknown upload session");
    if (!upload->bytes)
        return vodRefusal(10010, "the video was not stored");
    return vodEnvelope(Json{
        {"fileId", ("52858907" + QString::number(m_next)).toStdString()},
        {"video", {{"url", ("https://1250000000.vod2.myqcloud.com" + upload->storagePath).toStdString()}}}});
}

} // namespace vandrel::standin
