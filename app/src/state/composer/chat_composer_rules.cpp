/*
 * Pure calculations behind the composer: they take plain values, keep no state and turn non-finite
 * sizes into usable ones before any clamping.
 */
#include "state/composer/chat_composer_rules.h"

#include "state/composer/inline_document.h"

#include <algorithm>
#include <cmath>

namespace vandrel {

namespace {

// With these numbers the share decides the default only for views of about 822 to 1022; outside
// that range the floor or ceiling does.
constexpr double kDesktopComposerDefaultShare = 0.18;
constexpr double kDesktopComposerDefaultFloor = 148;
constexpr double kDesktopComposerDefaultCeiling = 184;
constexpr double kDesktopComposerMaximumShare = 0.6;

double finiteOrZero(double value) { return std::isfinite(value) ? value : 0; }

} // namespace

bool composerHasDraft(const QString& text, int pendingImageCount)
{
    return pendingImageCount > 0 || !text.trimmed().isEmpty();
}

bool composerSendAllowed(std::optional<bool> sendEnabled, bool enabled, bool sending)
{
    return sendEnabled.value_or(enabled) && !sending;
}

// A view of 900 gives default 162 and maximum 540. A view of 200 gives default 148 but maximum
// 120, so 120 is shown.
DesktopComposerHeights desktopComposerHeights(double viewHeight, std::optional<double> chosen)
{
    const double view = std::max(finiteOrZero(viewHeight), 0.0);
    const double defaultHeight = std::clamp(kDesktopComposerDefaultShare * view, kDesktopComposerDefaultFloor,
                                            kDesktopComposerDefaultCeiling);
    // Never below the minimum, because std::clamp needs its lower bound not to exceed its upper
    // one.
    const double maximum = std::max(kDesktopComposerMinHeight, kDesktopComposerMaximumShare * view);
    const double wanted = chosen && std::isfinite(*chosen) ? *chosen : defaultHeight;
    return DesktopComposerHeights{.defaultHeight = defaultHeight,
                                  .maximumHeight = maximum,
                                  .shownHeight = std::clamp(wanted, kDesktopComposerMinHeight, maximum)};
}

// From a shown height of 162, a dy of -30 gives 192. A non-finite dy leaves the height as it is.
double desktopComposerDragHeight(const DesktopComposerHeights& heights, double dy)
{
    return std::clamp(heights.shownHeight - finiteOrZero(dy), kDesktopComposerMinHeight,
                      heights.maximumHeight);
}

double desktopComposerCursorHeight(const QString& text, qsizetype selectionStart, qsizetype selectionEnd)
{
    // A negative position or a real selection gets the text height.
    if (selectionStart < 0 || selectionEnd < 0 || selectionStart != selectionEnd)
        return kDesktopCaretTextHeight;
    // A position past the end counts as the end, which keeps both lookups below in range.
    const qsizetype caret = std::clamp<qsizetype>(selectionStart, 0, text.size());
    const bool before = caret > 0 && text.at(caret - 1) == kInlinePlaceholder;
    const bool after = caret < text.size() && text.at(caret) == kInlinePlaceholder;
    return before || after ? kDesktopCaretImageHeight : kDesktopCaretTextHeight;
}

} // namespace vandrel
