/*
 * Turns one media address into a byte stream that a player can open at an offset and read in
 * pieces. openAt() checks the offset against what earlier answers told about the stream, then
 * openResponse() sends the ranged request, judges the answer and takes it over with its starting
 * position. read() drains the chunk held in m_pending and asks the response for another only when
 * that is empty. The position counts bytes handed out, not bytes received. openAt() has to come
 * before read(), which throws "closed" when there is no response.
 */
#include "net/media/remote_media_reader.h"

#include "base/log/log.h"
#include "net/artifact/io_artifact_content_transport.h"

namespace vandrel {

namespace {

const QString kRemoteMediaTag = QStringLiteral("im.media");

// One piece of the body handed to the player at a time; the transport itself keeps no more
// than its read buffer ahead.
constexpr qint64 kRemoteMediaPiece = 256 * 1024;

} // namespace

RemoteMediaReader::RemoteMediaReader(QUrl url, Options options)
    : m_url(std::move(url))
    , m_options(std::move(options))
{
    if (!m_options.get)
        m_options.get = [](QUrl address, ImFileHttpClient::Options getOptions) {
            return ImFileHttpClient::get(std::move(address), true, std::move(getOptions));
        };
}

RemoteMediaReader::~RemoteMediaReader() { closeResponse(); }

void RemoteMediaReader::interrupt()
{
    // Set before the abort, so a read that the abort wakes finds the flag and rethrows instead of
    // reopening.
    m_interrupted = true;
    if (m_response)
        m_response->abort();
}

// Only between calls: a read awaiting the response keeps it.
void RemoteMediaReader::closeResponse()
{
    if (m_response) {
        m_response->abort();
        m_response->close();
    }
    m_response.reset();
    // Left-over bytes belong to the old position; kept, they would be handed out as the first
    // bytes of the new one.
    m_pending.clear();
}

QCoro::Task<> RemoteMediaReader::openAt(qint64 offset)
{
    m_interrupted = false;
    // Before the first accepted answer seekability is unknown, so a first open at 4096 passes and
    // the server's status decides; after a 200 only offset 0 passes.
    if (offset < 0 || (m_opened && offset != 0 && !m_seekable))
        throw ImFileTransferError(QStringLiteral("not seekable"));
    if (m_size && offset > *m_size)
        throw ImFileTransferError(QStringLiteral("past the end"));
    co_await openResponse(offset);
}

QCoro::Task<> RemoteMediaReader::openResponse(qint64 offset)
{
    closeResponse();
    m_ended = false;
    const QString address = m_url.toString(QUrl::FullyEncoded);
    if (!m_options.allowed || !m_options.allowed(address))
        throw ImFileTransferError(QStringLiteral("address not allowed"));
    ImFileHttpClient::Options options;
    options.tls = m_options.tls;
    options.redirectAllowed = m_options.allowed;
    options.rangeFrom = offset;
    std::unique_ptr<ImFileHttpResponse> response;
    try {
        std::unique_ptr<ImFileHttpResponse> answered = co_await m_options.get(m_url, std::move(options));
        response = std::move(answered);
    } catch (const ImFileTransferError& error) {
        if (error.reason() == QLatin1String("redirect refused"))
            Log::w(kRemoteMediaTag, QStringLiteral("media redirect refused"));
        throw;
    }
    if (!response)
        throw ImFileTransferError(QStringLiteral("no response"));
    const int status = response->status();
    qint64 start = 0;
    if (status == 206) {
        const ArtifactContentRange range =
            ArtifactContentRange::parse(QString::fromLatin1(response->header("Content-Range")));
        // The body must start exactly where asked, or m_position would misplace its bytes. A total
        // of 1000 also contradicts a range from 1000 on.
        if (range.start != offset || (range.total && *range.total <= offset)) {
            response->close();
            throw ImFileTransferError(QStringLiteral("range refused"));
        }
        start = offset;
        m_seekable = true;
        if (range.total)
            m_size = range.total;
    } else if (status == 200) {
        // The whole body, from its start: a stream this server cannot place anywhere else.
        if (offset != 0) {
            response->close();
            throw ImFileTransferError(QStringLiteral("not seekable"));
        }
        m_seekable = false;
        if (response->contentLength() >= 0)
            m_size = response->contentLength();
    } else {
        response->close();
        throw ImFileTransferError(QStringLiteral("status %1").arg(status));
    }
    if (m_size && *m_size > ImFileHttpClient::kMaxBodyBytes) {
        response->close();
        throw ImFileTransferError(QStringLiteral("too large"));
    }
    // Taken over last: a refused answer leaves m_response empty.
    m_response = std::move(response);
    m_position = start;
    m_opened = true;
}

QCoro::Task<QByteArray> RemoteMediaReader::read(qint64 maxBytes)
{
    // Asking for 0 still yields up to 1 byte, so an empty result can only mean the end; 1 MiB is
    // cut to 256 KiB.
    const qint64 wanted = qBound<qint64>(1, maxBytes, kRemoteMediaPiece);
    bool reopened = false;
    while (m_pending.isEmpty() && !m_ended) {
        if (!m_response)
            throw ImFileTransferError(QStringLiteral("closed"));
        std::optional<QByteArray> chunk;
        bool broke = false;
        try {
            std::optional<QByteArray> next = co_await m_response->nextChunk();
            chunk = std::move(next);
        } catch (const ImFileTransferError&) {
            // A transfer a limit ended while the player held back (a paused video): once, from
            // where the player stands.
            if (reopened || !m_seekable || m_interrupted)
                throw;
            // Only noted here, because co_await is not allowed inside a catch handler.
            broke = true;
        }
        if (broke) {
            reopened = true;
            // m_pending is empty at this point, so m_position is exactly the first byte not yet
            // received.
            co_await openResponse(m_position);
            continue;
        }
        if (!chunk) {
            m_ended = true;
            break;
        }
        m_pending = std::move(*chunk);
    }
    // A 600 KiB chunk goes out as 256, 256 and 88 KiB over three large reads.
    const QByteArray piece = m_pending.left(wanted);
    m_pending.remove(0, piece.size());
    m_position += piece.size();
    co_return piece;
}

} // namespace vandrel
