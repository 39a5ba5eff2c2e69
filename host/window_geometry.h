#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <optional>
#include <vector>

// The main window's geometry and decision rules as plain functions, so they can be checked
// without a window system. Coordinates are Qt's: y grows downwards, the title band is the
// top strip of the content.
namespace vandrel::window_geometry {

inline constexpr QSize kMinimumContentSize{960, 640};
inline constexpr QSize kDefaultContentSize{1200, 760};
// Centre of the close button from the left edge and from the top of the title bar.
inline constexpr qreal kButtonInset = 24;
// The larger side of a title-bar button is drawn at most this big.
inline constexpr qreal kButtonDrawnSize = 12;
inline constexpr qreal kTitleBandHeight = 48;
inline constexpr qreal kZoomBandLeft = 360;
inline constexpr qreal kZoomBandRightMargin = 80;
// A double click this close to a title-bar button belongs to the button, not to the band.
inline constexpr qreal kButtonHitMargin = 6;

// One title-bar button as it stands before the layout: its frame in title-bar coordinates
// and whether it sits in the title bar at all (a detached one is neither moved nor hit).
struct TitleBarButtonFrame {
    QRectF frame;
    bool attached = true;
};

struct TitleBarButtonPlacement {
    QPointF origin;  // new top-left corner, frame size unchanged
    qreal scale = 1; // uniform scale about the button's centre
};

// Moves the buttons (given in the order close, minimise, zoom) so the group keeps its
// spacing, the first button's centre sits kButtonInset from the left and from the top, and
// each is drawn with its larger side at most kButtonDrawnSize. One answer per button, in
// order; none for a detached button.
std::vector<std::optional<TitleBarButtonPlacement>>
layoutTitleBarButtons(const std::vector<TitleBarButtonFrame>& buttons);

struct TitleBandClick {
    Qt::MouseButton button = Qt::LeftButton;
    int clickCount = 0;
    // None when the window has no content to measure against.
    std::optional<QSizeF> contentSize;
    QPointF position; // in content coordinates
    // Frames of the attached title-bar buttons, in content coordinates.
    std::vector<QRectF> buttonFrames;
};

// True for a left double click inside the band between x = 360 and 80 from the right edge,
// in the top 48 of the content, and not within 6 of a title-bar button. Content 440 wide or
// narrower has no band.
bool isCustomTitlebarZoomDoubleClick(const TitleBandClick& click);

// Whether an unclaimed press at `position` may start moving the window: anywhere in the
// title band across the whole width.
bool isTitleBarDragPoint(QPointF position, QSizeF contentSize);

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
