/*
 * Builds an attachment draft and derives from it what callers ask: how far the upload is, whether
 * work is running, whether it can be sent. start gives the first state; from then on copyWith lays
 * a patch over a copy, leaving the original untouched.
 */
#include "records/assistant/assistant_attachment_draft.h"

#include <algorithm>

namespace vandrel {

AssistantAttachmentDraft AssistantAttachmentDraft::start(QString id, QString conversationId, LocalFile file)
{
    // Designated initialisers must follow the order in which the struct declares its members.
    return AssistantAttachmentDraft{.id = std::move(id),
                                    .conversationId = std::move(conversationId),
                                    .file = std::move(file),
                                    .status = AssistantAttachmentDraftStatus::hashing,
                                    .sentBytes = 0,
                                    .descriptor = std::nullopt,
                                    .errorKind = std::nullopt,
                                    .retriable = false};
}

std::optional<double> AssistantAttachmentDraft::progress() const
{
    if (status != AssistantAttachmentDraftStatus::uploading || file.size <= 0)
        return std::nullopt;
    // Dividing as double keeps the fraction, so 30 of 40 bytes gives 0.75; the clamp holds a count
    // above the file size at 1.
    return std::clamp(double(sentBytes) / double(file.size), 0.0, 1.0);
}

bool AssistantAttachmentDraft::isBusy() const
{
    return status == AssistantAttachmentDraftStatus::hashing
           || status == AssistantAttachmentDraftStatus::preparing
           || status == AssistantAttachmentDraftStatus::uploading;
}

bool AssistantAttachmentDraft::isSendable() const
{
    return status == AssistantAttachmentDraftStatus::ready && descriptor.has_value();
}

AssistantAttachmentDraft AssistantAttachmentDraft::copyWith(const AssistantAttachmentDraftPatch& patch) const
{
    AssistantAttachmentDraft copy = *this;
    if (patch.status)
        copy.status = *patch.status;
    if (patch.sentBytes)
        copy.sentBytes = *patch.sentBytes;
    if (patch.descriptor)
        copy.descriptor = *patch.descriptor;
    // A patch that sets only status to ready keeps an earlier errorKind; clearing it takes an
    // outer value holding an inner none.
    if (patch.errorKind)
        copy.errorKind = *patch.errorKind;
    if (patch.retriable)
        copy.retriable = *patch.retriable;
    return copy;
}

} // namespace vandrel
