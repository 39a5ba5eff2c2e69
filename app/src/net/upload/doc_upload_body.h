#pragma once

#include "net/upload/upload_http_exchange.h"
#include "records/im/im_upload.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <functional>
#include <optional>

namespace vandrel {

// The multipart parts of one document upload that do not depend on the file's bytes: built
// once per upload and reused for every base address.
struct DocUploadForm {
    QByteArray boundary;
    // The form fields and the file part's header.
    QByteArray head;
    // CR LF, the closing boundary, CR LF.
    QByteArray tail;

    // The part name the service gets for `fileName`: double quotes, CR and LF removed, then
    // trimmed; "file" when nothing is left. It is written into a quoted header value, so
    // those three characters would break the part's header.
    static QString partName(const QString& fileName);
    // `mime` when it is a plain "type/subtype" of token characters, else
    // "application/octet-stream": a header line must not carry anything else.
    static QString partMime(const QString& mime);

    // Fields "md5", "bizId", "cliReqId", "sessionId" in this order, then the file part.
    static DocUploadForm build(const QString& boundary, const QString& md5, const QString& bizId,
                               const QString& clientRequestId, const QString& fileName, const QString& mime);
};

// One request body of a document upload: the head, the file's first `fileLength` bytes read
// from disk as the network asks for them, and the tail. The file is never held in memory.
// Every chunk handed out first checks the cancel token and then reports progress (sent
// bytes including head and tail, against the whole length), so the last report equals the
// Content-Length.
class DocUploadBody final : public QIODevice, public UploadBodyDevice {
public:
    DocUploadBody(const DocUploadForm& form, const QString& filePath, qint64 fileLength,
                  std::optional<ImUploadCancelToken> cancelToken, ImUploadProgressCallback onProgress);
    ~DocUploadBody() override;

    // Opens the file; false when it cannot be opened.
    bool openBody();

    QIODevice* device() override { return this; }
    void setAbortRequest(std::function<void()> abort) override { m_abortRequest = std::move(abort); }
    bool readFailed() const override { return m_readFailed; }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_total; }
    bool seek(qint64 position) override;
    bool atEnd() const override { return m_offset >= m_total; }
    qint64 bytesAvailable() const override { return m_total - m_offset; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    qint64 fail();

    QByteArray m_head;
    QByteArray m_tail;
    QFile m_file;
    qint64 m_fileLength;
    qint64 m_total;
    qint64 m_offset = 0;
    std::optional<ImUploadCancelToken> m_cancelToken;
    ImUploadProgressCallback m_onProgress;
    std::function<void()> m_abortRequest;
    bool m_readFailed = false;
};

} // namespace vandrel
