#pragma once

#include "records/artifact/artifact_records.h"
#include "records/im/im_file_records.h"
#include "records/im/im_url_allow_lists.h"

#include <QString>

#include <optional>
#include <string_view>

namespace vandrel {

// What the content of a file message holds: either an agent's managed-artifact descriptor
// (opened through the artifact access) or a plain uploaded file (its presentation facts and,
// when it passes the stricter rules, its fetchable metadata). Exactly one shape is set.
struct ImArtifactEnvelope {
    // The top-level keys that mark content as a descriptor and nothing else.
    static constexpr const char* kArtifactKeys[] = {"schema_version", "artifact_id", "sha256", "render_type",
                                                    "capabilities"};

    // Set in the artifact shape only.
    std::optional<ArtifactDescriptorV1> descriptor;
    // Set in the file shape only.
    std::optional<ImFilePresentationFacts> facts;
    // In the file shape: null when the file may be listed but not fetched (e.g. its URL is
    // outside the allow-lists).
    std::optional<ImFileMeta> fileMeta;

    // Null for absent, oversized, malformed or ambiguous content (a repeated top-level key),
    // and for descriptor-looking content that the descriptor rules refuse.
    static std::optional<ImArtifactEnvelope>
    fromContent(const std::optional<QString>& content,
                const ImUrlAllowLists& allowLists = ImUrlAllowLists::instance());

    bool isArtifact() const { return descriptor.has_value(); }

    friend bool operator==(const ImArtifactEnvelope&, const ImArtifactEnvelope&) = default;
};

// Whether the top-level JSON object of `utf8` repeats no key. A JSON parser silently keeps
// one of two equal keys, so content that says "sha256" twice could show one value to this
// client and another to a different reader; such content is refused before decoding.
// Keys are compared after their escapes are resolved. Only the top-level object is judged,
// and nothing past its closing brace; malformed JSON is left to the parser.
bool hasUniqueTopLevelJsonObjectKeys(std::string_view utf8);

} // namespace vandrel
