#pragma once

#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

// The main window's geometry and decision rules as plain functions, so they can be checked
// without a window system. Sizes are of the content, inside the window manager's frame.
namespace vandrel::window_geometry {

inline constexpr QSize kMinimumContentSize{960, 640};
inline constexpr QSize kDefaultContentSize{1200, 760};
// The size the window takes when it loads: none keeps the loaded or restored size; a size
// below the minimum in either direction is replaced by the centred default.
std::optional<QSize> initialContentSize(QSize notedSize);

struct MainWindowState {
    bool visible = false;
    bool minimised = false;
};

// Reopening the application brings the main windows forward unless one of them is already
// visible and not minimised.
bool reopenShowsMainWindows(const std::vector<MainWindowState>& mainWindows);

// The visible frame for placing helper windows: the main window's screen, else the primary
// screen, else the first screen, else none.
std::optional<QRect> chooseVisibleFrame(std::optional<QRect> mainWindowScreen,
                                        std::optional<QRect> primaryScreen,
                                        const std::vector<QRect>& screens);

} // namespace vandrel::window_geometry
