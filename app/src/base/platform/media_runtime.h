#pragma once

#include <QCoroTask>

#include <functional>

namespace vandrel {

enum class ImMediaRuntimeAvailability { available, unavailable };

// Called once the start attempt has ended, with its outcome; awaited by the start step.
using ImMediaRuntimeReady = std::function<QCoro::Task<>(ImMediaRuntimeAvailability)>;

// Starts the libmpv playback runtime once for the process: on any failure logs W
// "im.media" "runtime unavailable" and records the runtime as unavailable; then sets the
// process-wide availability, awaits `onReady` (when given) with it, and answers it.
QCoro::Task<ImMediaRuntimeAvailability> initializeImMediaRuntime(ImMediaRuntimeReady onReady);

// What the players read: unavailable until the start step has finished.
ImMediaRuntimeAvailability imMediaRuntimeAvailability();

// The start attempt itself; true when libmpv came up. Tests replace it to force a failure;
// an empty function restores the real one.
using ImMediaRuntimeProbe = std::function<bool()>;
void setImMediaRuntimeProbeForTesting(ImMediaRuntimeProbe probe);
// Back to unavailable and the real probe.
void resetImMediaRuntimeForTesting();

} // namespace vandrel
