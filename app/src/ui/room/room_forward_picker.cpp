/*
 * Drives one forward from the choice of a room to a single finished() signal. select() sets the
 * target, confirm() runs submitOn(), and dropAndRetry() runs dropOn(), which ends in submitOn()
 * too. m_busy turns away input while a call is awaited, and m_finished makes the end final. The
 * coroutines are static and hold the session by QPointer, because it may be destroyed while they
 * wait.
 */
#include "ui/room/room_forward_picker.h"

#include "base/platform/guarded_start.h"

#include <QVariantMap>

namespace vandrel {

RoomForwardPickerSession::RoomForwardPickerSession(RoomForwardPickerRequest request, QObject* parent)
    : QObject(parent)
    , m_request(std::move(request))
{
}

// Does nothing after an earlier finish, so a success already reported stands.
RoomForwardPickerSession::~RoomForwardPickerSession() { finish(false); }

QVariantList RoomForwardPickerSession::targets() const
{
    QVariantList list;
    for (const RoomForwardTarget& target : m_request.targets) {
        if (target.roomId == m_request.sourceRoomId)
            continue;
        list.append(QVariantMap{{QStringLiteral("roomId"), target.roomId},
                                {QStringLiteral("title"), target.title},
                                {QStringLiteral("preview"), target.preview},
                                {QStringLiteral("isGroup"), target.isGroup}});
    }
    return list;
}

bool RoomForwardPickerSession::canDropInvalid() const
{
    return m_outcome && !m_outcome->invalidItems.isEmpty() && m_outcome->keepSelection
           && bool(m_request.dropInvalid);
}

void RoomForwardPickerSession::select(const QString& roomId)
{
    if (m_busy || m_finished || roomId == m_request.sourceRoomId)
        return;
    m_selected = roomId;
    // The last outcome belonged to the former choice; clearing it also withdraws the offer to drop
    // refused messages.
    m_outcome.reset();
    Q_EMIT changed();
}

void RoomForwardPickerSession::confirm()
{
    if (m_busy || m_finished || m_selected.isEmpty() || !m_request.submit)
        return;
    guardedStart(submitOn(QPointer(this), m_selected), "room-picker.submit");
}

void RoomForwardPickerSession::dropAndRetry()
{
    if (m_busy || m_finished || !canDropInvalid())
        return;
    // The ids are taken out here because dropOn() clears m_outcome before it uses them.
    guardedStart(dropOn(QPointer(this), m_outcome->invalidMessageIds(), m_selected), "room-picker.drop");
}

void RoomForwardPickerSession::cancel()
{
    // A submit under way cannot be cancelled; the picker then ends by its success or its
    // destruction.
    if (!m_busy)
        finish(false);
}

void RoomForwardPickerSession::finish(bool forwarded)
{
    if (m_finished)
        return;
    // Set before the signal, so a listener that calls back into the picker cannot cause a second
    // one.
    m_finished = true;
    Q_EMIT finished(forwarded);
}

QCoro::Task<> RoomForwardPickerSession::submitOn(QPointer<RoomForwardPickerSession> self, QString roomId)
{
    self->m_busy = true;
    self->m_outcome.reset();
    Q_EMIT self->changed();
    RoomForwardOutcome outcome;
    // An exception becomes a failed outcome, so the picker leaves the busy state and the user can
    // try again.
    try {
        outcome = co_await self->m_request.submit(roomId);
    } catch (const std::exception&) {
        outcome = roomForwardFailed();
    }
    if (!self || self->m_finished)
        co_return;
    if (outcome.ok) {
        // Nothing may touch the session after this, as a listener of finished() may have deleted
        // it.
        self->finish(true);
        co_return;
    }
    self->m_busy = false;
    self->m_outcome = outcome;
    Q_EMIT self->changed();
}

QCoro::Task<> RoomForwardPickerSession::dropOn(QPointer<RoomForwardPickerSession> self, QList<qint64> ids,
                                               QString roomId)
{
    self->m_busy = true;
    self->m_outcome.reset();
    Q_EMIT self->changed();
    co_await self->m_request.dropInvalid(ids);
    if (!self || self->m_finished)
        co_return;
    // submitOn() raises the flag again before it emits changed(), so views see no idle moment in
    // between.
    self->m_busy = false;
    co_await submitOn(self, roomId);
}

} // namespace vandrel
