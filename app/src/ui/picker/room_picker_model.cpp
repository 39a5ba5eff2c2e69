/*
 * Lets the user search a list of rooms, pick one and forward messages to it. Confirming runs the
 * submit function from the options: success closes the picker, a refusal stays on show as the
 * outcome and may offer to drop the invalid messages and send again. While such a call runs the
 * picker is busy and ignores search, selection and cancel; only a dismissal still closes it. The
 * presenter holds one picker at a time and waits for its result.
 */
#include "ui/picker/room_picker_model.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"

#include <QCoroSignal>

#include <exception>

namespace vandrel {

namespace {

QVariantList roomPickerTilesOf(const RoomForwardTarget& target)
{
    QVariantList tiles;
    for (const ImAvatarTile& tile : target.avatarTilesForRender()) {
        // A tile without an avatar gets an invalid variant, which QML sees as undefined and not as
        // an empty text.
        tiles.append(QVariantMap{
            {QStringLiteral("label"), tile.label},
            {QStringLiteral("avatarUrl"), tile.avatarUrl ? QVariant(*tile.avatarUrl) : QVariant()},
            {QStringLiteral("isAgent"), tile.isAgent},
        });
    }
    return tiles;
}

} // namespace

RoomPickerModel::RoomPickerModel(RoomPickerOptions options, QObject* parent)
    : QAbstractListModel(parent)
    , m_options(std::move(options))
{
    // Filled without a model reset, as no view can be attached during construction.
    m_visible = visibleRoomForwardTargets(m_options.targets, m_options.sourceRoomId, m_search);
}

RoomPickerModel::~RoomPickerModel()
{
    // Whoever waits on the result learns that the picker is gone.
    if (!m_closed) {
        m_closed = true;
        Q_EMIT finished();
    }
}

int RoomPickerModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_visible.size());
}

QVariant RoomPickerModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const RoomForwardTarget& target = m_visible.at(index.row());
    switch (role) {
    case RoomIdRole:
        return target.roomId;
    case TitleRole:
        return target.title;
    case PreviewRole:
        // A preview of blanks alone counts as none; any other is passed on untrimmed.
        return target.preview.trimmed().isEmpty() ? QString() : target.preview;
    case IsGroupRole:
        return target.isGroup;
    case PhotoUrlRole:
        return target.photoUrl.value_or(QString());
    case AvatarTilesRole:
        return roomPickerTilesOf(target);
    case SelectedRole:
        return m_selected && *m_selected == target.roomId;
    default:
        return {};
    }
}

QHash<int, QByteArray> RoomPickerModel::roleNames() const
{
    // Named apart from the row view's own properties, which the delegate sets from them.
    return {{RoomIdRole, "targetRoomId"},     {TitleRole, "targetTitle"},
            {PreviewRole, "targetPreview"},   {IsGroupRole, "targetIsGroup"},
            {PhotoUrlRole, "targetPhotoUrl"}, {AvatarTilesRole, "targetTiles"},
            {SelectedRole, "targetSelected"}};
}

QString RoomPickerModel::emptyText() const
{
    if (!m_visible.isEmpty())
        return {};
    // A search of blanks alone counts as no search, so the text then says that there are no
    // targets at all.
    return m_search.trimmed().isEmpty() ? kNoTargetsText : kNoMatchText;
}

QString RoomPickerModel::invalidLine() const
{
    if (!m_outcome || m_outcome->invalidMessageIds.isEmpty())
        return {};
    // Three invalid ids give "3 条消息已失效", whether or not dropping them is offered.
    return QString::number(m_outcome->invalidMessageIds.size()) + QStringLiteral(" 条消息已失效");
}

bool RoomPickerModel::dropOffered() const
{
    return m_outcome && !m_outcome->invalidMessageIds.isEmpty() && m_outcome->canDropInvalid
           && m_options.dropInvalid;
}

void RoomPickerModel::setSearchText(const QString& text)
{
    // A new search leaves the selection and the last outcome as they are, even if the selected
    // room is filtered out.
    if (m_busy || m_closed || text == m_search)
        return;
    m_search = text;
    refilter();
    Q_EMIT changed();
}

void RoomPickerModel::refilter()
{
    beginResetModel();
    // Filters the full target list again, not the visible rows, so shortening the search brings
    // rooms back.
    m_visible = visibleRoomForwardTargets(m_options.targets, m_options.sourceRoomId, m_search);
    endResetModel();
}

void RoomPickerModel::select(const QString& roomId)
{
    if (m_busy || m_closed)
        return;
    // Only a room that the current search shows can be selected; another id changes nothing.
    qsizetype row = -1;
    for (qsizetype i = 0; i < m_visible.size(); ++i) {
        if (m_visible.at(i).roomId == roomId)
            row = i;
    }
    if (row < 0)
        return;
    m_selected = roomId;
    // The outcome belongs to the earlier attempt; clearing it also withdraws its offer to drop
    // messages.
    m_outcome.reset();
    // Covers all rows, since both the newly selected one and the one that lost the selection must
    // redraw.
    if (!m_visible.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_visible.size()) - 1), {SelectedRole});
    Q_EMIT changed();
}

