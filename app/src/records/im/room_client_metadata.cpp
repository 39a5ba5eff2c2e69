/*
 * Builds the client description and renders it as request headers. create normalises the
 * capabilities and then checks every rule; package goes through it with a build number read from
 * text, while fallback skips the checks and uses fixed values. The number parser reports failure
 * as 0, which create refuses, so unreadable build text ends in the same error as a build that is
 * not positive.
 */
#include "records/im/room_client_metadata.h"

#include <algorithm>
#include <limits>

namespace vandrel {

namespace {

QStringList uniqueSorted(QStringList values)
{
    // QString's ordering compares UTF-16 code units, which is the order the server expects.
    std::sort(values.begin(), values.end());
    // std::unique drops only neighbouring repeats, so the sort has to come first: b, a, b becomes
    // a, b, b and then a, b.
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

// The metadata as given, capabilities de-duplicated and sorted, before any check.
RoomClientMetadata uncheckedMetadata(qint64 build, const QStringList& capabilities, const QString& version)
{
    return RoomClientMetadata{.version = version, .build = build, .capabilities = uniqueSorted(capabilities)};
}

} // namespace

RoomClientMetadata RoomClientMetadata::create(qint64 build, const QStringList& capabilities,
                                              const QString& version)
{
    // Repeats are already gone when the capabilities are counted, so they do not use up the limit.
    RoomClientMetadata metadata = uncheckedMetadata(build, capabilities, version);
    // Checked in this order; the first broken rule is the one reported.
    if (!isToken(metadata.client) || !isToken(metadata.version) || metadata.build <= 0
        || metadata.capabilities.size() > kMaxCapabilities)
        throw RoomClientMetadataError();
    // A token cannot contain a comma, which keeps the comma-joined list in headers() unambiguous.
    for (const QString& capability : metadata.capabilities) {
        if (!isToken(capability))
            throw RoomClientMetadataError();
    }
    return metadata;
}

RoomClientMetadata RoomClientMetadata::package(const QString& buildNumber, const QString& version)
{
    return create(parseBuildNumber(buildNumber), {kManagedFileReadV2}, version);
}

RoomClientMetadata RoomClientMetadata::fallback()
{
    return uncheckedMetadata(1, {kManagedFileReadV2}, QStringLiteral("1.0.0"));
}

// Upper case is refused: "1.0.0-rc1" is a token, "1.0.0-RC1" and "1.0.0+5" are not.
bool RoomClientMetadata::isToken(const QString& text)
{
    if (text.isEmpty() || text.size() > 64)
        return false;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'.' || u == u'_' || u == u'-';
    });
}

// Unreadable text gives 0: empty, a lone sign, any other character, or too large a number. "+42"
// gives 42, "4x" gives 0 and "-7" gives -7.
qint64 RoomClientMetadata::parseBuildNumber(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return 0;
    qint64 value = 0;
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    for (; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < u'0' || u > u'9')
            return 0;
        const int digit = u - u'0';
        // Checked before the multiplication, so the next step cannot overflow.
        if (value > (max - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// Without capabilities the last header is still present, with an empty value.
QList<std::pair<QString, QString>> RoomClientMetadata::headers() const
{
    return {
        {QStringLiteral("X-Room-Client"), client},
        {QStringLiteral("X-Room-Version"), version},
        {QStringLiteral("X-Room-Build"), QString::number(build)},
        {QStringLiteral("X-Room-Protocol-Version"), QString::number(protocolVersion)},
        {QStringLiteral("X-Room-Capabilities"), capabilities.join(u',')},
    };
}

} // namespace vandrel
