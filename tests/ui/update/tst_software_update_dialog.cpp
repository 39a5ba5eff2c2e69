// The software update dialog as the account menu opens it, under both scene graphs: one
// dialog however quickly it is asked for twice, each state of its view table on screen (saved
// as screenshots), the button's request, the progress bar, the dot while animations are reduced,
// and closing by the close button and Esc.

#include "scene_graph_run.h"
#include "ui/desktop/desktop_account_dialogs.h"
#include "ui/desktop/desktop_shell_state.h"
#include "ui/update/software_update_dialog_state.h"
#include "wait_bounds.h"

#include "../qml_scene.h"
#include "update_test_source.h"

#include <QTimeZone>
#include <QtTest>

using namespace vandrel;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;
using vandrel::test::ScriptedUpdateSource;
using vandrel::test::updateSnapshotIn;

namespace {

// The shell state carries an object name so that the rig can find it from C++. The dialog host
// gets the same object as its shell, which links a call on the shell to the dialog that appears in
// this scene.
const QByteArray kUpdateDialogScene = R"(
import QtQuick
import Vandrel
Item {
    anchors.fill: parent
    Rectangle { anchors.fill: parent; color: Theme.pageBackground }
    DesktopShellState { id: shellState; objectName: "shell-state" }
    DesktopAccountDialogHost { anchors.fill: parent; shell: shellState }
}
)";

// Members are built in this order and destroyed in reverse: the controller needs the source, and
// the scene, whose dialogs use the controller, goes away before it.
struct UpdateDialogRig {
    std::shared_ptr<ScriptedUpdateSource> source = std::make_shared<ScriptedUpdateSource>();
    UpdateController controller{source};
    QmlScene scene{kUpdateDialogScene, QSize(720, 640)};
    // Owned by the scene; stays null when the QML did not load or holds no such object, so tests
    // check it before use.
    DesktopShellState* shell = nullptr;

    UpdateDialogRig()
    {
        shell = scene.root() ? scene.root()->findChild<DesktopShellState*>(QStringLiteral("shell-state"))
                             : nullptr;
        // The controller is handed over before any dialog opens, so a dialog finds it from the
        // start.
        if (shell)
            shell->accountDialogs()->setUpdateController(&controller);
    }

    // Finds the live state objects under the scene's root. Their number tells how many dialogs
    // exist, and zero means a closed one was really destroyed, not just hidden.
    QList<SoftwareUpdateDialogState*> dialogs() const
    {
        return scene.root()->findChildren<SoftwareUpdateDialogState*>();
    }

    // Searches the root first and then the window's content item, because a popup's items are
    // shown in the window's overlay and need not be children of the scene's root. Returns null
    // when neither search finds the name.
    QQuickItem* item(const char* name)
    {
        QQuickItem* found = scene.root()->findChild<QQuickItem*>(QString::fromLatin1(name));
        return found ? found
                     : scene.window().contentItem()->findChild<QQuickItem*>(QString::fromLatin1(name));
    }

    // A missing item gives a text with its name, such as "<missing software-update-check-time>",
    // so a comparison fails with a readable message instead of dereferencing null.
    QString text(const char* name)
    {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString()
                     : QStringLiteral("<missing %1>").arg(QLatin1String(name));
    }

    // Opens through the shell, as the menu would, and waits until the panel exists, is visible and
    // has a width. Returns false if the wait runs out; callers must not look up items before it
    // succeeds.
    bool open()
    {
        shell->openSoftwareUpdateDialog();
        return vandrel::testing::waitFor([this] {
            QQuickItem* panel = item("software-update-dialog");
            return panel && panel->isVisible() && panel->width() > 0;
        });
    }

    // The checks in here return from this helper only. The test is then marked as failed, but its
    // caller carries on with the next statement.
    void shoot(const QString& stem)
    {
        // The icons are canvases that paint a frame after they show.
        QVERIFY(vandrel::test::waitForAccountIcons(scene.window(), scene.root()));
        const QString path = SceneGraphRun::screenshotPath(scene.window(), stem);
        QVERIFY(!path.isEmpty());
        QVERIFY(scene.window().grabWindow().save(path));
    }
};

// Works on its own copy and adds a fixed check time. The time is made in the machine's own zone,
// so the dialog shows 2025-03-07 09:05 wherever the test runs.
UpdateSnapshot checkedAt(UpdateSnapshot snapshot)
{
    snapshot.lastSuccessfulCheckAt = QDateTime(QDate(2025, 3, 7), QTime(9, 5), QTimeZone::systemTimeZone());
    return snapshot;
}

} // namespace

class TestSoftwareUpdateDialog : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it creates the application object, early enough for setup that
    // must precede the first window.
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void twoQuickOpensShowOneDialog();
    void eachStateOnScreen_data();
    void eachStateOnScreen();
    void primaryButtonRequestsAndDisables();
    void reducedAnimationsShowADot();
    void closesByButtonAndEscape();
};

