#pragma once

#include "records/im/im_file_storage.h"

#include <QString>

namespace vandrel {

// What a finished upload hands back: where the file now lives, its id there, its address
// and how many bytes went up. Only the upload clients build it.
class ImFileUploadResult {
public:
    // Check, in this order, that the id and the URL are not empty and the byte count is
    // positive; each failure is an ArgumentError without a parameter name whose message names
    // the storage ("im_upload_result[doc]: resourceId must be non-empty"). Values are kept
    // as given, untrimmed.
    static ImFileUploadResult doc(const QString& resourceId, qint64 uploadedBytes, const QString& url);
    static ImFileUploadResult vod(const QString& resourceId, qint64 uploadedBytes, const QString& url);

    ImFileStorage storage() const { return m_storage; }
    // The document id or the VOD file id.
    const QString& resourceId() const { return m_resourceId; }
    const QString& url() const { return m_url; }
    qint64 uploadedBytes() const { return m_uploadedBytes; }

    // "ImFileUploadResult(storage=doc bytes=123)": never the id or the URL.
    QString toString() const;

    bool operator==(const ImFileUploadResult&) const = default;

private:
    ImFileUploadResult(ImFileStorage storage, QString resourceId, QString url, qint64 uploadedBytes);
    static ImFileUploadResult checked(ImFileStorage storage, const QString& resourceId, qint64 uploadedBytes,
                                      const QString& url);

    ImFileStorage m_storage = ImFileStorage::doc;
    QString m_resourceId;
    QString m_url;
    qint64 m_uploadedBytes = 0;
};

} // namespace vandrel
