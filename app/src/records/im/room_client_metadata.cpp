#include "records/im/room_client_metadata.h"

#include "records/im/room_client_metadata_error.h"

#include <algorithm>
#include <limits>

namespace vandrel {

namespace {

QStringList uniqueSorted(QStringList values)
{
    // QString's ordering compares UTF-16 code units, which is the order the server expects.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

} // namespace

RoomClientMetadata::RoomClientMetadata(Unchecked, qint64 build, const QStringList& capabilities,
                                       const QString& version)
    : m_client(kClient), m_version(version), m_build(build), m_protocolVersion(kProtocolVersion),
      m_capabilities(uniqueSorted(capabilities))
{
}

RoomClientMetadata::RoomClientMetadata(qint64 build, const QStringList& capabilities, const QString& version)
    : RoomClientMetadata(Unchecked{}, build, capabilities, version)
{
    // Checked in this order; the first broken rule is the one reported.
    if (!isToken(m_client) || !isToken(m_version) || m_build <= 0 || m_capabilities.size() > kMaxCapabilities)
        throw RoomClientMetadataError();
    for (const QString& capability : m_capabilities) {
        if (!isToken(capability))
            throw RoomClientMetadataError();
    }
}

RoomClientMetadata RoomClientMetadata::package(const QString& buildNumber, const QString& version)
{
    return RoomClientMetadata(parseBuildNumber(buildNumber), {kManagedFileReadV2}, version);
}

RoomClientMetadata RoomClientMetadata::fallback()
{
    return RoomClientMetadata(Unchecked{}, 1, {kManagedFileReadV2}, QStringLiteral("1.0.0"));
}

bool RoomClientMetadata::isToken(const QString& text)
{
    if (text.isEmpty() || text.size() > 64)
        return false;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'.' || u == u'_' || u == u'-';
    });
}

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
        if (value > (max - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

QList<std::pair<QString, QString>> RoomClientMetadata::headers() const
{
    return {
        {QStringLiteral("X-Room-Client"), m_client},
        {QStringLiteral("X-Room-Version"), m_version},
        {QStringLiteral("X-Room-Build"), QString::number(m_build)},
        {QStringLiteral("X-Room-Protocol-Version"), QString::number(m_protocolVersion)},
        {QStringLiteral("X-Room-Capabilities"), m_capabilities.join(u',')},
    };
}

} // namespace vandrel
