#pragma once

#include "records/im/attachment_rules.h"
#include "records/im/local_file.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace vandrel {

class AssistantController;

// The two ways files join the assistant's unsent question, each answering at most one short
// notice for the caller to show: staging given files (a drop) and the system file picker.
// Neither shows anything itself; the controller hashes and uploads what it is given.

inline const QString kAssistantAttachmentsUnsupportedText = QStringLiteral("当前助手暂不支持附件");
inline const QString kAssistantAttachmentTooLargeText = QStringLiteral("文件超过 100MB 限制");
inline const QString kAssistantAttachmentSlotsText = QStringLiteral("每条消息最多添加 3 个文件");
inline const QString kAssistantPickerFailedText = QStringLiteral("无法打开文件选择器，请重试");

// Without an upload-capable contract nothing is added and the notice says so. Otherwise the
// files within 100 MiB, in their order, fill the free slots and go to the controller without
// waiting; the notice names an oversized file first, then files left out for lack of slots.
// Raises ArtifactAccessException when the provider session is no longer current.
std::optional<QString> stageAssistantAttachments(AssistantController& controller,
                                                 const QList<LocalFile>& files);

// The picker opens only with an upload-capable contract; everything it answers (accepted, then
// refused) is staged. A cancelled picker gives no notice; a failing picker or staging gives
// kAssistantPickerFailedText. A session that is no longer current reaches the caller as
// ArtifactAccessException, before the picker opens.
QCoro::Task<std::optional<QString>>
pickAssistantAttachments(QPointer<AssistantController> controller,
                         std::function<QCoro::Task<ImFilePickResult>()> pickFiles);

// The dropped local files with a path, named after the path's last segment, sized from the disk
// (read on the thread pool) and typed by their name; an item that is not a local regular file
// or whose length cannot be read is skipped.
QCoro::Task<QList<LocalFile>> droppedLocalFiles(QList<QUrl> urls);

} // namespace vandrel
