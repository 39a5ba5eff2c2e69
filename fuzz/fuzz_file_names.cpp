#include "base/platform/file_names.h"
#include "fuzz_support.h"
#include "records/identity/principal_cache_namespace.h"

#include <QCryptographicHash>

using namespace vandrel;

namespace {

// What a bounded name must be, whatever text it came from: within the bytes a file name may have
// together with its suffix, the text itself when that fits, otherwise a prefix of it in whole
// characters and a hash tag, the same for the same text.
void checkBoundedFileName(const QString& name, qsizetype suffixBytes)
{
    const QString bounded = boundedFileName(name, suffixBytes);
    const qsizetype bytes = bounded.toUtf8().size();
    if (name.toUtf8().size() + suffixBytes <= kMaxFileNameBytes) {
        if (bounded != name)
            __builtin_trap();
        return;
    }
    if (bytes + suffixBytes > kMaxFileNameBytes || bounded != boundedFileName(name, suffixBytes))
        __builtin_trap();
    const qsizetype tag = bounded.size() - 17;
    if (tag < 0 || bounded.at(tag) != u'~' || !name.startsWith(bounded.left(tag)))
        __builtin_trap();
    // The cut never splits a surrogate pair.
    if (tag > 0 && bounded.at(tag - 1).isHighSurrogate() && name.at(tag).isLowSurrogate())
        __builtin_trap();
}

} // namespace

// Names of files and folders made from outside text: a document's name with ".part", a device
// id's unit with ".json", an identity's folder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString utf8 = fuzz::text(data, size);
    // The same bytes read as UTF-16, lone surrogates and all.
    const QString utf16 = QString(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    for (const QString& name : {utf8, utf16}) {
        for (const qsizetype suffix : {0, 5, 9, 200})
            checkBoundedFileName(name, suffix);
        if (name.trimmed().isEmpty())
            continue;
        const PrincipalCacheNamespace ns =
            PrincipalCacheNamespace::forProvider(BusinessProviderCode::dovetta, name);
        if (ns.id().toUtf8().size() > kMaxFileNameBytes || ns.id().contains(u'/') || ns.id().startsWith(u'.'))
            __builtin_trap();
    }
    return 0;
}
