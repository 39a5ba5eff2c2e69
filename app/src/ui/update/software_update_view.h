#pragma once

#include "records/update/update_snapshot.h"

#include <QColor>
#include <QDateTime>
#include <QString>

namespace vandrel {

// The colour of the status dot: ok green, busy the accent, err red.
enum class SoftwareUpdateTone { ok, busy, err };
// The primary button: absent, shown but not taking presses, or taking them.
enum class SoftwareUpdateButtonMode { none, disabled, enabled };

// What the software update dialog shows for one snapshot.
struct SoftwareUpdateView {
    QString title;
    QString detail;
    SoftwareUpdateTone tone = SoftwareUpdateTone::busy;
    // A spinner instead of the dot (unless animations are reduced).
    bool busy = false;
    SoftwareUpdateButtonMode buttonMode = SoftwareUpdateButtonMode::enabled;
    QString buttonLabel;

    friend bool operator==(const SoftwareUpdateView&, const SoftwareUpdateView&) = default;
};

// `requested`: the user pressed the button and the engine has not come to rest since; it only
// changes how a prepared update reads.
SoftwareUpdateView buildSoftwareUpdateView(const UpdateSnapshot& snapshot, bool requested);
// A failed check, by the host's failure kind.
SoftwareUpdateView checkFailedSoftwareUpdateView(const UpdateSnapshot& snapshot);
// "2025-03-07 09:05" in local time.
QString formatUpdateCheckTime(const QDateTime& time);
QColor softwareUpdateToneColour(SoftwareUpdateTone tone);
QString softwareUpdateToneName(SoftwareUpdateTone tone);
QString softwareUpdateButtonModeName(SoftwareUpdateButtonMode mode);

} // namespace vandrel
