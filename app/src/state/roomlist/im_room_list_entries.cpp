#include "state/roomlist/im_room_list_entries.h"

#include "records/im/im_message.h"

#include <QHash>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace vandrel {

namespace {

const QString kActiveRoomPhase = QStringLiteral("active");

// Whether `later`, listed after `kept` for the same room, takes its place.
bool replacesKeptRoomEntry(const ImRoomSummaryV2& kept, const ImRoomSummaryV2& later)
{
    const bool laterActive = later.phase == kActiveRoomPhase;
    const bool keptActive = kept.phase == kActiveRoomPhase;
    if (laterActive != keptActive)
        return laterActive;
    if (later.phase != kept.phase)
        return false;
    return epochSecondsOf(later.updatedAt) >= epochSecondsOf(kept.updatedAt);
}

} // namespace

ImRoomPreview ImRoomPreview::syncedTo(qint64 seq) const
{
    ImRoomPreview copy = *this;
    copy.syncedSeq = std::max(syncedSeq, seq);
    return copy;
}

qint64 roomUnreadCount(const ImRoomSummaryV2* v2Entry, const ImRoomSummary* listEntry,
                       const ImRoomPreview* preview, bool markedUnread, qint64 readCursor)
{
    if (v2Entry != nullptr) {
        const qint64 count = std::max<qint64>(v2Entry->unreadMessageCount, 0);
        if (markedUnread)
            return std::max<qint64>(count, 1);
        return v2Entry->lastSeq < 1 || readCursor < v2Entry->lastSeq ? count : 0;
    }
    if (listEntry != nullptr) {
        const qint64 head = preview == nullptr || preview->syncedSeq < listEntry->lastSeq
                                ? listEntry->lastSeq
                                : preview->messageSeq;
        return std::max<qint64>(head - readCursor, 0);
    }
    return 0;
}

bool countsAsBusinessUnread(const ImMessage& message)
{
    if (message.msgType == QLatin1String("management_event")
        || message.msgType == QLatin1String("restricted"))
        return false;
    if (message.managementEvent)
        return false;
    if (message.msgType == QLatin1String("system"))
        return message.system.recall.has_value();
    return true;
}

QList<ImRoomSummaryV2> dedupedRoomListEntries(QList<ImRoomSummaryV2> entries)
{
    QHash<QString, qsizetype> places;
    places.reserve(entries.size());
    qsizetype firstRepeat = -1;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString& roomId = entries.at(i).roomId;
        if (roomId.isEmpty() || places.contains(roomId)) {
            firstRepeat = i;
            break;
        }
        places.insert(roomId, i);
    }
    // The service lists each room once: its list is taken as it is, without a copy.
    if (firstRepeat < 0)
        return entries;

    QList<ImRoomSummaryV2> kept;
    kept.reserve(entries.size());
    for (qsizetype i = 0; i < firstRepeat; ++i)
        kept.append(std::move(entries[i]));
    for (qsizetype i = firstRepeat; i < entries.size(); ++i) {
        ImRoomSummaryV2& entry = entries[i];
        if (entry.roomId.isEmpty())
            continue;
        const auto place = places.constFind(entry.roomId);
        if (place == places.cend()) {
            places.insert(entry.roomId, kept.size());
            kept.append(std::move(entry));
        } else if (replacesKeptRoomEntry(kept.at(*place), entry)) {
            kept[*place] = std::move(entry);
        }
    }
    return kept;
}

ImRoomSummary projectRoomSummary(const ImRoomSummaryV2& entry)
{
    ImRoomSummary summary;
    static_cast<ImRoomHeading&>(summary) = static_cast<const ImRoomHeading&>(entry);
    summary.role = entry.groupRole.value_or(QStringLiteral("team"));
    summary.unread = entry.unreadMessageCount;
    summary.lastSeq = entry.lastSeq;
    summary.lastReadSeq = 0;
    summary.updatedAt = entry.updatedAt;
    summary.pinnedAt = entry.pinnedAt;
    summary.muted = entry.muted;
    summary.hidden = entry.hidden;
    return summary;
}

QList<ImRoomSummary> newestFirst(QList<ImRoomSummary> rooms, QList<qint64>* times)
{
    // Parsing a time costs far more than comparing two numbers: each is parsed once.
    QList<qint64> parsed;
    parsed.reserve(rooms.size());
    for (const ImRoomSummary& room : std::as_const(rooms))
        parsed.append(epochSecondsOf(room.updatedAt));
    QList<ImRoomSummary> ordered = newestFirstByTimes(std::move(rooms), parsed);
    if (times)
        *times = std::move(parsed);
    return ordered;
}

QList<ImRoomSummary> newestFirstByTimes(QList<ImRoomSummary> rooms, QList<qint64>& times,
                                        std::vector<qsizetype>* alongside)
{
    Q_ASSERT(times.size() == rooms.size());
    Q_ASSERT(!alongside || alongside->size() == size_t(rooms.size()));
    // The sort moves indices rather than whole entries; a list already in order (a refresh
    // where nothing moved) is kept as it is.
    if (std::is_sorted(times.cbegin(), times.cend(), std::greater<>()))
        return rooms;
    std::vector<std::pair<qint64, qsizetype>> keys;
    keys.reserve(size_t(rooms.size()));
    for (qsizetype i = 0; i < rooms.size(); ++i)
        keys.emplace_back(times.at(i), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& left, const auto& right) { return left.first > right.first; });
    QList<ImRoomSummary> ordered;
    ordered.reserve(rooms.size());
    for (const auto& key : keys)
        ordered.append(std::move(rooms[key.second]));
    for (qsizetype i = 0; i < qsizetype(keys.size()); ++i)
        times[i] = keys[size_t(i)].first;
    if (alongside) {
        std::vector<qsizetype> moved(alongside->size());
        for (size_t i = 0; i < keys.size(); ++i)
            moved[i] = (*alongside)[size_t(keys[i].second)];
        *alongside = std::move(moved);
    }
    return ordered;
}

} // namespace vandrel
