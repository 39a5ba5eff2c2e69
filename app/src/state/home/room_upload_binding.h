#pragma once

#include "state/room/room_upload_pump.h"

#include <memory>

namespace vandrel {

class ActivityRegistry;
class DocUploadClient;
class ImMediaUploadClient;
class VodUploadClient;

// The upload clients the messaging session shares between its rooms: the document service for
// inline images, and the media router over the document and the video service for files.
struct RoomUploadClients {
    std::shared_ptr<DocUploadClient> documents;
    std::shared_ptr<VodUploadClient> videos;
    std::shared_ptr<ImMediaUploadClient> media;

    // The clients of the running system, with their leases in `registry`.
    static RoomUploadClients production(ActivityRegistry& registry);
    // A router over `documents` and `videos`; both must be set.
    static RoomUploadClients over(std::shared_ptr<DocUploadClient> documents,
                                  std::shared_ptr<VodUploadClient> videos);
};

// The legs a room uploads through, bound to `clients`. Each leg holds the clients it uses, so a
// room that outlives the session's tear-down still finishes the upload it started. The failure
// text answers only for the services' own failures; the room words everything else itself.
RoomUploadLegs bindRoomUploadLegs(const RoomUploadClients& clients);

} // namespace vandrel