void TestSoftwareUpdateDialog::twoQuickOpensShowOneDialog()
{
    UpdateDialogRig rig;
    QVERIFY(rig.shell);
    // Both requests are made before the event loop runs again, so the second arrives while the
    // first dialog may still be on its way.
    rig.shell->openSoftwareUpdateDialog();
    rig.shell->openSoftwareUpdateDialog();
    QVERIFY(vandrel::testing::waitFor([&] { return rig.item("software-update-dialog") != nullptr; }));
    // Waiting for the first dialog is not enough, since a second could follow a moment later; the
    // pause gives it time to show up before the count.
    QTest::qWait(50);
    QCOMPARE(rig.dialogs().size(), 1);
    QCOMPARE(rig.scene.root()->findChildren<QObject*>(QStringLiteral("software-update-popup")).size(), 1);
    QVERIFY(SoftwareUpdateDialogState::dialogOpen());
}

// The shot column names the screenshot file and must differ between rows. An empty button text
// means that no button is shown. Rows without checkedAt() expect the check time to read as never
// checked.
void TestSoftwareUpdateDialog::eachStateOnScreen_data()
{
    QTest::addColumn<UpdateSnapshot>("snapshot");
    QTest::addColumn<QString>("shot");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("button");

    UpdateSnapshot unavailable = UpdateSnapshot::unavailable();
    QTest::newRow("unavailable") << unavailable << "software-update-unavailable"
                                 << "更新状态不可用"
                                 << "更新";
    QTest::newRow("idle") << updateSnapshotIn(UpdateState::idle) << "software-update-idle"
                          << "尚未检查更新"
                          << "更新";
    QTest::newRow("checking") << checkedAt(updateSnapshotIn(UpdateState::checking))
                              << "software-update-checking"
                              << "正在检查更新…"
                              << "正在检查…";
    QTest::newRow("found") << checkedAt(updateSnapshotIn(UpdateState::found)) << "software-update-found"
                           << "发现新版本 1.5.0，可以更新"
                           << "更新";
    UpdateSnapshot downloading = checkedAt(updateSnapshotIn(UpdateState::downloading));
    // The same 0.42 is written into the fill width check of eachStateOnScreen(), so the two have
    // to change together.
    downloading.progress = 0.42;
    QTest::newRow("downloading") << downloading << "software-update-downloading"
                                 << "正在更新到 1.5.0"
                                 << "正在更新…";
    QTest::newRow("ready") << checkedAt(updateSnapshotIn(UpdateState::readyToInstall))
                           << "software-update-ready"
                           << "1.5.0 已准备好安装"
                           << "更新";
    QTest::newRow("latest") << checkedAt(updateSnapshotIn(UpdateState::latest)) << "software-update-latest"
                            << "已是最新版本"
                            << "";
    QTest::newRow("check failed") << checkedAt(updateSnapshotIn(UpdateState::checkFailed))
                                  << "software-update-check-failed"
                                  << "检查失败"
                                  << "更新";
    // The failure kind alone picks this title: the state is the same as in the row above, which
    // shows the general one.
    QTest::newRow("system too old") << updateSnapshotIn(UpdateState::checkFailed, std::nullopt,
                                                        "systemTooOld")
                                    << "software-update-system-too-old"
                                    << "系统版本过低"
                                    << "更新";
    QTest::newRow("verify failed") << checkedAt(updateSnapshotIn(UpdateState::verifyFailed))
                                   << "software-update-verify-failed"
                                   << "更新包校验未通过，已阻止安装"
                                   << "更新";
}

void TestSoftwareUpdateDialog::eachStateOnScreen()
{
    QFETCH(UpdateSnapshot, snapshot);
    QFETCH(QString, shot);
    QFETCH(QString, title);
    QFETCH(QString, button);
    UpdateDialogRig rig;
    QVERIFY(rig.shell);
    // Pushed before the dialog opens, so this also shows that a new dialog takes up the state the
    // controller already holds.
    rig.source->push(snapshot);
    QVERIFY(rig.open());
    SoftwareUpdateDialogState* state = rig.dialogs().value(0);
    QVERIFY(state);
    // Set explicitly so that the desktop's own animation setting does not decide what the
    // screenshot shows.
    state->setReduceAnimations(false);

    QCOMPARE(rig.text("software-update-state-title"), title);
    // An empty version appears as a dash and an absent check time as a fixed text, so neither line
    // is ever blank.
    QCOMPARE(rig.text("software-update-current-version"),
             snapshot.currentVersion.isEmpty() ? QStringLiteral("—") : snapshot.currentVersion);
    QCOMPARE(rig.text("software-update-check-time"),
             snapshot.lastSuccessfulCheckAt ? QStringLiteral("2025-03-07 09:05") : QStringLiteral("尚无"));
    QQuickItem* primary = rig.item("software-update-primary");
    QVERIFY(primary);
    QCOMPARE(primary->isVisible(), !button.isEmpty());
    if (!button.isEmpty())
        QCOMPARE(primary->property("text").toString(), button);

    QQuickItem* progress = rig.item("software-update-progress");
    QVERIFY(progress);
    // Both conditions are needed: a download without a known fraction shows no bar, and neither
    // does any other state.
    QCOMPARE(progress->isVisible(),
             snapshot.state == UpdateState::downloading && snapshot.progress.has_value());
    if (progress->isVisible()) {
        QQuickItem* fill = rig.item("software-update-progress-fill");
        QVERIFY(fill);
        // Less than one pixel of difference is allowed, which leaves room for a width rounded to
        // whole pixels.
        QVERIFY(qAbs(fill->width() - progress->width() * 0.42) < 1.0);
    }
    // The status row's border is red only for the failures.
    QQuickItem* status = rig.item("software-update-status");
    QVERIFY(status);
    // A rectangle's border is a grouped property, so the colour is reached through the border's
    // own object.
    const QColor border = status->property("border").value<QObject*>()->property("color").value<QColor>();
    // Compares two truth values, so it fails both when an error lacks the red border and when
    // another tone has it. The colour is #ff5f57 at alpha 0x80, about half opaque.
    QCOMPARE(border == QColor::fromRgba(0x80FF5F57), state->tone() == QLatin1String("err"));

    QQuickItem* panel = rig.item("software-update-dialog");
    QVERIFY(panel->width() <= 480);
    rig.shoot(shot);
}

