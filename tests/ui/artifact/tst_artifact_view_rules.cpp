// The texts and decisions of the artifact views: sizes, the middle ellipsis, the download and
// card statuses with their precedence, the card's enabled targets and accessible names, and the
// preview surface's choice of body for every phase.
#include "ui/artifact/artifact_preview_surface_state.h"
#include "ui/artifact/artifact_view_rules.h"

#include <QSignalSpy>
#include <QTest>

using namespace vandrel;

namespace {

using Caps = QList<ArtifactCapability>;

// The defaults feed the literal texts expected below: 2048 bytes reads "2.0 KB", the pdf type
// gives the badge "PDF", and the id and name appear in the card's key and accessible names.
// Changing one of them means changing cardStatusPrecedence() and cardTargets() too.
ArtifactDescriptorV1 ruleDescriptor(Caps capabilities, const QString& name = QStringLiteral("report.pdf"),
                                    ArtifactRenderType type = ArtifactRenderType::pdf, qint64 size = 2048,
                                    const QString& mime = QStringLiteral("application/pdf"))
{
    return ArtifactDescriptorV1::create(QStringLiteral("art_1"), name, mime, size, QString(64, u'a'), type,
                                        std::move(capabilities));
}

// Leaving out the total means it is unknown, which is a different input from a total of 0,
// although both give a status without a percentage.
ArtifactDownloadSnapshot ruleDownload(ArtifactDownloadPhase phase, qint64 received = 0,
                                      std::optional<qint64> total = std::nullopt)
{
    return ArtifactDownloadSnapshot{.phase = phase, .receivedBytes = received, .totalBytes = total};
}

// Sets just the phase, path and content type; anything else in the snapshot keeps its default.
// Without a path, even a ready phase has nothing to show, which phaseTable() relies on.
ArtifactPreviewSnapshot rulePreview(ArtifactPreviewPhase phase, std::optional<QString> path = std::nullopt,
                                    std::optional<QString> contentType = std::nullopt)
{
    ArtifactPreviewSnapshot snapshot;
    snapshot.phase = phase;
    snapshot.localPath = std::move(path);
    snapshot.contentType = std::move(contentType);
    return snapshot;
}

const Caps kBothCaps{ArtifactCapability::download, ArtifactCapability::preview};

} // namespace

// These specialise a Qt template, so they must stand outside any namespace, and ahead of the
// addColumn() and QFETCH() calls that use the types.
Q_DECLARE_METATYPE(ArtifactPreviewPhase)
Q_DECLARE_METATYPE(ArtifactDownloadPhase)
Q_DECLARE_METATYPE(ArtifactRenderType)

class TestArtifactViewRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest pairs a slot with the one of the same name ending in _data and runs it once for each
    // row, so the two names must change together. The last slot has no table and runs once.
    void bytes_data();
    void bytes();
    void middleEllipsis_data();
    void middleEllipsis();
    void downloadStatus_data();
    void downloadStatus();
    void badges_data();
    void badges();
    void cardStatusPrecedence_data();
    void cardStatusPrecedence();
    void cardTargets_data();
    void cardTargets();
    void phaseTable_data();
    void phaseTable();
    void progress_data();
    void progress();
    void surfaceBody_data();
    void surfaceBody();
    void surfaceStateFollowsItsInputs();
};

// The rows sit on both sides of each limit, with 1024 bytes to the KB. The unit is chosen before
// rounding: 1048575 is still below a megabyte, and 1023.999 KB then rounds to "1024.0 KB" rather
// than becoming "1.0 MB".
void TestArtifactViewRules::bytes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0 B";
    QTest::newRow("512") << qint64(512) << "512 B";
    QTest::newRow("1023") << qint64(1023) << "1023 B";
    QTest::newRow("1024") << qint64(1024) << "1.0 KB";
    QTest::newRow("2048") << qint64(2048) << "2.0 KB";
    QTest::newRow("1048575") << qint64(1048575) << "1024.0 KB";
    QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
    QTest::newRow("1.5 MB") << qint64(1572864) << "1.5 MB";
    // The qint64 factor makes the whole product 64 bits wide; 5368709120 would overflow an int. MB
    // is the largest unit, so the number just grows.
    QTest::newRow("no larger unit") << qint64(5) * 1024 * 1024 * 1024 << "5120.0 MB";
}

