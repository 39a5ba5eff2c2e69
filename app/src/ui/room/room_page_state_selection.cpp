// The room page's multi-selection and forwarding: the selection follows the room's rows, the
// forwards go through the room picker to the room's forwarding service.
#include "ui/room/room_page_state.h"

#include "base/platform/guarded_start.h"
#include "state/room/room_chat_controller.h"

#include <algorithm>
#include <utility>

namespace vandrel {

// Connects the multi-selection and the forwarding to the page through callbacks that read the
// controller when called, so they follow whichever room is current. Entering selection clears the
// composer's reply and remembers the scroll offset; leaving it restores that offset one frame
// later. Forwards go through m_forwarding, which opens the picker by way of runRoomPicker(). This
// setup must run before the selection and forwarding methods, which dereference both objects
// unchecked.
void RoomPageState::setUpSelection()
{
    m_selection = new RoomMultiSelection(
        RoomMultiSelection::Page{
            .rows = [this] { return m_controller ? m_controller->rows() : QList<RoomChatRow>(); },
            .rowOfSeq = [this](qint64 seq) -> std::optional<RoomChatRow> {
                // Looks in the list model, not the controller, and returns a copy that stays valid
                // when the model's rows change.
                const qsizetype at = m_rows->indexOfSeq(seq);
                return at < 0 ? std::nullopt : std::optional<RoomChatRow>(m_rows->rows().at(at));
            },
            .showNotice = [this](const QString& text) { showNotice(text); },
            .entered = [this] { onSelectionEntered(); },
            .left = [this] { onSelectionLeft(); },
        },
        this);
    connect(m_selection, &RoomMultiSelection::changed, this, [this] {
        // The selection can change without starting or ending, for instance when a second row is
        // added; inputsChanged goes out only when the active state flips.
        if (m_selection->active() != m_multiSelecting) {
            m_multiSelecting = m_selection->active();
            Q_EMIT inputsChanged();
        }
    });
    // Takes m_selection, so it has to be created second.
    m_forwarding = new RoomForwarding(
        m_selection,
        RoomForwarding::Page{
            .roomId = [this] { return m_controller ? m_controller->roomId() : QString(); },
            .rows = [this] { return m_controller ? m_controller->rows() : QList<RoomChatRow>(); },
            .api = [this] { return m_controller ? m_controller->forwardApi() : nullptr; },
            .targets = [this] { return m_forwardTargets ? m_forwardTargets() : std::nullopt; },
            .openPicker = [this](RoomPickerOptions options) { return runRoomPicker(std::move(options)); },
            .showNotice = [this](const QString& text) { showNotice(text); },
        },
        this);
}

bool RoomPageState::forwardingWired() const { return m_forwardTargets && m_forwarding->wired(); }

void RoomPageState::setForwardTargets(std::function<std::optional<QList<RoomForwardTarget>>()> targets)
{
    m_forwardTargets = std::move(targets);
    Q_EMIT inputsChanged();
}

std::optional<RoomChatRow> RoomPageState::rowOfMessage(const QVariant& messageId) const
{
    bool ok = false;
    const qint64 id = messageId.toLongLong(&ok);
    if (!ok || !m_controller)
        return std::nullopt;
    for (const RoomChatRow& row : m_controller->rows()) {
        // A row that has no message id yet never equals the requested one, so a pending send is
        // not found here.
        if (row.msgId == id)
            return row;
    }
    return std::nullopt;
}

void RoomPageState::enterMultiSelection(const QVariant& messageId)
{
    if (!forwardingWired())
        return;
    // The selection is keyed by seq, so a message without one cannot start it.
    if (const std::optional<RoomChatRow> row = rowOfMessage(messageId); row && row->seq)
        m_selection->enterWithSeqs({*row->seq});
}

bool RoomPageState::enterMultiSelectionWithSeqs(const QVariantList& seqs)
{
    if (!forwardingWired())
        return false;
    QList<qint64> values;
    values.reserve(seqs.size());
    for (const QVariant& seq : seqs) {
        bool ok = false;
        const qint64 value = seq.toLongLong(&ok);
        // Values that are not numbers are dropped and the rest kept: 12, "x", 15 becomes 12, 15.
        // If none converts, an empty list is passed on and enterWithSeqs() decides the result.
        if (ok)
            values.append(value);
    }
    return m_selection->enterWithSeqs(values);
}

void RoomPageState::toggleSelected(const QVariant& seq) { m_selection->toggle(seq); }

void RoomPageState::exitMultiSelection() { m_selection->exit(); }

void RoomPageState::forwardMessage(const QVariant& messageId)
{
    if (const std::optional<RoomChatRow> row = rowOfMessage(messageId))
        m_forwarding->forwardSingle(*row);
}

void RoomPageState::forwardSelected(bool merged) { m_forwarding->forwardSelected(merged); }

void RoomPageState::holdReadScans(bool held)
{
    m_readScansHeld = held;
    // The deferred flag is read and cleared only on release, so however many scans were put off
    // during the hold, one is scheduled.
    if (!held && std::exchange(m_readScanDeferred, false))
        scheduleVisibleReadScan();
}

void RoomPageState::onSelectionEntered()
{
    composer()->hideMentionPanel();
    composer()->cancelReply();
    // Measured from the newest end; it has no value when the list cannot report an offset, and
    // leaving then restores nothing.
    m_selectionSavedOffset = offsetFromNewest();
}

void RoomPageState::onSelectionLeft()
{
    // Taking the value also clears it, so a second leave without a new entry does not move the
    // list.
    const std::optional<qreal> saved = std::exchange(m_selectionSavedOffset, std::nullopt);
    if (!saved)
        return;
    const quint64 generation = m_generation;
    afterNextFrame([this, generation, offset = *saved] {
        // The room may have changed while waiting for the frame; the offset belongs to the earlier
        // one and is dropped.
        if (!currentRoom(generation))
            return;
        // The list may have become shorter meanwhile: a saved offset of 900 with a limit of 600
        // lands at 600.
        if (const std::optional<qreal> limit = maxOffset())
            jumpToOffset(std::clamp(offset, qreal(0), *limit));
    });
}

} // namespace vandrel
