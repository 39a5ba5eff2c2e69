#pragma once

#include "records/artifact/artifact_format.h"
#include "records/artifact/artifact_records.h"
#include "records/im/local_file.h"

#include <QString>

#include <optional>

namespace vandrel {

// Where a file attached to an unsent question stands: hashed, announced to the artifact
// service, sent, then ready to go with the question as an input artifact.
enum class AssistantAttachmentDraftStatus { hashing, preparing, uploading, ready, failed };

struct AssistantAttachmentDraftPatch;

// One file attached to an unsent question. Immutable: every upload step replaces the draft by a
// copy with its new status, so the attachment bar can compare what it shows with what is held.
struct AssistantAttachmentDraft {
    QString id;
    QString conversationId;
    // Its size is the upload's total.
    LocalFile file;
    AssistantAttachmentDraftStatus status = AssistantAttachmentDraftStatus::hashing;
    qint64 sentBytes = 0;
    // What the artifact service stored, once the upload is finalised.
    std::optional<ArtifactDescriptorV1> descriptor;
    std::optional<ArtifactTransportErrorKind> errorKind;
    bool retriable = false;

    // A new draft of `file`: hashing, nothing sent, nothing described.
    static AssistantAttachmentDraft start(QString id, QString conversationId, LocalFile file);

    // Sent bytes over the file size, within 0..1, while uploading a file that has bytes; none
    // otherwise (the bar then shows an undetermined progress or none).
    std::optional<double> progress() const;
    bool isBusy() const;
    // Ready with a descriptor: usable as an input artifact of the question.
    bool isSendable() const;

    // The same draft with the patch's fields; id, conversation and file never change.
    AssistantAttachmentDraft copyWith(const AssistantAttachmentDraftPatch& patch) const;

    friend bool operator==(const AssistantAttachmentDraft&, const AssistantAttachmentDraft&) = default;
};

// What copyWith changes: a field left unset keeps its value; for the optional fields an inner
// none makes them absent.
struct AssistantAttachmentDraftPatch {
    std::optional<AssistantAttachmentDraftStatus> status;
    std::optional<qint64> sentBytes;
    std::optional<std::optional<ArtifactDescriptorV1>> descriptor;
    std::optional<std::optional<ArtifactTransportErrorKind>> errorKind;
    std::optional<bool> retriable;
};

} // namespace vandrel
