#include "fuzz_support.h"
#include "records/filecache/file_cache_names.h"

#include <QRegularExpression>

using namespace vandrel;

namespace {

bool onlySafeCharacters(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool safe = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
                          || u == u'_' || u == u'-';
        if (!safe)
            return false;
    }
    return true;
}

void checkNames(const QString& resourceId, const QString& name, const QString& mime, const QString& localPath)
{
    const QString segment = safeFileSegment(resourceId);
    if (segment.size() != resourceId.size() || !onlySafeCharacters(segment))
        __builtin_trap();

    // The cached file of a resource: its key and payload extension, a name of its folder.
    static const QRegularExpression keyShape(QStringLiteral("^[A-Za-z0-9_-]{1,64}-[0-9a-f]{8}$"));
    static const QRegularExpression extensionShape(QStringLiteral("^\\.[a-z0-9]{1,16}$"));
    const QString key = imFileCacheKey(resourceId);
    const QString extension = imFilePayloadExtension(name, mime);
    if (!keyShape.match(key).hasMatch() || !extensionShape.match(extension).hasMatch()
        || imFileCacheKey(resourceId) != key || (key + extension).toUtf8().size() > 255)
        __builtin_trap();

    const QString normalized = normalizeImFileMime(mime);
    if (normalized.contains(u';') || normalized != normalized.trimmed())
        __builtin_trap();

    // The name offered when saving: one name (no folder in it, never "." or ".."), with its
    // payload extension, and offered again as it stands.
    const QString suggested = imFileSaveSuggestedName(localPath, mime, name);
    if (suggested.isEmpty() || suggested == QLatin1String(".") || suggested == QLatin1String("..")
        || suggested.contains(u'/') || suggested.contains(u'\\'))
        __builtin_trap();
    if (!suggested.toLower().endsWith(imFilePayloadExtension(suggested, mime).toLower()))
        __builtin_trap();
    if (imFileSaveSuggestedName(QString(), mime, suggested) != suggested)
        __builtin_trap();
}

} // namespace

// File names made from what messages and servers send: the resource id, the file's name and
// MIME type, and a local path, as NUL-separated parts of the input (read as UTF-8, and the
// resource id once more as raw UTF-16).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parts = fuzz::bytes(data, size).toByteArray().split('\0');
    const auto part = [&parts](int i) { return QString::fromUtf8(parts.value(i)); };
    checkNames(part(0), part(1), part(2), part(3));
    const QByteArray raw = parts.value(0);
    checkNames(QString(reinterpret_cast<const QChar*>(raw.constData()), raw.size() / 2), part(1), part(2),
               part(3));
    return 0;
}
