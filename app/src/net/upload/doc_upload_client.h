#pragma once

#include "net/upload/upload_http_exchange.h"
#include "records/im/doc_upload_records.h"
#include "records/im/im_upload.h"

#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <optional>

// The document service's base addresses, tried in this order (https, path "/doc/"). Packaging
// names the real hosts with -DVANDREL_DOC_SERVICE_BASE_URLS=a,b,c.
#ifndef VANDREL_DOC_SERVICE_BASE_URLS
#define VANDREL_DOC_SERVICE_BASE_URLS                                                                        \
    "https://doc-a.norvane-docs.com/doc/,https://doc-b.norvane-docs.com/doc/,https://doc.norvane.cn/doc/"
#endif

namespace vandrel {

class ActivityRegistry;

// How a DocUploadClient reaches the document service.
struct DocUploadSettings {
    // Tried in order: a network failure or a server error moves on to the next one.
    QStringList baseUrls = buildBaseUrls();
    // Sent as the form field "bizId".
    QString bizId = QStringLiteral("vandrel-im");
    // One whole upload POST: connect, send, read the reply.
    std::chrono::milliseconds uploadTimeout{180000};
    // The connect limit of every request, and the limit of one whole resolve exchange.
    std::chrono::milliseconds shortTimeout{10000};
    // Where the upload's lease is taken; nullptr means the application's registry.
    ActivityRegistry* activityRegistry = nullptr;
    // The TLS settings of every request; none uses the system's. Tests trust their own CA here.
    std::optional<QSslConfiguration> tlsConfiguration;

    // The base addresses this build was made with.
    static QStringList buildBaseUrls();
};

// A stored document and the address it is downloaded from.
struct DocUploadResult {
    // Non-blank and trimmed.
    QString docId;
    QString url;

    friend bool operator==(const DocUploadResult&, const DocUploadResult&) = default;
};

// Sends one local file to the document service as a multipart form with the MD5 of its
// content, then asks the service for the file's download address. Every failure is a
// DocUploadException, except that an unreadable file, a failed TLS handshake or a reply that
// is not UTF-8 pass as UploadTransferError. An upload that may have reached the service (a
// time-out, a connection lost after the whole request went out) is reported ambiguous and no
// other base address is tried, so the file is never stored twice by the client itself. The
// client keeps no state between uploads; several may run at once.
class DocUploadClient {
public:
    explicit DocUploadClient(DocUploadSettings settings = {});

    const DocUploadSettings& settings() const { return m_settings; }

    // Holds an activity lease of site docUpload until it ends, however it ends.
    QCoro::Task<DocUploadResult> upload(QString filePath, QString fileName, QString mime,
                                        ImUploadProgressCallback onProgress = {},
                                        std::optional<ImUploadCancelToken> cancelToken = {}) const;

    // The download address of a stored document; fails with "doc_resolve_failed" when no base
    // address gives one the receivers would accept.
    QCoro::Task<QString> resolveUrl(QString docId) const;

private:
    DocUploadSettings m_settings;
};

} // namespace vandrel
