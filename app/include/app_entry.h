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

// What the host hands the application library: the window to load the root view into and
// the library's end of the channel messenger. Nothing else crosses between the two.
struct VandrelEngineHandle {
    QQuickWindow* window = nullptr;
    vandrel::channels::BinaryMessenger* messenger = nullptr;
};

// The library's single exported entry; returns at once, the start goes on in the event loop.
extern "C" VANDREL_APP_EXPORT void vandrelAppMain(const VandrelEngineHandle* handle);
