#pragma once

#include "state/home/home_page_parts.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>

namespace vandrel {

class ViewingFence;
class WindowActivitySource;

// The home page's window events, read from the main window's activity source (the one the
// lifecycle adapter reads too): the fence follows whether the window is shown and focused,
// and a window that gains the focus asks for the room-list refresh.
//
// Until a window is attached the fence keeps its first values (shown and focused), as the
// window's first state is not known yet; a window that cannot be read leaves it hidden and
// unfocused, so no room counts as viewed. A window that is hidden (to the tray), minimised or
// not exposed counts as not shown, and a window that is not shown has no focus.
class HomeWindowFence final : public QObject, public HomeWindowBinding {
    Q_OBJECT
public:
    explicit HomeWindowFence(QObject* parent = nullptr);
    ~HomeWindowFence() override;

    void bind(ViewingFence& fence, std::function<void()> focusGained) override;
    void attach(WindowActivitySource* source) override;
    void unbind() override;

    bool isAttached() const { return m_attached; }

private:
    void apply();

    QPointer<ViewingFence> m_fence;
    QPointer<WindowActivitySource> m_source;
    QMetaObject::Connection m_sourceConnection;
    std::function<void()> m_focusGained;
    bool m_attached = false;
    bool m_focused = false;
};

} // namespace vandrel
