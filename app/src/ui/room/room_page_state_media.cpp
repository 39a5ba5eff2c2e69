#include "net/im/im_message_api.h"
#include "state/home/home_room_resources.h"
#include "ui/room/room_page_state.h"

namespace vandrel {

namespace {

QCoro::Task<std::optional<ImVoiceTranscript>> pageFetchTranscript(std::shared_ptr<ImVoiceMessageApi> api,
                                                                  qint64 messageId)
{
    co_return co_await api->voiceTranscript(messageId);
}

QCoro::Task<> pageMarkListened(std::shared_ptr<ImVoiceMessageApi> api, qint64 messageId)
{
    const bool listened = co_await api->markVoiceListened(messageId);
    if (!listened)
        throw std::runtime_error("voice listen was not confirmed");
}

} // namespace

void RoomPageState::bindMedia(RoomChatController* controller)
{
    // A room the home page opened brings its resources; a room without them (a test's, a
    // messaging session without a file cache) offers no downloads and no voice service.
    const HomeRoomResources* resources = controller ? HomeRoomResources::of(controller) : nullptr;
    if (resources) {
        m_media->setFileCache(resources->fileCache());
        m_media->setFileDesktop(resources->fileDesktop());
        if (const std::shared_ptr<ImVoiceMessageApi> api = resources->voiceApi()) {
            m_media->setVoiceService([api](qint64 messageId) { return pageFetchTranscript(api, messageId); },
                                     [api](qint64 messageId) { return pageMarkListened(api, messageId); });
        }
    }
    m_media->setRoom(controller, m_rows);
}

} // namespace vandrel
