#pragma once

#include "records/im/im_agent.h"
#include "records/wire_rules.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// One page of "/agent.list".
class ImAgentPage {
public:
    ImAgentPage() = default;
    ImAgentPage(QList<ImAgent> agents, std::optional<QString> nextCursor);

    // "agents" is an object list (not an array: no agents); one agent with a non-numeric
    // version fails the page (ImWireTypeError). "next_cursor" string-or-null.
    static ImAgentPage fromJson(const Json& object);

    const QList<ImAgent>& agents() const { return m_agents; }
    // The cursor of the next page; null on the last page.
    const std::optional<QString>& nextCursor() const { return m_nextCursor; }

    friend bool operator==(const ImAgentPage&, const ImAgentPage&) = default;

private:
    QList<ImAgent> m_agents;
    std::optional<QString> m_nextCursor;
};

} // namespace vandrel
