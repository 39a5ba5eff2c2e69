#include "ui/messaging/qt_click_sound.h"

#include "ui/plugin/multimedia_plugin.h"
#include "ui/plugin/plugin_library.h"

#include <QUrl>

namespace vandrel {

namespace {

// Loaded once and kept: a notice may come every few seconds, and reading the WAV again each time
// would only cost.
class PluginClickSound final : public ClickSound {
public:
    explicit PluginClickSound(std::unique_ptr<PluginClickPlayer> player)
        : m_player(std::move(player))
    {
    }

    void play() override { m_player->play(); }

private:
    std::unique_ptr<PluginClickPlayer> m_player;
};

} // namespace

std::unique_ptr<ClickSound> makeSystemClickSound()
{
    MultimediaPlugin* plugin = multimediaPlugin();
    std::unique_ptr<PluginClickPlayer> player =
        plugin ? plugin->makeClickPlayer(QUrl(QStringLiteral("qrc:/vandrel/sounds/message_click.wav")), 0.5f)
               : nullptr;
    if (!player)
        return std::make_unique<SilentClickSound>();
    return std::make_unique<PluginClickSound>(std::move(player));
}

} // namespace vandrel
