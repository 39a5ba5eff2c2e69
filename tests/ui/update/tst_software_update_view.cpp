// What the software update dialog shows for each state of the host's engine, and how the user's
// request changes it.

#include "ui/update/reduced_motion_setting.h"
#include "ui/update/software_update_dialog_state.h"
#include "ui/update/software_update_view.h"
#include "wait_bounds.h"

#include "update_test_source.h"

#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

using namespace vandrel;
using vandrel::test::ScriptedUpdateSource;
using vandrel::test::updateSnapshotIn;

// Covers the dialog's logic without a window, on two levels. The table tests call pure functions
// that turn a snapshot or a portal value into a result. The others join a scripted source, a
// controller and a dialog state, push snapshots into the source and read what the dialog would
// show. Pushes take effect before push() returns, so their results are checked directly; requests
// to the source arrive later and are waited for.
class TestSoftwareUpdateView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void viewTable_data();
    void viewTable();
    void checkFailedByKind_data();
    void checkFailedByKind();
    void checkTimeFormat();
    void requestOnlyChangesAPreparedUpdate();
    void progressAndVersionLines();
    void reducedAnimationsShowTheDot();
    void oneDialogAtATime();
    void motionSettingSources_data();
    void motionSettingSources();
};

// The requested column stands for the user having pressed the button. Tone and mode are given as
// the names the dialog state also reports, and mode "none" goes with an empty label.
void TestSoftwareUpdateView::viewTable_data()
{
    QTest::addColumn<UpdateSnapshot>("snapshot");
    QTest::addColumn<bool>("requested");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("tone");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("label");

    // Availability takes precedence over the state: a snapshot that claims to be downloading but
    // is unavailable must show the error text and not look busy.
    UpdateSnapshot unavailable = updateSnapshotIn(UpdateState::downloading);
    unavailable.availability = UpdateAvailability::unavailable;
    QTest::newRow("unavailable, any state") << unavailable << false << "更新状态不可用"
                                            << "无法识别更新服务返回的状态，请稍后重新检查。"
                                            << "err" << false << "enabled"
                                            << "更新";
    QTest::newRow("idle") << updateSnapshotIn(UpdateState::idle) << false << "尚未检查更新"
                          << "点击「更新」检查并安装可用的新版本。"
                          << "busy" << false << "enabled"
                          << "更新";
    QTest::newRow("checking") << updateSnapshotIn(UpdateState::checking) << false << "正在检查更新…"
                              << "正在连接更新服务"
                              << "busy" << true << "disabled"
                              << "正在检查…";
    QTest::newRow("found") << updateSnapshotIn(UpdateState::found) << false << "发现新版本 1.5.0，可以更新"
                           << "点击「更新」立即下载并安装，完成后应用会自动重新打开。"
                           << "busy" << false << "enabled"
                           << "更新";
    // Without a version the placeholder 新版本 takes its place, which is why the words appear twice
    // in this title.
    QTest::newRow("found without a version")
        << updateSnapshotIn(UpdateState::found, std::nullopt) << false << "发现新版本 新版本，可以更新"
        << "点击「更新」立即下载并安装，完成后应用会自动重新打开。"
        << "busy" << false << "enabled"
        << "更新";
    QTest::newRow("downloading") << updateSnapshotIn(UpdateState::downloading) << false << "正在更新到 1.5.0"
                                 << "正在下载并校验更新，请继续正常使用。"
                                 << "busy" << true << "disabled"
                                 << "正在更新…";
    QTest::newRow("ready") << updateSnapshotIn(UpdateState::readyToInstall) << false << "1.5.0 已准备好安装"
                           << "点击「更新」即可立即安装。"
                           << "ok" << false << "enabled"
                           << "更新";
    // Same snapshot as the row above. The request changes the detail, the mode and the label,
    // while the title and tone stay, and the view does not become busy.
    QTest::newRow("ready, requested")
        << updateSnapshotIn(UpdateState::readyToInstall) << true << "1.5.0 已准备好安装"
        << "正在完成安装，应用将自动重新打开。"
        << "ok" << false << "disabled"
        << "正在更新…";
    // Expects exactly what the downloading row without a request expects, since a running download
    // already has its button disabled.
    QTest::newRow("downloading, requested")
        << updateSnapshotIn(UpdateState::downloading) << true << "正在更新到 1.5.0"
        << "正在下载并校验更新，请继续正常使用。"
        << "busy" << true << "disabled"
        << "正在更新…";
    // Nothing is left to request here, so the button is absent rather than disabled.
    QTest::newRow("latest") << updateSnapshotIn(UpdateState::latest) << false << "已是最新版本"
                            << "有新版本时会自动更新或提醒你。"
                            << "ok" << false << "none"
                            << "";
    // The placeholder for a missing version is used inside the detail text too, not only in
    // titles.
    QTest::newRow("verify failed") << updateSnapshotIn(UpdateState::verifyFailed, std::nullopt) << false
                                   << "更新包校验未通过，已阻止安装"
                                   << "下载到的 新版本 签名不匹配，为安全起见没有安装。请联系管理员。"
                                   << "err" << false << "enabled"
                                   << "更新";
}

