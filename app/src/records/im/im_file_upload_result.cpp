/*
 * Makes the record of a finished upload. Both public factories only pick the storage kind and hand
 * over to checked(), which throws before the private constructor runs. A record built through them
 * therefore has a non-empty id and URL and at least one byte.
 */
#include "records/im/im_file_upload_result.h"

#include "base/errors.h"

#include <utility>

namespace vandrel {

ImFileUploadResult::ImFileUploadResult(ImFileStorage storage, QString resourceId, QString url, qint64 uploadedBytes)
    : m_storage(storage)
    , m_resourceId(std::move(resourceId))
    , m_url(std::move(url))
    , m_uploadedBytes(uploadedBytes)
{
}

ImFileUploadResult ImFileUploadResult::checked(ImFileStorage storage, const QString& resourceId, qint64 uploadedBytes,
                                               const QString& url)
{
    // Built before the checks so that whichever one fails names the storage.
    const QString prefix = QStringLiteral("im_upload_result[") + imFileStorageName(storage) + QStringLiteral("]: ");
    if (resourceId.isEmpty())
        throw ArgumentError(QString(), prefix + QStringLiteral("resourceId must be non-empty"));
    if (url.isEmpty())
        throw ArgumentError(QString(), prefix + QStringLiteral("url must be non-empty"));
    // Zero is refused too: 0 throws, 1 passes.
    if (uploadedBytes <= 0)
        throw ArgumentError(QString(), prefix + QStringLiteral("uploadedBytes must be a positive integer"));
    return ImFileUploadResult(storage, resourceId, url, uploadedBytes);
}

ImFileUploadResult ImFileUploadResult::doc(const QString& resourceId, qint64 uploadedBytes, const QString& url)
{
    return checked(ImFileStorage::doc, resourceId, uploadedBytes, url);
}

ImFileUploadResult ImFileUploadResult::vod(const QString& resourceId, qint64 uploadedBytes, const QString& url)
{
    return checked(ImFileStorage::vod, resourceId, uploadedBytes, url);
}

QString ImFileUploadResult::toString() const
{
    // The storage name holds no "%", so the second arg() can only fill the %2 of the pattern.
    return QStringLiteral("ImFileUploadResult(storage=%1 bytes=%2)")
        .arg(imFileStorageName(m_storage))
        .arg(m_uploadedBytes);
}

} // namespace vandrel
