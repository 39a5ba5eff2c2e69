// The governance reads of ImClient: a group's management view and a room's terminal receipt.
#include "net/im/im_client.h"

#include "net/im/im_argument_checks.h"
#include "records/im/im_group_records.h"
#include "records/im/im_system_records.h"

namespace vandrel {

// Fetches a group's management view and a terminal receipt by id, checking the id first, sending
// it as the single query parameter of a GET and decoding the reply object into its record.
QCoro::Task<ImGroupManagementView> ImClient::groupManagementGet(QString roomId)
{
    ImArgumentChecks::requireWireId(roomId, QStringLiteral("roomId"));
    const std::optional<Json> reply =
        co_await get(QStringLiteral("/group.management.get"), queryWith(QStringLiteral("room_id"), roomId));
    co_return ImGroupManagementView::fromJson(asObject(reply));
}

// Looks up by event id alone; no room id is needed, unlike terminalAck, which sends both.
QCoro::Task<ImTerminalReceipt> ImClient::terminalGet(QString terminalEventId)
{
    ImArgumentChecks::requireWireId(terminalEventId, QStringLiteral("terminalEventId"));
    const std::optional<Json> reply = co_await get(
        QStringLiteral("/terminal.get"), queryWith(QStringLiteral("terminal_event_id"), terminalEventId));
    co_return ImTerminalReceipt::fromJson(asObject(reply));
}

} // namespace vandrel
