#include "fuzz_support.h"
#include "records/assistant/pellum_ai_stream.h"

#include <exception>

using namespace vandrel;

// A streamed Pellum answer, split into lines in two pieces at a point the input chooses: the
// lines are the same however the stream is cut, and every failure is an AssistantException.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input = fuzz::bytes(data, size);
    const qsizetype cut = input.isEmpty() ? 0 : qsizetype(uint8_t(input.front())) % (input.size() + 1);
    try {
        PellumStreamLineSplitter whole;
        PellumStreamLineSplitter split;
        QList<QByteArray> wholeLines = whole.feed(input);
        if (auto rest = whole.finish())
            wholeLines.append(*rest);
        QList<QByteArray> splitLines = split.feed(input.first(cut));
        splitLines.append(split.feed(input.sliced(cut)));
        if (auto rest = split.finish())
            splitLines.append(*rest);
        if (wholeLines != splitLines)
            __builtin_trap();

        PellumStreamAnswer answer;
        for (const QByteArray& line : wholeLines)
            answer.readLine(line);
        const AssistantReply reply = answer.finish(QStringLiteral("message-1-1"), 0);
        if (reply.artifacts.size() > AssistantReply::kMaxAttachments)
            __builtin_trap();
    } catch (const AssistantException&) {
    }
    return 0;
}
