/*
 * Lays a multipart form around a file and serves the result as one readable device. The form's
 * head and tail are built beforehand as bytes; the device then answers each read from the head,
 * the file or the tail, depending on one running offset. openBody() has to succeed before the
 * first read. A file that cannot deliver its measured length sets the failure flag and aborts the
 * request, because the total length was already promised.
 */
#include "net/upload/doc_upload_body.h"

#include "base/log/log.h"
#include "records/wire_rules.h"

#include <algorithm>

namespace vandrel {

namespace {

const QString kDocBodyLogTag = QStringLiteral("doc-upload");
constexpr qint64 kDocBodyChunkBytes = 256 * 1024;

// RFC 7230 token characters.
bool isDocMimeTokenChar(QChar c)
{
    if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
        return true;
    return QStringView(u"!#$%&'*+-.^_|~").contains(c);
}

bool isDocMimeToken(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isDocMimeTokenChar);
}

// The value goes in unescaped, so it must not contain the boundary. The closing CR LF lets the
// next boundary start on its own line.
QByteArray docFormField(const QByteArray& boundary, const char* name, const QString& value)
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n"
           + value.toUtf8() + "\r\n";
}

} // namespace

QString DocUploadForm::partName(const QString& fileName)
{
    // Trimming comes after the removal because a quote can hide a blank: a name of quote, space,
    // "a.pdf", quote ends as "a.pdf".
    QString name = fileName;
    name.remove(u'"').remove(u'\r').remove(u'\n');
    name = imTrimmed(name);
    return name.isEmpty() ? QStringLiteral("file") : name;
}

QString DocUploadForm::partMime(const QString& mime)
{
    // Both sides of the first slash must be non-empty tokens. "text/plain; charset=utf-8" fails on
    // the semicolon and "a/b/c" on its second slash, so both become the default.
    const qsizetype slash = mime.indexOf(u'/');
    if (slash > 0 && isDocMimeToken(QStringView(mime).left(slash))
        && isDocMimeToken(QStringView(mime).mid(slash + 1)))
        return mime;
    return QStringLiteral("application/octet-stream");
}

DocUploadForm DocUploadForm::build(const QString& boundary, const QString& md5, const QString& bizId,
                                   const QString& clientRequestId, const QString& fileName,
                                   const QString& mime)
{
    DocUploadForm form;
    form.boundary = boundary.toUtf8();
    form.head += docFormField(form.boundary, "md5", md5);
    form.head += docFormField(form.boundary, "bizId", bizId);
    form.head += docFormField(form.boundary, "cliReqId", clientRequestId);
    form.head += docFormField(form.boundary, "sessionId", QStringLiteral("vandrel-im"));
    const QByteArray name = partName(fileName).toUtf8();
    form.head += "--" + form.boundary + "\r\nContent-Disposition: form-data; name=\"" + name
                 + "\"; filename=\"" + name + "\"\r\nContent-Type: " + partMime(mime).toUtf8() + "\r\n\r\n";
    // The leading CR LF ends the file's bytes, which need not end in a line break themselves.
    form.tail = "\r\n--" + form.boundary + "--\r\n";
    return form;
}

DocUploadBody::DocUploadBody(const DocUploadForm& form, const QString& filePath, qint64 fileLength,
                             std::optional<ImUploadCancelToken> cancelToken,
                             ImUploadProgressCallback onProgress)
    : m_head(form.head)
    , m_tail(form.tail)
    , m_file(filePath)
    , m_fileLength(fileLength)
    , m_total(form.head.size() + fileLength + form.tail.size())
    , m_cancelToken(std::move(cancelToken))
    , m_onProgress(std::move(onProgress))
{
}

DocUploadBody::~DocUploadBody() = default;

bool DocUploadBody::openBody()
{
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    // Unbuffered keeps QIODevice from reading ahead, so progress and cancel checks follow what the
    // reader really asks for.
    return open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool DocUploadBody::seek(qint64 position)
{
    // The exchange sends this body through one that never rewinds, so an upload that went out
    // is not sent again after a connection reset.
    if (position < 0 || position > m_total)
        return false;
    QIODevice::seek(position);
    m_offset = position;
    return true;
}

qint64 DocUploadBody::fail()
{
    // The flag is set before the abort, so code that reacts to the abort already finds
    // readFailed() true.
    m_readFailed = true;
    if (m_abortRequest)
        m_abortRequest();
    return -1;
}

qint64 DocUploadBody::readData(char* data, qint64 maxSize)
{
    // This precedes the cancel check, so a read at the end gives 0 even after a cancel.
    if (m_offset >= m_total || maxSize <= 0)
        return 0;
    if (m_cancelToken && m_cancelToken->isCancelled()) {
        // The token's own listener aborts the request; nothing more goes out meanwhile.
        return -1;
    }
    const qint64 headLength = m_head.size();
    const qint64 fileEnd = headLength + m_fileLength;
    qint64 count = 0;
    // One call serves one section. With a head of 400 bytes, a file of 1000 and a tail of 40,
    // large reads return 400, 1000 and 40, and progress reports 400, 1400 and 1440 of 1440.
    if (m_offset < headLength) {
        count = std::min(maxSize, headLength - m_offset);
        std::copy_n(m_head.constData() + m_offset, count, data);
    } else if (m_offset < fileEnd) {
        const qint64 fileOffset = m_offset - headLength;
        if (m_file.pos() != fileOffset && !m_file.seek(fileOffset))
            return fail();
        // The bound at fileEnd leaves out bytes appended to the file after it was measured; they
        // would push the body past its declared length.
        const qint64 wanted = std::min({maxSize, fileEnd - m_offset, kDocBodyChunkBytes});
        count = m_file.read(data, wanted);
        // A file that shrank since it was measured cannot fill the promised Content-Length.
        if (count <= 0)
            return fail();
    } else {
        const qint64 tailOffset = m_offset - fileEnd;
        count = std::min(maxSize, qint64(m_tail.size()) - tailOffset);
        std::copy_n(m_tail.constData() + tailOffset, count, data);
    }
    m_offset += count;
    if (m_onProgress) {
        try {
            m_onProgress(m_offset, m_total);
        } catch (...) {
            // Qt reads the body inside its own event handling, which an exception must not cross.
            Log::w(kDocBodyLogTag, QStringLiteral("progress listener failed"));
        }
    }
    return count;
}

qint64 DocUploadBody::writeData(const char*, qint64) { return -1; }

} // namespace vandrel
