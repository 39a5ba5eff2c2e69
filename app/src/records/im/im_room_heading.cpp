/*
 * Reads the fields that room-list entries have in common from a JSON object and writes them back
 * under the same keys. Bad input becomes an empty text or null here, so a damaged heading does not
 * stop an entry from loading. Writing adds to the caller's JSON value, which lets an entry append
 * its own keys.
 */
#include "records/im/im_room_heading.h"

#include "records/im/im_record_json.h"

namespace vandrel {

ImRoomHeading ImRoomHeading::fromJson(const Json& object)
{
    ImRoomHeading h;
    h.roomId = stringOrEmpty(object, "room_id");
    h.title = stringOrEmpty(object, "title");
    h.directPeerPrincipal = stringOrNull(object, "direct_peer_principal");
    h.directPeerAvatarUrl = stringOrNull(object, "direct_peer_avatar_url");
    // A blank signature counts as none, so this field has its own helper and does not use
    // stringOrNull like the two above.
    h.directPeerSignature = optSignature(imField(object, "direct_peer_signature"));
    h.roomType = stringOrEmpty(object, "room_type");
    h.scene = stringOrEmpty(object, "scene");
    h.phase = stringOrEmpty(object, "phase");
    return h;
}

void ImRoomHeading::writeJson(Json& json) const
{
    json["room_id"] = textJson(roomId);
    json["title"] = textJson(title);
    json["direct_peer_principal"] = optionalTextJson(directPeerPrincipal);
    json["direct_peer_avatar_url"] = optionalTextJson(directPeerAvatarUrl);
    json["direct_peer_signature"] = optionalTextJson(directPeerSignature);
    json["room_type"] = textJson(roomType);
    json["scene"] = textJson(scene);
    json["phase"] = textJson(phase);
}

} // namespace vandrel
