/*
 * Holds artifacts in memory and hands them out through numbered tokens. For a download or preview,
 * resolve makes a token and an address, and handle later maps that token back to the artifact and
 * sends its bytes. An upload goes through three calls in order: prepareUpload opens a session and
 * gives a write address, handle takes the bytes by PUT, and finalizeUpload checks them and stores
 * them through add. Sessions, tokens and artifacts sit in separate hashes that refer to one
 * another by id, and one counter numbers both sessions and tokens.
 */
#include "standin_artifacts.h"

#include "records/artifact/artifact_records.h"

#include <QCryptographicHash>
#include <QDateTime>

namespace vandrel::standin {

namespace {

const QString kArtifactContentPath = QStringLiteral("/artifacts/artifact/content/");
const QString kArtifactUploadPath = QStringLiteral("/artifacts/artifact/upload/");
constexpr qint64 kArtifactMaxUploadBytes = 104857600;

// Gives 64 lowercase hex digits. finalizeUpload compares them as text, so a hash announced in
// capitals does not match.
QString artifactSha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString artifactExpiry()
{
    // The quoted 'Z' is copied as a plain letter and converts nothing, so the time has to be in
    // UTC already. At 12:00:00 UTC this gives a text ending in T12:10:00Z.
    return QDateTime::currentDateTimeUtc().addSecs(600).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// A missing key and a value that is not a string both read as an empty string: {"name": 5} gives
// an empty name, not an exception.
std::string artifactText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

StandinArtifacts::StandinArtifacts(QString origin)
    : m_origin(std::move(origin))
{
}

Json StandinArtifacts::add(const QString& artifactId, const QString& name, const QString& mime,
                           ArtifactRenderType renderType, QByteArray bytes, std::optional<QByteArray> preview)
{
    QList<ArtifactCapability> capabilities{ArtifactCapability::download};
    if (renderType != ArtifactRenderType::unsupported)
        capabilities.append(ArtifactCapability::preview);
    // Built before bytes is moved away below, because it needs their size and hash. When create
    // throws, nothing has been stored yet; finalizeUpload relies on that when it catches the
    // exception.
    const Json descriptor = ArtifactDescriptorV1::create(artifactId, name, mime, bytes.size(),
                                                         artifactSha256(bytes), renderType, capabilities)
                                .toJson();
    // An artifact already held under this id is replaced, and its revoked mark goes with it.
    m_artifacts.insert(artifactId, Stored{.descriptor = descriptor,
                                          .mime = mime,
                                          .bytes = std::move(bytes),
                                          .preview = std::move(preview)});
    return descriptor;
}

std::optional<Json> StandinArtifacts::resolve(const QString& artifactId, const QString& purpose)
{
    const auto found = m_artifacts.constFind(artifactId);
    // These refusals leave no entry in m_resolves, unlike the "unsupported" answer further down.
    if (found == m_artifacts.cend() || found->revoked
        || (purpose != QLatin1String("preview") && purpose != QLatin1String("download")))
        return std::nullopt;
    const bool download = purpose == QLatin1String("download");
    const std::string renderType = artifactText(found->descriptor, "render_type");
    Json result = Json::object();
    result["schema_version"] = 1;
    result["artifact_id"] = artifactId.toStdString();
    result["purpose"] = purpose.toStdString();
    // A type with no preview is refused a preview, with the original still to be had.
    if (!download && renderType == "unsupported") {
        result["state"] = "unsupported";
        result["reason_code"] = "preview_unsupported";
        result["download_available"] = true;
        m_resolves.append(Json{{"artifact_id", artifactId.toStdString()},
                               {"purpose", purpose.toStdString()},
                               {"state", "unsupported"}});
        return result;
    }
    // A spreadsheet is previewed through its rendition, never as its original.
    const bool rendition = !download && found->preview.has_value();
    // Each ready answer gets a token of its own, so asking twice gives two addresses for the same
    // artifact.
    const QString token = QStringLiteral("t%1").arg(++m_next);
    m_tokens.insert(token, Access{.artifactId = artifactId, .preview = rendition});
    // Follows the same flag that was stored in the token's Access, so the length announced here is
    // that of the bytes handle will send.
    const QByteArray& served = rendition ? *found->preview : found->bytes;
    result["state"] = "ready";
    result["access_url"] = (m_origin + kArtifactContentPath + token).toStdString();
    result["expires_at"] = artifactExpiry().toStdString();
    result["representation"] = rendition ? "preview" : "original";
    result["content_type"] =
        rendition && renderType == "spreadsheet" ? "text/csv" : found->mime.toStdString();
    result["content_length"] = served.size();
    result["etag"] = nullptr;
    result["supports_range"] = true;
    m_resolves.append(Json{
        {"artifact_id", artifactId.toStdString()}, {"purpose", purpose.toStdString()}, {"state", "ready"}});
    return result;
}

std::optional<Json> StandinArtifacts::prepareUpload(const Json& request)
{
    const QString clientUploadId = QString::fromStdString(artifactText(request, "client_upload_id"));
    const auto size = request.find("expected_size");
    // The order of the tests matters: the iterator is compared with end() before it is used, and
    // the type is checked before get reads the number. Sizes 1 and 104857600 pass, 0 and 104857601
    // do not.
    if (clientUploadId.isEmpty() || size == request.end() || !size->is_number_integer()
        || size->get<qint64>() < 1 || size->get<qint64>() > kArtifactMaxUploadBytes)
        return std::nullopt;
    // The same client upload asked again gets the same session.
    QString session = m_clientUploads.value(clientUploadId);
    if (session.isEmpty()) {
        session = QStringLiteral("upload-%1").arg(++m_next);
        m_clientUploads.insert(clientUploadId, session);
        m_uploads.insert(session,
                         Upload{.name = QString::fromStdString(artifactText(request, "name")),
                                .mime = QString::fromStdString(artifactText(request, "declared_mime")),
                                .size = size->get<qint64>(),
                                .sha256 = QString::fromStdString(artifactText(request, "expected_sha256"))});
    }
    // A repeated prepare keeps the session and what the first request announced, but gets a new
    // write token. Starting from m_next 0, the first request yields "upload-1" and "w2", and the
    // same client upload id then yields "w3", which also leads to "upload-1".
    const QString token = QStringLiteral("w%1").arg(++m_next);
    m_uploadTokens.insert(token, session);
    Json answer = Json::object();
    answer["upload_session_id"] = session.toStdString();
    answer["write_url"] = (m_origin + kArtifactUploadPath + token).toStdString();
    answer["expires_at"] = artifactExpiry().toStdString();
    answer["max_bytes"] = kArtifactMaxUploadBytes;
    return answer;
}

std::optional<Json> StandinArtifacts::finalizeUpload(const Json& request)
{
    const QString session = QString::fromStdString(artifactText(request, "upload_session_id"));
    const auto found = m_uploads.find(session);
    // The hash is computed from the received bytes here, as handle compares only the header with
    // the announced value. A refusal keeps the session, so the client can write the bytes again
    // and finalize once more. For an unknown session the record shows an empty name and size 0.
    if (found == m_uploads.end() || !found->bytes || found->bytes->size() != found->size
        || artifactSha256(*found->bytes) != found->sha256) {
        m_uploadRecord.append(
            Json{{"name", found == m_uploads.end() ? std::string() : found->name.toStdString()},
                 {"size", found == m_uploads.end() ? 0 : found->size},
                 {"state", "refused"}});
        return std::nullopt;
    }
    const QString artifactId = QStringLiteral("user-") + session;
    // The id follows from the session, so a second finalize finds the artifact and answers the
    // same descriptor without another entry in the upload record.
    if (!m_artifacts.contains(artifactId)) {
        // Tested from top to bottom: "image/png" becomes image, "text/csv" becomes text, and
        // "application/zip" ends as unsupported, which add gives the download capability alone.
        const ArtifactRenderType type =
            found->mime.startsWith(QLatin1String("image/"))   ? ArtifactRenderType::image
            : found->mime == QLatin1String("application/pdf") ? ArtifactRenderType::pdf
            : found->mime.startsWith(QLatin1String("text/"))  ? ArtifactRenderType::text
                                                              : ArtifactRenderType::unsupported;
        try {
            add(artifactId, found->name, found->mime, type, *found->bytes);
        } catch (const std::exception&) {
            return std::nullopt; // a name or type the descriptor refuses
        }
        m_uploadRecord.append(
            Json{{"name", found->name.toStdString()}, {"size", found->size}, {"state", "final"}});
    }
    found->finalized = true;
    return m_artifacts.value(artifactId).descriptor;
}

bool StandinArtifacts::revoke(const QString& artifactId)
{
    const auto found = m_artifacts.find(artifactId);
    if (found == m_artifacts.end() || found->revoked)
        return false;
    // The entry is marked and not removed, so saveState can carry the mark over to the next start.
    // Access tokens given out earlier stop working too, since handle looks at the mark on each
    // request.
    found->revoked = true;
    return true;
}

std::optional<StandinArtifacts::Reply> StandinArtifacts::handle(const Request& request)
{
    if (request.path.startsWith(kArtifactContentPath)) {
        // An unknown token gives a default Access with an empty id, which the lookup below turns
        // into a 404 as long as nothing is stored under the empty id.
        const Access access = m_tokens.value(request.path.mid(kArtifactContentPath.size()));
        const auto found = m_artifacts.constFind(access.artifactId);
        if (found == m_artifacts.cend() || found->revoked)
            return Reply::empty(404);
        if (access.preview)
            return Reply::forRange(request, *found->preview, "text/csv; charset=utf-8");
        return Reply::forRange(request, found->bytes, found->mime.toUtf8());
    }
    if (request.path.startsWith(kArtifactUploadPath)) {
        if (request.method != "PUT")
            return Reply::empty(405);
        const QString session = m_uploadTokens.value(request.path.mid(kArtifactUploadPath.size()));
        const auto found = m_uploads.find(session);
        if (found == m_uploads.end())
            return Reply::empty(404);
        // Size and header have to repeat what prepareUpload was told. A later PUT to the same
        // session that passes replaces the bytes of an earlier one.
        if (request.body.size() != found->size
            || QString::fromLatin1(request.header("X-Artifact-SHA256")) != found->sha256)
            return Reply::empty(400);
        found->bytes = request.body;
        return Reply::empty(204);
    }
    return std::nullopt;
}

} // namespace vandrel::standin
