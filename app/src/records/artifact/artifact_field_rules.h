#pragma once

#include "records/artifact/artifact_enums.h"
#include "records/artifact/artifact_format_exception.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <span>
#include <string_view>

namespace vandrel {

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
void requireExactKeySet(const nlohmann::ordered_json& object, std::span<const std::string_view> keys);
void requireExactKeySet(const nlohmann::ordered_json& object, std::initializer_list<std::string_view> keys);

// The value under `key` of exactly the JSON type asked for, else "invalid:" + key. The key
// must exist (check the key set first).
QString requireJsonString(const nlohmann::ordered_json& object, const char* key);
// A JSON integer (a number with a fraction is none); values beyond 64 bits saturate.
qint64 requireJsonInteger(const nlohmann::ordered_json& object, const char* key);
bool requireJsonBoolean(const nlohmann::ordered_json& object, const char* key);

// A JSON string equal to a value name of E, else "invalid:" + key.
template <typename E>
E requireArtifactEnum(const nlohmann::ordered_json& object, const char* key)
{
    const auto it = object.find(key);
    if (it != object.end() && it->is_string()) {
        if (const auto value = artifactEnumFromName<E>(it->template get_ref<const std::string&>()))
            return *value;
    }
    throw ArtifactFormatException::invalid(QString::fromUtf8(key));
}

} // namespace vandrel
