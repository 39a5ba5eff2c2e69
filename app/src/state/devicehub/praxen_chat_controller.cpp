/*
 * Turns hub envelopes about one staff agent into a bounded list of messages, a thinking flag, an
 * unread count and a last error. The constructor registers a listener and dispose removes it;
 * between the two, onEnvelope filters by sender, staff and conversation and acts on the event
 * name. Message events go to onPraxenMessage, which replaces the reply of the same turn or appends
 * a new one, then trims the oldest. m_textBytes must equal the summed text size of m_messages, so
 * every change to the list adjusts it. Listeners of changed() are told after the state is
 * complete.
 */
#include "state/devicehub/praxen_chat_controller.h"

#include "records/wire_rules.h"

#include <QPointer>

#include <algorithm>

namespace vandrel {

namespace {

// The text under `key` when it is a JSON string; `valid` turns false when it is something else.
std::optional<QString> praxenFeedText(const Json& object, const char* key, bool& valid)
{
    // Missing and null both give nullopt and leave `valid` alone. It is never set to true here, so
    // one flag can collect the result of several calls.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string()) {
        valid = false;
        return std::nullopt;
    }
    return qStringOf(it->get_ref<const std::string&>());
}

// Counts UTF-16 units at two bytes each, so a text of 3 such units counts as 6 bytes.
qint64 praxenFeedTextBytes(const QString& text) { return qint64(text.size()) * qint64(sizeof(QChar)); }

} // namespace

// Without newText the old text stays; an empty newText is a value and replaces it.
PraxenMessage PraxenMessage::copyWith(PraxenMsgState newState, std::optional<QString> newText) const
{
    PraxenMessage copy = *this;
    copy.state = newState;
    if (newText)
        copy.text = *newText;
    return copy;
}

PraxenChatController::PraxenChatController(AddListener addListener, QString hostDeviceId,
                                           RemoveListener removeListener, CommandSender sendCommand,
                                           QString staffId, QObject* parent)
    : QObject(parent)
    , m_addListener(std::move(addListener))
    , m_removeListener(std::move(removeListener))
    , m_sendCommand(std::move(sendCommand))
    , m_hostDeviceId(std::move(hostDeviceId))
    , m_staffId(std::move(staffId))
    , m_conversationId(QStringLiteral("lumadeck:direct:") + m_staffId)
{
    if (m_addListener) {
        // The callback holds a weak pointer, so an envelope delivered after the controller is
        // destroyed does nothing.
        const QPointer<PraxenChatController> self(this);
        m_listenerId = m_addListener([self](const Envelope& envelope) {
            if (self)
                self->onEnvelope(envelope);
        });
    }
}

PraxenChatController::~PraxenChatController() { dispose(); }

void PraxenChatController::dispose()
{
    if (m_disposed)
        return;
    // Set before the listener is removed, so an envelope that arrives during the removal is
    // ignored. It also makes the destructor's call harmless after an explicit dispose.
    m_disposed = true;
    if (m_removeListener)
        m_removeListener(m_listenerId);
}

void PraxenChatController::onEnvelope(const Envelope& envelope)
{
    // Only the agent host itself may speak for its staff agent.
    if (m_disposed || envelope.kind != QLatin1String(hubkind::kPraxenEvent) || !envelope.payload
        || envelope.deviceId != m_hostDeviceId)
        return;
    const Json& payload = *envelope.payload;
    bool valid = true;
    const std::optional<QString> staffId = praxenFeedText(payload, "staff_id", valid);
    const std::optional<QString> conversationId = praxenFeedText(payload, "conversation_id", valid);
    const std::optional<QString> event = praxenFeedText(payload, "event", valid);
    const std::optional<QString> turnId = praxenFeedText(payload, "turn_id", valid);
    // The staff id is required and must match. The conversation id may be missing, but when given
    // it must match too. A wrong type in any of the four fields, even turn_id, drops the whole
    // event.
    if (!valid || staffId != m_staffId || (conversationId && *conversationId != m_conversationId) || !event)
        return;
    const auto dataIt = payload.find("data");
    const Json* data = dataIt == payload.end() || dataIt->is_null() ? nullptr : &*dataIt;
    if (data != nullptr && !data->is_object())
        return;
    if (*event == QLatin1String("thinking")) {
        m_thinking = true;
        Q_EMIT changed();
    } else if (*event == QLatin1String("message")) {
        const auto createdAt = payload.find("created_at");
        onPraxenMessage(turnId, data, createdAt == payload.end() ? nullptr : &*createdAt);
    } else if (*event == QLatin1String("done")) {
        m_thinking = false;
        Q_EMIT changed();
    } else if (*event == QLatin1String("error")) {
        m_thinking = false;
        bool messageValid = true;
        // A missing or non-string message falls back to the fixed text below; an empty string is
        // kept as it is.
        std::optional<QString> text = data ? praxenFeedText(*data, "message", messageValid) : std::nullopt;
        m_lastError = text && messageValid ? *text : QStringLiteral("出错了");
        Q_EMIT changed();
    }
}