void TestSoftwareUpdateView::viewTable()
{
    QFETCH(UpdateSnapshot, snapshot);
    QFETCH(bool, requested);
    QFETCH(QString, title);
    QFETCH(QString, detail);
    QFETCH(QString, tone);
    QFETCH(bool, busy);
    QFETCH(QString, mode);
    QFETCH(QString, label);
    // The view depends only on these two arguments, so each row needs neither a controller nor a
    // dialog.
    const SoftwareUpdateView view = buildSoftwareUpdateView(snapshot, requested);
    QCOMPARE(view.title, title);
    QCOMPARE(view.detail, detail);
    // Comparing names instead of enum values covers the name functions along with the choice
    // itself.
    QCOMPARE(softwareUpdateToneName(view.tone), tone);
    QCOMPARE(view.busy, busy);
    QCOMPARE(softwareUpdateButtonModeName(view.buttonMode), mode);
    QCOMPARE(view.buttonLabel, label);
}

// Known kinds have a title and detail of their own; any other kind, or none, falls back to the
// general failure text, which ends with the last successful check.
void TestSoftwareUpdateView::checkFailedByKind_data()
{
    QTest::addColumn<std::optional<QString>>("kind");
    QTest::addColumn<bool>("withCheckTime");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");
    QTest::newRow("translocation")
        << std::optional<QString>("appTranslocation") << false << "无法在当前位置更新"
        << "当前安装位置不可写入。请把「Vandrel」的文件夹移到你有写入权限的位置（例如主目录），"
           "然后重新打开重试。";
    QTest::newRow("system too old") << std::optional<QString>("systemTooOld") << false << "系统版本过低"
                                    << "当前 macOS 版本过低，无法安装此更新。";
    QTest::newRow("system too new") << std::optional<QString>("systemTooNew") << false << "系统版本过高"
                                    << "当前 macOS 版本过高，暂不支持此更新。";
    QTest::newRow("hardware") << std::optional<QString>("hardwareUnsupported") << false << "设备不支持"
                              << "当前设备硬件不支持此更新。";
    QTest::newRow("policy") << std::optional<QString>("invalidUpdatePolicy") << false << "更新校验异常"
                            << "更新信息校验异常，已阻止安装，请联系管理员。";
    // A kind that is set but has no text of its own must behave like no kind at all, here with an
    // earlier check to quote.
    QTest::newRow("another kind, checked before")
        << std::optional<QString>("untrustedBackgroundItem") << true << "检查失败"
        << "连不上更新服务，稍后会自动重试。上次成功检查：2025-03-07 09:05";
    // Without an earlier check the sentence ends in 尚无 instead of a date.
    QTest::newRow("no kind, never checked") << std::optional<QString>() << false << "检查失败"
                                            << "连不上更新服务，稍后会自动重试。上次成功检查：尚无";
}

