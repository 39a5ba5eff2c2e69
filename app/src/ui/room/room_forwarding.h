#pragma once

#include "net/im/im_message_api.h"
#include "state/picker/room_forward.h"
#include "state/room/room_chat_rows.h"
#include "ui/picker/room_picker_model.h"
#include "ui/room/room_forward_rules.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace vandrel {

class RoomMultiSelection;

// Shows the room picker for one forward; completes with true when a forward succeeded.
using RoomForwardPickerOpener = std::function<QCoro::Task<bool>(RoomPickerOptions options)>;

// Forwarding from one room page: a single message or the page's selection, through the room
// picker to the IM service. Owns the steps between the picker and the service: reading the ids
// afresh at every submit, the request id of a retried forward, and the outcome texts.
class RoomForwarding : public QObject {
    Q_OBJECT
public:
    struct Page {
        std::function<QString()> roomId;
        std::function<QList<RoomChatRow>()> rows;
        // The service the forwards go to; null when the room cannot forward.
        std::function<std::shared_ptr<ImForwardApi>()> api;
        // The rooms offered as targets; none when the list is unavailable.
        std::function<std::optional<QList<RoomForwardTarget>>()> targets;
        RoomForwardPickerOpener openPicker;
        std::function<void(const QString&)> showNotice;
    };

    RoomForwarding(RoomMultiSelection* selection, Page page, QObject* parent = nullptr);

    // Forwarding is offered at all: the room has a forwarding service and a target list.
    bool wired() const;

    // The "转发" action of one message (and the forward button of a video card).
    void forwardSingle(const RoomChatRow& row);
    // The selection one by one (false) or merged into one chat-record card (true).
    void forwardSelected(bool merged);

    // One submit of the picker: awaitable for tests.
    QCoro::Task<RoomForwardOutcome> submit(RoomForwardKind kind, std::function<QList<qint64>()> ids,
                                           QString targetRoomId);
    QCoro::Task<bool> runPicker(RoomForwardKind kind, QString summary, std::function<QList<qint64>()> ids);

private:
    static QCoro::Task<RoomForwardOutcome> submitOn(QPointer<RoomForwarding> self, RoomForwardKind kind,
                                                    std::function<QList<qint64>()> ids, QString targetRoomId);
    static QCoro::Task<> send(std::shared_ptr<ImForwardApi> api, RoomForwardKind kind, QString requestId,
                              QList<qint64> ids, QString sourceRoomId, QString targetRoomId);
    static QCoro::Task<bool> runPickerOn(QPointer<RoomForwarding> self, RoomForwardKind kind, QString summary,
                                         std::function<QList<qint64>()> ids);
    static QCoro::Task<> dropOn(QPointer<RoomForwarding> self, QList<qint64> ids);

    QPointer<RoomMultiSelection> m_selection;
    Page m_page;
};

} // namespace vandrel