void PraxenChatController::onPraxenMessage(const std::optional<QString>& turnId, const Json* data,
                                           const Json* createdAt)
{
    if (data == nullptr)
        return;
    std::optional<QString> text;
    // The text can come in three forms: "message" as a string, "message" as an object, or
    // "content" directly in the data. A null message takes the last one, so {"message": null,
    // "content": "hi"} gives "hi".
    const auto message = data->find("message");
    if (message != data->end() && message->is_string()) {
        text = qStringOf(message->get_ref<const std::string&>());
    } else if (message != data->end() && message->is_object()) {
        bool valid = true;
        // When "content" is present it decides alone, even if it is null; "text" is read only in
        // its absence.
        const bool hasContent = message->contains("content");
        text = praxenFeedText(*message, hasContent ? "content" : "text", valid);
        if (!valid)
            return;
    } else {
        bool valid = true;
        text = praxenFeedText(*data, "content", valid);
        if (!valid)
            return;
    }
    // An event without text changes nothing, and the thinking flag stays as it was.
    if (!text || text->isEmpty())
        return;
    m_thinking = false;
    if (turnId) {
        for (PraxenMessage& existing : m_messages) {
            if (existing.isOutbound() && existing.turnId == turnId) {
                // Only the difference is added, and it must be computed before the old text is
                // replaced. Going from 10 to 25 UTF-16 units adds 30 bytes. The unread count
                // stays, since this is not a new message.
                m_textBytes += praxenFeedTextBytes(*text) - praxenFeedTextBytes(existing.text);
                existing = existing.copyWith(PraxenMsgState::sent, text);
                dropOldestPastBounds();
                Q_EMIT changed();
                // Returns at once because trimming may have removed elements, after which
                // `existing` and the loop's iterators are no longer valid.
                return;
            }
        }
    }
    m_messages.append(PraxenMessage{
        .direction = QStringLiteral("outbound"),
        .text = *text,
        .turnId = turnId,
        .createdAt = parseTime(createdAt),
        .state = PraxenMsgState::sent,
    });
    m_textBytes += praxenFeedTextBytes(*text);
    if (!m_visible)
        ++m_unread;
    dropOldestPastBounds();
    Q_EMIT changed();
}

void PraxenChatController::dropOldestPastBounds()
{
    qsizetype dropped = 0;
    // Counts first and removes once below, which avoids shifting the list for every message. The
    // newest message always stays, even when its text alone exceeds kMaxTextBytes.
    while (m_messages.size() - dropped > 1
           && (m_messages.size() - dropped > kMaxMessages || m_textBytes > kMaxTextBytes)) {
        m_textBytes -= praxenFeedTextBytes(m_messages.at(dropped).text);
        ++dropped;
    }
    if (dropped == 0)
        return;
    m_messages.remove(0, dropped);
    // Unread replies are the newest ones; no more of them can be unread than are kept.
    m_unread = std::min(m_unread, int(m_messages.size()));
}

// An absent, non-string, empty or unparsable value gives nullopt; the message is still added, just
// without a time.
std::optional<QDateTime> PraxenChatController::parseTime(const Json* value)
{
    if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty())
        return std::nullopt;
    const QDateTime time =
        QDateTime::fromString(qStringOf(value->get_ref<const std::string&>()), Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

} // namespace vandrel