void TestSoftwareUpdateView::checkFailedByKind()
{
    QFETCH(std::optional<QString>, kind);
    QFETCH(bool, withCheckTime);
    QFETCH(QString, title);
    QFETCH(QString, detail);
    UpdateSnapshot snapshot = updateSnapshotIn(UpdateState::checkFailed, std::nullopt, kind);
    // The 59 seconds are there to show that they are cut off, not rounded: the text must say 09:05
    // and not 09:06.
    if (withCheckTime)
        snapshot.lastSuccessfulCheckAt =
            QDateTime(QDate(2025, 3, 7), QTime(9, 5, 59), QTimeZone::systemTimeZone());
    const SoftwareUpdateView view = buildSoftwareUpdateView(snapshot, false);
    QCOMPARE(view.title, title);
    QCOMPARE(view.detail, detail);
    // Tone, mode and label are the same for every kind, so they are checked here and have no
    // column. The button stays enabled so that the user can try again.
    QCOMPARE(view.tone, SoftwareUpdateTone::err);
    QCOMPARE(view.buttonMode, SoftwareUpdateButtonMode::enabled);
    QCOMPARE(view.buttonLabel, QStringLiteral("更新"));
}

void TestSoftwareUpdateView::checkTimeFormat()
{
    const QTimeZone local = QTimeZone::systemTimeZone();
    QCOMPARE(formatUpdateCheckTime(QDateTime(QDate(2025, 3, 7), QTime(9, 5), local)),
             QStringLiteral("2025-03-07 09:05"));
    // Rounding up the seconds here would move the text into the next year, so this shows again
    // that they are dropped.
    QCOMPARE(formatUpdateCheckTime(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), local)),
             QStringLiteral("2026-12-31 23:59"));
    // A time from another zone is shown in the machine's.
    const QDateTime utc(QDate(2025, 3, 7), QTime(9, 5), QTimeZone::utc());
    // The expected text is computed, not written out, because it depends on the machine's zone: in
    // a zone eight hours ahead of UTC, 09:05 UTC reads 17:05.
    QCOMPARE(formatUpdateCheckTime(utc), formatUpdateCheckTime(utc.toTimeZone(local)));
}

// Follows one request from the press to its end, then a request that fails. The steps build on
// each other: the count of calls and the state of the dialog carry over from one to the next.
void TestSoftwareUpdateView::requestOnlyChangesAPreparedUpdate()
{
    auto source = std::make_shared<ScriptedUpdateSource>();
    UpdateController controller(source);
    SoftwareUpdateDialogState dialog;
    dialog.setController(&controller);
    source->push(updateSnapshotIn(UpdateState::readyToInstall));
    QCOMPARE(dialog.buttonMode(), QStringLiteral("enabled"));

    dialog.pressPrimary();
    // The dialog remembers the request at once and disables the button, before the source has been
    // called. That closes the gap in which a quick second press could ask again.
    QVERIFY(dialog.updateRequested());
    QCOMPARE(dialog.buttonMode(), QStringLiteral("disabled"));
    QCOMPARE(dialog.detail(), QStringLiteral("正在完成安装，应用将自动重新打开。"));
    QTRY_COMPARE(source->updateNowCalls, 1);
    // A second press of the disabled button asks nothing.
    dialog.pressPrimary();
    // Absence cannot be waited for, so a short pause gives a wrong second call time to arrive
    // before the count is compared.
    QTest::qWait(20);
    QCOMPARE(source->updateNowCalls, 1);

    // A push while the engine works keeps the request; one at rest ends it.
    source->push(updateSnapshotIn(UpdateState::readyToInstall));
    // The same state pushed again is no answer to the request, so the button must not be enabled
    // by it.
    QVERIFY(dialog.updateRequested());
    source->push(updateSnapshotIn(UpdateState::checkFailed));
    QVERIFY(!dialog.updateRequested());
    QCOMPARE(dialog.buttonMode(), QStringLiteral("enabled"));
    // The request was dropped by the failure, so an update that is ready again starts with an
    // enabled button and needs a new press.
    source->push(updateSnapshotIn(UpdateState::readyToInstall));
    QCOMPARE(dialog.buttonMode(), QStringLiteral("enabled"));

    // A request the host never answered reads as a failed check, the button enabled again.
    source->nowAnswer = UpdateNowResult::error;
    dialog.pressPrimary();
    // No failed snapshot is pushed by the test: the controller itself moves to this state when the
    // source answers with an error, and the dialog drops its request in response.
    QTRY_COMPARE(controller.snapshot().state, UpdateState::checkFailed);
    QVERIFY(!dialog.updateRequested());
    QCOMPARE(dialog.title(), QStringLiteral("检查失败"));
    QCOMPARE(dialog.buttonMode(), QStringLiteral("enabled"));

    // A dialog opened later starts without a request.
    SoftwareUpdateDialogState reopened;
    // It shares the controller with the first dialog, yet has no request, because the request is
    // kept in the dialog state.
    reopened.setController(&controller);
    QVERIFY(!reopened.updateRequested());
}

