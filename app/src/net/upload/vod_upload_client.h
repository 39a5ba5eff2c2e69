#pragma once

#include "net/upload/vod_http_transport.h"
#include "net/upload/vod_sign_cache.h"
#include "records/im/im_upload.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

class ActivityRegistry;

// Uploads one local video to Tencent Cloud VOD: a signature (cached across uploads), an
// ApplyUploadUGC for temporary storage credentials, a streamed PUT of the file to the object
// storage, and a CommitUploadUGC that yields the video's file id and playback address.
//
// The whole upload has one deadline and each step its own limit. A step is tried again only
// when no connection came about, so nothing can have reached the service; every failure is a
// VodUploadException whose `ambiguous` flag says whether the video may have been stored all the
// same, and such a failure is never retried here.
class VodUploadClient {
public:
    using Progress = VodPutBody::Progress;

    struct TimeSources {
        // A monotonic time in milliseconds for the upload's deadline; the application clock by
        // default.
        std::function<qint64()> elapsedMs;
        // Whole seconds since the epoch, for signing the PUT; the application clock by default.
        std::function<qint64()> wallSeconds;
    };

    static constexpr qint64 kMaxVideoBytes = 104857600;

    VodUploadClient(ActivityRegistry& registry, VodSignCache& signCache,
                    std::shared_ptr<VodHttpTransport> transport, VodUploadTimeouts timeouts = {},
                    TimeSources timeSources = {});

    // A client over Qt's HTTP client and the process's signature cache.
    static std::unique_ptr<VodUploadClient> production(ActivityRegistry& registry,
                                                       VodUploadTimeouts timeouts = {});

    // Uploads the file at `filePath`; `fileName` gives the video's name and type, `mime` must be
    // one of the canonical video types, `expectedSize` the length the caller measured. The
    // client may be destroyed while an upload runs: the upload keeps what it needs.
    QCoro::Task<ImFileUploadResult> upload(QString filePath, QString fileName, QString mime,
                                           qint64 expectedSize, Progress onProgress = {},
                                           std::optional<ImUploadCancelToken> cancelToken = {}) const;

private:
    QPointer<ActivityRegistry> m_registry;
    VodSignCache* m_signCache;
    std::shared_ptr<VodHttpTransport> m_transport;
    VodUploadTimeouts m_timeouts;
    TimeSources m_timeSources;
};

} // namespace vandrel
