/*
 * Implements the shared checks behind artifact decoding: predicates that test single values, and
 * require functions that turn a failed check into an ArtifactFormatException with a
 * machine-readable reason. A decoder first compares the object's keys with an exact set, then
 * reads typed values, then applies the field predicates. The code keeps no mutable shared state.
 * Server error codes go through a separate table lookup that falls back to a default instead of
 * throwing.
 */
#include "records/artifact/artifact_format.h"

#include "records/wire_rules.h"

#include <QList>

#include <limits>
#include <utility>

namespace vandrel {

namespace {

bool isAsciiLowerOrDigit(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); }

// Upper-case letters, spaces, "/" and ";" all reach the default branch, which is how
// isArtifactMediaType refuses "Text/plain", a second slash and parameters.
bool isMediaTypeTokenChar(char16_t c)
{
    if (isAsciiLowerOrDigit(c))
        return true;
    switch (c) {
    case u'!':
    case u'#':
    case u'$':
    case u'&':
    case u'^':
    case u'_':
    case u'.':
    case u'+':
    case u'-':
        return true;
    default:
        return false;
    }
}

// [a-z0-9][a-z0-9!#$&^_.+-]*
bool isMediaTypeToken(QStringView token)
{
    // The empty test must come first, since front() needs a character. It also refuses a missing
    // half, as in "text/" or "/plain".
    if (token.isEmpty() || !isAsciiLowerOrDigit(token.front().unicode()))
        return false;
    for (const QChar c : token) {
        if (!isMediaTypeTokenChar(c.unicode()))
            return false;
    }
    return true;
}

// Tests fixed code point ranges instead of normalising the text. An "e" followed by U+0301 is
// flagged, while the single code point U+00E9 is not. A mark is flagged even when it has no
// composed form.
bool isCombiningMark(char32_t c)
{
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF)
           || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

} // namespace

ArtifactTransportErrorKind artifactTransportErrorFromCode(const QString& code)
{
    // Keys must stay upper case to match the normalised code; the array size must grow with any
    // added row.
    static const std::array<std::pair<QLatin1StringView, ArtifactTransportErrorKind>, 9> table = {{
        {QLatin1StringView("ARTIFACT_UNAVAILABLE"), ArtifactTransportErrorKind::unavailable},
        {QLatin1StringView("ACCESS_EXPIRED"), ArtifactTransportErrorKind::expired},
        {QLatin1StringView("ARTIFACT_REVOKED"), ArtifactTransportErrorKind::revoked},
        {QLatin1StringView("ORIGIN_MISSING"), ArtifactTransportErrorKind::originMissing},
        {QLatin1StringView("PREVIEW_FAILED"), ArtifactTransportErrorKind::previewFailed},
        {QLatin1StringView("PREVIEW_UNSUPPORTED"), ArtifactTransportErrorKind::previewUnsupported},
        {QLatin1StringView("OVERSIZE"), ArtifactTransportErrorKind::oversize},
        {QLatin1StringView("UPGRADE_REQUIRED"), ArtifactTransportErrorKind::upgradeRequired},
        {QLatin1StringView("ARTIFACT_CONFLICT"), ArtifactTransportErrorKind::conflict},
    }};
    // Same white space as every other trimmed server text.
    const QString normalized = imTrimmed(code).toUpper();
    for (const auto& [wire, kind] : table) {
        if (normalized == wire)
            return kind;
    }
    return ArtifactTransportErrorKind::unavailable;
}

// The reason is kept twice: as UTF-8 in the base class for what(), and as a QString so that
// reason() and code() can return a reference.
ArtifactFormatException::ArtifactFormatException(const QString& reason)
    : std::runtime_error(reason.toStdString())
    , m_reason(reason)
{
}

ArtifactFormatException ArtifactFormatException::invalid(const QString& what)
{
    return ArtifactFormatException(QStringLiteral("invalid:") + what);
}

ArtifactFormatException ArtifactFormatException::unknownKey(const QString& key)
{
    return ArtifactFormatException(QStringLiteral("unknown_key:") + key);
}

ArtifactFormatException ArtifactFormatException::missing(const QString& key)
{
    return ArtifactFormatException(QStringLiteral("missing:") + key);
}

// Works on UTF-16 units. Both halves of a surrogate pair lie outside the ASCII ranges, so
// characters beyond the basic plane fail without special handling.
bool isArtifactIdCharacters(const QString& value)
{
    if (value.isEmpty())
        return false;
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
                        || u == u'_' || u == u'-';
        if (!ok)
            return false;
    }
    return true;
}

// The length is in UTF-16 units, which equals the character count for any value that passes, as
// those are pure ASCII.
bool isArtifactOpaqueId(const QString& value) { return value.size() <= 64 && isArtifactIdCharacters(value); }

