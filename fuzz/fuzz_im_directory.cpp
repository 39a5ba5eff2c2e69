#include "fuzz_support.h"
#include "records/im/im_directory_file.h"

#include <QSet>

using namespace vandrel;

// The stored display-name directory. Whatever it holds, what is taken from it has non-empty,
// distinct principals and names that are not blank, and writes bytes that read back as the
// same names and write the same bytes again; nothing throws.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<ImDirectoryFile> file = ImDirectoryFile::decode(fuzz::bytes(data, size));
    if (!file)
        return 0;
    QSet<QString> seen;
    for (const auto& [principal, name] : file->names) {
        if (principal.isEmpty() || name.trimmed().isEmpty() || seen.contains(principal))
            __builtin_trap();
        seen.insert(principal);
    }
    const QByteArray written = file->encode();
    const std::optional<ImDirectoryFile> again = ImDirectoryFile::decode(written);
    if (!again || !(*again == *file) || again->encode() != written)
        __builtin_trap();
    return 0;
}
