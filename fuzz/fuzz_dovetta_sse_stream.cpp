// The shop-diary assistant's event stream: framing, then every event's data as the service
// reads it (reply and error events, envelopes, conversation and history elements).

#include "fuzz_support.h"

#include "net/http/sse_line_parser.h"
#include "records/assistant/dovetta_ai_records.h"
#include "records/json_input.h"

using namespace vandrel;

namespace {

// Runs one reader and accepts a refusal only as a badResponse that is not retriable; an exception
// of another type escapes and crashes the run.
template <typename Read> void readRefusing(Read read)
{
    try {
        read();
    } catch (const AssistantException& error) {
        if (error.kind() != AssistantErrorKind::badResponse || error.retriable())
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    const QByteArrayView input = fuzz::bytes(data, size);
    SseLineParser parser;
    // Feeding two parts makes the parser carry an unfinished line or event across calls: 7 bytes
    // go in as 3 and then 4.
    const qsizetype half = input.size() / 2;
    QList<SseEvent> events = parser.feed(input.first(half));
    events += parser.feed(input.sliced(half));
    for (const SseEvent& event : events) {
        const std::optional<Json> json = parseOutsideJson(event.data);
        if (!json || !json->is_object())
            continue;
        readRefusing([&json] { readDovettaReplyEvent(*json, 0); });
        readRefusing([&json] { readDovettaMessageId(*json); });
        readRefusing([&json] { readDovettaConversation(*json); });
        readRefusing([&json] { readDovettaMessage(*json, QStringLiteral("c_1")); });
    }
    // The envelope is read from the whole input, not from an event's data, so it runs even when
    // the framing gives no events.
    readRefusing([&input] { readDovettaEnvelope(QString::fromUtf8(input)); });
    return 0;
}
