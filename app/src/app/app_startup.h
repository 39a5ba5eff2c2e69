#pragma once

#include "app_entry.h"

#include <QCoroTask>
#include <QPointer>
#include <QQuickWindow>

namespace vandrel {

class RootApplication;

// The library's start: guards the process, hooks the error reports, opens the log file,
// starts the media runtime once the host's window has shown its first frame and, once the
// runtime's attempt has ended, loads the root view into that window. Returns at once; the
// rest goes on in the event loop.
void runVandrelApp(const VandrelEngineHandle& handle);

// Builds the client metadata from the package information and loads the root view into
// `window`. Answers the root (owned by the window), or none when the window is gone or the
// view could not be built.
QCoro::Task<RootApplication*> runAppWithPackageMetadata(QPointer<QQuickWindow> window);

// The library's end of the host channels, as handed over at start (none before).
channels::BinaryMessenger* libraryMessenger();

} // namespace vandrel
