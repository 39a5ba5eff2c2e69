#include "window_geometry.h"

#include <algorithm>

namespace vandrel::window_geometry {

std::vector<std::optional<TitleBarButtonPlacement>>
layoutTitleBarButtons(const std::vector<TitleBarButtonFrame>& buttons)
{
    std::vector<std::optional<TitleBarButtonPlacement>> placements(buttons.size());
    if (buttons.empty())
        return placements;
    // Everything is read from the frames as they were before any move, so the group keeps
    // the spacing the buttons had.
    const qreal anchor = buttons.front().frame.center().x();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const TitleBarButtonFrame& button = buttons[i];
        if (!button.attached)
            continue;
        const qreal w = button.frame.width();
        const qreal h = button.frame.height();
        const qreal c = button.frame.center().x();
        TitleBarButtonPlacement placement;
        placement.origin = QPointF((c - anchor + kButtonInset) - w / 2, kButtonInset - h / 2);
        const qreal larger = std::max(w, h);
        placement.scale = larger > 0 ? std::min(kButtonDrawnSize / larger, qreal(1)) : qreal(1);
        placements[i] = placement;
    }
    return placements;
}

bool isCustomTitlebarZoomDoubleClick(const TitleBandClick& click)
{
    if (click.button != Qt::LeftButton || click.clickCount != 2 || !click.contentSize)
        return false;
    const qreal maxX = click.contentSize->width();
    const qreal right = maxX - kZoomBandRightMargin;
    if (!(right > kZoomBandLeft))
        return false;
    const QPointF p = click.position;
    if (p.x() < kZoomBandLeft || p.x() > right)
        return false;
    if (p.y() < 0 || p.y() > kTitleBandHeight)
        return false;
    const QMarginsF margin(kButtonHitMargin, kButtonHitMargin, kButtonHitMargin, kButtonHitMargin);
    return std::none_of(click.buttonFrames.cbegin(), click.buttonFrames.cend(),
                        [&](const QRectF& frame) { return frame.marginsAdded(margin).contains(p); });
}

bool isTitleBarDragPoint(QPointF position, QSizeF contentSize)
{
    return position.y() >= 0 && position.y() <= kTitleBandHeight && position.x() >= 0
           && position.x() <= contentSize.width();
}

std::optional<QSize> initialContentSize(QSize notedSize)
{
    if (notedSize.width() < kMinimumContentSize.width() || notedSize.height() < kMinimumContentSize.height())
        return kDefaultContentSize;
    return std::nullopt;
}

bool reopenShowsMainWindows(const std::vector<MainWindowState>& mainWindows)
{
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
