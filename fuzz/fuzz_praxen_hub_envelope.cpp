#include "fuzz_support.h"
#include "records/json_input.h"
#include "records/praxen/praxen_chat_wire.h"
#include "records/praxen/praxen_hub_envelope.h"

#include <exception>

using namespace vandrel;

// One inbound frame of the Praxen Hub as the client reads it: the envelope, then the payload of
// its kind; the same JSON is also read as chat answer data (whole and streamed), a conversation
// list and a history.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::text(data, size);
    try {
        const PraxenHubEnvelope envelope = PraxenHubEnvelope::fromFrameText(text);
        requirePraxenHubInboundKind(envelope.kind);
        try {
            decodePraxenHubCommandResult(envelope, QStringLiteral("praxen_chat_send"),
                                         QStringLiteral("lumadeck:staff:7"));
        } catch (const PraxenHubProtocolError&) {
        }
        try {
            const auto contracts = envelope.payload.find("contracts");
            validatePraxenHubStatusContracts(contracts == envelope.payload.end() ? Json() : *contracts);
        } catch (const PraxenHubProtocolError&) {
        }
        try {
            decodePraxenHubChatEvent(envelope, QStringLiteral("lumadeck:staff:7"),
                                     QStringLiteral("vandrel-sub-1"), QStringLiteral("7"));
        } catch (const PraxenHubProtocolError&) {
        }
    } catch (const PraxenHubProtocolError&) {
    }

    const std::optional<Json> json = parseOutsideJson(fuzz::bytes(data, size));
    if (!json)
        return 0;
    try {
        praxenReplyPayload(*json);
        // A streamed answer's text so far is bounded however long the event's text is.
        if (const std::optional<QString> partial = praxenPartialText(*json);
            partial && (partial->isEmpty() || partial->size() > kAssistantMaxPartialTextChars))
            __builtin_trap();
        if (const auto entries = praxenWireObjectList(*json, "conversations")) {
            for (const Json& entry : *entries)
                praxenConversationFromWire(entry);
        }
    } catch (const FormatError&) {
    }
    if (const auto entries = praxenWireObjectList(*json, "messages")) {
        for (const Json& entry : *entries)
            praxenMessageFromWire(entry, QStringLiteral("c1"));
    }
    return 0;
}