void TestSoftwareUpdateDialog::primaryButtonRequestsAndDisables()
{
    UpdateDialogRig rig;
    rig.source->push(updateSnapshotIn(UpdateState::readyToInstall));
    QVERIFY(rig.open());
    QQuickItem* primary = rig.item("software-update-primary");
    QVERIFY(primary && primary->isEnabled());
    // Emits the button's signal directly instead of clicking, so the test does not depend on where
    // the button lies.
    QMetaObject::invokeMethod(primary, "activated");
    // The call reaches the source later than the press, so it is waited for, whereas the button
    // must be disabled by then.
    QTRY_COMPARE(rig.source->updateNowCalls, 1);
    QVERIFY(!primary->isEnabled());
    // No new snapshot was pushed. The engine still reports an update ready to install, and the
    // changed detail and label come from the remembered request alone.
    QCOMPARE(rig.text("software-update-state-detail"), QStringLiteral("正在完成安装，应用将自动重新打开。"));
    QCOMPARE(primary->property("text").toString(), QStringLiteral("正在更新…"));
    rig.shoot(QStringLiteral("software-update-ready-requested"));

    // A failed check ends the request, which must make the button usable again without reopening
    // the dialog.
    rig.source->push(updateSnapshotIn(UpdateState::checkFailed));
    QTRY_VERIFY(primary->isEnabled());
}

void TestSoftwareUpdateDialog::reducedAnimationsShowADot()
{
    UpdateDialogRig rig;
    // Checking is a busy state, the kind that shows an indicator which can either spin or stand
    // still.
    rig.source->push(updateSnapshotIn(UpdateState::checking));
    QVERIFY(rig.open());
    SoftwareUpdateDialogState* state = rig.dialogs().value(0);
    QVERIFY(state);
    state->setReduceAnimations(false);
    QTRY_VERIFY(rig.item("software-update-spinner")->isVisible());
    QVERIFY(!rig.item("software-update-dot")->isVisible());
    // Switched while the dialog is open: the dot has to replace the spinner at once, never appear
    // beside it.
    state->setReduceAnimations(true);
    QTRY_VERIFY(rig.item("software-update-dot")->isVisible());
    QVERIFY(!rig.item("software-update-spinner")->isVisible());
    QCOMPARE(rig.item("software-update-dot")->property("color").value<QColor>(),
             QColor::fromRgba(0xFFD97757));
    QCOMPARE(rig.item("software-update-dot")->width(), 9.0);
    rig.shoot(QStringLiteral("software-update-checking-reduced-motion"));
}

void TestSoftwareUpdateDialog::closesByButtonAndEscape()
{
    UpdateDialogRig rig;
    rig.source->push(updateSnapshotIn(UpdateState::latest));
    QVERIFY(rig.open());
    QQuickItem* close = rig.item("software-update-close");
    QVERIFY(close);
    // The click goes to the window, so the button's centre is first mapped from its own
    // coordinates to the scene's.
    QTest::mouseClick(&rig.scene.window(), Qt::LeftButton, {},
                      close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
    QTRY_VERIFY(!rig.shell->accountDialogs()->softwareUpdateOpen());
    // The state object may outlive the closing by a few turns of the event loop, so its
    // destruction is waited for. The static open flag must be released as well, or the next
    // opening would be refused.
    QTRY_COMPARE(rig.dialogs().size(), 0);
    QVERIFY(!SoftwareUpdateDialogState::dialogOpen());

    // Opened again: a fresh dialog, closed by Esc.
    QVERIFY(rig.open());
    QCOMPARE(rig.dialogs().size(), 1);
    // Sent to the window rather than to an item, so the open dialog must hold the keyboard focus
    // for Esc to reach it.
    QTest::keyClick(&rig.scene.window(), Qt::Key_Escape);
    QTRY_VERIFY(!rig.shell->accountDialogs()->softwareUpdateOpen());
    QVERIFY(!SoftwareUpdateDialogState::dialogOpen());
}

QTEST_MAIN(TestSoftwareUpdateDialog)
#include "tst_software_update_dialog.moc"
