#pragma once

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/stream_cb.h>

namespace vandrel {

// The part of libmpv the artifact player calls, resolved from the library opened at run time
// (nothing links libmpv: a machine without it still starts, and media previews then fail).
struct ArtifactMpvLibrary {
    decltype(&mpv_create) create = nullptr;
    decltype(&mpv_initialize) initialize = nullptr;
    decltype(&mpv_terminate_destroy) terminateDestroy = nullptr;
    decltype(&mpv_set_option_string) setOptionString = nullptr;
    decltype(&mpv_command) command = nullptr;
    decltype(&mpv_set_property) setProperty = nullptr;
    decltype(&mpv_observe_property) observeProperty = nullptr;
    decltype(&mpv_wait_event) waitEvent = nullptr;
    decltype(&mpv_set_wakeup_callback) setWakeupCallback = nullptr;
    decltype(&mpv_error_string) errorString = nullptr;
    decltype(&mpv_render_context_create) renderContextCreate = nullptr;
    decltype(&mpv_render_context_free) renderContextFree = nullptr;
    decltype(&mpv_render_context_render) renderContextRender = nullptr;
    decltype(&mpv_render_context_set_update_callback) renderContextSetUpdateCallback = nullptr;
    decltype(&mpv_render_context_update) renderContextUpdate = nullptr;
    // The stream API through which remote media reach a player; none in a libmpv without it
    // (such a libmpv plays local files only).
    decltype(&mpv_stream_cb_add_ro) streamCbAddRo = nullptr;
};

// The loaded library, kept for the life of the process once a player needed it; none where
// it does not load or lacks a function.
const ArtifactMpvLibrary* artifactMpvLibrary();

// Forgets the attempt, so the next player tries again (with the library name in force then).
// What was loaded stays loaded. For tests that try several libraries in one process.
void resetArtifactMpvLibraryForTesting();

} // namespace vandrel
