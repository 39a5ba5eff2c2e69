#pragma once

#include "records/im/im_message.h"
#include "records/wire_rules.h"

#include <QList>

namespace vandrel {

// One page of a room's history, the reply of "/history.paginate".
class ImHistoryPage {
public:
    ImHistoryPage() = default;
    ImHistoryPage(QList<ImMessage> messages, bool hasMore);

    // Entries of "messages" that are not objects are skipped; a message that fails to
    // decode raises its ImWireTypeError.
    static ImHistoryPage fromJson(const Json& object);
    // {"messages", "has_more"}
    Json toJson() const;

    const QList<ImMessage>& messages() const { return m_messages; }
    // Older messages remain.
    bool hasMore() const { return m_hasMore; }

    friend bool operator==(const ImHistoryPage&, const ImHistoryPage&) = default;

private:
    QList<ImMessage> m_messages;
    bool m_hasMore = false;
};

} // namespace vandrel
