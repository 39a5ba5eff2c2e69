#include "ui/room/room_text_bounds.h"

#include "records/im/im_links.h"

#include <algorithm>

namespace vandrel {

qsizetype roomRowShownLength(const QString& text, RoomTextCutStyle style)
{
    const qsizetype size = text.size();
    qsizetype end = std::min(size, kRoomRowTextChars);
    qsizetype lines = 1;
    for (qsizetype at = 0; at < end; ++at) {
        if (text.at(at) == u'\n' && ++lines > kRoomRowTextLines) {
            end = at;
            break;
        }
    }
    if (end >= size)
        return size;
    if (style == RoomTextCutStyle::lineEnd && text.at(end) != u'\n') {
        const qsizetype lineBreak = text.lastIndexOf(u'\n', end - 1);
        if (lineBreak >= end / 2)
            return lineBreak;
    }
    if (end > 0 && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
        --end;
    // Cut through, a link would become another one: it goes whole to the part not shown. One
    // that starts before the reach looked at is too long to matter and stays cut.
    const qsizetype from = std::max<qsizetype>(0, end - kRoomRowLinkReach);
    const qsizetype to = std::min(size, end + kRoomRowLinkReach);
    for (const ImInlineLinkRange& link : scanImInlineLinks(text.sliced(from, to - from))) {
        const qsizetype start = from + link.start;
        if (start < end && from + link.end > end) {
            if (link.start > 0 && start > 0)
                end = start;
            break;
        }
    }
    return end;
}

} // namespace vandrel
