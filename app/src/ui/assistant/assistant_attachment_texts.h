#pragma once

#include "records/assistant/assistant_attachment_draft.h"
#include "records/assistant/assistant_doc_download.h"
#include "records/assistant/assistant_doc_file.h"

#include <QString>

#include <optional>

namespace vandrel {

// What the attachment chips over the assistant composer and the document cards of assistant
// answers say. Pure: the same draft, file or snapshot gives the same text. Sizes are the
// artifact cards' size text (formatArtifactBytes).

// "assistant-attachment-" and the draft id.
QString assistantAttachmentChipKey(const QString& draftId);
// Where the draft's upload stands: "正在校验", "正在准备", "上传 42%" (or "正在上传" without a
// measurable progress), "已就绪", or the failure's own text ("文件为空" for an empty file the
// upload refused).
QString assistantAttachmentStatusText(const AssistantAttachmentDraft& draft);

// "assistant-doc-file-card-" and the doc id.
QString assistantDocFileCardKey(const QString& docId);
// The type badge: the name's extension when it is 1 to 8 letters or digits, else the last run of
// letters or digits of the MIME subtype, else "FILE"; upper case.
QString assistantDocTypeLabel(const AssistantDocFileV1& file);
// The size, then what a tap does or why it cannot; a failure says only the failure.
QString assistantDocStatusText(const AssistantDocFileV1& file, const AssistantDocDownloadSnapshot& snapshot);

// The card's tone: "neutral", "progress", "success" or "error".
QString assistantDocTone(const AssistantDocDownloadSnapshot& snapshot);
// A file the user may not download takes no taps at all.
bool assistantDocTappable(const AssistantDocDownloadSnapshot& snapshot);

} // namespace vandrel
