#include "records/im/im_artifact_envelope.h"

#include "records/artifact/artifact_format_exception.h"
#include "records/im/im_file_content_rules.h"
#include "records/im/im_json_key_scan.h"

namespace vandrel {

ImArtifactEnvelope::ImArtifactEnvelope(ArtifactDescriptorV1 descriptor)
    : m_descriptor(std::move(descriptor))
{
}

ImArtifactEnvelope::ImArtifactEnvelope(ImFilePresentationFacts facts, std::optional<ImFileMeta> fileMeta)
    : m_facts(std::move(facts))
    , m_fileMeta(std::move(fileMeta))
{
}

std::optional<ImArtifactEnvelope> ImArtifactEnvelope::fromContent(const std::optional<QString>& content,
                                                                  const ImUrlAllowLists& allowLists)
{
    if (!content || content->isEmpty())
        return std::nullopt;
    const QByteArray utf8 = content->toUtf8();
    if (utf8.size() > im_file_content::kMaxContentBytes)
        return std::nullopt;
    const std::string_view text(utf8.constData(), static_cast<size_t>(utf8.size()));
    if (!hasUniqueTopLevelJsonObjectKeys(text))
        return std::nullopt;
    const Json object = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!object.is_object())
        return std::nullopt;

    bool looksLikeArtifact = false;
    for (const char* key : kArtifactKeys)
        looksLikeArtifact = looksLikeArtifact || object.contains(key);
    if (looksLikeArtifact) {
        // Descriptor-looking content is a descriptor or nothing: falling back to the file
        // shape would let a broken artifact pose as a plain download.
        try {
            return ImArtifactEnvelope(ArtifactDescriptorV1::fromJson(object));
        } catch (const ArtifactFormatException&) {
            return std::nullopt;
        }
    }

    // The content was parsed and size-checked once; the file rules read the same object.
    std::optional<ImFilePresentationFacts> facts = ImFilePresentationFacts::fromObject(object);
    if (!facts)
        return std::nullopt;
    return ImArtifactEnvelope(std::move(*facts), ImFileMeta::fromObject(object, allowLists));
}

} // namespace vandrel
