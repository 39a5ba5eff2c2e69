#pragma once

#include "records/artifact/artifact_format.h"
#include "records/artifact/artifact_records.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include "base/json.h"

#include <optional>
#include <utility>
#include <variant>

namespace vandrel {

// What an artifact service is asked (resolve an artifact, announce and close an upload) and
// what it answers. Both artifact services speak these records; answers decode strictly and the
// first broken rule raises ArtifactFormatException.

// Header name and value, in the order they are sent.
using ArtifactTransportHeaders = QList<std::pair<QString, QString>>;

// Asks the owner service for a way to fetch one artifact. Nothing is checked when it is built:
// the artifact id may come straight from a message, and toJson() refuses it before it is sent.
struct ArtifactResolveRequestV1 {
    ArtifactScope scope;
    QString artifactId;
    ArtifactPurpose purpose = ArtifactPurpose::preview;

    // {scope key, "artifact_id", "purpose"}; raises "invalid:artifact_id" for an id that is
    // not opaque.
    Json toJson() const;

    friend bool operator==(const ArtifactResolveRequestV1&, const ArtifactResolveRequestV1&) = default;
};

// Announces a user's file before its bytes are written. Built through create() only.
struct ArtifactUploadPrepareRequestV1 {
    ArtifactScope scope;
    QString clientUploadId;
    QString name;
    QString declaredMime;
    qint64 expectedSize = 0;
    QString expectedSha256;

    // Checks, in order: client upload id, name (1..255 UTF-8 bytes, no "/" or "\", not
    // "file:" in any case), declared mime, expected size, expected SHA-256.
    static ArtifactUploadPrepareRequestV1 create(ArtifactScope scope, QString clientUploadId, QString name,
                                                 QString declaredMime, qint64 expectedSize,
                                                 QString expectedSha256);
    // {scope key, "client_upload_id", "name", "declared_mime", "expected_size", "expected_sha256"}
    Json toJson() const;

    friend bool operator==(const ArtifactUploadPrepareRequestV1&,
                           const ArtifactUploadPrepareRequestV1&) = default;
};

// Closes an upload whose bytes are stored. Built through create() only.
struct ArtifactUploadFinalizeRequestV1 {
    ArtifactScope scope;
    QString uploadSessionId;

    // Raises "invalid:upload_session_id" for an id that is not opaque.
    static ArtifactUploadFinalizeRequestV1 create(ArtifactScope scope, QString uploadSessionId);
    // {scope key, "upload_session_id"}
    Json toJson() const;

    friend bool operator==(const ArtifactUploadFinalizeRequestV1&,
                           const ArtifactUploadFinalizeRequestV1&) = default;
};

// A ready artifact: where its bytes are fetched, and what they are.
struct ResolvedArtifactAccess {
    ArtifactPurpose purpose = ArtifactPurpose::download;
    // https, no query, fragment or user information; path ending in artifact/content/<token>.
    QUrl accessUrl;
    ArtifactRepresentation representation = ArtifactRepresentation::original;
    QString contentType;
    std::optional<qint64> contentLength;
    std::optional<QString> etag;
    // Only ever true together with a content length.
    bool supportsRange = false;
    // Set on the request that fetches the bytes.
    ArtifactTransportHeaders transportHeaders;

    friend bool operator==(const ResolvedArtifactAccess&, const ResolvedArtifactAccess&) = default;
};

// The service is still making a preview; ask again later. Only previews convert.
struct ArtifactConvertingResult {
    friend bool operator==(const ArtifactConvertingResult&, const ArtifactConvertingResult&) = default;
};

// A final refusal: unsupported, blocked or failed.
struct ArtifactTerminalResult {
    ArtifactResolveState state = ArtifactResolveState::failed;
    ArtifactPurpose purpose = ArtifactPurpose::download;

    friend bool operator==(const ArtifactTerminalResult&, const ArtifactTerminalResult&) = default;
};

// The answer to a resolve request: one of the three outcomes above.
struct ResolveResultV1 {
    std::variant<ResolvedArtifactAccess, ArtifactConvertingResult, ArtifactTerminalResult> outcome;

    ArtifactResolveState state() const;
    ArtifactPurpose purpose() const;
    // The ready outcome, or null.
    const ResolvedArtifactAccess* ready() const { return std::get_if<ResolvedArtifactAccess>(&outcome); }

    // The strict decode. With `allowedHosts`, a ready access URL must point at one of them;
    // `transportHeaders` are handed to a ready result as they are.
    static ResolveResultV1 fromJson(const Json& object,
                                    const std::optional<QSet<QString>>& allowedHosts = std::nullopt,
                                    const ArtifactTransportHeaders& transportHeaders = {});

    friend bool operator==(const ResolveResultV1&, const ResolveResultV1&) = default;
};

// The answer to a prepare request: where the bytes go, until when, and how many may go.
struct ArtifactUploadPrepareResponseV1 {
    QString uploadSessionId;
    // https, no query, fragment or user information; path ending in artifact/upload/<token>.
    QUrl writeUrl;
    // UTC, whole seconds.
    QDateTime expiresAt;
    qint64 maxBytes = 0;

    // The strict decode; a value that is not an object reads as {}.
    static ArtifactUploadPrepareResponseV1 fromJson(const Json& object);

    friend bool operator==(const ArtifactUploadPrepareResponseV1&,
                           const ArtifactUploadPrepareResponseV1&) = default;
};

// The URL rules of both answers, exposed for their tests: https, a host (one of `allowedHosts`
// when given), no query (not even an empty one), no fragment, no user information, and a path
// whose last three segments are "artifact", `action` and a token of [A-Za-z0-9_-].
bool isArtifactServiceUrl(const QString& text, QLatin1StringView action,
                          const std::optional<QSet<QString>>& allowedHosts);
// "YYYY-MM-DDTHH:MM:SSZ" that is a real time; none otherwise.
std::optional<QDateTime> artifactTimestamp(const QString& text);

} // namespace vandrel
