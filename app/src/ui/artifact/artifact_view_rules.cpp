/*
 * Turns artifact records and snapshots into the texts, symbols, flags and choices that the views
 * display. The functions keep no state and depend only on their arguments, so they can be called
 * in any order. Two of them bring the rest together: artifactSurfaceBody() decides between a
 * renderer and a status view for a preview, and artifactFileCardView() fills a file card from the
 * descriptor, the preview, the download and what the host allows. The phase functions are parallel
 * switches over the same enum, so a new phase needs a decision in each of them.
 */
#include "ui/artifact/artifact_view_rules.h"

#include <QList>

#include <algorithm>
#include <cmath>

namespace vandrel {

namespace {

// The code points from `from` up to but not including `to`. Both are clamped to the list and `to`
// is raised to at least `from`, so a reversed range such as 5 to 3 gives an empty text.
QString artifactRunesText(const QList<uint>& runes, qsizetype from, qsizetype to)
{
    from = std::clamp<qsizetype>(from, 0, runes.size());
    to = std::clamp<qsizetype>(to, from, runes.size());
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(runes.constData() + from), to - from);
}

} // namespace

// The unit is chosen before rounding, so 1048575 bytes read "1024.0 KB" and one byte more reads
// "1.0 MB". Above that the number just grows: 1 GiB is "1024.0 MB".
QString formatArtifactBytes(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes >= 1024 * 1024)
        return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

// Splits the room left by the extension and the "…" into a head of about 58% and a tail. With 40
// code points ending in ".pdf" and a limit of 32, the extension takes 4 and the budget is 27: the
// head gets 16, the tail 11, and 16 + 1 + 11 + 4 makes 32.
QString middleEllipsizeFileName(const QString& name, int maxRunes)
{
    const QList<uint> runes = name.toUcs4();
    const qsizetype n = runes.size();
    // A name that fits is returned untouched, and so is any name when the limit is below 5.
    if (maxRunes >= n || maxRunes < 5)
        return name;
    // The extension counts only where its dot is neither the first nor the last character:
    // ".bashrc" and "notes." have none.
    qsizetype dot = -1;
    for (qsizetype i = n - 1; i >= 0; --i) {
        if (runes[i] == uint('.')) {
            dot = i;
            break;
        }
    }
    const bool hasExtension = dot > 0 && dot < n - 1;
    // The extension's length with its dot, so ".pdf" counts 4.
    const qsizetype e = hasExtension ? n - dot : 0;
    // The floor of 2 keeps some of the head when the extension uses up the limit. With a limit of
    // 32 and an extension of 30 the result has 2 + 1 + 30 = 33 code points, one over the limit.
    const qsizetype budget = std::max<qsizetype>(maxRunes - e - 1, 2);
    const auto head = qsizetype(std::ceil(double(budget) * 0.58));
    const QString headText = artifactRunesText(runes, 0, head);
    QString tailText;
    // Head and budget are equal only at the floor of 2, where rounding up gives the head
    // everything. With a larger budget the name has at least two more code points before its
    // extension than the budget, so head and tail do not overlap.
    if (budget != head)
        tailText = artifactRunesText(runes, std::max(head, n - e - (budget - head)), n - e);
    const QString extension = artifactRunesText(runes, n - e, n);
    const QString shortened = headText + QStringLiteral("…") + tailText + extension;
    // A long extension can leave the shortened form no shorter than the name itself (its head
    // then even repeats part of the extension): the name is shown whole instead.
    if (shortened.toUcs4().size() >= n)
        return name;
    return shortened;
}

