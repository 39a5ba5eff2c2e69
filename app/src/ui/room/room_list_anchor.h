#pragma once

#include <QQuickItem>

#include <functional>

namespace vandrel {

// An empty item inside a room's message list whose polish puts the row under the reader back
// where it stood. A row view is laid out (its height known) only in the polish pass that follows
// its making; in a list that runs from its bottom up, a row growing below the screen pushes every
// row above it up, so the reader going back down would see the list leap past the messages.
// Asked to polish when a row changes its height, it runs in the same pass as the list, after the
// rows settled, and the correction lands before the frame is drawn.
class RoomListAnchor : public QQuickItem {
public:
    explicit RoomListAnchor(std::function<void()> hold, QQuickItem* parent = nullptr);

    // The rows changed their heights: the reader's row is looked at before the next frame.
    void rowsResized() { polish(); }

protected:
    void updatePolish() override;

private:
    std::function<void()> m_hold;
};

} // namespace vandrel
