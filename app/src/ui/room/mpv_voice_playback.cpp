#include "base/log/log.h"
#include "ui/room/room_voice_playback.h"

#include <QLibrary>
#include <QMetaObject>
#include <QPointer>

// Only the types and signatures: libmpv is opened at run time, like the media runtime's probe.
#include <mpv/client.h>

#include <clocale>
#include <stdexcept>

namespace vandrel {

namespace {

struct VoiceMpvFunctions {
    decltype(&mpv_create) create = nullptr;
    decltype(&mpv_set_option_string) setOptionString = nullptr;
    decltype(&mpv_initialize) initialize = nullptr;
    decltype(&mpv_command) command = nullptr;
    decltype(&mpv_set_property_string) setPropertyString = nullptr;
    decltype(&mpv_observe_property) observeProperty = nullptr;
    decltype(&mpv_wait_event) waitEvent = nullptr;
    decltype(&mpv_set_wakeup_callback) setWakeupCallback = nullptr;
    decltype(&mpv_terminate_destroy) terminateDestroy = nullptr;

    template <typename T> static T get(QLibrary& library, const char* name)
    {
        return reinterpret_cast<T>(library.resolve(name));
    }

    bool resolve(QLibrary& library)
    {
        create = get<decltype(create)>(library, "mpv_create");
        setOptionString = get<decltype(setOptionString)>(library, "mpv_set_option_string");
        initialize = get<decltype(initialize)>(library, "mpv_initialize");
        command = get<decltype(command)>(library, "mpv_command");
        setPropertyString = get<decltype(setPropertyString)>(library, "mpv_set_property_string");
        observeProperty = get<decltype(observeProperty)>(library, "mpv_observe_property");
        waitEvent = get<decltype(waitEvent)>(library, "mpv_wait_event");
        setWakeupCallback = get<decltype(setWakeupCallback)>(library, "mpv_set_wakeup_callback");
        terminateDestroy = get<decltype(terminateDestroy)>(library, "mpv_terminate_destroy");
        return create && setOptionString && initialize && command && setPropertyString && observeProperty
               && waitEvent && setWakeupCallback && terminateDestroy;
    }
};

constexpr quint64 kVoicePauseReply = 1;

// One libmpv handle that plays audio of local files only: no video output, no scripts, no
// configuration of the user's, and nothing but the file protocol.
class MpvVoicePlayback final : public RoomVoicePlayback {
public:
    MpvVoicePlayback()
        : m_library(QStringLiteral("libmpv.so.2"))
    {
    }

    ~MpvVoicePlayback() override
    {
        if (!m_handle)
            return;
        m_mpv.setWakeupCallback(m_handle, nullptr, nullptr);
        m_mpv.terminateDestroy(m_handle);
    }

    void open(const QString& path) override
    {
        ensureHandle();
        m_path = path;
        load();
    }

    void play() override
    {
        ensureHandle();
        if (m_completed || m_idle) {
            load();
            return;
        }
        m_mpv.setPropertyString(m_handle, "pause", "no");
    }

    void pause() override
    {
        if (m_handle)
            m_mpv.setPropertyString(m_handle, "pause", "yes");
    }

    void stop() override
    {
        if (!m_handle)
            return;
        const char* args[] = {"stop", nullptr};
        m_mpv.command(m_handle, args);
    }

private:
    void ensureHandle()
    {
        if (m_handle)
            return;
        if (!m_library.load() || !m_mpv.resolve(m_library))
            throw std::runtime_error("libmpv not loaded");
        std::setlocale(LC_NUMERIC, "C");
        m_handle = m_mpv.create();
        if (!m_handle)
            throw std::runtime_error("mpv_create failed");
        for (const auto& [name, value] : {std::pair{"config", "no"},
                                          {"terminal", "no"},
                                          {"idle", "yes"},
                                          {"vid", "no"},
                                          {"vo", "null"},
                                          {"load-scripts", "no"},
                                          {"osc", "no"},
                                          {"ytdl", "no"},
                                          {"input-default-bindings", "no"},
                                          {"demuxer-max-bytes", "1MiB"},
                                          {"demuxer-lavf-o", "protocol_whitelist=file"}})
            m_mpv.setOptionString(m_handle, name, value);
        if (m_mpv.initialize(m_handle) < 0) {
            m_mpv.terminateDestroy(m_handle);
            m_handle = nullptr;
            throw std::runtime_error("mpv_initialize failed");
        }
        m_mpv.observeProperty(m_handle, kVoicePauseReply, "pause", MPV_FORMAT_FLAG);
        m_mpv.setWakeupCallback(m_handle, &MpvVoicePlayback::wakeUp, this);
    }

    void load()
    {
        const QByteArray file = m_path.toUtf8();
        const char* args[] = {"loadfile", file.constData(), "replace", nullptr};
        if (m_mpv.command(m_handle, args) < 0)
            throw std::runtime_error("loadfile refused");
        m_mpv.setPropertyString(m_handle, "pause", "no");
        setCompleted(false);
    }

    // Called on one of libmpv's threads: the events are read on the UI thread.
    static void wakeUp(void* context)
    {
        QMetaObject::invokeMethod(static_cast<MpvVoicePlayback*>(context), &MpvVoicePlayback::drain,
                                  Qt::QueuedConnection);
    }

    void drain()
    {
        while (m_handle) {
            mpv_event* event = m_mpv.waitEvent(m_handle, 0);
            if (!event || event->event_id == MPV_EVENT_NONE)
                return;
            switch (event->event_id) {
            case MPV_EVENT_FILE_LOADED:
                m_idle = false;
                setPlaying(!m_paused);
                break;
            case MPV_EVENT_PROPERTY_CHANGE: {
                const auto* property = static_cast<mpv_event_property*>(event->data);
                if (event->reply_userdata == kVoicePauseReply && property->format == MPV_FORMAT_FLAG) {
                    m_paused = *static_cast<int*>(property->data) != 0;
                    if (!m_idle)
                        setPlaying(!m_paused);
                }
                break;
            }
            case MPV_EVENT_END_FILE: {
                const auto* end = static_cast<mpv_event_end_file*>(event->data);
                m_idle = true;
                setPlaying(false);
                if (end->reason == MPV_END_FILE_REASON_EOF)
                    setCompleted(true);
                else if (end->reason == MPV_END_FILE_REASON_ERROR)
                    Q_EMIT errorOccurred(QStringLiteral("playback error %1").arg(end->error));
                break;
            }
            case MPV_EVENT_SHUTDOWN:
                return;
            default:
                break;
            }
        }
    }

    void setPlaying(bool playing)
    {
        if (playing == m_playing)
            return;
        m_playing = playing;
        Q_EMIT playingChanged(playing);
    }

    void setCompleted(bool completed)
    {
        if (completed == m_completed)
            return;
        m_completed = completed;
        Q_EMIT completedChanged(completed);
    }

    QLibrary m_library;
    VoiceMpvFunctions m_mpv;
    mpv_handle* m_handle = nullptr;
    QString m_path;
    bool m_playing = false;
    bool m_completed = false;
    bool m_paused = false;
    bool m_idle = true;
};

} // namespace

RoomVoicePlaybackFactory mpvVoicePlaybackFactory()
{
    return [] { return std::unique_ptr<RoomVoicePlayback>(std::make_unique<MpvVoicePlayback>()); };
}

} // namespace vandrel