void TestSoftwareUpdateView::progressAndVersionLines()
{
    auto source = std::make_shared<ScriptedUpdateSource>();
    UpdateController controller(source);
    SoftwareUpdateDialogState dialog;
    dialog.setController(&controller);
    UpdateSnapshot downloading = updateSnapshotIn(UpdateState::downloading);
    source->push(downloading);
    // Downloading alone is not enough: as long as the snapshot has no fraction, the bar stays
    // hidden.
    QVERIFY(!dialog.progressVisible());
    downloading.progress = 0.42;
    source->push(downloading);
    QVERIFY(dialog.progressVisible());
    QCOMPARE(dialog.progress(), 0.42);
    // Progress outside the download is not shown.
    UpdateSnapshot found = updateSnapshotIn(UpdateState::found);
    // The fraction is present but the state is wrong, the opposite of the first case, so both
    // conditions are tested separately.
    found.progress = 0.42;
    source->push(found);
    QVERIFY(!dialog.progressVisible());

    // This version comes with the scripted snapshot and is shown as it stands, build number
    // included.
    QCOMPARE(dialog.currentVersionText(), QStringLiteral("1.4.0+57"));
    QCOMPARE(dialog.checkTimeText(), QStringLiteral("尚无"));
    // The same snapshot is changed and pushed again, which shows that both lines follow a later
    // push and are not fixed when the controller is set.
    found.currentVersion.clear();
    found.lastSuccessfulCheckAt = QDateTime(QDate(2025, 3, 7), QTime(9, 5), QTimeZone::systemTimeZone());
    source->push(found);
    QCOMPARE(dialog.currentVersionText(), QStringLiteral("—"));
    QCOMPARE(dialog.checkTimeText(), QStringLiteral("2025-03-07 09:05"));
}

void TestSoftwareUpdateView::reducedAnimationsShowTheDot()
{
    auto source = std::make_shared<ScriptedUpdateSource>();
    UpdateController controller(source);
    SoftwareUpdateDialogState dialog;
    dialog.setController(&controller);
    source->push(updateSnapshotIn(UpdateState::checking));
    // Set explicitly in both directions, so the result does not depend on the desktop's own
    // setting.
    dialog.setReduceAnimations(false);
    QVERIFY(dialog.showSpinner());
    dialog.setReduceAnimations(true);
    QVERIFY(!dialog.showSpinner());
    // Only the movement goes away. The tone and its accent colour stay, so a still dot goes on
    // saying that the engine is busy.
    QCOMPARE(dialog.tone(), QStringLiteral("busy"));
    QCOMPARE(dialog.toneColor(), QColor::fromRgba(0xFFD97757));
}

