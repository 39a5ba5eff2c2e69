#include "fuzz_support.h"
#include "records/filecache/sent_image_record.h"

using namespace vandrel;

// A sent-image index read from disk. What decodes writes an index that decodes to the same
// records and writes the same bytes again; a name accepted as plain never leaves its folder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<QList<SentImageRecord>> records = decodeSentImageIndex(fuzz::bytes(data, size));
    if (!records)
        return 0;
    for (const SentImageRecord& record : *records) {
        for (const QString& name : record.files) {
            if (isPlainSentImageFileName(name)
                && (name.contains(QLatin1Char('/')) || name == QLatin1String("..")
                    || name.contains(QChar(0))))
                __builtin_trap();
        }
    }
    const QByteArray written = encodeSentImageIndex(*records);
    const std::optional<QList<SentImageRecord>> again = decodeSentImageIndex(written);
    if (!again || *again != *records || encodeSentImageIndex(*again) != written)
        __builtin_trap();
    return 0;
}
