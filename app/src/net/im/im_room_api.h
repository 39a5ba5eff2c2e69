#pragma once

#include "records/im/im_error_kind.h"
#include "net/im/im_room_channel.h"
#include "records/im/im_bundle_detail.h"
#include "records/im/im_direct_room.h"
#include "records/im/im_history_page.h"
#include "records/im/im_member.h"
#include "records/im/im_message.h"
#include "records/im/im_ws_ticket.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

// A room's conversation: its history, its members, its live channel, and opening direct rooms.
class ImApi {
public:
    using MessageHandler = std::function<void(const ImMessage&)>;
    using FatalHandler = std::function<void(ImErrorKind)>;

    virtual ~ImApi() = default;

    // The latest messages without `beforeSeq`, else those before it.
    virtual QCoro::Task<ImHistoryPage> historyPaginate(QString roomId, qint64 limit,
                                                       std::optional<qint64> beforeSeq = std::nullopt) = 0;
    virtual QCoro::Task<QList<ImMember>> memberList(QString roomId) = 0;
    // The messages inside a forwarded chat bundle.
    virtual QCoro::Task<ImBundleDetail> bundleDetail(qint64 messageId) = 0;
    // A short-lived ticket for the room's socket.
    virtual QCoro::Task<ImWsTicket> wsTicket(QString roomId) = 0;
    // The direct room with a person, created when there is none yet.
    virtual QCoro::Task<ImDirectRoom> directEnsure(QString target) = 0;

    // Opens the room's live channel; the first connection attempt starts at once and the
    // caller owns (and closes) the channel. `onMessage` gets every new message, `onFatal` the
    // kind that ended the channel for good.
    virtual std::unique_ptr<ImRoomChannel> openRoom(QString roomId, qint64 resumeFromSeq,
                                                    MessageHandler onMessage, FatalHandler onFatal) = 0;
};

} // namespace vandrel
