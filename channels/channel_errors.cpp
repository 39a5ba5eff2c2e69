#include "channels/channel_errors.h"

namespace vandrel::channels {

ChannelError::ChannelError(ChannelErrorKind kind, const std::string& what)
    : std::runtime_error(what)
    , m_kind(kind)
{
}

QString ChannelError::userMessage() const
{
    switch (m_kind) {
    case ChannelErrorKind::Decode:
        return QStringLiteral("应用内部通信数据无效");
    case ChannelErrorKind::Encode:
        return QStringLiteral("应用内部通信数据过大或层级过深");
    case ChannelErrorKind::Remote:
        return QStringLiteral("请求未能完成");
    case ChannelErrorKind::NotImplemented:
        return QStringLiteral("当前版本不支持此操作");
    }
    return QStringLiteral("请求未能完成");
}

} // namespace vandrel::channels
