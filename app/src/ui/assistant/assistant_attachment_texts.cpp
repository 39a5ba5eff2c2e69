/*
 * Turns the state of an upload or a download into the short texts, keys and tone names of chips
 * and cards. The status functions switch on the phase first; a failed state breaks out to a second
 * switch on the reason, where a missing reason counts as unavailable and so ends in the general
 * failure text. Nothing is kept between calls except the two compiled patterns of the type badge.
 */
#include "ui/assistant/assistant_attachment_texts.h"

#include "ui/artifact/artifact_view_rules.h"

#include <QRegularExpression>

#include <cmath>

namespace vandrel {

namespace {

// Rounds to the nearest whole percent: 0.424 gives "42%", and 0.996 gives "100%" although the
// transfer is still running.
QString percentText(double progress) { return QString::number(std::lround(progress * 100)) + u'%'; }

// The text after `separator` when the separator stands neither first nor last; empty otherwise.
QString tailAfter(const QString& text, qsizetype at)
{
    // No tail comes from -1 (separator not found), from 0 as in ".gitignore", or from the last
    // position as in "name.". In "report.pdf" the dot is at 6 of 10 characters, which gives "pdf".
    if (at <= 0 || at >= text.size() - 1)
        return {};
    return text.mid(at + 1);
}

} // namespace

QString assistantAttachmentChipKey(const QString& draftId)
{
    return QStringLiteral("assistant-attachment-") + draftId;
}

QString assistantAttachmentStatusText(const AssistantAttachmentDraft& draft)
{
    switch (draft.status) {
    case AssistantAttachmentDraftStatus::hashing:
        return QStringLiteral("正在校验");
    case AssistantAttachmentDraftStatus::preparing:
        return QStringLiteral("正在准备");
    case AssistantAttachmentDraftStatus::uploading:
        if (const std::optional<double> progress = draft.progress())
            return QStringLiteral("上传 ") + percentText(*progress);
        return QStringLiteral("正在上传");
    case AssistantAttachmentDraftStatus::ready:
        return QStringLiteral("已就绪");
    case AssistantAttachmentDraftStatus::failed:
        break;
    }
    switch (draft.errorKind.value_or(ArtifactTransportErrorKind::unavailable)) {
    case ArtifactTransportErrorKind::oversize:
        // The service takes no empty file and the upload refuses it as out of bounds; the user
        // is told what is wrong with the file, not of a limit it is far below.
        if (draft.file.size <= 0)
            return QStringLiteral("文件为空");
        return QStringLiteral("超过当前上传限制");
    case ArtifactTransportErrorKind::upgradeRequired:
        return QStringLiteral("当前助手不支持附件");
    case ArtifactTransportErrorKind::conflict:
        return QStringLiteral("文件已变化，请重新选择");
    case ArtifactTransportErrorKind::revoked:
        return QStringLiteral("附件已失效");
    default:
        return QStringLiteral("上传失败");
    }
}

QString assistantDocFileCardKey(const QString& docId)
{
    return QStringLiteral("assistant-doc-file-card-") + docId;
}

QString assistantDocTypeLabel(const AssistantDocFileV1& file)
{
    static const QRegularExpression extensionPattern(QStringLiteral("^[A-Z0-9]{1,8}$"));
    static const QRegularExpression runPattern(QStringLiteral("[A-Z0-9]+"));
    // The last dot decides, so "archive.tar.gz" gives "GZ". Upper-casing comes first because the
    // patterns know capitals and digits only.
    const QString extension = tailAfter(file.name, file.name.lastIndexOf(u'.')).toUpper();
    // An extension that is too long or has other characters falls through to the MIME type:
    // "app.properties" has 10 letters after the dot and is not used.
    if (!extension.isEmpty() && extensionPattern.match(extension).hasMatch())
        return extension;
    const QString subtype = tailAfter(file.mime, file.mime.indexOf(u'/')).toUpper();
    QString last;
    // Each match overwrites the one before, which leaves the last run: "image/svg+xml" has the
    // runs SVG and XML and gives "XML". A MIME type without a slash has no subtype, hence no run,
    // and ends as "FILE".
    for (QRegularExpressionMatchIterator runs = runPattern.globalMatch(subtype); runs.hasNext();)
        last = runs.next().captured();
    return last.isEmpty() ? QStringLiteral("FILE") : last;
}

QString assistantDocStatusText(const AssistantDocFileV1& file, const AssistantDocDownloadSnapshot& snapshot)
{
    const QString size = formatArtifactBytes(file.size);
    switch (snapshot.phase) {
    case AssistantDocDownloadPhase::idle:
        return size + QStringLiteral(" · 点击下载");
    case AssistantDocDownloadPhase::downloading:
        if (const std::optional<double> progress = snapshot.progress())
            return size + QStringLiteral(" · 正在下载 ") + percentText(*progress);
        return size + QStringLiteral(" · 正在下载");
    case AssistantDocDownloadPhase::ready:
        return size + QStringLiteral(" · 已保存，点击打开");
    case AssistantDocDownloadPhase::failed:
        break;
    }
    switch (snapshot.failure.value_or(AssistantDocDownloadFailure::unavailable)) {
    case AssistantDocDownloadFailure::untrusted:
        return QStringLiteral("无权下载此文件");
    case AssistantDocDownloadFailure::offline:
        return QStringLiteral("当前离线，联网后重试");
    case AssistantDocDownloadFailure::oversize:
        return QStringLiteral("文件超出可下载大小");
    case AssistantDocDownloadFailure::integrity:
        return QStringLiteral("文件校验未通过 · 点击重试");
    default:
        return QStringLiteral("下载失败 · 点击重试");
    }
}

QString assistantDocTone(const AssistantDocDownloadSnapshot& snapshot)
{
    switch (snapshot.phase) {
    case AssistantDocDownloadPhase::idle:
        return QStringLiteral("neutral");
    case AssistantDocDownloadPhase::downloading:
        return QStringLiteral("progress");
    case AssistantDocDownloadPhase::ready:
        return QStringLiteral("success");
    case AssistantDocDownloadPhase::failed:
        break;
    }
    return QStringLiteral("error");
}

bool assistantDocTappable(const AssistantDocDownloadSnapshot& snapshot)
{
    // Looks at the failure alone, whatever the phase. An empty optional is unequal to any value,
    // so a snapshot without a failure takes taps.
    return snapshot.failure != AssistantDocDownloadFailure::untrusted;
}

} // namespace vandrel
