/*
 * Converts one page of room history between JSON and a value without setters, passing each message
 * to ImMessage in both directions.
 */
#include "records/im/im_history_page.h"

#include <utility>

namespace vandrel {

ImHistoryPage::ImHistoryPage(QList<ImMessage> messages, bool hasMore)
    : m_messages(std::move(messages))
    , m_hasMore(hasMore)
{
}

ImHistoryPage ImHistoryPage::fromJson(const Json& object)
{
    return ImHistoryPage(objectList<ImMessage>(object, "messages", &ImMessage::fromJson), trueOnly(object, "has_more"));
}

Json ImHistoryPage::toJson() const
{
    Json messages = Json::array();
    // Messages keep their list order, which the page's equality compares as well.
    for (const ImMessage& message : m_messages)
        messages.push_back(message.toJson());
    Json json = Json::object();
    json["messages"] = std::move(messages);
    json["has_more"] = m_hasMore;
    return json;
}

} // namespace vandrel
