#include "ui/artifact/artifact_mpv_library.h"

#include "base/log/log.h"

#include <QLibrary>
#include <QMutex>

#include <clocale>

namespace vandrel {

namespace {

template <typename F> bool resolveMpvFunction(QLibrary& library, F& function, const char* name)
{
    function = reinterpret_cast<F>(library.resolve(name));
    return function != nullptr;
}

} // namespace

const ArtifactMpvLibrary* artifactMpvLibrary()
{
    static QMutex mutex;
    static bool attempted = false;
    static ArtifactMpvLibrary functions;
    static const ArtifactMpvLibrary* loaded = nullptr;
    const QMutexLocker lock(&mutex);
    if (attempted)
        return loaded;
    attempted = true;
    // Never unloaded: players and their render contexts may outlive any one owner.
    static QLibrary library(QStringLiteral("libmpv.so.2"));
    if (!library.load()) {
        Log::w(QStringLiteral("im.media"), QStringLiteral("libmpv not loaded: ") + library.errorString());
        return nullptr;
    }
    ArtifactMpvLibrary& f = functions;
    const bool complete = resolveMpvFunction(library, f.create, "mpv_create")
                          && resolveMpvFunction(library, f.initialize, "mpv_initialize")
                          && resolveMpvFunction(library, f.terminateDestroy, "mpv_terminate_destroy")
                          && resolveMpvFunction(library, f.setOptionString, "mpv_set_option_string")
                          && resolveMpvFunction(library, f.command, "mpv_command")
                          && resolveMpvFunction(library, f.setProperty, "mpv_set_property")
                          && resolveMpvFunction(library, f.observeProperty, "mpv_observe_property")
                          && resolveMpvFunction(library, f.waitEvent, "mpv_wait_event")
                          && resolveMpvFunction(library, f.setWakeupCallback, "mpv_set_wakeup_callback")
                          && resolveMpvFunction(library, f.errorString, "mpv_error_string")
                          && resolveMpvFunction(library, f.renderContextCreate, "mpv_render_context_create")
                          && resolveMpvFunction(library, f.renderContextFree, "mpv_render_context_free")
                          && resolveMpvFunction(library, f.renderContextRender, "mpv_render_context_render")
                          && resolveMpvFunction(library, f.renderContextSetUpdateCallback,
                                                "mpv_render_context_set_update_callback")
                          && resolveMpvFunction(library, f.renderContextUpdate, "mpv_render_context_update");
    if (!complete) {
        Log::w(QStringLiteral("im.media"), QStringLiteral("libmpv lacks a function of the render API"));
        return nullptr;
    }
    // libmpv refuses to create a player unless numbers are formatted the C way.
    std::setlocale(LC_NUMERIC, "C");
    loaded = &functions;
    return loaded;
}

} // namespace vandrel
