#pragma once

#include <QtGlobal>

class QQuickWindow;

namespace vandrel::channels {
class BinaryMessenger;
}

#if defined(VANDREL_APP_BUILDING)
#define VANDREL_APP_EXPORT Q_DECL_EXPORT
#else
#define VANDREL_APP_EXPORT Q_DECL_IMPORT
#endif

// What the host hands the application library: the window to load the root view into, the
// library's end of the channel messenger and, for the start log, which scene graph the host
// chose for the window and why. Nothing else crosses between the two.
struct VandrelEngineHandle {
    QQuickWindow* window = nullptr;
    vandrel::channels::BinaryMessenger* messenger = nullptr;
    // UTF-8, e.g. "software: no GPU render node under /dev/dri"; none when the host says nothing.
    const char* sceneGraphNote = nullptr;
};

// The library's single exported entry; returns at once, the start goes on in the event loop.
extern "C" VANDREL_APP_EXPORT void vandrelAppMain(const VandrelEngineHandle* handle);
