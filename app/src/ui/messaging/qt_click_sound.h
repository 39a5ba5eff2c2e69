#pragma once

#include "state/messaging/click_sound.h"

#include <memory>

namespace vandrel {

// The click of a new message through the system's default audio output: the program's own short
// WAV, played by Qt Multimedia. A build without Qt Multimedia, or a machine without an audio
// output, gets a click that is never heard.
std::unique_ptr<ClickSound> makeSystemClickSound();

// Whether this build can play the click at all.
bool systemClickSoundSupported();

} // namespace vandrel
