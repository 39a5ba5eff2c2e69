#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

namespace vandrel {

enum class ImMediaRuntimeAvailability { available, unavailable };

// Called once the start attempt has ended, with its outcome; awaited by the start step.
using ImMediaRuntimeReady = std::function<QCoro::Task<>(ImMediaRuntimeAvailability)>;

// Starts the libmpv playback runtime once for the process: loads libmpv (at run time: nothing
// links it, so a machine without it still starts us), brings one handle up and down and
// lets go of the library again (a player opens it when it plays). On any failure logs W
// "im.media" "runtime unavailable" and records the runtime as unavailable; then sets the
// process-wide availability, awaits `onReady` (when given) with it, and answers it.
QCoro::Task<ImMediaRuntimeAvailability> initializeImMediaRuntime(ImMediaRuntimeReady onReady);

// What the players read: unavailable until the start step has finished.
ImMediaRuntimeAvailability imMediaRuntimeAvailability();

// The start attempt itself; true when libmpv came up. Tests replace it to force a failure;
// an empty function restores the real one.
using ImMediaRuntimeProbe = std::function<bool()>;
void setImMediaRuntimeProbeForTesting(ImMediaRuntimeProbe probe);
// The library the real probe loads, by file name or path; an empty name restores libmpv's
// own. Tests name a file that is not a library.
void setImMediaRuntimeLibraryForTesting(const QString& fileName);
// Back to unavailable, the real probe and libmpv's own library name.
void resetImMediaRuntimeForTesting();

} // namespace vandrel
