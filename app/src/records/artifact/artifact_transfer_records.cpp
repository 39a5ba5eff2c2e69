/*
 * Writes the resolve, upload prepare and upload finalize requests as JSON and strictly parses the
 * answers to the first two. ResolveResultV1::fromJson checks the fields common to the resolve
 * states, then hands the object to the decoder for its state, which demands an exact key set. The
 * outcome is kept as a variant, from which state() and purpose() are worked out. Shared helpers
 * judge service URLs and timestamps for both kinds of answer. A broken rule raises an "invalid:"
 * code that names the field.
 */
#include "records/artifact/artifact_transfer_records.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>

namespace vandrel {

namespace {

// Both ends are allowed: a wait of 250 or 30000 ms passes, 249 or 30001 is refused.
constexpr qint64 kMinRetryAfterMs = 250;
constexpr qint64 kMaxRetryAfterMs = 30000;
constexpr qsizetype kMaxEtagBytes = 255;
// Compared with the QString length, unlike the etag and upload name limits, which count UTF-8
// bytes.
constexpr qsizetype kMaxDeclaredMimeLength = 127;
constexpr qsizetype kMaxUploadNameBytes = 255;

// The three resolve key sets share their first four keys, which fromJson reads itself; the
// decoders read only the rest.
constexpr std::array<std::string_view, 11> kReadyResolveKeys = {
    "schema_version", "state",        "artifact_id",    "purpose", "access_url",    "expires_at",
    "representation", "content_type", "content_length", "etag",    "supports_range"};
constexpr std::array<std::string_view, 6> kConvertingResolveKeys = {
    "schema_version", "state", "artifact_id", "purpose", "retry_after_ms", "preview_job_version"};
constexpr std::array<std::string_view, 6> kTerminalResolveKeys = {
    "schema_version", "state", "artifact_id", "purpose", "reason_code", "download_available"};
constexpr std::array<std::string_view, 4> kPrepareResponseKeys = {"upload_session_id", "write_url",
                                                                  "expires_at", "max_bytes"};

ArtifactFormatException transferInvalid(const char* what)
{
    return ArtifactFormatException::invalid(QString::fromLatin1(what));
}

// Compares ASCII ranges by hand, because QChar::isLetterOrNumber would also take letters and
// digits of other scripts. "%" is not in the set, so a segment that still holds an escape is
// refused.
bool isServiceUrlToken(QStringView segment)
{
    // A path ending in "/" leaves an empty last segment, which fails here.
    if (segment.isEmpty())
        return false;
    for (const QChar c : segment) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
                        || u == u'_' || u == u'-';
        if (!ok)
            return false;
    }
    return true;
}

// The authority as written, so that an empty "user@" is seen even where the parser drops it.
QStringView artifactUrlAuthority(const QString& text)
{
    const qsizetype schemeEnd = text.indexOf(QLatin1String("://"));
    if (schemeEnd < 0)
        return {};
    const QStringView rest = QStringView(text).mid(schemeEnd + 3);
    qsizetype end = 0;
    while (end < rest.size() && rest[end] != u'/' && rest[end] != u'?' && rest[end] != u'#')
        ++end;
    return rest.first(end);
}

const QRegularExpression& reasonCodePattern()
{
    // Compiled on the first call and reused afterwards.
    static const QRegularExpression pattern(QStringLiteral("^[a-z][a-z0-9_]{0,63}$"));
    return pattern;
}

const QRegularExpression& timestampPattern()
{
    // [0-9], not \d: \d would take any Unicode digit.
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$"));
    return pattern;
}

// The three requests start from the scope's object and add their own fields to it.
Json requestJsonStart(const ArtifactScope& scope) { return scope.toJson(); }

// "schema_version" an integer equal to 1; checked before anything else of a resolve answer.
void requireResolveSchema(const Json& object)
{
    // Uses find because the key set has not been checked yet at this point, so the key may be
    // absent.
    const auto it = object.find("schema_version");
    if (it == object.end() || !it->is_number_integer() || *it != 1)
        throw transferInvalid("schema_version");
}

ResolvedArtifactAccess decodeReady(const Json& object, ArtifactPurpose purpose,
                                   const std::optional<QSet<QString>>& allowedHosts,
                                   const ArtifactTransportHeaders& transportHeaders)
{
    // Has to come first: the at() calls below count on their keys being there, and would otherwise
    // raise the JSON library's exception instead of a format exception.
    requireExactKeySet(object, kReadyResolveKeys);
    const QString url = requireJsonString(object, "access_url");
    if (!isArtifactServiceUrl(url, QLatin1StringView("content"), allowedHosts))
        throw transferInvalid("access_url");

    // Null means the length is not known and stays apart from 0, which is a valid length.
    std::optional<qint64> contentLength;
    if (const Json& length = object.at("content_length"); !length.is_null()) {
        const qint64 value = requireJsonInteger(object, "content_length");
        if (value < 0 || value > kArtifactMaxBytes)
            throw transferInvalid("content_length");
        contentLength = value;
    }

    std::optional<QString> etag;
    if (!object.at("etag").is_null()) {
        QString value = requireJsonString(object, "etag");
        // An etag of 255 bytes passes, one of 256 is refused.
        if (value.toUtf8().size() > kMaxEtagBytes)
            throw transferInvalid("etag");
        etag = std::move(value);
    }

    const bool supportsRange = requireJsonBoolean(object, "supports_range");
    // Only the form of the time is tested. The value is not kept in the access, and a time already
    // past is not refused here.
    if (!artifactTimestamp(requireJsonString(object, "expires_at")))
        throw transferInvalid("expires_at");
    const auto representation = requireArtifactEnum<ArtifactRepresentation>(object, "representation");
    QString contentType = requireJsonString(object, "content_type");
    if (!isArtifactMediaType(contentType))
        throw transferInvalid("content_type");
    // A range request needs to know where the bytes end.
    if (supportsRange && !contentLength)
        throw transferInvalid("supports_range");

    // The URL is parsed again in the same strict mode in which it was checked. The transport
    // headers come from the caller, not from the answer.
    return ResolvedArtifactAccess{purpose,        QUrl(url, QUrl::StrictMode),
                                  representation, std::move(contentType),
                                  contentLength,  std::move(etag),
                                  supportsRange,  transportHeaders};
}

ArtifactConvertingResult decodeConverting(const Json& object, ArtifactPurpose purpose)
{
    requireExactKeySet(object, kConvertingResolveKeys);
    // purpose() relies on this rule: a converting result stores no purpose and is reported as a
    // preview.
    if (purpose != ArtifactPurpose::preview)
        throw transferInvalid("purpose");
    const qint64 retryAfter = requireJsonInteger(object, "retry_after_ms");
    const qint64 jobVersion = requireJsonInteger(object, "preview_job_version");
    if (retryAfter < kMinRetryAfterMs || retryAfter > kMaxRetryAfterMs)
        throw transferInvalid("retry_after_ms");
    if (jobVersion < 1)
        throw transferInvalid("preview_job_version");
    // The wait and the job version are checked but not passed on, so the caller learns only that
    // the conversion is still running.
    return ArtifactConvertingResult{};
}

ArtifactTerminalResult decodeTerminal(const Json& object, ArtifactResolveState state, ArtifactPurpose purpose)
{
    requireExactKeySet(object, kTerminalResolveKeys);
    // Dereferenced below without a test against end(), which holds because the key set check has
    // just found the key.
    const auto reason = object.find("reason_code");
    if (!reason->is_string()
        || !reasonCodePattern()
                .match(QString::fromStdString(reason->get_ref<const std::string&>()))
                .hasMatch())
        throw transferInvalid("reason_code");
    (void)requireJsonBoolean(object, "download_available");
    // The state is stored because three different states share this result type.
    return ArtifactTerminalResult{state, purpose};
}

} // namespace

