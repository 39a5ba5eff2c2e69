#include "ui/artifact/artifact_mpv_library.h"

#include "base/log/log.h"
#include "base/platform/media_runtime.h"

#include <QLibrary>
#include <QMutex>

#include <clocale>
#include <memory>
#include <vector>

namespace vandrel {

namespace {

template <typename F> bool resolveMpvFunction(QLibrary& library, F& function, const char* name)
{
    function = reinterpret_cast<F>(library.resolve(name));
    return function != nullptr;
}

} // namespace

namespace {

// The process's one attempt to load libmpv and what it found.
struct ArtifactMpvLoad {
    QMutex mutex;
    bool attempted = false;
    ArtifactMpvLibrary functions;
    const ArtifactMpvLibrary* loaded = nullptr;
    // Every library tried, kept: a QLibrary lets go of nothing as it goes, and a library that
    // loaded stays loaded.
    std::vector<std::unique_ptr<QLibrary>> libraries;
};

ArtifactMpvLoad& artifactMpvLoad()
{
    static ArtifactMpvLoad load;
    return load;
}

} // namespace

void resetArtifactMpvLibraryForTesting()
{
    ArtifactMpvLoad& load = artifactMpvLoad();
    const QMutexLocker lock(&load.mutex);
    load.attempted = false;
    load.loaded = nullptr;
    load.functions = {};
}

const ArtifactMpvLibrary* artifactMpvLibrary()
{
    ArtifactMpvLoad& load = artifactMpvLoad();
    const QMutexLocker lock(&load.mutex);
    if (load.attempted)
        return load.loaded;
    load.attempted = true;
    // Never unloaded (nor let go of): players and their render contexts may outlive any one
    // owner. Loaded here for the first time in the process: the start only looked for the file.
    QLibrary* library =
        load.libraries.emplace_back(std::make_unique<QLibrary>(imMediaRuntimeLibraryName())).get();
    if (!library->load()) {
        Log::w(QStringLiteral("im.media"), QStringLiteral("libmpv not loaded: ") + library->errorString());
        reportImMediaRuntimeLoadFailure();
        return nullptr;
    }
    ArtifactMpvLibrary& f = load.functions;
    const bool complete = resolveMpvFunction(*library, f.create, "mpv_create")
                          && resolveMpvFunction(*library, f.initialize, "mpv_initialize")
                          && resolveMpvFunction(*library, f.terminateDestroy, "mpv_terminate_destroy")
                          && resolveMpvFunction(*library, f.setOptionString, "mpv_set_option_string")
                          && resolveMpvFunction(*library, f.command, "mpv_command")
                          && resolveMpvFunction(*library, f.setProperty, "mpv_set_property")
                          && resolveMpvFunction(*library, f.observeProperty, "mpv_observe_property")
                          && resolveMpvFunction(*library, f.waitEvent, "mpv_wait_event")
                          && resolveMpvFunction(*library, f.setWakeupCallback, "mpv_set_wakeup_callback")
                          && resolveMpvFunction(*library, f.errorString, "mpv_error_string")
                          && resolveMpvFunction(*library, f.renderContextCreate, "mpv_render_context_create")
                          && resolveMpvFunction(*library, f.renderContextFree, "mpv_render_context_free")
                          && resolveMpvFunction(*library, f.renderContextRender, "mpv_render_context_render")
                          && resolveMpvFunction(*library, f.renderContextSetUpdateCallback,
                                                "mpv_render_context_set_update_callback")
                          && resolveMpvFunction(*library, f.renderContextUpdate, "mpv_render_context_update");
    if (!complete) {
        Log::w(QStringLiteral("im.media"), QStringLiteral("libmpv lacks a function of the render API"));
        reportImMediaRuntimeLoadFailure();
        return nullptr;
    }
    resolveMpvFunction(*library, f.streamCbAddRo, "mpv_stream_cb_add_ro");
    // libmpv refuses to create a player unless numbers are formatted the C way.
    std::setlocale(LC_NUMERIC, "C");
    load.loaded = &load.functions;
    return load.loaded;
}

} // namespace vandrel
