/*
 * Derives cache keys for artifacts and converts the metadata and tombstone records that repeat the
 * same identity in plain text. A key is the SHA-256 of a canonical JSON object: the scope key
 * hashes four scope members, and the storage key hashes those plus artifact id, content version
 * and purpose. Any change to the canonical bytes, a member name or an enum's text therefore
 * changes the keys. Metadata that breaks a rule decodes to none, while a bad tombstone raises
 * ArtifactFormatException.
 */
#include "records/artifact/managed_artifact_keys.h"

#include "records/json_input.h"
#include "records/provider/business_provider.h"

#include <QCryptographicHash>

#include <algorithm>
#include <array>

namespace vandrel {

namespace {

// Must list the same names that toJson() writes. Decoding compares both the count and the names,
// so a field added on one side only makes newly written records unreadable.
constexpr std::array<std::string_view, 13> kManagedMetadataKeys = {
    "schema_version", "provider", "principal", "scope_kind", "scope_id", "artifact_id", "content_version",
    "purpose",        "name",     "mime",      "size",       "sha256",   "saved_at"};
constexpr std::array<std::string_view, 5> kManagedTombstoneKeys = {"schema_version", "provider", "principal",
                                                                   "scope_kind", "scope_id"};

void appendCanonicalString(QByteArray& out, const QString& text)
{
    static constexpr char kHexDigits[] = "0123456789abcdef";
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        // Plain char may be signed. Without the cast a UTF-8 byte such as 0xC3 could be negative,
        // pass the "below 0x20" test and index outside the digit table.
        const auto u = static_cast<unsigned char>(c);
        switch (u) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (u < 0x20) {
                out.append("\\u00");
                out.append(kHexDigits[u >> 4]);
                out.append(kHexDigits[u & 0xf]);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

// Accepts 1 to 64 characters of A-Z, a-z, 0-9, "_" and "-". The ranges are spelled out because
// QChar's letter and digit tests also accept characters outside ASCII.
bool isManagedCacheArtifactId(const QString& id)
{
    if (id.isEmpty() || id.size() > 64)
        return false;
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_'
               || u == u'-';
    });
}

} // namespace

// Takes the members by value and sorts that copy, so the order in which a caller lists them does
// not affect the hash. Scope members come out as principal, provider, scope_id, scope_kind. No
// whitespace is written, values are strings only, and an empty list gives {}. Repeated names are
// kept, in their given order.
QByteArray managedArtifactCanonicalJson(ManagedArtifactMembers members)
{
    // QString's operator< compares UTF-16 code units, which is the order the keys are
    // defined in.
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    QByteArray out("{");
    bool first = true;
    for (const auto& [name, value] : members) {
        if (!first)
            out.append(',');
        first = false;
        appendCanonicalString(out, name);
        out.append(':');
        appendCanonicalString(out, value);
    }
    out.append('}');
    return out;
}

QString managedArtifactSha256Hex(QByteArrayView bytes)
{
    // The 32-byte digest becomes 64 lower-case hex digits.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The shared base of both keys: a change here moves the scope key and the storage key together.
ManagedArtifactMembers managedArtifactScopeMembers(const ArtifactCacheScope& scope)
{
    return {
        {QStringLiteral("provider"), wireCode(scope.provider)},
        {QStringLiteral("principal"), scope.principalNamespace},
        {QStringLiteral("scope_kind"), artifactEnumNameText(scope.scope.kind)},
        {QStringLiteral("scope_id"), scope.scope.id},
    };
}

QString managedArtifactScopeKey(const ArtifactCacheScope& scope)
{
    return managedArtifactSha256Hex(managedArtifactCanonicalJson(managedArtifactScopeMembers(scope)));
}

ManagedArtifactCacheKey ManagedArtifactCacheKey::create(ArtifactCacheScope scope, QString artifactId,
                                                        QString contentVersion, ArtifactPurpose purpose)
{
    // The limit counts UTF-8 bytes, not QString units: "é" is one unit but two bytes. An empty
    // version is refused, and a bad id or version raises the same "invalid:cache_key".
    const qsizetype versionBytes = contentVersion.toUtf8().size();
    if (!isManagedCacheArtifactId(artifactId) || versionBytes < 1 || versionBytes > kMaxContentVersionBytes)
        throw ArtifactFormatException::invalid(QStringLiteral("cache_key"));
    return ManagedArtifactCacheKey{std::move(scope), std::move(artifactId), std::move(contentVersion),
                                   purpose};
}

// These seven values are the ones belongsTo() compares, so a member added here needs a matching
// field and comparison in the metadata.
ManagedArtifactMembers ManagedArtifactCacheKey::identity() const
{
    ManagedArtifactMembers members = managedArtifactScopeMembers(scope);
    members.append({QStringLiteral("artifact_id"), artifactId});
    members.append({QStringLiteral("content_version"), contentVersion});
    members.append({QStringLiteral("purpose"), artifactEnumNameText(purpose)});
    return members;
}

QString ManagedArtifactCacheKey::storageKey() const
{
    return managedArtifactSha256Hex(managedArtifactCanonicalJson(identity()));
}

// Prefers the server's ETag and falls back to the descriptor's hash joined with representation and
// content type, so that two forms of one artifact get different versions. The "etag:" prefix keeps
// the two kinds apart.
QString managedArtifactContentVersion(const std::optional<QString>& etag, const QString& descriptorSha256,
                                      ArtifactRepresentation representation, const QString& contentType)
{
    // An ETag made only of whitespace counts as absent.
    const QString trimmed = etag ? etag->trimmed() : QString();
    if (!trimmed.isEmpty()) {
        // Hashes one byte per character, as in Latin-1: U+00E9 is hashed as the byte 0xE9, where
        // toUtf8() would give two bytes and another version. Quotes and a W/ prefix are hashed
        // too, so weak and strong tags differ. The result has 69 characters, 5 of prefix and 64 of
        // hash.
        QByteArray bytes;
        bytes.reserve(trimmed.size());
        for (const QChar c : trimmed)
            bytes.append(static_cast<char>(c.unicode() & 0xff));
        return QStringLiteral("etag:") + managedArtifactSha256Hex(bytes);
    }
    return descriptorSha256 + u':' + artifactEnumNameText(representation) + u':' + contentType;
}

// --- metadata record ---------------------------------------------------------------------------

ManagedArtifactMetadata ManagedArtifactMetadata::forKey(const ManagedArtifactCacheKey& key, QString name,
                                                        QString mime, qint64 size, QString sha256,
                                                        QString savedAt)
{
    // Values are matched to fields by position. Nearly all are strings, so two swapped lines would
    // still compile and store wrong data.
    return ManagedArtifactMetadata{wireCode(key.scope.provider),
                                   key.scope.principalNamespace,
                                   artifactEnumNameText(key.scope.scope.kind),
                                   key.scope.scope.id,
                                   key.artifactId,
                                   key.contentVersion,
                                   artifactEnumNameText(key.purpose),
                                   std::move(name),
                                   std::move(mime),
                                   size,
                                   std::move(sha256),
                                   std::move(savedAt)};
}

Json ManagedArtifactMetadata::toJson() const
{
    Json object = Json::object();
    object["schema_version"] = kSchemaVersion;
    object["provider"] = provider.toStdString();
    object["principal"] = principal.toStdString();
    object["scope_kind"] = scopeKind.toStdString();
    object["scope_id"] = scopeId.toStdString();
    object["artifact_id"] = artifactId.toStdString();
    object["content_version"] = contentVersion.toStdString();
    object["purpose"] = purpose.toStdString();
    object["name"] = name.toStdString();
    object["mime"] = mime.toStdString();
    // Stored as a number, unlike the members that are hashed, and read back with
    // requireJsonInteger().
    object["size"] = size;
    object["sha256"] = sha256.toStdString();
    object["saved_at"] = savedAt.toStdString();
    return object;
}

QByteArray ManagedArtifactMetadata::encode() const { return QByteArray::fromStdString(toJson().dump()); }

std::optional<ManagedArtifactMetadata> ManagedArtifactMetadata::decode(QByteArrayView bytes)
{
    // Bytes that do not parse and JSON that breaks a record rule both end as none, so callers
    // handle one kind of failure.
    const std::optional<Json> json = parseOutsideJson(bytes);
    if (!json)
        return std::nullopt;
    return fromJson(*json);
}

std::optional<ManagedArtifactMetadata> ManagedArtifactMetadata::fromJson(const Json& object)
{
    // Settles non-objects and wrong key counts first, so the lookups below work on an object with
    // 13 members.
    if (!object.is_object() || object.size() != kManagedMetadataKeys.size())
        return std::nullopt;
    // The require helpers report through ArtifactFormatException, which the catch turns into none.
    // Exceptions of other types pass through to the caller.
    try {
        requireExactKeySet(object, kManagedMetadataKeys);
        if (requireJsonInteger(object, "schema_version") != kSchemaVersion)
            return std::nullopt;
        ManagedArtifactMetadata record{
            requireJsonString(object, "provider"),    requireJsonString(object, "principal"),
            requireJsonString(object, "scope_kind"),  requireJsonString(object, "scope_id"),
            requireJsonString(object, "artifact_id"), requireJsonString(object, "content_version"),
            requireJsonString(object, "purpose"),     requireJsonString(object, "name"),
            requireJsonString(object, "mime"),        requireJsonInteger(object, "size"),
            requireJsonString(object, "sha256"),      requireJsonString(object, "saved_at"),
        };
        // Only size and hash are checked for their values. Name, mime and saved_at may be any
        // string, and the identity fields are left for belongsTo() to compare.
        if (!isArtifactSize(record.size) || !isArtifactSha256(record.sha256))
            return std::nullopt;
        return record;
    } catch (const ArtifactFormatException&) {
        return std::nullopt;
    }
}

// Compares the seven identity fields as text and ignores name, mime, size, hash and saved time, so
// it shows that a record was made for this key but says nothing about the stored bytes.
bool ManagedArtifactMetadata::belongsTo(const ManagedArtifactCacheKey& key) const
{
    return provider == wireCode(key.scope.provider) && principal == key.scope.principalNamespace
           && scopeKind == artifactEnumNameText(key.scope.scope.kind) && scopeId == key.scope.scope.id
           && artifactId == key.artifactId && contentVersion == key.contentVersion
           && purpose == artifactEnumNameText(key.purpose);
}

// --- tombstone ---------------------------------------------------------------------------------

Json managedArtifactTombstoneJson(const ArtifactCacheScope& scope)
{
    Json object = Json::object();
    // Has to equal the version that managedArtifactScopeFromTombstone() accepts, or written
    // tombstones could not be read back.
    object["schema_version"] = 1;
    object["provider"] = wireCode(scope.provider).toStdString();
    object["principal"] = scope.principalNamespace.toStdString();
    object["scope_kind"] = std::string(artifactEnumName(scope.scope.kind));
    object["scope_id"] = scope.scope.id.toStdString();
    return object;
}

QByteArray managedArtifactTombstoneBytes(const ArtifactCacheScope& scope)
{
    return QByteArray::fromStdString(managedArtifactTombstoneJson(scope).dump());
}

// Checks run from shape to content: a wrong key set, version or value type raises
// "invalid:tombstone", and only then do provider, scope kind and principal fail under their own
// names.
ArtifactCacheScope managedArtifactScopeFromTombstone(const Json& object)
{
    const auto shapeError = [] { return ArtifactFormatException::invalid(QStringLiteral("tombstone")); };
    if (!object.is_object() || object.size() != kManagedTombstoneKeys.size())
        throw shapeError();
    // Together with the count of five, finding each expected key also proves that there is no
    // extra one.
    for (const std::string_view key : kManagedTombstoneKeys) {
        if (object.find(std::string(key)) == object.end())
            throw shapeError();
    }
    const Json& version = object.at("schema_version");
    // The type test comes first, so 1.0 or "1" is refused without being converted.
    if (!version.is_number_integer() || version.get<std::int64_t>() != 1)
        throw shapeError();
    // Must precede the text lookups below: get_ref() on a value that is not a string would raise
    // the JSON library's own exception instead of ArtifactFormatException.
    for (const char* key : {"provider", "principal", "scope_kind", "scope_id"}) {
        if (!object.at(key).is_string())
            throw shapeError();
    }
    const auto text = [&object](const char* key) {
        return QString::fromStdString(object.at(key).get_ref<const std::string&>());
    };
    const std::optional<BusinessProviderCode> provider = businessProviderFromWire(text("provider"));
    if (!provider)
        throw ArtifactFormatException::invalid(QStringLiteral("provider"));
    const std::optional<ArtifactScopeKind> kind =
        artifactEnumFromName<ArtifactScopeKind>(object.at("scope_kind").get_ref<const std::string&>());
    if (!kind)
        throw ArtifactFormatException::invalid(QStringLiteral("scope_kind"));
    ArtifactScope scope = ArtifactScope::create(text("scope_id"), *kind);
    const QString principal = text("principal");
    // Same rule and same error name as ArtifactTransferContext::create(), so a scope read from a
    // tombstone also has a namespace.
    if (principal.isEmpty())
        throw ArtifactFormatException::invalid(QStringLiteral("principal_namespace"));
    return ArtifactCacheScope{*provider, principal, std::move(scope)};
}

} // namespace vandrel
