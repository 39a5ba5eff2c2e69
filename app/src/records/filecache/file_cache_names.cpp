/*
 * Turns names, ids and MIME types that come with messages into file names. A resource id becomes a
 * cache key by character replacement, a length cut and a hash of the untouched id. A payload
 * extension is taken from the file name first and from the MIME table second, and the suggested
 * save name is completed by that same rule. The functions share no state beyond the constant table
 * and limits.
 */
#include "records/filecache/file_cache_names.h"

#include <QCryptographicHash>

#include <array>
#include <utility>

namespace vandrel {

namespace {

constexpr qsizetype kFileKeySegmentLimit = 64;
constexpr qsizetype kFileExtensionLimit = 16;

// The MIME types whose files are common in messages, with the extension their payload gets.
constexpr std::array<std::pair<const char*, const char*>, 21> kImFileMimeExtensions{{
    {"application/pdf", ".pdf"},
    {"application/x-pdf", ".pdf"},
    {"application/msword", ".doc"},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", ".docx"},
    {"application/vnd.ms-excel", ".xls"},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", ".xlsx"},
    {"application/vnd.ms-powerpoint", ".ppt"},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", ".pptx"},
    {"application/zip", ".zip"},
    {"application/x-zip-compressed", ".zip"},
    {"application/json", ".json"},
    {"application/xml", ".xml"},
    {"text/plain", ".txt"},
    {"text/csv", ".csv"},
    {"text/markdown", ".md"},
    {"image/jpeg", ".jpg"},
    {"image/png", ".png"},
    {"image/gif", ".gif"},
    {"image/webp", ".webp"},
    {"video/mp4", ".mp4"},
    {"audio/mpeg", ".mp3"},
}};

QString mimeTableExtension(const QString& mime)
{
    // Parameters and letter case are dropped before the lookup: "Text/Plain; charset=utf-8" is
    // looked up as "text/plain".
    const QString key = mime.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    for (const auto& [type, extension] : kImFileMimeExtensions) {
        if (key == QLatin1String(type))
            return QString::fromLatin1(extension);
    }
    return {};
}

QString baseNameOfFilePath(const QString& path)
{
    QString unified = path;
    unified.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // With no separator lastIndexOf gives -1, so mid(0) keeps the whole text. "C:\docs\a.pdf"
    // gives "a.pdf", and a path ending in a separator gives "".
    return unified.mid(unified.lastIndexOf(QLatin1Char('/')) + 1).trimmed();
}

bool isLowerAlphanumeric(const QString& text)
{
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z'))
              || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))))
            return false;
    }
    return true;
}

bool isUnusableSaveName(const QString& name)
{
    return name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..");
}

} // namespace

QString safeFileSegment(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        const bool keep = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
                          || u == u'_' || u == u'-';
        if (!keep)
            c = QLatin1Char('_');
    }
    return out;
}

QString imFileCacheKey(const QString& resourceId)
{
    const QString segment = safeFileSegment(resourceId).left(kFileKeySegmentLimit);
    // The hash covers the whole id, not the segment. "a/b" and "a_b" share the segment "a_b", and
    // long ids can share their first 64 units, so the digits are what tells such keys apart.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(resourceId.toUtf8(), QCryptographicHash::Md5).toHex().left(8));
    return (segment.isEmpty() ? QStringLiteral("doc") : segment) + QLatin1Char('-') + hash;
}

QString imFilePayloadExtension(const QString& name, const QString& mime)
{
    const QString fromMime = mimeTableExtension(mime);
    const QString base = baseNameOfFilePath(name);
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    // A leading dot (".profile") or a trailing one ("report.") does not count as an extension.
    if (dot > 0 && dot < base.size() - 1) {
        const QString extension = base.mid(dot + 1).toLower();
        if (extension.size() <= kFileExtensionLimit && isLowerAlphanumeric(extension)) {
            // "bin" says nothing about the content, so a known MIME type wins over it; any other
            // usable extension in the name wins over the MIME type.
            if (extension == QLatin1String("bin") && !fromMime.isEmpty())
                return fromMime;
            return QLatin1Char('.') + extension;
        }
    }
    return fromMime.isEmpty() ? QStringLiteral(".bin") : fromMime;
}

QString normalizeImFileMime(const QString& mime) { return mime.section(QLatin1Char(';'), 0, 0).trimmed(); }

QString imFileSaveSuggestedName(const QString& localPath, const QString& mime, const QString& name)
{
    QString candidate = baseNameOfFilePath(name);
    if (isUnusableSaveName(candidate))
        candidate = baseNameOfFilePath(localPath);
    if (isUnusableSaveName(candidate))
        candidate = QStringLiteral("文件");
    // The extension is worked out from the chosen candidate, not from `name`. "report" with
    // application/pdf becomes "report.pdf", "report.PDF" stays as it is because case is ignored,
    // and "data.bin" with application/pdf becomes "data.bin.pdf".
    const QString extension = imFilePayloadExtension(candidate, mime);
    if (candidate.toLower().endsWith(extension.toLower()))
        return candidate;
    return candidate + extension;
}

} // namespace vandrel
