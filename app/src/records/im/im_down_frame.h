#pragma once

#include "records/im/im_message.h"
#include "records/wire_rules.h"

#include <QString>

#include <optional>

namespace vandrel {

// One frame the IM service pushes on a room's live socket: a new message, or a room brief
// update that this client accepts and does not interpret.
class ImDownFrame {
public:
    static inline const QString kMessageType = QStringLiteral("message");
    static inline const QString kBriefUpdateType = QStringLiteral("brief-update");
    // Deeper JSON nesting than any frame of the service has; a deeper frame is refused.
    static constexpr int kMaxNesting = 64;

    ImDownFrame() = default;
    ImDownFrame(QString type, std::optional<ImMessage> message, std::optional<Json> brief);

    // Null for text that is not JSON (or nested deeper than kMaxNesting), not an object, has no string "type", a type
    // other than "message" (exact) or "brief-update", or a "message" without an object "block". A block whose fields
    // have the wrong JSON types raises ImWireTypeError: the caller decides what a broken frame costs (the live channel
    // logs and drops it).
    static std::optional<ImDownFrame> parse(const QString& text);
    // "type", then "block" when a message is held, then "brief" when a brief is held.
    Json toJson() const;

    const QString& type() const { return m_type; }
    const std::optional<ImMessage>& message() const { return m_message; }
    // Only for "brief-update" with an object "brief".
    const std::optional<Json>& brief() const { return m_brief; }
    bool isMessage() const { return m_type == kMessageType && m_message.has_value(); }

    friend bool operator==(const ImDownFrame&, const ImDownFrame&) = default;

private:
    QString m_type;
    std::optional<ImMessage> m_message;
    std::optional<Json> m_brief;
};

} // namespace vandrel