// Accepts only https URLs whose path ends in "/artifact/<action>/<token>", with no query, fragment
// or user part. What stands before "artifact" in the path is free.
bool isArtifactServiceUrl(const QString& text, QLatin1StringView action,
                          const std::optional<QSet<QString>>& allowedHosts)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return false;
    // Looks at the written text as well as at the parsed user info, since an empty user before the
    // "@" leaves userInfo() empty.
    if (url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty()
        || artifactUrlAuthority(text).contains(u'@'))
        return false;
    // No set at all admits every host, while an empty set admits none. The whole host has to
    // match, so a subdomain is not covered by its parent, and the port plays no part.
    if (allowedHosts && !allowedHosts->contains(url.host()))
        return false;
    // Encoded, so that an escaped "/" stays inside its segment and fails the token rule.
    const QStringList segments = url.path(QUrl::FullyEncoded).split(u'/');
    // The leading "/" gives an empty first piece: three segments need four pieces.
    if (segments.size() < 4)
        return false;
    const qsizetype last = segments.size() - 1;
    return segments.at(last - 2) == QLatin1String("artifact") && segments.at(last - 1) == action
           && isServiceUrlToken(segments.at(last));
}

std::optional<QDateTime> artifactTimestamp(const QString& text)
{
    // Qt::ISODate alone also reads other forms, such as a time with an offset, so the pattern
    // narrows the text first.
    if (!timestampPattern().match(text).hasMatch())
        return std::nullopt;
    QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    // The pattern checks digits only: "2023-02-30T00:00:00Z" matches it but is no real date and is
    // refused here.
    if (!time.isValid())
        return std::nullopt;
    return time.toUTC();
}

