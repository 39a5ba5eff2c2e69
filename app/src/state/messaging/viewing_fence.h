#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace vandrel {

// The five facts ViewingFence combines, frozen at one moment.
struct ViewingFenceState {
    bool appResumed = true;
    bool windowVisible = true;
    bool windowFocused = true;
    bool imActive = false;
    std::optional<QString> displayedRoomId;

    // The user is looking at `roomId` right now: the application is in the foreground, its
    // window shown and focused, messaging on screen and this room displayed.
    bool isViewingRoom(const QString& roomId) const;

    friend bool operator==(const ViewingFenceState&, const ViewingFenceState&) = default;
};

// Whether the user is really looking at a room. Only then may the client move a room's read
// position on its own or keep quiet about a notification of it. One for the life of the
// application; its values only follow the setters, each of which notifies on a real change only.
class ViewingFence : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool isViewingRoom(const QString& roomId) const { return m_state.isViewingRoom(roomId); }
    const ViewingFenceState& state() const { return m_state; }

    // True exactly while the application is in the foreground and receives input.
    void setAppResumed(bool resumed);
    // A window that is not visible cannot have the focus.
    void setWindowState(bool focused, bool visible);
    // The messaging pane or a room screen is shown.
    void setImActive(bool active);
    // Trimmed; blank or none clears the displayed room.
    void setDisplayedRoom(const std::optional<QString>& roomId);

Q_SIGNALS:
    void changed();

private:
    ViewingFenceState m_state;
};

} // namespace vandrel