void TestArtifactViewRules::bytes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(formatArtifactBytes(bytes), text);
}

// The budget counts the ellipsis and the extension with its dot. In the first row 32 less 1 and 5
// leaves 26, shared as 16 for the head and 10 for the tail; the emoji row leaves 8, shared as 5
// and 3. The extension is kept whole even when it breaks the budget: 2 + 1 + 27 gives 30 where 20
// was asked.
void TestArtifactViewRules::middleEllipsis_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("budget");
    QTest::addColumn<QString>("shortened");
    QTest::newRow("long report name")
        << "quarterly_sales_report_final_version.xlsx" << 32 << "quarterly_sales_…al_version.xlsx";
    // Exactly 32 characters long, so it shows that a name equal to its budget is left whole.
    const QString thirtyTwo = QStringLiteral("abcdefghijklmnopqrstuvwxyz012.md");
    QTest::newRow("32 runes unchanged") << thirtyTwo << 32 << thirtyTwo;
    QTest::newRow("budget below 5 unchanged")
        << "quarterly_sales_report.xlsx" << 4 << "quarterly_sales_report.xlsx";
    // ".bashrc…" has its only dot first: no extension, so the tail is the name's end.
    QTest::newRow("leading dot is no extension")
        << ".abcdefghijklmnopqrstuvwxyz0123456789" << 12 << ".abcdef…6789";
    QTest::newRow("trailing dot is no extension") << "abcdefghijklmnopqrstuvwxyz." << 10 << "abcdef…yz.";
    QTest::newRow("extension alone too long")
        << "ab_cdefghijklmnop.averyveryverylongextension" << 20 << "ab….averyveryverylongextension";
    // Counted in code points: the CJK and the emoji (two UTF-16 units) are one rune each.
    QTest::newRow("cjk and emoji") << QStringLiteral(
        "二〇二六年第一季度销售报表🙂汇总终版.xlsx")
                                   << 14 << QStringLiteral("二〇二六年…总终版.xlsx");
    // 7 less the ellipsis and ".pdf" leaves 2, and both go to the head, so no tail is shown. In
    // the row after it, two letters, the ellipsis and the extension would make 13 characters
    // against the name's own 12, so the name stays as it is.
    QTest::newRow("head only at budget 2") << "abcdefgh.pdf" << 7 << "ab….pdf";
    // A shortened form no shorter than the name is not used.
    QTest::newRow("never longer than the name") << "ab.cdefghijk" << 8 << "ab.cdefghijk";
}

void TestArtifactViewRules::middleEllipsis()
{
    QFETCH(QString, name);
    QFETCH(int, budget);
    QFETCH(QString, shortened);
    const QString result = middleEllipsizeFileName(name, budget);
    QCOMPARE(result, shortened);
    // A shortened name must fill its budget exactly, counted in code points, because size() on a
    // QString would count a character outside the BMP twice. The row with the overlong extension
    // is left out, as its result is 30 for a budget of 20.
    if (result != name && !shortened.endsWith(QStringLiteral("averyveryverylongextension")))
        QCOMPARE(result.toUcs4().size(), qsizetype(budget));
}