Json ArtifactResolveRequestV1::toJson() const
{
    // This request is checked when it is written, whereas the two upload requests are checked in
    // their create().
    if (!isArtifactOpaqueId(artifactId))
        throw transferInvalid("artifact_id");
    Json object = requestJsonStart(scope);
    object["artifact_id"] = artifactId.toStdString();
    object["purpose"] = std::string(artifactEnumName(purpose));
    return object;
}

ArtifactUploadPrepareRequestV1
ArtifactUploadPrepareRequestV1::create(ArtifactScope scope, QString clientUploadId, QString name,
                                       QString declaredMime, qint64 expectedSize, QString expectedSha256)
{
    if (!isArtifactOpaqueId(clientUploadId))
        throw transferInvalid("client_upload_id");
    // Narrower than a descriptor's name rule on purpose: the service normalises the rest.
    const qsizetype nameBytes = name.toUtf8().size();
    // The name is put in lower case for the prefix test, so "FILE:a.txt" is refused like
    // "file:a.txt". The limit counts bytes: 85 characters of three bytes (255) fit, 86 do not.
    if (nameBytes < 1 || nameBytes > kMaxUploadNameBytes || name.contains(u'/') || name.contains(u'\\')
        || name.toLower().startsWith(QLatin1String("file:")))
        throw transferInvalid("name");
    if (declaredMime.size() > kMaxDeclaredMimeLength || !isArtifactMediaType(declaredMime))
        throw transferInvalid("declared_mime");
    if (!isArtifactSize(expectedSize))
        throw transferInvalid("expected_size");
    if (!isArtifactSha256(expectedSha256))
        throw transferInvalid("expected_sha256");
    return ArtifactUploadPrepareRequestV1{std::move(scope), std::move(clientUploadId),
                                          std::move(name),  std::move(declaredMime),
                                          expectedSize,     std::move(expectedSha256)};
}

// Writes the fields unchecked and counts on the request having come from create().
Json ArtifactUploadPrepareRequestV1::toJson() const
{
    Json object = requestJsonStart(scope);
    object["client_upload_id"] = clientUploadId.toStdString();
    object["name"] = name.toStdString();
    object["declared_mime"] = declaredMime.toStdString();
    object["expected_size"] = expectedSize;
    object["expected_sha256"] = expectedSha256.toStdString();
    return object;
}

ArtifactUploadFinalizeRequestV1 ArtifactUploadFinalizeRequestV1::create(ArtifactScope scope,
                                                                        QString uploadSessionId)
{
    if (!isArtifactOpaqueId(uploadSessionId))
        throw transferInvalid("upload_session_id");
    return ArtifactUploadFinalizeRequestV1{std::move(scope), std::move(uploadSessionId)};
}

