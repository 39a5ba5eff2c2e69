#pragma once

#include <QString>

#include "base/json.h"

#include <array>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>

namespace vandrel {

// The wire vocabulary of managed artifacts: the enumerations and their value names, the
// field rules every artifact format shares, and the exception a refused value raises.

// Only value names ever cross a boundary (JSON, cache keys); positions are never stored,
// so the enumerators below may be reordered without a migration.

enum class ArtifactRenderType {
    image,
    video,
    audio,
    pdf,
    text,
    spreadsheet,
    document,
    presentation,
    unsupported
};
enum class ArtifactCapability { download, preview };
enum class ArtifactPurpose { preview, download };
enum class ArtifactRepresentation { original, preview };
enum class ArtifactResolveState { ready, converting, unsupported, blocked, failed };
enum class ArtifactTransportErrorKind {
    unavailable,
    expired,
    revoked,
    originMissing,
    previewFailed,
    previewUnsupported,
    oversize,
    upgradeRequired,
    conflict,
};
enum class ArtifactDecodeFailure { invalidList, invalidDescriptor, tooMany };
enum class ArtifactScopeKind { conversation, room };

template <typename E> struct ArtifactEnumInfo;

#define VANDREL_ARTIFACT_ENUM_INFO(Type, ...)                                                                \
    template <> struct ArtifactEnumInfo<Type> {                                                              \
        static constexpr std::string_view typeName = #Type;                                                  \
        static constexpr auto names = std::to_array<std::string_view>({__VA_ARGS__});                        \
    };

VANDREL_ARTIFACT_ENUM_INFO(ArtifactRenderType, "image", "video", "audio", "pdf", "text", "spreadsheet",
                           "document", "presentation", "unsupported")
VANDREL_ARTIFACT_ENUM_INFO(ArtifactCapability, "download", "preview")
VANDREL_ARTIFACT_ENUM_INFO(ArtifactPurpose, "preview", "download")
VANDREL_ARTIFACT_ENUM_INFO(ArtifactRepresentation, "original", "preview")
VANDREL_ARTIFACT_ENUM_INFO(ArtifactResolveState, "ready", "converting", "unsupported", "blocked", "failed")
VANDREL_ARTIFACT_ENUM_INFO(ArtifactTransportErrorKind, "unavailable", "expired", "revoked", "originMissing",
                           "previewFailed", "previewUnsupported", "oversize", "upgradeRequired", "conflict")
VANDREL_ARTIFACT_ENUM_INFO(ArtifactDecodeFailure, "invalidList", "invalidDescriptor", "tooMany")
VANDREL_ARTIFACT_ENUM_INFO(ArtifactScopeKind, "conversation", "room")

#undef VANDREL_ARTIFACT_ENUM_INFO

// The value's name exactly as it is written to JSON, e.g. "pdf".
template <typename E> constexpr std::string_view artifactEnumName(E value)
{
    return ArtifactEnumInfo<E>::names.at(static_cast<size_t>(value));
}

template <typename E> QString artifactEnumNameText(E value)
{
    const std::string_view name = artifactEnumName(value);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// The value whose name equals `name` exactly (case-sensitive), or null.
template <typename E> constexpr std::optional<E> artifactEnumFromName(std::string_view name)
{
    const auto& names = ArtifactEnumInfo<E>::names;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name)
            return static_cast<E>(i);
    }
    return std::nullopt;
}

// The debug text, e.g. "ArtifactRenderType.pdf".
template <typename E> QString artifactEnumDebugText(E value)
{
    const std::string_view type = ArtifactEnumInfo<E>::typeName;
    return QString::fromLatin1(type.data(), static_cast<qsizetype>(type.size())) + u'.'
           + artifactEnumNameText(value);
}

// The transport error kind of a server's error code (trimmed, compared in upper case);
// an unknown or empty code is `unavailable`.
ArtifactTransportErrorKind artifactTransportErrorFromCode(const QString& code);

// A refused artifact value. The reason is both the message and the code:
// "invalid:<key or word>", "unknown_key:<key>" or "missing:<key>".
class ArtifactFormatException : public std::runtime_error {
public:
    explicit ArtifactFormatException(const QString& reason);

    const QString& reason() const { return m_reason; }
    const QString& code() const { return m_reason; }
    // What the user sees when an artifact could not be read.
    static QString userMessage() { return QStringLiteral("文件信息格式不正确，无法打开"); }

    static ArtifactFormatException invalid(const QString& what);
    static ArtifactFormatException unknownKey(const QString& key);
    static ArtifactFormatException missing(const QString& key);

private:
    QString m_reason;
};

// The field rules that every artifact format shares. Decoding here is strict: exact JSON
// types, no coercion, no defaults; the first broken rule raises ArtifactFormatException.

inline constexpr qint64 kArtifactMaxBytes = 104857600; // 100 MiB

// ^[A-Za-z0-9_-]{1,64}$
bool isArtifactOpaqueId(const QString& value);
// Non-empty and only ASCII letters, digits, "_" and "-" (no length bound).
bool isArtifactIdCharacters(const QString& value);

enum class ArtifactNameCheck { ok, invalid, notNfc };
// 1..255 UTF-8 bytes, not "." or "..", no "/" or "\", not "file:" in any case, no control
// code point (0-31, 127); a name that passes but holds a combining mark is `notNfc`.
ArtifactNameCheck checkArtifactName(const QString& name);
// Raises "invalid:name" or "invalid:name_nfc".
void requireArtifactName(const QString& name);

// At most 127 UTF-8 bytes of lower-case type "/" subtype, no parameters.
bool isArtifactMediaType(const QString& value);
// 64 lower-case hexadecimal digits.
bool isArtifactSha256(const QString& value);
// 1..104857600.
bool isArtifactSize(qint64 value);

// Every key belongs to `keys` (else "unknown_key:" + the first foreign key in the object's
// order), then every key of `keys` is present (else "missing:" + the first absent one in
// the listed order). A key holding null counts as present.
void requireExactKeySet(const Json& object, std::span<const std::string_view> keys);
void requireExactKeySet(const Json& object, std::initializer_list<std::string_view> keys);

// The value under `key` of exactly the JSON type asked for, else "invalid:" + key. The key
// must exist (check the key set first).
QString requireJsonString(const Json& object, const char* key);
// A JSON integer (a number with a fraction is none); values beyond 64 bits saturate.
qint64 requireJsonInteger(const Json& object, const char* key);
bool requireJsonBoolean(const Json& object, const char* key);

// A JSON string equal to a value name of E, else "invalid:" + key.
template <typename E> E requireArtifactEnum(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it != object.end() && it->is_string()) {
        if (const auto value = artifactEnumFromName<E>(it->template get_ref<const std::string&>()))
            return *value;
    }
    throw ArtifactFormatException::invalid(QString::fromUtf8(key));
}

} // namespace vandrel