ArtifactNameCheck checkArtifactName(const QString& name)
{
    // The limit is on encoded bytes, not characters: 85 characters of three bytes each make 255
    // and pass, 86 make 258 and fail. An empty name fails the lower bound.
    const qsizetype bytes = name.toUtf8().size();
    if (bytes < 1 || bytes > 255)
        return ArtifactNameCheck::invalid;
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return ArtifactNameCheck::invalid;
    if (name.contains(u'/') || name.contains(u'\\'))
        return ArtifactNameCheck::invalid;
    // Only a prefix counts: "File:notes" is refused, "my file:1" is not.
    if (name.toLower().startsWith(QLatin1String("file:")))
        return ArtifactNameCheck::invalid;
    bool hasCombiningMark = false;
    for (const char32_t c : name.toUcs4()) {
        if (c < 32 || c == 127)
            return ArtifactNameCheck::invalid;
        // The mark is only remembered, not returned at once, because a control character later in
        // the name must still win and give invalid rather than notNfc.
        hasCombiningMark = hasCombiningMark || isCombiningMark(c);
    }
    return hasCombiningMark ? ArtifactNameCheck::notNfc : ArtifactNameCheck::ok;
}

void requireArtifactName(const QString& name)
{
    switch (checkArtifactName(name)) {
    case ArtifactNameCheck::ok:
        return;
    case ArtifactNameCheck::invalid:
        throw ArtifactFormatException::invalid(QStringLiteral("name"));
    case ArtifactNameCheck::notNfc:
        throw ArtifactFormatException::invalid(QStringLiteral("name_nfc"));
    }
}

bool isArtifactMediaType(const QString& value)
{
    // Every accepted character is ASCII, so one UTF-16 unit is one UTF-8 byte; anything
    // else fails the token test below regardless of its byte length.
    if (value.size() > 127)
        return false;
    // Splits at the first slash. A second one lands in the subtype and fails there: "a/b/c" gives
    // "a" and "b/c".
    const qsizetype slash = value.indexOf(u'/');
    if (slash < 0)
        return false;
    const QStringView view(value);
    return isMediaTypeToken(view.left(slash)) && isMediaTypeToken(view.mid(slash + 1));
}

bool isArtifactSha256(const QString& value)
{
    if (value.size() != 64)
        return false;
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')))
            return false;
    }
    return true;
}

// Zero is refused along with negative values, so an empty file cannot be described.
bool isArtifactSize(qint64 value) { return value >= 1 && value <= kArtifactMaxBytes; }

void requireExactKeySet(const Json& object, std::initializer_list<std::string_view> keys)
{
    // The span only views the list's backing array, which lives until the caller's full expression
    // ends, long enough for this call.
    requireExactKeySet(object, std::span<const std::string_view>(keys.begin(), keys.size()));
}

// Foreign keys are reported before absent ones: for the expected keys name and size, an object
// holding name and x raises "unknown_key:x", although size is missing as well. Together the two
// loops establish that both sets are equal.
void requireExactKeySet(const Json& object, std::span<const std::string_view> keys)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        for (const std::string_view key : keys)
            known = known || it.key() == key;
        if (!known)
            throw ArtifactFormatException::unknownKey(QString::fromStdString(it.key()));
    }
    for (const std::string_view key : keys) {
        if (object.find(std::string(key)) == object.end())
            throw ArtifactFormatException::missing(
                QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    }
}

QString requireJsonString(const Json& object, const char* key)
{
    const auto it = object.find(key);
    // An absent key and a wrong type raise the same reason; only requireExactKeySet reports
    // absence as "missing:".
    if (it == object.end() || !it->is_string())
        throw ArtifactFormatException::invalid(QString::fromUtf8(key));
    return QString::fromStdString(it->get_ref<const std::string&>());
}

qint64 requireJsonInteger(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        throw ArtifactFormatException::invalid(QString::fromUtf8(key));
    // The JSON library stores parsed non-negative integers as unsigned, so these need a range test
    // before the cast. 9223372036854775808 is one above the signed maximum and is clamped to
    // 9223372036854775807 instead of turning negative; as an artifact size it then fails
    // isArtifactSize.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
        return value > max ? std::numeric_limits<qint64>::max() : static_cast<qint64>(value);
    }
    // Reached only for integers stored as signed, which fit the result type as they are.
    return it->get<std::int64_t>();
}

bool requireJsonBoolean(const Json& object, const char* key)
{
    const auto it = object.find(key);
    // Numbers and strings are not converted: 1 and "true" are both refused.
    if (it == object.end() || !it->is_boolean())
        throw ArtifactFormatException::invalid(QString::fromUtf8(key));
    return it->get<bool>();
}

} // namespace vandrel
