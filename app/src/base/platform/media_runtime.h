#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

namespace vandrel {

enum class ImMediaRuntimeAvailability { available, unavailable };

// Called once the start attempt has ended, with its outcome; awaited by the start step.
using ImMediaRuntimeReady = std::function<QCoro::Task<>(ImMediaRuntimeAvailability)>;

// Starts the libmpv playback runtime once for the process without loading it: finds the file
// the dynamic loader would open for libmpv and checks that it is a shared library of this
// machine's kind. libmpv itself is loaded by the first player that needs it (it brings a
// couple of hundred libraries, which would otherwise stay in the process from the login page
// on). On any failure logs W "im.media" "runtime unavailable" and records the runtime as
// unavailable; then sets the process-wide availability, awaits `onReady` (when given) with it,
// and answers it.
QCoro::Task<ImMediaRuntimeAvailability> initializeImMediaRuntime(ImMediaRuntimeReady onReady);

// What the players read: unavailable until the start step has finished, and from the moment a
// player found that libmpv does not load after all.
ImMediaRuntimeAvailability imMediaRuntimeAvailability();

// A player could not load libmpv (or it lacks a function): the runtime is unavailable from now
// on, and the first such report logs "runtime unavailable" as the start step would have.
void reportImMediaRuntimeLoadFailure();

// The file libmpv is loaded from: its own run-time name unless a test named another.
QString imMediaRuntimeLibraryName();

// The start attempt itself; true when libmpv is there to load. Tests replace it to force a
// failure; an empty function restores the real one.
using ImMediaRuntimeProbe = std::function<bool()>;
void setImMediaRuntimeProbeForTesting(ImMediaRuntimeProbe probe);
// The library the real probe looks for, by file name or path; an empty name restores libmpv's
// own. Tests name a file that is not a library.
void setImMediaRuntimeLibraryForTesting(const QString& fileName);
// Back to unavailable, the real probe and libmpv's own library name.
void resetImMediaRuntimeForTesting();

} // namespace vandrel
