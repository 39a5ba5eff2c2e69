#pragma once

#include "records/artifact/artifact_descriptor.h"
#include "records/im/im_file_meta.h"
#include "records/im/im_file_presentation_facts.h"
#include "records/im/im_url_allow_lists.h"

#include <QString>

#include <optional>

namespace vandrel {

// What the content of a file message holds: either an agent's managed-artifact descriptor
// (opened through the artifact access) or a plain uploaded file (its presentation facts and,
// when it passes the stricter rules, its fetchable metadata).
class ImArtifactEnvelope {
public:
    // The top-level keys that mark content as a descriptor and nothing else.
    static constexpr const char* kArtifactKeys[] = {"schema_version", "artifact_id", "sha256", "render_type",
                                                    "capabilities"};

    explicit ImArtifactEnvelope(ArtifactDescriptorV1 descriptor);
    ImArtifactEnvelope(ImFilePresentationFacts facts, std::optional<ImFileMeta> fileMeta);

    // Null for absent, oversized, malformed or ambiguous content (a repeated top-level key),
    // and for descriptor-looking content that the descriptor rules refuse.
    static std::optional<ImArtifactEnvelope> fromContent(const std::optional<QString>& content,
                                                         const ImUrlAllowLists& allowLists = ImUrlAllowLists::instance());

    bool isArtifact() const { return m_descriptor.has_value(); }
    // Set in the artifact shape only.
    const std::optional<ArtifactDescriptorV1>& descriptor() const { return m_descriptor; }
    // Set in the file shape only.
    const std::optional<ImFilePresentationFacts>& facts() const { return m_facts; }
    // In the file shape: null when the file may be listed but not fetched (e.g. its URL is
    // outside the allow-lists).
    const std::optional<ImFileMeta>& fileMeta() const { return m_fileMeta; }

    friend bool operator==(const ImArtifactEnvelope&, const ImArtifactEnvelope&) = default;

private:
    std::optional<ArtifactDescriptorV1> m_descriptor;
    std::optional<ImFilePresentationFacts> m_facts;
    std::optional<ImFileMeta> m_fileMeta;
};

} // namespace vandrel
