/*
 * Carries a forward from one message or the multi-selection through the picker to the IM service.
 * The entry methods give runPickerOn a callback that yields the ids; the picker then calls back
 * into submitOn for each attempt and, except for a single message, into dropOn to shed refused
 * ids. The selection object holds the request id and the marks on refused messages, so submitOn
 * needs it even for a single message. The coroutines that touch the page are static and take a
 * QPointer, because the page may be destroyed while they wait.
 */
#include "ui/room/room_forwarding.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "records/im/im_history.h"
#include "ui/room/room_message_actions.h"
#include "ui/room/room_multi_selection.h"

namespace vandrel {

namespace {

const QString kForwardLogTag = QStringLiteral("im");

} // namespace

RoomForwarding::RoomForwarding(RoomMultiSelection* selection, Page page, QObject* parent)
    : QObject(parent)
    , m_selection(selection)
    , m_page(std::move(page))
{
}

// A missing roomId or showNotice does not count against it: the source room is then sent as an
// empty text, and a success passes without a notice.
bool RoomForwarding::wired() const
{
    return m_page.api && m_page.api() && m_page.targets && m_page.openPicker;
}

void RoomForwarding::forwardSingle(const RoomChatRow& row)
{
    if (!wired() || !row.msgId || !roomCanForwardRow(row))
        return;
    // The id is copied out because the picker asks for it later, when `row` may no longer exist.
    const qint64 id = *row.msgId;
    guardedStart(
        runPicker(RoomForwardKind::single, roomRowSummaryText(row), [id] { return QList<qint64>{id}; }),
        "room-page.forward-single");
}

void RoomForwarding::forwardSelected(bool merged)
{
    if (!wired() || !m_selection)
        return;
    const RoomForwardKind kind = merged ? RoomForwardKind::bundle : RoomForwardKind::separate;
    const qsizetype count = m_selection->selectedMsgIds().size();
    // One selected row is enough to forward separately (minimum 1), but a bundle stops here
    // (minimum 2).
    if (count < roomForwardMinimum(kind))
        return;
    const QString summary = merged ? QStringLiteral("已选择 %1 条消息，将合并为一张聊天记录卡片").arg(count)
                                   : QStringLiteral("已选择 %1 条消息，将按原顺序逐条转发").arg(count);
    // The callback runs at each submit, not now, so it reads the selection as it stands then. If
    // the selection is gone it yields an empty list, which submitOn answers with the too-few
    // outcome.
    const QPointer<RoomMultiSelection> selection(m_selection);
    guardedStart(runPicker(kind, summary,
                           [selection] { return selection ? selection->selectedMsgIds() : QList<qint64>(); }),
                 "room-page.forward-selection");
}

QCoro::Task<bool> RoomForwarding::runPicker(RoomForwardKind kind, QString summary,
                                            std::function<QList<qint64>()> ids)
{
    return runPickerOn(QPointer(this), kind, std::move(summary), std::move(ids));
}

QCoro::Task<bool> RoomForwarding::runPickerOn(QPointer<RoomForwarding> self, RoomForwardKind kind,
                                              QString summary, std::function<QList<qint64>()> ids)
{
    if (!self || !self->m_page.targets || !self->m_page.openPicker)
        co_return false;
    std::optional<QList<RoomForwardTarget>> targets = self->m_page.targets();
    if (!targets)
        co_return false;
    RoomPickerOptions request;
    request.kind = kind;
    request.targets = std::move(*targets);
    request.sourceRoomId = self->m_page.roomId ? self->m_page.roomId() : QString();
    request.sourceSummary = std::move(summary);
    // The lambda is not a coroutine itself: it copies its captures into submitOn's parameters, so
    // a running submit does not depend on the picker keeping this closure.
    request.submit = [self, kind, ids](QString target) {
        return submitOn(self, kind, ids, std::move(target));
    };
    if (kind != RoomForwardKind::single)
        request.dropInvalid = [self](QList<qint64> refused) { return dropOn(self, std::move(refused)); };
    const bool done = co_await self->m_page.openPicker(std::move(request));
    // The page may have closed while the picker was open, so `self` is tested again before use;
    // the picker's result is passed on either way.
    if (!self || !done)
        co_return done;
    if (self->m_page.showNotice)
        self->m_page.showNotice(roomforward::kDoneNotice);
    // A single message is forwarded from its menu, which offers nothing while selecting: its
    // success leaves a selection as it was.
    if (kind != RoomForwardKind::single && self->m_selection && self->m_selection->active())
        self->m_selection->exit();
    co_return true;
}

QCoro::Task<> RoomForwarding::dropOn(QPointer<RoomForwarding> self, QList<qint64> ids)
{
    if (self && self->m_selection)
        self->m_selection->dropInvalid(ids);
    co_return;
}

QCoro::Task<RoomForwardOutcome>
RoomForwarding::submit(RoomForwardKind kind, std::function<QList<qint64>()> ids, QString targetRoomId)
{
    return submitOn(QPointer(this), kind, std::move(ids), std::move(targetRoomId));
}

// The shared pointer is taken by value, so the service outlives the request. submitOn has checked
// the count first, so ids.value(0) finds a real entry for a single message.
QCoro::Task<> RoomForwarding::send(std::shared_ptr<ImForwardApi> api, RoomForwardKind kind, QString requestId,
                                   QList<qint64> ids, QString sourceRoomId, QString targetRoomId)
{
    switch (kind) {
    case RoomForwardKind::single:
        co_await api->forwardMessage(requestId, ids.value(0), sourceRoomId, targetRoomId);
        break;
    case RoomForwardKind::separate:
        co_await api->forwardBatch(requestId, ids, sourceRoomId, targetRoomId);
        break;
    case RoomForwardKind::bundle:
        co_await api->forwardBundle(requestId, ids, sourceRoomId, targetRoomId);
        break;
    }
}

QCoro::Task<RoomForwardOutcome> RoomForwarding::submitOn(QPointer<RoomForwarding> self, RoomForwardKind kind,
                                                         std::function<QList<qint64>()> ids,
                                                         QString targetRoomId)
{
    if (!self)
        co_return roomForwardFailedOutcome();
    // Read once per attempt: the fingerprint, the request and the count given to
    // classifyForwardFailure must all describe the same list.
    const QList<qint64> sent = ids ? ids() : QList<qint64>();
    if (sent.size() < roomForwardMinimum(kind))
        co_return roomForwardTooFew();
    const std::shared_ptr<ImForwardApi> api = self->m_page.api ? self->m_page.api() : nullptr;
    // A separate QPointer, because the code after the await works on the selection alone and does
    // not look at `self` again.
    QPointer<RoomMultiSelection> selection = self->m_selection;
    if (!api || !selection)
        co_return roomForwardFailedOutcome();
    // Another target or a dropped id changes the fingerprint, while an unchanged retry presents
    // the same one again.
    const QString requestId = selection->requestIdFor(roomForwardFingerprint(kind, targetRoomId, sent));
    const QString sourceRoomId = self->m_page.roomId ? self->m_page.roomId() : QString();
    try {
        co_await send(api, kind, requestId, sent, sourceRoomId, targetRoomId);
    } catch (const ImApiException& error) {
        const RoomForwardOutcome outcome = classifyForwardFailure(error, sent.size(), kind);
        if (selection && !outcome.invalidMessageIds.isEmpty())
            selection->markInvalid(outcome.invalidMessageIds);
        co_return outcome;
    } catch (const std::exception& error) {
        Log::w(kForwardLogTag,
               QStringLiteral("forward failed: ") + exceptionTypeName(std::current_exception()));
        co_return roomForwardFailedOutcome();
    }
    // Reached only on success. Both failure paths return earlier and leave the request id in place
    // for a retry.
    if (selection)
        selection->forgetRequestId();
    co_return RoomForwardOutcome{.ok = true};
}

} // namespace vandrel
