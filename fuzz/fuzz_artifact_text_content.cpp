#include "fuzz_support.h"
#include "records/artifact/artifact_content_rules.h"

using namespace vandrel;

// What the artifact renderers read from a downloaded file before showing it: the text of a
// text or CSV artifact (size limit, strict UTF-8), its CSV rows, and a PDF's encryption
// declaration.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input = fuzz::bytes(data, size);
    const std::optional<QString> text = decodeArtifactText(input);
    if (text) {
        // Accepted text is the bytes themselves, a leading byte order mark aside.
        QByteArray again = text->toUtf8();
        if (input.startsWith("\xEF\xBB\xBF") && !again.startsWith("\xEF\xBB\xBF"))
            again.prepend("\xEF\xBB\xBF");
        if (again != input)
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
    const bool encrypted = pdfDeclaresEncryption(input);
    if (encrypted && !input.contains("/Encrypt"))
        __builtin_trap();
    return 0;
}
