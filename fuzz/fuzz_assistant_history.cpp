#include "fuzz_support.h"
#include "records/assistant/assistant_history_file.h"

using namespace vandrel;

// The stored assistant history. Whatever the file holds, decoding either refuses it with a
// FormatError or gives conversations that bound for loading without a pending reply left, and
// whose file, written and read again, gives the same conversations and the same bytes. Bounding
// them for saving never refuses them, and a file written within half its size holds the first
// conversations that fit, whole, within that size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QList<AssistantConversation> loaded;
    try {
        loaded = boundAssistantConversations(decodeAssistantHistory(fuzz::bytes(data, size)),
                                             AssistantBoundingPurpose::loading);
    } catch (const FormatError&) {
        return 0;
    }
    for (const AssistantConversation& conversation : loaded) {
        if (conversation.messages.size() > AssistantHistoryBounds::kMaxMessagesPerConversation)
            __builtin_trap();
        for (const AssistantMessage& message : conversation.messages) {
            if (message.status == AssistantMessageStatus::pending)
                __builtin_trap();
        }
    }
    const QByteArray written = encodeAssistantHistory(loaded);
    try {
        const QList<AssistantConversation> again = decodeAssistantHistory(written);
        if (!(again == loaded) || encodeAssistantHistory(again) != written)
            __builtin_trap();
        qsizetype skipped = -1;
        if (boundAssistantConversations(loaded, AssistantBoundingPurpose::saving, &skipped).size()
                != loaded.size()
            || skipped != 0)
            __builtin_trap();
        const qint64 limit = written.size() / 2;
        qsizetype dropped = -1;
        const QByteArray within = encodeAssistantHistoryWithin(loaded, limit, &dropped);
        const QList<AssistantConversation> kept = decodeAssistantHistory(within);
        if (dropped < 0 || kept != loaded.mid(0, loaded.size() - dropped)
            || (within.size() > limit && !kept.isEmpty()))
            __builtin_trap();
    } catch (const FormatError&) {
        __builtin_trap();
    }
    return 0;
}
