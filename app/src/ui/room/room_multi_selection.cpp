/*
 * Keeps a set of selected seqs apart from a set of refused ones, and looks up rows through the
 * page's callbacks instead of storing them. An optional around the selected set doubles as the
 * on/off state, so an empty set still means that selection is on. Message ids are translated to
 * and from seqs by walking the current rows, since both sets hold seqs only. Changes to either set
 * end in announce(), while the remembered request id changes silently.
 */
#include "ui/room/room_multi_selection.h"

#include "ui/room/room_forward_rules.h"
#include "ui/room/room_message_actions.h"

#include <QRandomGenerator>

#include <algorithm>
#include <utility>

namespace vandrel {

RoomMultiSelection::RoomMultiSelection(Page page, QObject* parent)
    : QObject(parent)
    , m_page(std::move(page))
    , m_nextByte([] { return quint8(QRandomGenerator::system()->bounded(256)); })
{
}

std::optional<qint64> RoomMultiSelection::seqOf(const QVariant& seq)
{
    // A missing seq must stay distinct from seq 0, which toLongLong also returns when conversion
    // fails; hence the optional result and the ok flag.
    if (!seq.isValid() || seq.isNull())
        return std::nullopt;
    bool ok = false;
    const qint64 value = seq.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

bool RoomMultiSelection::isSelected(const QVariant& seq) const
{
    const std::optional<qint64> value = seqOf(seq);
    return value && m_selection && m_selection->contains(*value);
}

bool RoomMultiSelection::isInvalid(const QVariant& seq) const
{
    const std::optional<qint64> value = seqOf(seq);
    return value && m_invalid.contains(*value);
}

std::optional<RoomChatRow> RoomMultiSelection::rowOf(qint64 seq) const
{
    if (m_page.rowOfSeq)
        return m_page.rowOfSeq(seq);
    const QList<RoomChatRow> rows = m_page.rows ? m_page.rows() : QList<RoomChatRow>();
    for (const RoomChatRow& row : rows) {
        // Rows without a seq never match, because an empty optional is unequal to any number.
        if (row.seq == seq)
            return row;
    }
    return std::nullopt;
}

bool RoomMultiSelection::selectable(qint64 seq) const
{
    const std::optional<RoomChatRow> row = rowOf(seq);
    return row && roomCanForwardRow(*row);
}

bool RoomMultiSelection::isSelectable(const QVariant& seq) const
{
    const std::optional<qint64> value = seqOf(seq);
    return value && selectable(*value);
}

void RoomMultiSelection::announce()
{
    // Raised before the signal, so bindings that re-evaluate on it read the new revision.
    ++m_revision;
    Q_EMIT changed();
}

bool RoomMultiSelection::enterWithSeqs(const QList<qint64>& seqs)
{
    const QSet<qint64> wanted(seqs.cbegin(), seqs.cend());
    QSet<qint64> taken;
    const QList<RoomChatRow> rows = m_page.rows ? m_page.rows() : QList<RoomChatRow>();
    // Walking the rows rather than `seqs` makes list order decide who fits: with a limit of 100
    // and 120 eligible rows, the first 100 listed are taken.
    for (const RoomChatRow& row : rows) {
        if (taken.size() >= roomforward::kSelectionLimit)
            break;
        if (row.seq && wanted.contains(*row.seq) && roomCanForwardRow(row))
            taken.insert(*row.seq);
    }
    // Members are untouched up to here, so a failed call leaves an earlier selection as it was.
    if (taken.isEmpty())
        return false;
    const bool wasActive = active();
    m_invalid.clear();
    m_selection = std::move(taken);
    // Replacing a selection that is already on does not call entered() again.
    if (!wasActive && m_page.entered)
        m_page.entered();
    announce();
    return true;
}

void RoomMultiSelection::toggle(const QVariant& seq)
{
    const std::optional<qint64> value = seqOf(seq);
    if (!m_selection || !value || !selectable(*value))
        return;
    // Removal is tried before the limit check, so a full selection can still be reduced. Removing
    // the last seq leaves selection on with a count of 0.
    if (m_selection->remove(*value)) {
        m_invalid.remove(*value);
        announce();
        return;
    }
    if (m_selection->size() >= roomforward::kSelectionLimit) {
        if (m_page.showNotice)
            m_page.showNotice(roomforward::kLimitNotice);
        return;
    }
    m_selection->insert(*value);
    announce();
}

void RoomMultiSelection::exit()
{
    if (!m_selection && m_invalid.isEmpty() && !m_requestId)
        return;
    const bool wasActive = active();
    m_selection.reset();
    m_invalid.clear();
    forgetRequestId();
    // The state is already cleared when left() runs, so the page sees active() as false there.
    if (wasActive && m_page.left)
        m_page.left();
    announce();
}

QList<qint64> RoomMultiSelection::selectedMsgIds() const
{
    if (!m_selection || m_selection->isEmpty())
        return {};
    QList<std::pair<qint64, qint64>> picked;
    const QList<RoomChatRow> rows = m_page.rows ? m_page.rows() : QList<RoomChatRow>();
    for (const RoomChatRow& row : rows) {
        // A selected row without a message id is skipped, so the result can be shorter than
        // count().
        if (row.seq && row.msgId && m_selection->contains(*row.seq))
            picked.append({*row.seq, *row.msgId});
    }
    // Pairs sort by seq first: (7, 70) and (5, 50) give the ids 50, 70.
    std::sort(picked.begin(), picked.end());
    QList<qint64> ids;
    ids.reserve(picked.size());
    for (const auto& [seq, id] : picked)
        ids.append(id);
    return ids;
}

QList<qint64> RoomMultiSelection::seqsOfMsgIds(const QList<qint64>& msgIds) const
{
    const QSet<qint64> wanted(msgIds.cbegin(), msgIds.cend());
    QList<qint64> seqs;
    const QList<RoomChatRow> rows = m_page.rows ? m_page.rows() : QList<RoomChatRow>();
    for (const RoomChatRow& row : rows) {
        if (row.seq && row.msgId && wanted.contains(*row.msgId))
            seqs.append(*row.seq);
    }
    return seqs;
}

void RoomMultiSelection::markInvalid(const QList<qint64>& msgIds)
{
    const QList<qint64> seqs = seqsOfMsgIds(msgIds);
    m_invalid = QSet<qint64>(seqs.cbegin(), seqs.cend());
    announce();
}

void RoomMultiSelection::dropInvalid(const QList<qint64>& msgIds)
{
    if (!m_selection)
        return;
    for (qint64 seq : seqsOfMsgIds(msgIds))
        m_selection->remove(seq);
    // All marks go, even those whose ids were not passed in.
    m_invalid.clear();
    // The next requestIdFor() makes a new id, even for an unchanged fingerprint.
    forgetRequestId();
    announce();
}

QString RoomMultiSelection::requestIdFor(const QString& fingerprint)
{
    if (m_requestId && m_fingerprint == fingerprint)
        return *m_requestId;
    m_requestId = newRoomForwardRequestId(m_nextByte);
    m_fingerprint = fingerprint;
    return *m_requestId;
}

void RoomMultiSelection::forgetRequestId()
{
    m_requestId.reset();
    m_fingerprint.clear();
}

void RoomMultiSelection::rowsChanged()
{
    // Only the marks are looked up, not every row: a room may hold thousands.
    bool pruned = false;
    const auto gone = [this](qint64 seq) {
        const std::optional<RoomChatRow> row = rowOf(seq);
        return !row || row->recall.has_value();
    };
    // Rows gone from the room leave too, so the count and the ids handed to a forward agree.
    if (m_selection) {
        for (auto it = m_selection->begin(); it != m_selection->end();) {
            if (gone(*it)) {
                // erase() returns the next valid iterator; incrementing the erased one would be
                // invalid.
                it = m_selection->erase(it);
                pruned = true;
            } else {
                ++it;
            }
        }
    }
    // Marks are pruned even while selection is off, since markInvalid() does not require it to be
    // on.
    for (auto it = m_invalid.begin(); it != m_invalid.end();) {
        if (gone(*it)) {
            it = m_invalid.erase(it);
            pruned = true;
        } else {
            ++it;
        }
    }
    // While selecting, the rows' marks follow what their rows became (a recalled row can no
    // longer be chosen).
    if (pruned || active())
        announce();
}

} // namespace vandrel
