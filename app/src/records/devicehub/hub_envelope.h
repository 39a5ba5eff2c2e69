#pragma once

// One frame of the device hub link, in either direction, with the hello the client opens
// every socket with and the stamp the hub puts on frames it relays. Payloads stay raw JSON
// objects here; the reader of each kind decodes them.

#include "base/json.h"

#include <QString>

#include <optional>

namespace vandrel {

namespace hubkind {
inline constexpr char kHello[] = "hello";
inline constexpr char kProjectionBegin[] = "projection_begin";
inline constexpr char kFullSnapshot[] = "full_snapshot";
inline constexpr char kProjectionEnd[] = "projection_end";
inline constexpr char kCommandResult[] = "command_result";
inline constexpr char kTranscriptChunk[] = "transcript_chunk";
inline constexpr char kPraxenEvent[] = "praxen_event";
// The one command a device that may only be observed still answers.
inline constexpr char kRequestTranscript[] = "request_transcript";
} // namespace hubkind

struct StampedMeta {
    QString requesterUserId;
    qint64 hubReceivedTs = 0;
    qint64 stampV = 0;

    static StampedMeta fromJson(const Json& json);
    Json toJson() const;
    friend bool operator==(const StampedMeta&, const StampedMeta&) = default;
};

struct HelloPayload {
    QString role = QStringLiteral("client");
    QString token;
    QString userId;

    static HelloPayload fromJson(const Json& json);
    Json toJson() const;
    friend bool operator==(const HelloPayload&, const HelloPayload&) = default;
};

struct Envelope {
    // Empty for frames that concern no single device (the projection frames).
    QString deviceId;
    std::optional<QString> sessionId;
    QString kind;
    qint64 seq = 0;
    std::optional<QString> corrId;
    // Milliseconds for the hello, whole seconds for commands, the hub's own unit otherwise.
    qint64 ts = 0;
    // Always a JSON object when present.
    std::optional<Json> payload;
    std::optional<StampedMeta> stampedMeta;

    // Throws FormatError when a field breaks its rule.
    static Envelope fromJson(const Json& json);
    // The frame text decoded; throws FormatError for anything that is not one valid envelope.
    static Envelope parseFrame(const QString& text);
    Json toJson() const;
    QString toFrameText() const;

    // The payload's value under `key`, or nullptr.
    const Json* payloadField(const char* key) const;

    friend bool operator==(const Envelope&, const Envelope&) = default;
};

} // namespace vandrel