// A total of -1 stands for none. The percentage is rounded and capped: 2 of 3 gives 67, and 5000
// of 1000 gives 100. A total of 0 or none leaves the number out, as there is nothing to divide by.
void TestArtifactViewRules::downloadStatus_data()
{
    QTest::addColumn<ArtifactDownloadPhase>("phase");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("text");
    using P = ArtifactDownloadPhase;
    QTest::newRow("idle") << P::idle << qint64(0) << qint64(-1) << "";
    QTest::newRow("37 %") << P::downloading << qint64(370) << qint64(1000) << "正在下载 37%";
    QTest::newRow("rounded") << P::downloading << qint64(2) << qint64(3) << "正在下载 67%";
    QTest::newRow("clamped") << P::downloading << qint64(5000) << qint64(1000) << "正在下载 100%";
    QTest::newRow("total 0") << P::downloading << qint64(10) << qint64(0) << "正在下载";
    QTest::newRow("no total") << P::downloading << qint64(10) << qint64(-1) << "正在下载";
    QTest::newRow("ready") << P::ready << qint64(0) << qint64(-1) << "下载完成";
    QTest::newRow("failed") << P::failed << qint64(0) << qint64(-1) << "下载失败，请重试";
    QTest::newRow("denied") << P::denied << qint64(0) << qint64(-1) << "无权下载此文件";
    QTest::newRow("oversize") << P::oversize << qint64(0) << qint64(-1) << "文件超过 100 MiB 读取上限";
}

void TestArtifactViewRules::downloadStatus()
{
    QFETCH(ArtifactDownloadPhase, phase);
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(QString, text);
    // Only a negative total becomes no total; 0 is passed on as a real value, so the "total 0" and
    // "no total" rows test different inputs.
    const std::optional<qint64> totalValue = total < 0 ? std::nullopt : std::optional(total);
    QCOMPARE(artifactDownloadStatusLabel(ruleDownload(phase, received, totalValue)), text);
}

// Each badge is the type's name in capitals, cut after four letters; "pdf" is shorter and stays
// whole.
void TestArtifactViewRules::badges_data()
{
    QTest::addColumn<ArtifactRenderType>("type");
    QTest::addColumn<QString>("badge");
    using T = ArtifactRenderType;
    QTest::newRow("image") << T::image << "IMAG";
    QTest::newRow("video") << T::video << "VIDE";
    QTest::newRow("audio") << T::audio << "AUDI";
    QTest::newRow("pdf") << T::pdf << "PDF";
    QTest::newRow("text") << T::text << "TEXT";
    QTest::newRow("spreadsheet") << T::spreadsheet << "SPRE";
    QTest::newRow("document") << T::document << "DOCU";
    QTest::newRow("presentation") << T::presentation << "PRES";
    QTest::newRow("unsupported") << T::unsupported << "UNSU";
}

void TestArtifactViewRules::badges()
{
    QFETCH(ArtifactRenderType, type);
    QFETCH(QString, badge);
    QCOMPARE(artifactBadgeLabel(type), badge);
    // Does not depend on the row: the key is a fixed prefix followed by the artifact's id.
    QCOMPARE(artifactFileCardKey(QStringLiteral("a_9")), QStringLiteral("artifact-file-card-a_9"));
}

// The order the rows pin down is a non-empty override first, then a download that is not idle,
// then the preview phase, and last the capabilities when there is no snapshot. So a denied
// download hides a converting preview, and an override hides two failures at once.
void TestArtifactViewRules::cardStatusPrecedence_data()
{
    QTest::addColumn<bool>("previewCapability");
    QTest::addColumn<QString>("override");
    QTest::addColumn<ArtifactDownloadPhase>("download");
    QTest::addColumn<int>("previewPhase"); // -1: no preview snapshot
    QTest::addColumn<QString>("status");
    using D = ArtifactDownloadPhase;
    const int none = -1;
    QTest::newRow("override wins") << true << "发送中" << D::failed << int(ArtifactPreviewPhase::failed)
                                   << "发送中";
    QTest::newRow("empty override ignored") << true << "" << D::ready << none << "下载完成";
    QTest::newRow("download over preview phase")
        << true << "" << D::denied << int(ArtifactPreviewPhase::converting) << "无权下载此文件";
    QTest::newRow("previewable without snapshot") << true << "" << D::idle << none << "可预览";
    QTest::newRow("download only without snapshot") << false << "" << D::idle << none << "仅支持下载原件";
    QTest::newRow("checking") << true << "" << D::idle << int(ArtifactPreviewPhase::checking)
                              << "正在检查预览";
    QTest::newRow("direct ready") << true << "" << D::idle << int(ArtifactPreviewPhase::directReady)
                                  << "可直接预览";
    QTest::newRow("offline") << true << "" << D::idle << int(ArtifactPreviewPhase::offline)
                             << "当前离线，无法验证权限";
}

