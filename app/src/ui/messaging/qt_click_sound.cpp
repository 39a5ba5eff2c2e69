#include "ui/messaging/qt_click_sound.h"

#if defined(VANDREL_HAVE_MULTIMEDIA)
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#endif

namespace vandrel {

#if defined(VANDREL_HAVE_MULTIMEDIA)

namespace {

// Loaded once and kept: a notice may come every few seconds, and reading the WAV again each time
// would only cost.
class QtClickSound final : public ClickSound {
public:
    explicit QtClickSound(const QAudioDevice& output)
    {
        m_effect.setAudioDevice(output);
        m_effect.setSource(QUrl(QStringLiteral("qrc:/vandrel/sounds/message_click.wav")));
        m_effect.setVolume(0.5f);
    }

    void play() override
    {
        // A sound still loading, or one that failed to load, is skipped rather than queued.
        if (m_effect.status() == QSoundEffect::Ready)
            m_effect.play();
    }

private:
    QSoundEffect m_effect;
};

} // namespace

std::unique_ptr<ClickSound> makeSystemClickSound()
{
    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (output.isNull())
        return std::make_unique<SilentClickSound>();
    return std::make_unique<QtClickSound>(output);
}

bool systemClickSoundSupported() { return true; }

#else

std::unique_ptr<ClickSound> makeSystemClickSound() { return std::make_unique<SilentClickSound>(); }

bool systemClickSoundSupported() { return false; }

#endif

} // namespace vandrel
