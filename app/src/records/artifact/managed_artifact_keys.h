#pragma once

#include "records/artifact/artifact_format.h"
#include "records/artifact/artifact_records.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include "base/json.h"

#include <optional>
#include <utility>

namespace vandrel {

// The names and records of the managed artifact cache on disk. Scope and storage keys are
// SHA-256 digests of a canonical JSON text, so the same scope and artifact land in the same
// files on every run and every machine; the metadata record and the tombstone are the two
// files the cache reads back, and both are treated as outside input.

// Name and value of one member of a canonical object; every value is a string.
using ManagedArtifactMembers = QList<std::pair<QString, QString>>;

// The members sorted by name (ascending UTF-16 code units) and written as compact JSON:
// strings escape only the quotation mark, the reverse solidus and control characters.
QByteArray managedArtifactCanonicalJson(ManagedArtifactMembers members);
// 64 lower-case hex digits of the SHA-256 of `bytes`.
QString managedArtifactSha256Hex(QByteArrayView bytes);

// {"provider", "principal", "scope_kind", "scope_id"} of a cache scope.
ManagedArtifactMembers managedArtifactScopeMembers(const ArtifactCacheScope& scope);
// The folder name of a scope: the digest of its canonical members.
QString managedArtifactScopeKey(const ArtifactCacheScope& scope);

// One version of one artifact in the cache.
struct ManagedArtifactCacheKey {
    static constexpr qsizetype kMaxContentVersionBytes = 512;

    ArtifactCacheScope scope;
    QString artifactId;
    QString contentVersion;
    ArtifactPurpose purpose = ArtifactPurpose::preview;

    // Raises ArtifactFormatException "invalid:cache_key" for an artifact id that is not
    // [A-Za-z0-9_-]{1,64} or a content version that is empty or over 512 UTF-8 bytes.
    static ManagedArtifactCacheKey create(ArtifactCacheScope scope, QString artifactId,
                                          QString contentVersion, ArtifactPurpose purpose);

    // The scope members plus "artifact_id", "content_version" and "purpose".
    ManagedArtifactMembers identity() const;
    // The file name stem of the version: the digest of its canonical identity.
    QString storageKey() const;

    friend bool operator==(const ManagedArtifactCacheKey&, const ManagedArtifactCacheKey&) = default;
};

// The content version of fetched bytes: "etag:" and the digest of a non-blank ETag (each
// UTF-16 unit taken as one byte), else the descriptor's digest, the representation name and
// the content type joined by ":".
QString managedArtifactContentVersion(const std::optional<QString>& etag, const QString& descriptorSha256,
                                      ArtifactRepresentation representation, const QString& contentType);

// The ".meta.json" record beside a payload.
struct ManagedArtifactMetadata {
    static constexpr qint64 kSchemaVersion = 1;

    QString provider;
    QString principal;
    QString scopeKind;
    QString scopeId;
    QString artifactId;
    QString contentVersion;
    QString purpose;
    QString name;
    QString mime;
    qint64 size = 0;
    QString sha256;
    QString savedAt;

    // The record of `key` for a committed payload.
    static ManagedArtifactMetadata forKey(const ManagedArtifactCacheKey& key, QString name, QString mime,
                                          qint64 size, QString sha256, QString savedAt);
    // The 13 members in their fixed order.
    Json toJson() const;
    QByteArray encode() const;
    // The strict read of a stored record: exactly the 13 members, schema 1, strings where
    // strings belong, a size of 1..104857600 and a lower-case digest; none otherwise.
    static std::optional<ManagedArtifactMetadata> decode(QByteArrayView bytes);
    static std::optional<ManagedArtifactMetadata> fromJson(const Json& object);

    // Whether the record was written for exactly this key.
    bool belongsTo(const ManagedArtifactCacheKey& key) const;

    friend bool operator==(const ManagedArtifactMetadata&, const ManagedArtifactMetadata&) = default;
};

// The tombstone of a scope whose purge has not finished: schema_version 1 and the four
// scope members, in that order.
Json managedArtifactTombstoneJson(const ArtifactCacheScope& scope);
QByteArray managedArtifactTombstoneBytes(const ArtifactCacheScope& scope);
// The scope a tombstone names. Raises ArtifactFormatException: "invalid:tombstone" for
// another shape, "invalid:provider", "invalid:scope_kind", the scope id's own reasons and
// "invalid:principal_namespace".
ArtifactCacheScope managedArtifactScopeFromTombstone(const Json& object);

} // namespace vandrel
