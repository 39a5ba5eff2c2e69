#pragma once

#include "state/messaging/window_activity.h"

#include <QPointer>
#include <QWindow>

namespace vandrel {

// The desktop's window activity: focus, visibility and minimising from the Qt window, foreground
// and background from the Qt application. A window the compositor does not expose counts as not
// visible, because Wayland compositors often never report that a window was minimised.
class QtWindowActivitySource final : public WindowActivitySource {
    Q_OBJECT

public:
    explicit QtWindowActivitySource(QWindow* window, QObject* parent = nullptr);

    bool applicationActive() const override;
    bool windowVisible() const override;
    bool windowFocused() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWindow> m_window;
};

} // namespace vandrel
