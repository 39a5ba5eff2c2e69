#include "fuzz_support.h"
#include "records/im/im_read_cursor_file.h"
#include "records/json_input.h"

using namespace vandrel;

// The stored read cursor file. Whatever it holds, what is taken from it keeps the file's rules
// (positive cursors under non-empty rooms, complete pending reads under their own room,
// non-empty marked rooms), and writes bytes that read back as the same state and write the
// same bytes again; nothing throws.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes = fuzz::bytes(data, size);
    if (const std::optional<Json> json = parseOutsideJson(bytes)) {
        if (const std::optional<ImPendingRead> read = ImPendingRead::tryFromJson(*json)) {
            if (!read->isComplete() || ImPendingRead::tryFromJson(read->toJson()) != read)
                __builtin_trap();
        }
    }

    const std::optional<ImReadCursorFile> file = ImReadCursorFile::decode(bytes);
    if (!file)
        return 0;
    for (auto it = file->cursors.cbegin(); it != file->cursors.cend(); ++it) {
        if (it.key().isEmpty() || it.value() <= 0)
            __builtin_trap();
    }
    for (auto it = file->pendingReads.cbegin(); it != file->pendingReads.cend(); ++it) {
        if (!it->isComplete() || it->roomId != it.key())
            __builtin_trap();
    }
    if (file->markedUnread.contains(QString()))
        __builtin_trap();

    const QByteArray written = file->encode();
    const std::optional<ImReadCursorFile> again = ImReadCursorFile::decode(written);
    if (!again || !(*again == *file) || again->encode() != written)
        __builtin_trap();
    return 0;
}
