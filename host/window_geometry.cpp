/*
 * Pure decisions on sizes, window states and screen rectangles. Each function looks only at its
 * arguments and keeps nothing between calls, so the caller gathers the values first and acts on
 * the result itself.
 */
#include "window_geometry.h"

#include <algorithm>

namespace vandrel::window_geometry {

std::optional<QSize> initialContentSize(QSize notedSize)
{
    // 959 by 700 is replaced for its width alone; exactly 960 by 640 is kept.
    if (notedSize.width() < kMinimumContentSize.width() || notedSize.height() < kMinimumContentSize.height())
        return kDefaultContentSize;
    return std::nullopt;
}

bool reopenShowsMainWindows(const std::vector<MainWindowState>& mainWindows)
{
    // With no windows at all this is true.
    return std::none_of(mainWindows.cbegin(), mainWindows.cend(),
                        [](const MainWindowState& w) { return w.visible && !w.minimised; });
}

std::optional<QRect> chooseVisibleFrame(std::optional<QRect> mainWindowScreen,
                                        std::optional<QRect> primaryScreen, const std::vector<QRect>& screens)
{
    if (mainWindowScreen)
        return mainWindowScreen;
    if (primaryScreen)
        return primaryScreen;
    if (!screens.empty())
        return screens.front();
    return std::nullopt;
}

} // namespace vandrel::window_geometry
