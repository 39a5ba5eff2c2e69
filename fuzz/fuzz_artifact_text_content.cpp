#include "fuzz_support.h"
#include "records/artifact/artifact_content_rules.h"

using namespace vandrel;

// What the artifact renderers read from a downloaded file before showing it: the text of a
// text or CSV artifact (size limit, strict UTF-8), its CSV rows, and a PDF's encryption
// declaration; the pieces the plain text is shown in.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input = fuzz::bytes(data, size);
    const std::optional<QString> text = decodeArtifactText(input);
    if (text) {
        // Accepted text is the bytes themselves, a leading byte order mark aside.
        const QByteArrayView body = input.startsWith("\xEF\xBB\xBF") ? input.sliced(3) : input;
        if (text->toUtf8() != body)
            __builtin_trap();
        if (const std::optional<QStringList> lines = splitArtifactCsvLines(*text)) {
            if (lines->size() > kArtifactCsvLineLimit)
                __builtin_trap();
            qsizetype characters = 0;
            for (const QString& line : *lines) {
                if (line.contains(u'\n') || line.contains(u'\r'))
                    __builtin_trap();
                characters += line.size();
            }
            if (characters > text->size())
                __builtin_trap();
        }
    }
    if (text) {
        // The plain view's pieces: within their size, and together the whole text less the
        // line breaks between them.
        qsizetype characters = 0;
        const QStringList blocks = splitArtifactTextBlocks(*text, 64);
        for (const QString& block : blocks) {
            if (block.size() > 64)
                __builtin_trap();
            characters += block.size();
        }
        if (characters > text->size() || characters + 2 * blocks.size() < text->size())
            __builtin_trap();
    }
    const bool encrypted = pdfDeclaresEncryption(input);
    if (encrypted && !input.contains("/Encrypt"))
        __builtin_trap();
    return 0;
}
