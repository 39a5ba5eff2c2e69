// The stand-in document service: the files of the rooms' history, the pictures of the people
// in them, the documents of the assistant's answers and the files users upload.
#include "standin_im.h"
#include "standin_im_rules.h"
#include "standin_media.h"

#include <QCryptographicHash>

namespace vandrel::standin {

namespace {

using Reply = testing::FakeHttpServer::Reply;

// A colour of its own for each person's picture.
QColor documentAvatarColour(const QString& key)
{
    // The first digest byte becomes the hue: 128 gives 128 * 360 / 256 = 180, and 255 gives 358,
    // so the hue stays below 360. The cast to quint8 matters because a QByteArray holds plain
    // chars, which may be negative. The same key always gives the same colour.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Md5);
    return QColor::fromHsv(int(quint8(digest.at(0))) * 360 / 256, 120, 200);
}

} // namespace

// Looks through the uploads, then the documents already made or published, and only then builds
// one of the known samples. An id that matches none of these gives empty bytes, which the callers
// read as "no such document".
QByteArray StandinIm::documentBytes(const QString& docId) const
{
    if (const auto uploaded = m_uploadedBytes.constFind(docId); uploaded != m_uploadedBytes.cend())
        return *uploaded;
    if (const auto made = m_madeDocuments.constFind(docId); made != m_madeDocuments.cend())
        return *made;
    QByteArray bytes;
    if (docId == QLatin1String("doc-price-list"))
        bytes =
            standinPdf({QStringLiteral("Spring price list"), QStringLiteral("Cotton-linen blend: 38 CNY/m"),
                        QStringLiteral("Combed cotton: 26 CNY/m"), QStringLiteral("Tencel: 45 CNY/m")});
    else if (docId == QLatin1String("doc-fabric-photo"))
        bytes = standinPng(640, 480, QColor(0xd9, 0xc8, 0xa9), QColor(0x8a, 0x6f, 0x4e));
    else if (docId == QLatin1String("doc-voice-note"))
        bytes = standinWav(4000);
    else if (docId == QLatin1String(kStandinSampleVideoId))
        bytes = standinQuickTimeMovie(kStandinSampleVideoWidth, kStandinSampleVideoHeight,
                                      kStandinSampleVideoSeconds * kStandinSampleVideoFps,
                                      kStandinSampleVideoFps);
    else if (docId.startsWith(QLatin1String("avatar-")))
        bytes = standinAvatarPng(documentAvatarColour(docId));
    // Made once: the same address always serves the same bytes.
    if (!bytes.isEmpty())
        m_madeDocuments.insert(docId, bytes);
    // An empty result is not stored, so an unknown id can still be published later and then be
    // found.
    return bytes;
}

// Registers bytes under an id and returns the address that document() answers. Publishing an id
// again replaces its bytes, as the insert overwrites the entry in the cache that documentBytes()
// reads.
QString StandinIm::publishDocument(const QString& docId, QByteArray bytes)
{
    m_publishedDocuments.insert(docId);
    m_madeDocuments.insert(docId, std::move(bytes));
    return m_options.origin + QStringLiteral("/doc/files/") + docId;
}

StandinIm::Reply StandinIm::document(const Request& request)
{
    // The path starts with a slash, so section 0 is empty: in /doc/files/doc-voice-note, section 3
    // is doc-voice-note.
    const QString docId = request.path.section(u'/', 3, 3);
    const QByteArray bytes = documentBytes(docId);
    if (bytes.isEmpty())
        return Reply::empty(404);
    // Only requests that found a document are noted, once per request, so a client that fetches
    // one file in several ranges adds its id several times.
    m_servedDocuments.append(docId);
    return Reply::forRange(request, bytes);
}

namespace {

// The file part of a multipart form: its file name and bytes; none when the form has no such
// part. The program's own client writes the form, so a plain search is enough.
std::optional<std::pair<QString, QByteArray>> standinFilePart(const testing::FakeHttpServer::Request& request)
{
    const QByteArray type = request.header("content-type");
    const qsizetype at = type.indexOf("boundary=");
    if (at < 0)
        return std::nullopt;
    // The 9 is the length of "boundary=". Everything up to the end of the header value is taken,
    // so the boundary has to be its last parameter.
    QByteArray boundary = type.mid(at + 9).trimmed();
    // A boundary may be quoted (Qt's own forms quote it).
    if (boundary.size() >= 2 && boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    const QByteArray& body = request.body;
    const QByteArray marker = "filename=\"";
    const qsizetype disposition = body.indexOf(marker);
    if (disposition < 0)
        return std::nullopt;
    const qsizetype nameEnd = body.indexOf('"', disposition + marker.size());
    // The blank line that ends the part's headers is searched from the file name on, so headers of
    // earlier form parts are passed over.
    const qsizetype start = body.indexOf("\r\n\r\n", disposition);
    if (nameEnd < 0 || start < 0)
        return std::nullopt;
    // The line break before the delimiter belongs to the delimiter, not to the file. For an empty
    // file it follows the headers at once, and the part comes back with no bytes.
    const qsizetype end = body.indexOf("\r\n" + delimiter, start + 4);
    if (end < 0)
        return std::nullopt;
    return std::pair{
        QString::fromUtf8(body.mid(disposition + marker.size(), nameEnd - disposition - marker.size())),
        body.mid(start + 4, end - start - 4)};
}

} // namespace

// Errors and successes both go out with HTTP status 200; the "code" in the body tells them apart.
// An empty file is refused like a missing one, as documentBytes() uses empty bytes to mean "not
// found".
StandinIm::Reply StandinIm::uploadDocument(const Request& request)
{
    const std::optional<std::pair<QString, QByteArray>> part = standinFilePart(request);
    if (!part || part->second.isEmpty())
        return Reply::json(200, Json{{"code", 400}, {"msg", "no file part"}});
    // Ids count from the uploads so far: the first is doc-upload-1. The entry appended below moves
    // the count on.
    const QString docId = QStringLiteral("doc-upload-%1").arg(m_uploads.size() + 1);
    m_uploadedBytes.insert(docId, part->second);
    // Searching from the file name skips the Content-Type of earlier parts. The 14 is the length
    // of "Content-Type: ", and the value runs to the next carriage return.
    const qsizetype typeAt = request.body.indexOf("Content-Type: ", request.body.indexOf("filename="));
    const QByteArray mime =
        typeAt < 0 ? QByteArray()
                   : request.body.mid(typeAt + 14, request.body.indexOf('\r', typeAt) - typeAt - 14);
    m_uploads.append(Json{{"doc_id", docId.toStdString()},
                          {"name", part->first.toStdString()},
                          {"mime", mime.toStdString()},
                          {"size", part->second.size()}});
    Reply reply = Reply::json(200, Json{{"code", 0}, {"data", {{"id", docId.toStdString()}}}});
    if (m_uploadDelay.count() > 0)
        reply.withInitialDelay(m_uploadDelay);
    return reply;
}

// Looking the document up also builds a known sample on first use, so the address given here
// already has its bytes behind it.
StandinIm::Reply StandinIm::documentUrls(const Request& request) const
{
    const QString docId = request.queryValue(QStringLiteral("id"));
    if (documentBytes(docId).isEmpty())
        return Reply::json(200, Json{{"code", 404}, {"msg", "no such document"}});
    const std::string url = (m_options.origin + QStringLiteral("/doc/files/") + docId).toStdString();
    return Reply::json(200, Json{{"code", 0}, {"data", {{"org", Json::array({url})}}}});
}

} // namespace vandrel::standin