void TestArtifactViewRules::cardStatusPrecedence()
{
    QFETCH(bool, previewCapability);
    QFETCH(QString, override);
    QFETCH(ArtifactDownloadPhase, download);
    QFETCH(int, previewPhase);
    QFETCH(QString, status);
    const Caps caps = previewCapability ? kBothCaps : Caps{ArtifactCapability::download};
    // A negative number gives no snapshot at all, which the card treats differently from the
    // checking phase: "可预览" against "正在检查预览".
    const std::optional<ArtifactPreviewSnapshot> preview =
        previewPhase < 0 ? std::nullopt : std::optional(rulePreview(ArtifactPreviewPhase(previewPhase)));
    // Only a null string becomes a missing override. An empty string that is not null is passed on
    // as a value, and the card itself has to look past it.
    const std::optional<QString> overrideText = override.isNull() ? std::nullopt : std::optional(override);
    const ArtifactFileCardView view =
        artifactFileCardView(ruleDescriptor(caps), preview, ruleDownload(download), overrideText, true, true);
    QCOMPARE(view.status, status);
    // The chosen status is also built into the visible line and the accessible name, so all three
    // must agree; "2.0 KB" comes from the descriptor's default size.
    QCOMPARE(view.statusLine, QStringLiteral("2.0 KB · ") + status);
    QCOMPARE(view.cardAccessibleName, QStringLiteral("文件 report.pdf，2.0 KB，") + status);
}

// Preview needs its capability and its action. Download needs both of its own and also no download
// under way, so the downloading row turns off that target and leaves preview on. In the last row
// the phase is ready, and it is the missing capability that turns download off.
void TestArtifactViewRules::cardTargets_data()
{
    QTest::addColumn<Caps>("caps");
    QTest::addColumn<bool>("previewAction");
    QTest::addColumn<bool>("downloadAction");
    QTest::addColumn<ArtifactDownloadPhase>("download");
    QTest::addColumn<bool>("previewEnabled");
    QTest::addColumn<bool>("downloadEnabled");
    QTest::addColumn<QString>("previewName");
    QTest::addColumn<QString>("downloadTooltip");
    using D = ArtifactDownloadPhase;
    QTest::newRow("both") << kBothCaps << true << true << D::idle << true << true << "预览 report.pdf"
                          << "下载原件";
    QTest::newRow("download capability only") << Caps{ArtifactCapability::download} << true << true << D::idle
                                              << false << true << "report.pdf 暂不可预览"
                                              << "下载原件";
    QTest::newRow("no preview action")
        << kBothCaps << false << true << D::idle << false << true << "report.pdf 暂不可预览"
        << "下载原件";
    QTest::newRow("downloading") << kBothCaps << true << true << D::downloading << true << false
                                 << "预览 report.pdf"
                                 << "当前不可下载";
    QTest::newRow("no download action")
        << kBothCaps << true << false << D::idle << true << false << "预览 report.pdf"
        << "当前不可下载";
    QTest::newRow("preview capability only")
        << Caps{ArtifactCapability::preview} << true << true << D::ready << true << false << "预览 report.pdf"
        << "当前不可下载";
}