QString artifactDownloadStatusLabel(const ArtifactDownloadSnapshot& snapshot)
{
    switch (snapshot.phase) {
    case ArtifactDownloadPhase::idle:
        return {};
    case ArtifactDownloadPhase::downloading:
        // A percentage needs a known total above zero, which also keeps the division valid;
        // otherwise the text stands without a number.
        if (snapshot.totalBytes && *snapshot.totalBytes > 0) {
            const double percent = double(snapshot.receivedBytes) * 100.0 / double(*snapshot.totalBytes);
            // More bytes than announced still read 100%. Rounding is to the nearest whole, so 999
            // of 1000 bytes already show 100% while the phase is still downloading.
            const auto rounded = qint64(std::llround(std::clamp(percent, 0.0, 100.0)));
            return QStringLiteral("正在下载 ") + QString::number(rounded) + QStringLiteral("%");
        }
        return QStringLiteral("正在下载");
    case ArtifactDownloadPhase::ready:
        return QStringLiteral("下载完成");
    case ArtifactDownloadPhase::failed:
        // Must come before the general check below, which holds for any fault that is set and
        // would hide the more exact text.
        if (snapshot.storageFault == StorageFault::noSpace)
            return QStringLiteral("磁盘空间不足，下载失败");
        if (snapshot.storageFault)
            return QStringLiteral("无法写入本机文件，下载失败");
        return QStringLiteral("下载失败，请重试");
    case ArtifactDownloadPhase::denied:
        return QStringLiteral("无权下载此文件");
    case ArtifactDownloadPhase::oversize:
        return QStringLiteral("文件超过 100 MiB 读取上限");
    }
    // Reached only by a value outside the enum. With no default label, compilers that warn about
    // unhandled enumerators can point out a new phase here.
    return {};
}

QString artifactTypeBadge(const QString& typeLabel) { return typeLabel.left(4); }

QString artifactBadgeLabel(ArtifactRenderType renderType)
{
    return artifactTypeBadge(artifactEnumNameText(renderType).toUpper());
}

// These names are also what artifactPreviewPhaseFromName() compares against, so each must stay
// distinct or the later phase of the two could not be found by name.
QString artifactPreviewPhaseName(ArtifactPreviewPhase phase)
{
    switch (phase) {
    case ArtifactPreviewPhase::checking:
        return QStringLiteral("checking");
    case ArtifactPreviewPhase::directReady:
        return QStringLiteral("directReady");
    case ArtifactPreviewPhase::converting:
        return QStringLiteral("converting");
    case ArtifactPreviewPhase::previewReady:
        return QStringLiteral("previewReady");
    case ArtifactPreviewPhase::unsupported:
        return QStringLiteral("unsupported");
    case ArtifactPreviewPhase::failed:
        return QStringLiteral("failed");
    case ArtifactPreviewPhase::blocked:
        return QStringLiteral("blocked");
    case ArtifactPreviewPhase::denied:
        return QStringLiteral("denied");
    case ArtifactPreviewPhase::expired:
        return QStringLiteral("expired");
    case ArtifactPreviewPhase::offline:
        return QStringLiteral("offline");
    case ArtifactPreviewPhase::noSpace:
        return QStringLiteral("noSpace");
    case ArtifactPreviewPhase::storageFailed:
        return QStringLiteral("storageFailed");
    }
    return QStringLiteral("checking");
}

// The inverse of artifactPreviewPhaseName(), found by trying the phases in turn, so the spellings
// stand in one place. The match is exact and case-sensitive: "directReady" is found, "directready"
// gives none.
std::optional<ArtifactPreviewPhase> artifactPreviewPhaseFromName(const QString& name)
{
    // The list is written by hand: a phase left out of it has a name but cannot be found by it,
    // and the compiler does not notice.
    for (const ArtifactPreviewPhase phase :
         {ArtifactPreviewPhase::checking, ArtifactPreviewPhase::directReady, ArtifactPreviewPhase::converting,
          ArtifactPreviewPhase::previewReady, ArtifactPreviewPhase::unsupported, ArtifactPreviewPhase::failed,
          ArtifactPreviewPhase::blocked, ArtifactPreviewPhase::denied, ArtifactPreviewPhase::expired,
          ArtifactPreviewPhase::offline, ArtifactPreviewPhase::noSpace,
          ArtifactPreviewPhase::storageFailed}) {
        if (artifactPreviewPhaseName(phase) == name)
            return phase;
    }
    return std::nullopt;
}

