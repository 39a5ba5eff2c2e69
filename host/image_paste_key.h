#pragma once

#include <Qt>

#include <functional>

namespace vandrel {

// Whether a key press is the image paste the host takes for the library's focused composer, in
// this order: not an auto-repeat, a composer has the focus, Ctrl alone of Shift, Ctrl, Alt and
// Meta is held (Caps Lock and the keypad do not count), the key is V whatever its case, and the
// clipboard holds an image. The clipboard is asked last, and only when all else holds: asking
// it means a round trip to the program that owns it.
bool isImagePasteShortcut(bool autoRepeat, bool composerFocused, Qt::KeyboardModifiers modifiers, int key,
                          const std::function<bool()>& clipboardHasImage);

} // namespace vandrel
