/*
 * Decides from a file message's JSON how the message is shown and under which name. fromContent
 * parses and size-checks the text, and fromObject applies the shared field rules and then picks
 * one presentation kind. No allow-list is consulted, so facts can exist for a file whose URL the
 * download side refuses.
 */
#include "records/im/im_file_presentation_facts.h"

#include "records/im/im_file_content_rules.h"

namespace vandrel {

using namespace im_file_content;

ImFilePresentationFacts::ImFilePresentationFacts(ImMediaPresentationKind kind, QString name)
    : m_kind(kind)
    , m_name(std::move(name))
{
}

std::optional<ImFilePresentationFacts> ImFilePresentationFacts::fromContent(const QString& content)
{
    try {
        const std::optional<Json> object = parseContentObject(content);
        if (!object)
            return std::nullopt;
        return fromObject(*object);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<ImFilePresentationFacts> ImFilePresentationFacts::fromObject(const Json& object)
{
    const QString docId = stringOrEmpty(object, "doc_id");
    const std::optional<QString> vodFileId = stringOrNull(object, "vod_file_id");
    const QString name = stringOrEmpty(object, "name");
    const QString mime = stringOrEmpty(object, "mime");
    // Kept as a raw JSON pointer because only its presence as a non-empty string matters; the
    // address itself is neither read nor stored.
    const Json* url = imField(object, "url");
    const std::optional<qint64> durationMs = optDimension(imField(object, "duration_ms"));
    const std::optional<QString> kind = stringOrNull(object, "kind");

    const bool hasDoc = !isImBlank(docId);
    const bool hasVod = vodFileId.has_value() && !isImBlank(*vodFileId);
    const bool voiceClaim = kind == QStringLiteral("voice") && !hasVod;
    // Applies to documents as well: "Image/PNG" is refused for its capitals and "image/" for its
    // missing subtype.
    const bool wellFormedMime = isCanonicalMime(mime) && mime.contains(u'/') && !mime.endsWith(u'/');

    if (hasDoc == hasVod)
        return std::nullopt;
    if (url == nullptr || !url->is_string() || url->get_ref<const std::string&>().empty())
        return std::nullopt;
    if (!isAcceptableName(name) || !fileSize(imField(object, "size")) || !wellFormedMime)
        return std::nullopt;
    if (hasVod && !mime.startsWith(QLatin1String("video/")))
        return std::nullopt;
    // A voice claim that fails, for example with a duration of 60001 ms, refuses the whole
    // message; it does not fall back to a plain file row.
    const bool voice = voiceClaim && isAcceptableVoice(hasDoc, mime, durationMs);
    if (voiceClaim && !voice)
        return std::nullopt;

    // The order matters: voice is settled first, then the MIME type, then the storage. A document
    // of type "video/mp4" therefore stays a file row, since only a VOD entry is presented as
    // video.
    ImMediaPresentationKind presented = ImMediaPresentationKind::file;
    if (voice)
        presented = ImMediaPresentationKind::voice;
    else if (mime.startsWith(QLatin1String("image/")) && mime.size() >= 7)
        presented = ImMediaPresentationKind::image;
    else if (hasVod)
        presented = ImMediaPresentationKind::video;
    return ImFilePresentationFacts(presented, name);
}

} // namespace vandrel