// Used for the status view and, through artifactFileCardView(), for the card of an artifact that
// has a preview snapshot.
QString artifactPreviewPhaseText(ArtifactPreviewPhase phase)
{
    switch (phase) {
    case ArtifactPreviewPhase::checking:
        return QStringLiteral("正在检查预览");
    case ArtifactPreviewPhase::directReady:
        return QStringLiteral("可直接预览");
    case ArtifactPreviewPhase::converting:
        return QStringLiteral("正在生成预览");
    case ArtifactPreviewPhase::previewReady:
        return QStringLiteral("预览已就绪");
    case ArtifactPreviewPhase::unsupported:
        return QStringLiteral("此格式暂不支持预览");
    case ArtifactPreviewPhase::failed:
        return QStringLiteral("预览失败，可下载原件");
    case ArtifactPreviewPhase::blocked:
        return QStringLiteral("文件已被安全策略拦截");
    case ArtifactPreviewPhase::denied:
        return QStringLiteral("无权访问此文件");
    case ArtifactPreviewPhase::expired:
        return QStringLiteral("访问已过期，请重试");
    case ArtifactPreviewPhase::offline:
        return QStringLiteral("当前离线，无法验证权限");
    case ArtifactPreviewPhase::noSpace:
        return QStringLiteral("磁盘空间不足，无法保存预览文件");
    case ArtifactPreviewPhase::storageFailed:
        return QStringLiteral("无法写入本机文件，请重试");
    }
    return {};
}

// The same two phases have no symbol in artifactPreviewPhaseSymbol(); change both together, or a
// phase shows neither spinner nor symbol.
bool artifactPreviewPhaseBusy(ArtifactPreviewPhase phase)
{
    return phase == ArtifactPreviewPhase::checking || phase == ArtifactPreviewPhase::converting;
}

QString artifactPreviewPhaseSymbol(ArtifactPreviewPhase phase)
{
    switch (phase) {
    case ArtifactPreviewPhase::checking:
    case ArtifactPreviewPhase::converting:
        return {};
    case ArtifactPreviewPhase::directReady:
    case ArtifactPreviewPhase::previewReady:
        return QStringLiteral("document");
    case ArtifactPreviewPhase::unsupported:
        return QStringLiteral("eyeOff");
    case ArtifactPreviewPhase::failed:
        return QStringLiteral("error");
    case ArtifactPreviewPhase::blocked:
        return QStringLiteral("shield");
    case ArtifactPreviewPhase::denied:
        return QStringLiteral("lock");
    case ArtifactPreviewPhase::expired:
        return QStringLiteral("timerOff");
    case ArtifactPreviewPhase::offline:
        return QStringLiteral("cloudOff");
    case ArtifactPreviewPhase::noSpace:
    case ArtifactPreviewPhase::storageFailed:
        return QStringLiteral("error");
    }
    return {};
}

// The phases left out are the busy and ready ones and those refused for the file itself:
// unsupported, blocked and denied.
bool artifactPreviewPhaseOffersRetry(ArtifactPreviewPhase phase)
{
    // Once space is freed, the same preview may well be kept.
    return phase == ArtifactPreviewPhase::failed || phase == ArtifactPreviewPhase::expired
           || phase == ArtifactPreviewPhase::offline || phase == ArtifactPreviewPhase::noSpace
           || phase == ArtifactPreviewPhase::storageFailed;
}

// 50 of 200 gives 0.25 and 300 of 200 gives 1.0. A missing or zero total gives none rather than 0,
// so a caller can tell unknown progress from no progress.
std::optional<double> artifactPreviewProgress(qint64 received, std::optional<qint64> total)
{
    if (!total || *total < 1)
        return std::nullopt;
    return std::clamp(double(received) / double(*total), 0.0, 1.0);
}

QString artifactRendererKindName(ArtifactRendererKind kind)
{
    switch (kind) {
    case ArtifactRendererKind::image:
        return QStringLiteral("image");
    case ArtifactRendererKind::video:
        return QStringLiteral("video");
    case ArtifactRendererKind::audio:
        return QStringLiteral("audio");
    case ArtifactRendererKind::pdf:
        return QStringLiteral("pdf");
    case ArtifactRendererKind::csv:
        return QStringLiteral("csv");
    case ArtifactRendererKind::text:
        return QStringLiteral("text");
    case ArtifactRendererKind::unsupported:
        return QStringLiteral("unsupported");
    }
    return QStringLiteral("unsupported");
}

