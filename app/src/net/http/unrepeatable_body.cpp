#include "net/http/unrepeatable_body.h"

#include <algorithm>
#include <cstring>

namespace vandrel {

UnrepeatableBody::UnrepeatableBody(QByteArray bytes)
    : m_bytes(std::move(bytes))
    , m_length(m_bytes.size())
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

UnrepeatableBody::UnrepeatableBody(QIODevice* source, qint64 length)
    : m_source(source)
    , m_fromSource(true)
    , m_length(std::max<qint64>(length, 0))
{
    // Unbuffered: each read of the network reaches the source as it asks, so a source that
    // checks a cancel or counts progress per chunk sees every chunk as it goes out.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

UnrepeatableBody::~UnrepeatableBody() = default;

bool UnrepeatableBody::seek(qint64 position)
{
    if (position != pos())
        return false;
    return QIODevice::seek(position);
}

qint64 UnrepeatableBody::readData(char* data, qint64 maxSize)
{
    const qint64 wanted = std::min(maxSize, m_length - pos());
    if (wanted <= 0)
        return 0;
    if (!m_fromSource) {
        std::memcpy(data, m_bytes.constData() + pos(), size_t(wanted));
        return wanted;
    }
    if (!m_source)
        return -1;
    const qint64 read = m_source->read(data, wanted);
    // A source that ends before its length cannot fill the stated Content-Length.
    return read == 0 ? -1 : read;
}

} // namespace vandrel