void TestArtifactViewRules::cardTargets()
{
    QFETCH(Caps, caps);
    QFETCH(bool, previewAction);
    QFETCH(bool, downloadAction);
    QFETCH(ArtifactDownloadPhase, download);
    QFETCH(bool, previewEnabled);
    QFETCH(bool, downloadEnabled);
    QFETCH(QString, previewName);
    QFETCH(QString, downloadTooltip);
    const ArtifactFileCardView view =
        artifactFileCardView(ruleDescriptor(caps), std::nullopt, ruleDownload(download), std::nullopt,
                             previewAction, downloadAction);
    QCOMPARE(view.previewEnabled, previewEnabled);
    QCOMPARE(view.downloadEnabled, downloadEnabled);
    // Follows the phase alone, whatever the capabilities and actions say.
    QCOMPARE(view.downloading, download == ArtifactDownloadPhase::downloading);
    QCOMPARE(view.previewAccessibleName, previewName);
    QCOMPARE(view.downloadTooltip, downloadTooltip);
    // Stays the same while the target is disabled; it is the tooltip that changes to "当前不可下载". The
    // preview target does the opposite and tells its state in its accessible name.
    QCOMPARE(view.downloadAccessibleName, QStringLiteral("下载 report.pdf"));
    QCOMPARE(view.key, QStringLiteral("artifact-file-card-art_1"));
    QCOMPARE(view.badge, QStringLiteral("PDF"));
}

// One row for each of ten phases, with everything derived from the phase side by side. Busy is
// true just for checking and converting, and retry just for failed, expired and offline. A new
// phase needs a row here, since nothing in the test walks the enum.
void TestArtifactViewRules::phaseTable_data()
{
    QTest::addColumn<ArtifactPreviewPhase>("phase");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<bool>("retry");
    using P = ArtifactPreviewPhase;
    QTest::newRow("checking") << P::checking << "checking"
                              << "正在检查预览" << true << "" << false;
    QTest::newRow("directReady") << P::directReady << "directReady"
                                 << "可直接预览" << false << "document" << false;
    QTest::newRow("converting") << P::converting << "converting"
                                << "正在生成预览" << true << "" << false;
    QTest::newRow("previewReady") << P::previewReady << "previewReady"
                                  << "预览已就绪" << false << "document" << false;
    QTest::newRow("unsupported") << P::unsupported << "unsupported"
                                 << "此格式暂不支持预览" << false << "eyeOff" << false;
    QTest::newRow("failed") << P::failed << "failed"
                            << "预览失败，可下载原件" << false << "error" << true;
    QTest::newRow("blocked") << P::blocked << "blocked"
                             << "文件已被安全策略拦截" << false << "shield" << false;
    QTest::newRow("denied") << P::denied << "denied"
                            << "无权访问此文件" << false << "lock" << false;
    QTest::newRow("expired") << P::expired << "expired"
                             << "访问已过期，请重试" << false << "timerOff" << true;
    QTest::newRow("offline") << P::offline << "offline"
                             << "当前离线，无法验证权限" << false << "cloudOff" << true;
}

// Checks the phase's own functions first, then that the card and the surface agree with them. The
// card is given an idle download and no override, as either would outrank the phase's text. The
// surface gets no path, so the two ready phases cannot show a body and fall back to failed, which
// offers a retry; that is why they are added to the table's retry column.
void TestArtifactViewRules::phaseTable()
{
    QFETCH(ArtifactPreviewPhase, phase);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, busy);
    QFETCH(QString, symbol);
    QFETCH(bool, retry);
    QCOMPARE(artifactPreviewPhaseName(phase), name);
    // The name has to lead back to the same phase, because the preview status and surface state
    // objects take their phase as a name.
    QCOMPARE(artifactPreviewPhaseFromName(name), std::optional(phase));
    QCOMPARE(artifactPreviewPhaseText(phase), text);
    QCOMPARE(artifactPreviewPhaseBusy(phase), busy);
    QCOMPARE(artifactPreviewPhaseSymbol(phase), symbol);
    QCOMPARE(artifactPreviewPhaseOffersRetry(phase), retry);
    // The card shows the same text for the selected artifact's phase.
    QCOMPARE(artifactFileCardView(ruleDescriptor(kBothCaps), rulePreview(phase),
                                  ruleDownload(ArtifactDownloadPhase::idle), std::nullopt, true, true)
                 .status,
             text);
    // The surface offers the host's retry exactly in these phases, and never without one.
    QCOMPARE(artifactSurfaceBody(QString(), rulePreview(phase), true).retry,
             retry || phase == ArtifactPreviewPhase::directReady
                 || phase == ArtifactPreviewPhase::previewReady);
    QVERIFY(!artifactSurfaceBody(QString(), rulePreview(phase), false).retry);
}