Json ArtifactUploadFinalizeRequestV1::toJson() const
{
    Json object = requestJsonStart(scope);
    object["upload_session_id"] = uploadSessionId.toStdString();
    return object;
}

ArtifactResolveState ResolveResultV1::state() const
{
    if (std::holds_alternative<ResolvedArtifactAccess>(outcome))
        return ArtifactResolveState::ready;
    if (std::holds_alternative<ArtifactConvertingResult>(outcome))
        return ArtifactResolveState::converting;
    // If the variant held anything else, std::get would raise std::bad_variant_access, so a new
    // alternative needs its own branch here and in purpose().
    return std::get<ArtifactTerminalResult>(outcome).state;
}

ArtifactPurpose ResolveResultV1::purpose() const
{
    if (const auto* access = std::get_if<ResolvedArtifactAccess>(&outcome))
        return access->purpose;
    // The result has no purpose field to read; decodeConverting lets only previews through.
    if (std::holds_alternative<ArtifactConvertingResult>(outcome))
        return ArtifactPurpose::preview;
    return std::get<ArtifactTerminalResult>(outcome).purpose;
}

ResolveResultV1 ResolveResultV1::fromJson(const Json& object,
                                          const std::optional<QSet<QString>>& allowedHosts,
                                          const ArtifactTransportHeaders& transportHeaders)
{
    // An answer that is no object gets the same code as one with a wrong version.
    if (!object.is_object())
        throw transferInvalid("schema_version");
    // Tested ahead of the key sets, so an answer of another schema version is reported as that and
    // not as one with unexpected keys.
    requireResolveSchema(object);
    const auto state = requireArtifactEnum<ArtifactResolveState>(object, "state");
    if (!isArtifactOpaqueId(requireJsonString(object, "artifact_id")))
        throw transferInvalid("artifact_id");
    const auto purpose = requireArtifactEnum<ArtifactPurpose>(object, "purpose");
    switch (state) {
    case ArtifactResolveState::ready:
        return ResolveResultV1{decodeReady(object, purpose, allowedHosts, transportHeaders)};
    case ArtifactResolveState::converting:
        return ResolveResultV1{decodeConverting(object, purpose)};
    // The three states are named and there is no default, so a compiler that warns about unhandled
    // enum values points here when a state is added.
    case ArtifactResolveState::unsupported:
    case ArtifactResolveState::blocked:
    case ArtifactResolveState::failed:
        break;
    }
    return ResolveResultV1{decodeTerminal(object, state, purpose)};
}

ArtifactUploadPrepareResponseV1 ArtifactUploadPrepareResponseV1::fromJson(const Json& value)
{
    // Anything but an object is replaced by an empty one, so it fails in the key set check and
    // needs no error code of its own.
    const Json object = value.is_object() ? value : Json::object();
    requireExactKeySet(object, kPrepareResponseKeys);
    QString writeUrl = requireJsonString(object, "write_url");
    // Tests only whether the URL can be parsed; whether it is an upload URL of the service is
    // decided further down, after the other fields have been read.
    if (!QUrl(writeUrl, QUrl::StrictMode).isValid())
        throw transferInvalid("write_url");
    QString sessionId = requireJsonString(object, "upload_session_id");
    const std::optional<QDateTime> expiresAt = artifactTimestamp(requireJsonString(object, "expires_at"));
    if (!expiresAt)
        throw transferInvalid("expires_at");
    const qint64 maxBytes = requireJsonInteger(object, "max_bytes");

    // From here on the values are judged, not their types, so a max_bytes of the wrong type is
    // reported ahead of a malformed session id.
    if (!isArtifactOpaqueId(sessionId))
        throw transferInvalid("upload_session_id");
    // No host list is passed, so the host is left open here; scheme, path and token still have to
    // fit.
    if (!isArtifactServiceUrl(writeUrl, QLatin1StringView("upload"), std::nullopt))
        throw transferInvalid("write_url");
    if (!isArtifactSize(maxBytes))
        throw transferInvalid("max_bytes");
    return ArtifactUploadPrepareResponseV1{std::move(sessionId), QUrl(writeUrl, QUrl::StrictMode), *expiresAt,
                                           maxBytes};
}

} // namespace vandrel