void RoomPickerModel::confirm()
{
    if (!canConfirm())
        return;
    guardedStart(runSubmit(*m_selected), "room-picker.submit");
}

// Takes the room id by value, as the coroutine outlives the call that started it.
QCoro::Task<> RoomPickerModel::runSubmit(QString roomId)
{
    const QPointer<RoomPickerModel> self(this);
    m_busy = true;
    m_outcome.reset();
    Q_EMIT changed();
    RoomForwardOutcome outcome;
    try {
        // Thrown inside the try, so a missing submit function ends as the same failed outcome as a
        // submit that throws.
        if (!m_options.submit)
            throw std::logic_error("no submit");
        outcome = co_await m_options.submit(roomId);
    } catch (...) {
        Log::w(QStringLiteral("im"),
               QStringLiteral("room picker submit failed: ") + exceptionTypeName(std::current_exception()));
        outcome = roomForwardFailedOutcome();
    }
    // The picker may have been dismissed or destroyed during the await. The outcome is then
    // discarded, even a successful one, because the result has already been given.
    if (!self || self->m_closed)
        co_return;
    if (outcome.ok) {
        self->close(true);
        co_return;
    }
    // The selection is kept, so the user can confirm the same room again.
    self->m_busy = false;
    self->m_outcome = std::move(outcome);
    Q_EMIT self->changed();
}

void RoomPickerModel::dropInvalidAndRetry()
{
    if (m_busy || m_closed || !dropOffered() || !m_selected)
        return;
    // The ids and the room are copied into the coroutine, because runDrop clears m_outcome before
    // it uses them.
    guardedStart(runDrop(m_outcome->invalidMessageIds, *m_selected), "room-picker.drop");
}

QCoro::Task<> RoomPickerModel::runDrop(QList<qint64> ids, QString roomId)
{
    const QPointer<RoomPickerModel> self(this);
    m_busy = true;
    m_outcome.reset();
    Q_EMIT changed();
    bool dropped = true;
    try {
        co_await m_options.dropInvalid(std::move(ids));
    } catch (...) {
        Log::w(QStringLiteral("im"),
               QStringLiteral("room picker drop failed: ") + exceptionTypeName(std::current_exception()));
        dropped = false;
    }
    if (!self || self->m_closed)
        co_return;
    if (!dropped) {
        // The selection may not have changed: sending it again would meet the same refusal.
        self->m_busy = false;
        self->m_outcome = roomForwardFailedOutcome();
        Q_EMIT self->changed();
        co_return;
    }
    // Busy stays set from the drop into this submit, so no other selection or cancel can slip in
    // between the two.
    co_await self->runSubmit(std::move(roomId));
}

void RoomPickerModel::cancel()
{
    if (m_busy || m_closed)
        return;
    close(false);
}

void RoomPickerModel::dismiss()
{
    // Unlike cancel, this closes during a running submit too. The submit is not stopped here; its
    // outcome is just ignored.
    if (!m_closed)
        close(false);
}

void RoomPickerModel::close(bool forwarded)
{
    // Callers make sure that the picker is still open, which keeps finished to a single emission.
    // The flags are set before the signals, as result reads m_forwarded once finished wakes it.
    m_closed = true;
    m_busy = false;
    m_forwarded = forwarded;
    m_search.clear();
    Q_EMIT changed();
    Q_EMIT finished();
}

QCoro::Task<bool> RoomPickerModel::result()
{
    const QPointer<RoomPickerModel> self(this);
    // finished is not emitted again after closing, so a late caller must not wait for it.
    if (!m_closed)
        co_await qCoro(this, &RoomPickerModel::finished);
    co_return self && self->m_forwarded;
}

RoomPickerPresenter::RoomPickerPresenter(QObject* parent)
    : QObject(parent)
{
}

RoomPickerPresenter::~RoomPickerPresenter() { dismiss(); }

QCoro::Task<bool> RoomPickerPresenter::show(RoomPickerOptions options)
{
    // False here reads the same to the caller as a picker closed without forwarding.
    if (m_current)
        co_return false;
    const QPointer<RoomPickerPresenter> self(this);
    const QPointer<RoomPickerModel> model(new RoomPickerModel(std::move(options), this));
    m_current = model;
    Q_EMIT currentChanged();
    const bool forwarded = co_await model->result();
    if (self && self->m_current == model) {
        self->m_current = nullptr;
        Q_EMIT self->currentChanged();
    }
    // Not deleted directly: finished is emitted from the model's own close, which may still be on
    // the call stack.
    if (model)
        model->deleteLater();
    co_return forwarded;
}

void RoomPickerPresenter::dismiss()
{
    // m_current is left set; show clears it once the result arrives.
    if (m_current)
        m_current->dismiss();
}

} // namespace vandrel
