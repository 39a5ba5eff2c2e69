/*
 * Decides from plain values whether a key press pastes an image, leaving at the first failed
 * condition.
 */
#include "host/image_paste_key.h"

namespace vandrel {

bool isImagePasteShortcut(bool autoRepeat, bool composerFocused, Qt::KeyboardModifiers modifiers, int key,
                          const std::function<bool()>& clipboardHasImage)
{
    if (autoRepeat || !composerFocused)
        return false;
    constexpr Qt::KeyboardModifiers kHeld =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    // Ctrl+keypad masks down to Ctrl and passes; Ctrl+Shift keeps two bits and fails.
    if ((modifiers & kHeld) != Qt::ControlModifier)
        return false;
    if (key != Qt::Key_V)
        return false;
    return clipboardHasImage && clipboardHasImage();
}

} // namespace vandrel