// 512 of 2048 gives 0.25, and 4096 of 2048 is capped at 1.0. A total of 0 counts as unknown, like
// a missing one, and is not read as finished. The last row keeps a known progress of 0.0 apart
// from none.
void TestArtifactViewRules::progress_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("progress"); // negative: none
    QTest::newRow("quarter") << qint64(512) << qint64(2048) << 0.25;
    QTest::newRow("total 0") << qint64(512) << qint64(0) << -1.0;
    QTest::newRow("no total") << qint64(512) << qint64(-1) << -1.0;
    QTest::newRow("more than total") << qint64(4096) << qint64(2048) << 1.0;
    QTest::newRow("total 1") << qint64(0) << qint64(1) << 0.0;
}

// Runs the same numbers through the free function, which takes an optional total, and through
// ArtifactPreviewStatus, which takes plain numbers with a negative total for none. Both must give
// the same progress.
void TestArtifactViewRules::progress()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(double, progress);
    const std::optional<double> value =
        artifactPreviewProgress(received, total < 0 ? std::nullopt : std::optional(total));
    // Turns a missing progress into -1.0, the same mark that status.progress() gives, so one
    // column serves both checks.
    QCOMPARE(value.value_or(-1.0), progress);
    ArtifactPreviewStatus status;
    status.setPhase(QStringLiteral("converting"));
    status.setReceivedBytes(qreal(received));
    status.setTotalBytes(qreal(total));
    QCOMPARE(status.progress(), progress);
    QVERIFY(status.busy());
}

// A row ends either in a renderer or in a status. In the ready rows the statusPhase column is a
// filler and is not compared. The snapshot's content type wins over the descriptor's: "image/png"
// gives an image although the descriptor says pdf, and the descriptor counts when the snapshot has
// no type.
void TestArtifactViewRules::surfaceBody_data()
{
    QTest::addColumn<ArtifactPreviewPhase>("phase");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("descriptorMime");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<QString>("renderer");
    QTest::addColumn<ArtifactPreviewPhase>("statusPhase");
    QTest::addColumn<bool>("retry");
    using P = ArtifactPreviewPhase;
    const QString path = QStringLiteral("/cache/a/bytes");
    QTest::newRow("direct image") << P::directReady << path << "image/png"
                                  << "application/pdf" << true << "image" << P::checking << false;
    QTest::newRow("preview pdf") << P::previewReady << path << "application/pdf"
                                 << "" << true << "pdf" << P::checking << false;
    QTest::newRow("no content type uses mime") << P::directReady << path << ""
                                               << "video/mp4" << true << "video" << P::checking << false;
    // Letter case and the parameter after the semicolon must not matter when the type is matched.
    QTest::newRow("csv with charset") << P::directReady << path << "Text/CSV; charset=utf-8"
                                      << "" << true << "csv" << P::checking << false;
    QTest::newRow("json is plain text") << P::directReady << path << "application/json"
                                        << "" << true << "text" << P::checking << false;
    QTest::newRow("audio") << P::directReady << path << "audio/mpeg"
                           << "" << true << "audio" << P::checking << false;
    // The phase and the path are fine here, but no renderer takes the type, so the surface reports
    // unsupported and offers no retry.
    QTest::newRow("zip unsupported") << P::directReady << path << "application/zip"
                                     << "" << false << "" << P::unsupported << false;
    // A ready phase without a file is reported as failed, which also brings in the retry that
    // directReady itself does not have.
    QTest::newRow("ready without path") << P::directReady << ""
                                        << "image/png"
                                        << "" << false << "" << P::failed << true;
    QTest::newRow("failed retries") << P::failed << ""
                                    << ""
                                    << "" << false << "" << P::failed << true;
    QTest::newRow("expired retries") << P::expired << ""
                                     << ""
                                     << "" << false << "" << P::expired << true;
    QTest::newRow("offline retries") << P::offline << ""
                                     << ""
                                     << "" << false << "" << P::offline << true;
    QTest::newRow("denied no retry") << P::denied << ""
                                     << ""
                                     << "" << false << "" << P::denied << false;
    QTest::newRow("blocked no retry") << P::blocked << ""
                                      << ""
                                      << "" << false << "" << P::blocked << false;
    QTest::newRow("converting no retry") << P::converting << ""
                                         << ""
                                         << "" << false << "" << P::converting << false;
}

