#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace vandrel {

// Only value names ever cross a boundary (JSON, cache keys); positions are never stored,
// so the enumerators below may be reordered without a migration.

enum class ArtifactRenderType { image, video, audio, pdf, text, spreadsheet, document, presentation, unsupported };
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

template <typename E>
struct ArtifactEnumInfo;

#define VANDREL_ARTIFACT_ENUM_INFO(Type, ...)                                                  \
    template <>                                                                                \
    struct ArtifactEnumInfo<Type> {                                                            \
        static constexpr std::string_view typeName = #Type;                                    \
        static constexpr auto names = std::to_array<std::string_view>({__VA_ARGS__});          \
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
template <typename E>
constexpr std::string_view artifactEnumName(E value)
{
    return ArtifactEnumInfo<E>::names.at(static_cast<size_t>(value));
}

template <typename E>
QString artifactEnumNameText(E value)
{
    const std::string_view name = artifactEnumName(value);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// The value whose name equals `name` exactly (case-sensitive), or null.
template <typename E>
constexpr std::optional<E> artifactEnumFromName(std::string_view name)
{
    const auto& names = ArtifactEnumInfo<E>::names;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name)
            return static_cast<E>(i);
    }
    return std::nullopt;
}

// The debug text, e.g. "ArtifactRenderType.pdf".
template <typename E>
QString artifactEnumDebugText(E value)
{
    const std::string_view type = ArtifactEnumInfo<E>::typeName;
    return QString::fromLatin1(type.data(), static_cast<qsizetype>(type.size())) + u'.'
           + artifactEnumNameText(value);
}

// The transport error kind of a server's error code (trimmed, compared in upper case);
// an unknown or empty code is `unavailable`.
ArtifactTransportErrorKind artifactTransportErrorFromCode(const QString& code);

} // namespace vandrel
