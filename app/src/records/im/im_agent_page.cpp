/*
 * Decodes a page by running ImAgent::fromJson over the "agents" list and pairing the result with
 * the cursor; an exception from the list means no page at all.
 */
#include "records/im/im_agent_page.h"

#include "records/im/im_room_summary.h"

#include <utility>

namespace vandrel {

ImAgentPage::ImAgentPage(QList<ImAgent> agents, std::optional<QString> nextCursor)
    : m_agents(std::move(agents))
    , m_nextCursor(std::move(nextCursor))
{
}

ImAgentPage ImAgentPage::fromJson(const Json& object)
{
    QList<ImAgent> agents = ImRoomSummary::decodeList(imField(object, "agents"), &ImAgent::fromJson);
    return ImAgentPage(std::move(agents), stringOrNull(object, "next_cursor"));
}

} // namespace vandrel