// The claim is static and shared by the whole process, not tied to one object. A claim succeeds
// only while nobody holds it, and a refused one leaves the holder's in place.
void TestSoftwareUpdateView::oneDialogAtATime()
{
    QVERIFY(!SoftwareUpdateDialogState::dialogOpen());
    QVERIFY(SoftwareUpdateDialogState::claimOpenDialog());
    QVERIFY(!SoftwareUpdateDialogState::claimOpenDialog());
    SoftwareUpdateDialogState::releaseOpenDialog();
    QVERIFY(SoftwareUpdateDialogState::claimOpenDialog());
    // Given back at the end so that a later test does not find a dialog marked as open.
    SoftwareUpdateDialogState::releaseOpenDialog();
}

// An empty optional means that the value says nothing about motion, which differs from false, the
// clear answer that motion is not reduced.
void TestSoftwareUpdateView::motionSettingSources_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<std::optional<bool>>("reduced");
    const QString appearance = QStringLiteral("org.freedesktop.appearance");
    const QString gnome = QStringLiteral("org.gnome.desktop.interface");
    QTest::newRow("reduced motion asked")
        << appearance << "reduced-motion" << QVariant(uint(1)) << std::optional<bool>(true);
    QTest::newRow("no preference") << appearance << "reduced-motion" << QVariant(uint(0))
                                   << std::optional<bool>(false);
    // A portal's Read wraps its value twice and its change signal once, so any depth up to two
    // must lead to the same plain number.
    QTest::newRow("wrapped twice") << appearance << "reduced-motion"
                                   << QVariant::fromValue(
                                          QDBusVariant(QVariant::fromValue(QDBusVariant(uint(1)))))
                                   << std::optional<bool>(true);
    // This key is accepted in the appearance group as well as in GNOME's, and its sense is
    // reversed: animations off gives true.
    QTest::newRow("animations off") << appearance << "enable-animations" << QVariant(false)
                                    << std::optional<bool>(true);
    QTest::newRow("animations on") << gnome << "enable-animations" << QVariant(true)
                                   << std::optional<bool>(false);
    // The text "false" is not converted to a truth value; a value of the wrong type counts as no
    // answer.
    QTest::newRow("animations as text")
        << gnome << "enable-animations" << QVariant(QStringLiteral("false")) << std::optional<bool>();
    QTest::newRow("another key") << appearance << "color-scheme" << QVariant(uint(1))
                                 << std::optional<bool>();
    // Key and value would mean reduced motion in a known group, so only the group's name makes
    // this one unanswered.
    QTest::newRow("another group") << QStringLiteral("org.kde.kdeglobals") << "enable-animations"
                                   << QVariant(false) << std::optional<bool>();
}

void TestSoftwareUpdateView::motionSettingSources()
{
    QFETCH(QString, group);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(std::optional<bool>, reduced);
    QCOMPARE(ReducedMotionSetting::fromPortalSetting(group, key, value), reduced);
    // The override checks use nothing from the row and simply repeat with each one.
    QCOMPARE(ReducedMotionSetting::fromOverride(QStringLiteral("1")), std::optional<bool>(true));
    // Surrounding spaces and letter case are ignored, so " Off " counts as off.
    QCOMPARE(ReducedMotionSetting::fromOverride(QStringLiteral(" Off ")), std::optional<bool>(false));
    QCOMPARE(ReducedMotionSetting::fromOverride(QString()), std::optional<bool>());
    // An unknown word is no override at all, rather than a false one, so it leaves the decision to
    // other sources.
    QCOMPARE(ReducedMotionSetting::fromOverride(QStringLiteral("maybe")), std::optional<bool>());
}

QTEST_MAIN(TestSoftwareUpdateView)
#include "tst_software_update_view.moc"
