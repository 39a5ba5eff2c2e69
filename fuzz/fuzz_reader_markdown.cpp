#include "fuzz_support.h"
#include "host/reader/reader_markdown.h"

using namespace vandrel;

// The reader's markdown over a message's text. Whatever the text, rendering never throws and
// its runs cover the rendered text exactly: in order, each after the last, none empty, no two
// neighbours of one style. Inputs of every size render in time linear in their length (the
// large seeds: megabyte lines of brackets, asterisks and backticks, hundreds of thousands of
// table rows and fence lines).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const LargeTextReaderRenderedMarkdown rendered =
        LargeTextReaderMarkdownRenderer::render(fuzz::text(data, size));
    qsizetype at = 0;
    for (qsizetype i = 0; i < rendered.runs.size(); ++i) {
        const LargeTextReaderMarkdownStyleRun& run = rendered.runs[i];
        if (run.location != at || run.length <= 0)
            __builtin_trap();
        if (i > 0 && rendered.runs[i - 1].block == run.block
            && rendered.runs[i - 1].inlineStyle == run.inlineStyle)
            __builtin_trap();
        at += run.length;
    }
    if (at != rendered.text.size())
        __builtin_trap();
    return 0;
}
