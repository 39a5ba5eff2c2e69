#include "fuzz_support.h"
#include "records/markdown/markdown_blocks.h"
#include "records/markdown/markdown_layout.h"

#include <algorithm>

using namespace vandrel;

// An answer's text as it streams, read by the parser that goes on from where the last text
// left off: at cuts the input's own bytes choose, the text grows, and now and then it is cut
// back or changed before its end (a provider that starts over). After every piece the blocks
// are those a parse of the whole text gives; the blocks the parser says it kept, and the first
// rows of a table it says it kept, are those of the text before, unchanged; and the layout of
// the blocks after the kept ones, taken alone, is the whole text's.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 4096)
        return 0;
    const QString text = fuzz::text(data, size);
    if (text.isEmpty())
        return 0;
    MdBlockParser parser;
    QList<MdBlock> before;
    qsizetype cut = 0;
    QString sofar;
    for (qsizetype k = 0; cut < text.size() || sofar != text; ++k) {
        if (k > 4 * text.size() + 8)
            break;
        const uint8_t choice = data[size_t(k) % size];
        if (choice % 11 == 0 && !sofar.isEmpty()) {
            // Cut back, or one unit changed before the end.
            const qsizetype at = qsizetype(choice) % sofar.size();
            if (choice % 2 == 0) {
                sofar = sofar.first(at);
                cut = at;
            } else {
                sofar[at] = sofar.at(at) == u'|' ? u'\n' : u'|';
            }
        } else {
            cut = std::min(text.size(), cut + 1 + qsizetype(choice % 23));
            // A changed text grows back into the input's from where they still agree.
            qsizetype same = 0;
            while (same < sofar.size() && same < cut && sofar.at(same) == text.at(same))
                ++same;
            sofar = sofar.first(same) + text.sliced(same, cut - same);
        }
        const QList<MdBlock> blocks = parser.parse(sofar);
        if (blocks != parseMdBlocks(sofar))
            __builtin_trap();
        const qsizetype kept = parser.keptBlocks();
        if (kept < 0 || kept > before.size() || kept > blocks.size()
            || blocks.first(kept) != before.first(kept))
            __builtin_trap();
        if (const qsizetype keptRows = parser.keptTableRows(); keptRows >= 0) {
            const auto* was = kept < before.size() ? std::get_if<MdTable>(&before.at(kept)) : nullptr;
            const auto* now = kept < blocks.size() ? std::get_if<MdTable>(&blocks.at(kept)) : nullptr;
            if (!was || !now || was->header != now->header || keptRows > was->rows.size()
                || keptRows > now->rows.size() || was->rows.first(keptRows) != now->rows.first(keptRows))
                __builtin_trap();
        }
        if (layoutMdBlocks(blocks, kept) != layoutMdBlocks(blocks).sliced(kept))
            __builtin_trap();
        before = blocks;
    }
    return 0;
}
