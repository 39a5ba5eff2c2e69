#pragma once

#include "state/messaging/click_sound.h"

#include <memory>

namespace vandrel {

// The click of a new message through the system's default audio output: the program's own short
// WAV, played by Qt Multimedia through the program's multimedia plug-in, which this loads (the
// home page asks for the click when the first notice comes). Without the plug-in, or on a
// machine without an audio output, the click is never heard.
std::unique_ptr<ClickSound> makeSystemClickSound();

} // namespace vandrel