// Empty cells for the path and content type become missing values, not empty strings. The host's
// retry is given in every row, so the retry column shows what the phase and the file decide.
void TestArtifactViewRules::surfaceBody()
{
    QFETCH(ArtifactPreviewPhase, phase);
    QFETCH(QString, path);
    QFETCH(QString, contentType);
    QFETCH(QString, descriptorMime);
    QFETCH(bool, ready);
    QFETCH(QString, renderer);
    QFETCH(ArtifactPreviewPhase, statusPhase);
    QFETCH(bool, retry);
    const ArtifactSurfaceBody body =
        artifactSurfaceBody(descriptorMime,
                            rulePreview(phase, path.isEmpty() ? std::nullopt : std::optional(path),
                                        contentType.isEmpty() ? std::nullopt : std::optional(contentType)),
                            true);
    QCOMPARE(body.ready, ready);
    // The renderer and path are compared only for a ready body and the status phase only for one
    // that is not, while retry is checked either way.
    if (ready) {
        QCOMPARE(artifactRendererKindName(body.renderer), renderer);
        QCOMPARE(body.localPath, path);
    } else {
        QCOMPARE(body.statusPhase, statusPhase);
    }
    QCOMPARE(body.retry, retry);
}

// One object goes through a sequence of changes, and each step builds on the inputs left by those
// before it, so the order matters. The spy is connected first, for the count at the end.
void TestArtifactViewRules::surfaceStateFollowsItsInputs()
{
    ArtifactPreviewSurfaceState state;
    QSignalSpy changes(&state, &ArtifactPreviewSurfaceState::changed);
    QVERIFY(!state.ready());
    QCOMPARE(state.statusPhase(), QStringLiteral("checking"));
    state.setPhase(QStringLiteral("converting"));
    state.setReceivedBytes(512);
    state.setTotalBytes(2048);
    QCOMPARE(state.statusReceived(), 512.0);
    QCOMPARE(state.statusTotal(), 2048.0);
    state.setRetryGiven(true);
    // The host has given a retry, but converting does not offer it; both conditions have to hold.
    QVERIFY(!state.retryOffered());
    // No path is set yet, so the ready phase shows as failed. The retry given earlier is still
    // held and now appears.
    state.setPhase(QStringLiteral("directReady"));
    QVERIFY(!state.ready());
    QCOMPARE(state.statusPhase(), QStringLiteral("failed"));
    QVERIFY(state.retryOffered());
    state.setLocalPath(QStringLiteral("/cache/x"));
    // With a path and no content type, the descriptor's type picks the text renderer; the content
    // type set next overrides it and the same file becomes csv.
    state.setDescriptorMime(QStringLiteral("text/plain"));
    QVERIFY(state.ready());
    QCOMPARE(state.rendererKind(), QStringLiteral("text"));
    state.setContentType(QStringLiteral("text/csv"));
    QCOMPARE(state.rendererKind(), QStringLiteral("csv"));
    // A name it does not know reads as checking; a negative total is none.
    state.setPhase(QStringLiteral("nonsense"));
    // The unknown name is not kept: reading the phase back gives the fallback's name.
    QCOMPARE(state.phase(), QStringLiteral("checking"));
    state.setTotalBytes(-1);
    QCOMPARE(state.totalBytes(), -1.0);
    // Counted after the total has already gone from 2048 to -1, so setting -1 again is no change
    // and must not signal.
    const qsizetype seen = changes.count();
    state.setTotalBytes(-1);
    QCOMPARE(changes.count(), seen);
}

QTEST_MAIN(TestArtifactViewRules)
#include "tst_artifact_view_rules.moc"