// Checks in order the phase, the local file and the renderer for its type; the first that fails
// decides the status view. Fields that do not belong to the outcome keep their defaults, so two
// bodies with the same outcome compare equal.
ArtifactSurfaceBody artifactSurfaceBody(const QString& descriptorMime,
                                        const ArtifactPreviewSnapshot& snapshot, bool retryGiven)
{
    ArtifactSurfaceBody body;
    const bool readyPhase = snapshot.phase == ArtifactPreviewPhase::directReady
                            || snapshot.phase == ArtifactPreviewPhase::previewReady;
    if (!readyPhase) {
        body.statusPhase = snapshot.phase;
        body.received = snapshot.receivedBytes;
        body.total = snapshot.totalBytes;
        // Retry needs both a host that can do it and a phase where it is offered.
        body.retry = retryGiven && artifactPreviewPhaseOffersRetry(snapshot.phase);
        return body;
    }
    // A ready phase without a file has nothing to draw and is shown as failed. That phase offers
    // retry, so only the host's word counts here.
    if (!snapshot.localPath || snapshot.localPath->isEmpty()) {
        body.statusPhase = ArtifactPreviewPhase::failed;
        body.retry = retryGiven;
        return body;
    }
    // The snapshot's type comes first because a generated preview can be of another type than the
    // original, say a PDF made from a document. The descriptor's type serves only when the
    // snapshot has none at all; an empty one that is set is still used.
    const QString contentType = snapshot.contentType ? *snapshot.contentType : descriptorMime;
    const ArtifactRendererKind kind = ArtifactRendererRegistry::rendererFor(contentType);
    // Retry stays false even if the host gave it, in line with artifactPreviewPhaseOffersRetry()
    // for this phase.
    if (kind == ArtifactRendererKind::unsupported) {
        body.statusPhase = ArtifactPreviewPhase::unsupported;
        return body;
    }
    body.ready = true;
    body.renderer = kind;
    body.localPath = *snapshot.localPath;
    return body;
}

// Builds a card in one pass. The order counts: downloadEnabled needs downloading, and the status
// line and accessible names need the texts and flags set before them.
ArtifactFileCardView artifactFileCardView(const ArtifactDescriptorV1& descriptor,
                                          const std::optional<ArtifactPreviewSnapshot>& preview,
                                          const ArtifactDownloadSnapshot& download,
                                          const std::optional<QString>& statusOverride, bool previewAction,
                                          bool downloadAction)
{
    ArtifactFileCardView view;
    view.key = artifactFileCardKey(descriptor.artifactId);
    view.badge = artifactBadgeLabel(descriptor.renderType);
    view.name = descriptor.name;
    view.shortName = middleEllipsizeFileName(descriptor.name);
    view.sizeText = formatArtifactBytes(descriptor.size);
    view.downloading = download.phase == ArtifactDownloadPhase::downloading;
    // Both the descriptor and the host must allow an action; a running download also blocks a
    // second one.
    view.previewEnabled = descriptor.canPreview() && previewAction;
    view.downloadEnabled = descriptor.canDownload() && downloadAction && !view.downloading;

    const QString downloadText = artifactDownloadStatusLabel(download);
    // The first text present wins: a non-empty override, then the download, then the preview. A
    // finished or failed download therefore hides the preview's state until its snapshot is idle
    // again. With no preview snapshot the text tells only what the descriptor permits.
    if (statusOverride && !statusOverride->isEmpty())
        view.status = *statusOverride;
    else if (!downloadText.isEmpty())
        view.status = downloadText;
    else if (!preview)
        view.status = descriptor.canPreview() ? QStringLiteral("可预览") : QStringLiteral("仅支持下载原件");
    else
        view.status = artifactPreviewPhaseText(preview->phase);
    // For example "1.5 MB · 可预览".
    view.statusLine = view.sizeText + QStringLiteral(" · ") + view.status;

    // The accessible names carry the full name, not the shortened one that the card can display.
    view.previewAccessibleName =
        view.previewEnabled ? QStringLiteral("预览 ") + view.name : view.name + QStringLiteral(" 暂不可预览");
    view.downloadAccessibleName = QStringLiteral("下载 ") + view.name;
    view.downloadTooltip = view.downloadEnabled ? QStringLiteral("下载原件") : QStringLiteral("当前不可下载");
    view.cardAccessibleName = QStringLiteral("文件 ") + view.name + QStringLiteral("，") + view.sizeText
                              + QStringLiteral("，") + view.status;
    return view;
}

} // namespace vandrel
