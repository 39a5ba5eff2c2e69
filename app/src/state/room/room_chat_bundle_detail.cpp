// The forwarded chat bundles a room shows: their content comes from the room's service.
#include "state/room/room_chat_controller.h"

namespace vandrel {

namespace {

// A free coroutine: its parameters live in its frame, so the service stays for the whole load.
QCoro::Task<ImBundleDetail> loadRoomBundleDetail(std::shared_ptr<ImApi> api, qint64 messageId)
{
    if (!api)
        throw std::logic_error("no messaging service");
    co_return co_await api->bundleDetail(messageId);
}

} // namespace

std::function<QCoro::Task<ImBundleDetail>()> RoomChatController::bundleDetailLoader(qint64 messageId) const
{
    std::shared_ptr<ImApi> api = m_api;
    return [api, messageId] { return loadRoomBundleDetail(api, messageId); };
}

} // namespace vandrel
