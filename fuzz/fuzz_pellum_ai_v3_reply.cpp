/*
 * Parses the input once and hands the same JSON value to four independent Pellum readers, trapping
 * when an entry that one of them accepted breaks its rules.
 */
#include "fuzz_support.h"
#include "records/assistant/pellum_ai_history.h"
#include "records/assistant/pellum_ai_stream.h"
#include "records/json_input.h"

using namespace vandrel;

// The replies of the Pellum AI history API and a query result table: never a failure, only
// none or the entries that pass.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<Json> json = parseOutsideJson(fuzz::bytes(data, size));
    // No try block surrounds the calls below, so an exception leaving a decoder ends the run as a
    // crash.
    if (!json)
        return 0;
    // A summary without a revision passes; a revision of 0 traps.
    if (const auto summaries = decodePellumConversationList(*json)) {
        for (const PellumRemoteConversationSummary& summary : *summaries) {
            if (summary.conversationId.isEmpty() || summary.title.isEmpty()
                || (summary.historyRevision && *summary.historyRevision < 1))
                __builtin_trap();
        }
    }
    if (const auto messages = decodePellumConversationMessages(*json, QStringLiteral("c_1"))) {
        for (const AssistantMessage& message : *messages) {
            if (!message.id.startsWith(QStringLiteral("pellum-srv-")) || message.artifacts.size() > 3)
                __builtin_trap();
        }
    }
    // Tier follows position in the returned list: entries 0 to 2 must be primary, entry 3 onward
    // must not.
    if (const auto prompts = decodePellumTemplates(*json)) {
        for (qsizetype i = 0; i < prompts->size(); ++i) {
            const bool primary = prompts->at(i).tier == AssistantPromptTier::primary;
            if (primary != (i < 3) || prompts->at(i).question.isEmpty())
                __builtin_trap();
        }
    }
    (void)pellumQueryResultMarkdown(*json);
    return 0;
}
