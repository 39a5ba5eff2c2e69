/*
 * Builds the upload clients and wraps them in the callables a room uploads through. `production`
 * makes the document and video clients and hands them to `over`, which puts the media router on
 * top. `bindRoomUploadLegs` then captures the shared pointers in lambdas, and each upload call
 * passes copies on to one of the two coroutines. Ownership is the point of that path: whoever runs
 * an upload has to hold every client it reaches.
 */
#include "state/home/room_upload_binding.h"

#include "net/upload/doc_upload_client.h"
#include "net/upload/im_media_upload_client.h"
#include "net/upload/vod_upload_client.h"
#include "records/im/im_upload.h"

#include <utility>

namespace vandrel {

namespace {

// The client is taken by value so that it lives in the coroutine frame; the lambda that starts the
// upload may be destroyed while the upload is still suspended.
QCoro::Task<InlineImageUpload> uploadInlineImage(std::shared_ptr<DocUploadClient> documents, QString filePath,
                                                 QString fileName, QString mime,
                                                 RoomUploadLegs::Progress onProgress,
                                                 std::optional<ImUploadCancelToken> cancelToken)
{
    const DocUploadResult stored =
        co_await documents->upload(std::move(filePath), std::move(fileName), std::move(mime),
                                   std::move(onProgress), std::move(cancelToken));
    co_return InlineImageUpload{.docId = stored.docId, .url = stored.url};
}

QCoro::Task<ImFileUploadResult> uploadRoomFile(std::shared_ptr<ImMediaUploadClient> media,
                                               std::shared_ptr<DocUploadClient> documents,
                                               std::shared_ptr<VodUploadClient> videos, QString filePath,
                                               QString fileName, QString mime, qint64 expectedSize,
                                               RoomUploadLegs::Progress onProgress,
                                               std::optional<ImUploadCancelToken> cancelToken)
{
    // The router's legs refer to the two clients without owning them: they stay alive here
    // until the upload has ended.
    static_cast<void>(documents);
    // By-value parameters last as long as the coroutine frame even if nothing reads them. The
    // casts just mark them as used; removing the parameters themselves would end that hold on the
    // clients.
    static_cast<void>(videos);
    // Awaiting here, instead of handing back the client's own task, keeps this frame and its
    // pointers until the result has arrived.
    co_return co_await media->upload(std::move(filePath), std::move(fileName), std::move(mime), expectedSize,
                                     std::move(onProgress), std::move(cancelToken));
}

} // namespace

RoomUploadClients RoomUploadClients::over(std::shared_ptr<DocUploadClient> documents,
                                          std::shared_ptr<VodUploadClient> videos)
{
    // The leg captures a bare pointer, which stays valid when `videos` is moved below because
    // moving a shared pointer leaves the object in place.
    const VodUploadClient* video = videos.get();
    ImVideoUploadLeg videoLeg = [video](QString filePath, QString fileName, QString mime, qint64 expectedSize,
                                        ImUploadProgressCallback onProgress,
                                        std::optional<ImUploadCancelToken> cancelToken) {
        return video->upload(std::move(filePath), std::move(fileName), std::move(mime), expectedSize,
                             std::move(onProgress), std::move(cancelToken));
    };
    // This has to come before `documents` is moved into the result, since it dereferences the
    // pointer.
    auto media = std::make_shared<ImMediaUploadClient>(ImMediaUploadClient::documentLegOf(*documents),
                                                       std::move(videoLeg));
    return RoomUploadClients{
        .documents = std::move(documents), .videos = std::move(videos), .media = std::move(media)};
}

RoomUploadClients RoomUploadClients::production(ActivityRegistry& registry)
{
    DocUploadSettings settings;
    // The settings carry the registry's address and not a copy, so the registry has to outlive
    // their use.
    settings.activityRegistry = &registry;
    std::shared_ptr<VodUploadClient> videos = VodUploadClient::production(registry);
    return over(std::make_shared<DocUploadClient>(std::move(settings)), std::move(videos));
}

RoomUploadLegs bindRoomUploadLegs(const RoomUploadClients& clients)
{
    RoomUploadLegs legs;
    // Captures the document client alone, so an inline image does not prolong the life of the
    // video client or the router.
    legs.docUpload = [documents = clients.documents](QString filePath, QString fileName, QString mime,
                                                     RoomUploadLegs::Progress onProgress,
                                                     std::optional<ImUploadCancelToken> cancelToken) {
        return uploadInlineImage(documents, std::move(filePath), std::move(fileName), std::move(mime),
                                 std::move(onProgress), std::move(cancelToken));
    };
    // Copying the struct copies its three shared pointers, so the leg holds the router together
    // with the clients beneath it.
    legs.mediaUpload = [clients](QString filePath, QString fileName, QString mime, qint64 expectedSize,
                                 RoomUploadLegs::Progress onProgress,
                                 std::optional<ImUploadCancelToken> cancelToken) {
        return uploadRoomFile(clients.media, clients.documents, clients.videos, std::move(filePath),
                              std::move(fileName), std::move(mime), expectedSize, std::move(onProgress),
                              std::move(cancelToken));
    };
    legs.serviceFailureText = [](const std::exception& error) -> std::optional<QString> {
        if (!ImUploadFailure::of(error))
            return std::nullopt;
        return imMediaUploadFailureText(error);
    };
    return legs;
}

} // namespace vandrel
