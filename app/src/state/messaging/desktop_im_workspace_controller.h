#pragma once

#include "base/platform/serial_chain.h"
#include "base/platform/shared_flight.h"
#include "records/im/im_room_records.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

class ImStore;
class RoomChatController;
class ViewingFence;

// The messaging pane of the desktop window: which room is selected, whether the pane is shown,
// and the one RoomChatController serving the selected room. It makes that controller through the
// home page's factory, attaches it while the pane is shown, detaches it when the pane hides, and
// retires it (detach, mark read, dispose) when the selection leaves its room. It tells the
// viewing fence which room is displayed, and while the room is on screen every rise of the
// controller's displayed boundary becomes a read of the room list; the boundary seen last is
// marked read once more when the room is left.
//
// The public calls change the selection, the pane and the fence at once, notify, and queue the
// rest; everything that touches room controllers runs on one serial queue, so creating,
// attaching, detaching and retiring never interleave. Queued steps look at the shut-down flag and
// the selection again, since those may have moved on meanwhile. Failures inside the queue are
// logged and never reach the callers.
class DesktopImWorkspaceController : public QObject {
    Q_OBJECT

public:
    using RoomControllerFactory =
        std::function<std::unique_ptr<RoomChatController>(const ImRoomSummary& room)>;

    DesktopImWorkspaceController(RoomControllerFactory factory, ImStore* store, ViewingFence* fence,
                                 QObject* parent = nullptr);
    ~DesktopImWorkspaceController() override;

    // Throws ArgumentError ("room.roomId") for a blank room id, before anything changes.
    QCoro::Task<> selectRoom(ImRoomSummary room);
    QCoro::Task<> clearSelection();
    QCoro::Task<> setActive(bool active);
    // Clears everything at once and retires the controller behind the steps queued before; a
    // second call answers the first one's completion.
    QCoro::Task<> shutdown();
    void dispose();

    const std::optional<ImRoomSummary>& selected() const { return m_selected; }
    bool isActive() const { return m_active; }
    bool isShutDown() const { return m_shutDown; }
    // The installed controller when it serves the selected room.
    RoomChatController* roomController() const;
    // The room list the rooms are chosen from; none once it is gone.
    ImStore* store() const;
    ViewingFence* fence() const;

Q_SIGNALS:
    void changed();

private:
    // A controller's displayed boundary, taken when the user looked at it.
    struct Boundary {
        QPointer<RoomChatController> controller;
        qint64 seq = 0;
    };

    void notify();
    QCoro::Task<> enqueue(std::function<QCoro::Task<>()> step);
    static QCoro::Task<> loggedOperation(QPointer<DesktopImWorkspaceController> self,
                                         std::function<QCoro::Task<>()> step);
    void logFailure(const char* label, std::exception_ptr error) const;

    bool isViewing(const RoomChatController* controller) const;
    std::optional<Boundary> capturedBoundary() const;
    static std::optional<qint64> readThroughFor(const std::optional<Boundary>& captured,
                                                const RoomChatController* controller);
    void rememberBoundary(const std::optional<Boundary>& boundary);
    qint64 consumeBoundary(const RoomChatController* controller, std::optional<qint64> readThrough);
    void discardBoundary(const RoomChatController* controller);

    QCoro::Task<> selectStep(ImRoomSummary room, std::optional<Boundary> captured);
    QCoro::Task<> clearStep(std::optional<Boundary> captured);
    QCoro::Task<> repeatActiveStep(bool active);
    QCoro::Task<> activateStep();
    QCoro::Task<> deactivateStep(std::optional<Boundary> captured);
    QCoro::Task<> shutdownStep(std::optional<Boundary> captured);
    QCoro::Task<> ensureSelected();
    QCoro::Task<> createFor(ImRoomSummary room);
    void install(RoomChatController* controller);
    QCoro::Task<> attachController(QPointer<RoomChatController> controller);
    QCoro::Task<> detachController(QPointer<RoomChatController> controller);
    QCoro::Task<> deactivate(QPointer<RoomChatController> controller, std::optional<qint64> readThrough);
    QCoro::Task<> retire(QPointer<RoomChatController> controller, std::optional<qint64> readThrough);
    QCoro::Task<> markRead(QString roomId, qint64 seq);
    void readCheck();
    void followRoomList();
    QCoro::Task<> beginShutdown();

    RoomControllerFactory m_factory;
    QPointer<ImStore> m_store;
    QPointer<ViewingFence> m_fence;
    QMetaObject::Connection m_storeConnection;
    QMetaObject::Connection m_fenceConnection;

    std::optional<ImRoomSummary> m_selected;
    bool m_active = false;
    bool m_shutDown = false;
    bool m_notifierDisposed = false;
    QPointer<RoomChatController> m_installed;
    QMetaObject::Connection m_installedConnection;
    QPointer<RoomChatController> m_attached;
    QPointer<RoomChatController> m_observed;
    qint64 m_markedThrough = 0;
    Boundary m_retirement;
    bool m_storeWasLoading = false;
    SerialChain m_queue;
    SharedFlight<void> m_shutdownFlight;
    bool m_shutdownCalled = false;
};

} // namespace vandrel
