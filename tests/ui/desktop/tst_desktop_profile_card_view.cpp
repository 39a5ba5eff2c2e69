// The profile card as the account menu opens it, under both scene graphs: with the messaging
// session's operations (the camera badge, the signature line that opens the editor), without
// them, the editor with a text too long, and an upload running; each saved as a screenshot.

#include "scene_graph_run.h"
#include "ui/desktop/desktop_account_dialogs.h"
#include "ui/desktop/desktop_profile_card_state.h"
#include "ui/desktop/desktop_shell_inputs.h"
#include "ui/desktop/desktop_shell_state.h"
#include "wait_bounds.h"

#include "../qml_scene.h"
#include "profile_card_test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing::profile;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

// Opens the profile card in a live QML window and checks it from two sides: the items on screen,
// found by object name, and the DesktopProfileCardState behind them. ProfileCardRig joins the
// scene to a set of shell inputs. A test puts a profile into the inputs, opens the card through
// the shell, then acts on it by mouse, keyboard or state calls. ProfileOperations stands in for
// the messaging session: with immediate off an operation stays running until release(), and with
// fail on it is refused. Those switches are set before the action they are meant to affect.
const QByteArray kProfileCardScene = R"(
import QtQuick
import Vandrel
Item {
    anchors.fill: parent
    Rectangle { anchors.fill: parent; color: Theme.pageBackground }
    DesktopShellState { id: shellState; objectName: "shell-state" }
    DesktopAccountDialogHost { objectName: "dialog-host"; anchors.fill: parent; shell: shellState }
}
)";

// The order of the members matters: the scene is destroyed before the inputs and operations, so
// the QML objects that were given a pointer to the inputs never outlive them.
struct ProfileCardRig {
    DesktopShellInputs inputs;
    ProfileOperations operations;
    QmlScene scene{kProfileCardScene, QSize(640, 600)};
    DesktopShellState* shell = nullptr;

    ProfileCardRig()
    {
        // If the QML did not load there is no root, and shell stays null instead of the
        // constructor crashing; open() needs a shell that was found.
        shell = scene.root() ? scene.root()->findChild<DesktopShellState*>(QStringLiteral("shell-state"))
                             : nullptr;
        QObject* host =
            scene.root() ? scene.root()->findChild<QObject*>(QStringLiteral("dialog-host")) : nullptr;
        if (shell)
            shell->setInputs(&inputs);
        // The host is reached here as a plain QObject, so its inputs are set by property name. It
        // gets the same object as the shell, so one setProfile() call serves both.
        if (host)
            host->setProperty("inputs", QVariant::fromValue(&inputs));
    }

    // Searches below the scene's root first, then below the window's content item, for items that
    // are not children of the root. The result is null when neither has the name, and an item that
    // is created late is found only by a later call.
    QQuickItem* item(const char* name)
    {
        QQuickItem* found = scene.root()->findChild<QQuickItem*>(QString::fromLatin1(name));
        return found ? found
                     : scene.window().contentItem()->findChild<QQuickItem*>(QString::fromLatin1(name));
    }

    // Looked up by type on every call and not kept, because the state may not exist until the card
    // is open; open() waits for it.
    DesktopProfileCardState* card() const { return scene.root()->findChild<DesktopProfileCardState*>(); }

    // Returns true once the panel is visible, has been given a width and its state object exists,
    // so a test may use item() and card() straight afterwards. On a timeout it returns false.
    bool open()
    {
        shell->openProfileCard();
        return vandrel::testing::waitFor([this] {
            QQuickItem* panel = item("desktop-profile-card");
            return panel && panel->isVisible() && panel->width() > 0 && card();
        });
    }

    // A failed QVERIFY in here returns from this helper alone: the test is marked as failed, but
    // its remaining steps still run.
    void shoot(const QString& stem)
    {
        // The icons are waited for before the grab, otherwise the picture could show the card
        // without them.
        QVERIFY(waitForProfileCardIcons(scene.window(), scene.root()));
        const QString path = SceneGraphRun::screenshotPath(scene.window(), stem);
        QVERIFY(!path.isEmpty());
        QVERIFY(scene.window().grabWindow().save(path));
    }
};

} // namespace

class TestDesktopProfileCardView : public QObject {
    Q_OBJECT

public:
    // Qt Test calls initMain before it constructs the application object, which is the time for
    // settings that must be in place before the first window.
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void withMessaging();
    void withoutMessaging();
    void editorWithTooLongText();
    void uploadingCoversTheAvatar();
    void keyboardStaysInTheCardAroundASave();
};

void TestDesktopProfileCardView::withMessaging()
{
    ProfileCardRig rig;
    QVERIFY(rig.shell);
    // The profile is given before the card opens, so the first visible state already has its
    // values and operations.
    rig.inputs.setProfile(profileValues(), rig.operations.actions());
    QVERIFY(rig.open());
    QQuickItem* panel = rig.item("desktop-profile-card");
    QCOMPARE(panel->width(), 280.0);
    QCOMPARE(panel->property("radius").toReal(), 18.0);
    QVERIFY(rig.item("desktop-profile-card-camera")->isVisible());
    QCOMPARE(rig.item("desktop-profile-card-name")->property("text").toString(), QStringLiteral("林晓"));
    QCOMPARE(rig.item("desktop-profile-card-dep")->property("text").toString(), QStringLiteral("华东销售部"));
    QCOMPARE(rig.item("desktop-profile-card-account")->property("text").toString(),
             QStringLiteral("13800001234"));
    // The initial is the first character of the name: 林 from 林晓.
    QCOMPARE(rig.item("desktop-profile-card-initial")->property("text").toString(), QStringLiteral("林"));
    QVERIFY(rig.item("desktop-profile-card-signature-edit-icon")->isVisible());
    QQuickItem* avatar = rig.item("desktop-profile-card-avatar");
    QCOMPARE(avatar->width(), 94.0);
    rig.shoot(QStringLiteral("desktop-profile-card"));

    // A press on the signature line opens the editor, focused.
    QQuickItem* line = rig.item("desktop-profile-card-signature");
    // mouseClick takes window coordinates, so the middle of the line is mapped from the item to
    // the scene first.
    QTest::mouseClick(&rig.scene.window(), Qt::LeftButton, {},
                      line->mapToScene(QPointF(line->width() / 2, line->height() / 2)).toPoint());
    QTRY_VERIFY(rig.card()->editing());
    QQuickItem* field = rig.item("desktop-profile-card-signature-field");
    QTRY_VERIFY(field->hasActiveFocus());
    // The saved signature 专注女装批发 has six characters, hence 6 of 60.
    QCOMPARE(rig.item("desktop-profile-card-signature-counter")->property("text").toString(),
             QStringLiteral("6/60"));
    rig.shoot(QStringLiteral("desktop-profile-card-editing"));

    // Escape in the editor cancels the edit.
    QTest::keyClick(&rig.scene.window(), Qt::Key_End);
    // End has moved the cursor behind the sixth character, so the x is appended whatever position
    // the editor started with.
    QTest::keyClick(&rig.scene.window(), Qt::Key_X, Qt::NoModifier);
    QTRY_COMPARE(rig.card()->signatureText(), QStringLiteral("专注女装批发x"));
    QTest::keyClick(&rig.scene.window(), Qt::Key_Escape);
    QTRY_VERIFY(!rig.card()->editing());
    QCOMPARE(rig.card()->signatureText(), QStringLiteral("专注女装批发"));
    // The editor used up the Escape: the edit is gone, but the card around it is still open.
    QVERIFY(rig.shell->accountDialogs()->profileCardOpen());
}

void TestDesktopProfileCardView::withoutMessaging()
{
    ProfileCardRig rig;
    // An empty set of operations is what takes away the camera badge and the signature line.
    rig.inputs.setProfile(profileValues(std::nullopt), {});
    QVERIFY(rig.open());
    QVERIFY(!rig.item("desktop-profile-card-camera")->isVisible());
    // Either the line itself or the item around it may be the hidden one; both count.
    QVERIFY(!rig.item("desktop-profile-card-signature")->isVisible()
            || !rig.item("desktop-profile-card-signature")->parentItem()->isVisible());
    rig.shoot(QStringLiteral("desktop-profile-card-without-messaging"));

    // A click on the veil closes it.
    QTest::mouseClick(&rig.scene.window(), Qt::LeftButton, {}, QPoint(10, 10));
    QTRY_VERIFY(!rig.shell->accountDialogs()->profileCardOpen());
}

void TestDesktopProfileCardView::editorWithTooLongText()
{
    ProfileCardRig rig;
    rig.inputs.setProfile(profileValues(), rig.operations.actions());
    QVERIFY(rig.open());
    rig.card()->startSignatureEdit();
    // One character above the limit of 60. The state keeps the whole text and does not cut it, so
    // the counter can read 61/60 and the error can be shown.
    rig.card()->setSignatureText(QString(61, QChar(u'衣')));
    QTRY_COMPARE(rig.item("desktop-profile-card-signature-counter")->property("text").toString(),
                 QStringLiteral("61/60"));
    QCOMPARE(rig.item("desktop-profile-card-signature-counter")->property("color").value<QColor>(),
             QColor(0xFF, 0x5F, 0x57));
    QCOMPARE(rig.item("desktop-profile-card-signature-error")->property("text").toString(),
             QStringLiteral("个性签名最多 60 个字符"));
    QVERIFY(!rig.item("desktop-profile-card-signature-save")->isEnabled());
    rig.shoot(QStringLiteral("desktop-profile-card-too-long"));
}

void TestDesktopProfileCardView::uploadingCoversTheAvatar()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("face.png"));
    QFile file(path);
    // The file gets a size of 100 bytes but no image data; the upload starts from it all the same.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(100));
    file.close();
    ProfileCardRig rig;
    // With an immediate answer the upload could be over before the cover is seen. Held back, it
    // lasts until release() below.
    rig.operations.immediate = false;
    rig.inputs.setProfile(profileValues(), rig.operations.actions());
    QVERIFY(rig.open());
    rig.card()->chooseAvatarFile(QUrl::fromLocalFile(path));
    QTRY_VERIFY(rig.item("desktop-profile-card-uploading")->isVisible());
    rig.shoot(QStringLiteral("desktop-profile-card-uploading"));
    rig.operations.release();
    QTRY_VERIFY(!rig.item("desktop-profile-card-uploading")->isVisible());
}

// The field is disabled while a save runs: a refused save gives it the keyboard back, and after
// a saved one the card still has it, so Escape closes the card.
void TestDesktopProfileCardView::keyboardStaysInTheCardAroundASave()
{
    ProfileCardRig rig;
    // The first save is both held and refused: held so that the disabled field can be observed,
    // refused so that the editor stays open.
    rig.operations.immediate = false;
    rig.operations.fail = true;
    rig.inputs.setProfile(profileValues(), rig.operations.actions());
    QVERIFY(rig.open());
    QQuickItem* line = rig.item("desktop-profile-card-signature");
    QTest::mouseClick(&rig.scene.window(), Qt::LeftButton, {},
                      line->mapToScene(QPointF(line->width() / 2, line->height() / 2)).toPoint());
    QQuickItem* field = rig.item("desktop-profile-card-signature-field");
    QTRY_VERIFY(field->hasActiveFocus());
    QTest::keyClick(&rig.scene.window(), Qt::Key_End);
    QTest::keyClick(&rig.scene.window(), Qt::Key_X, Qt::NoModifier);
    QTRY_COMPARE(rig.card()->signatureText(), QStringLiteral("专注女装批发x"));

    QTest::keyClick(&rig.scene.window(), Qt::Key_Return);
    QTRY_VERIFY(rig.card()->saving());
    // A disabled item cannot keep the active focus, which is why the focus has to be given back
    // after the save.
    QVERIFY(!field->isEnabled());
    rig.operations.release();
    QTRY_VERIFY(!rig.card()->saving());
    QCOMPARE(rig.card()->shownEditorMessage(), QStringLiteral("保存失败，请稍后重试"));
    QTRY_VERIFY(field->hasActiveFocus());
    // Typing without another click shows that keys really arrive again, and that the refused save
    // kept the text: x becomes xy.
    QTest::keyClick(&rig.scene.window(), Qt::Key_Y, Qt::NoModifier);
    QTRY_COMPARE(rig.card()->signatureText(), QStringLiteral("专注女装批发xy"));

    // Changed before the second Return, so this save is still held but succeeds when released.
    rig.operations.fail = false;
    QTest::keyClick(&rig.scene.window(), Qt::Key_Return);
    QTRY_VERIFY(rig.card()->saving());
    rig.operations.release();
    QTRY_VERIFY(!rig.card()->editing());
    QCOMPARE(rig.card()->savedSignature(), QStringLiteral("专注女装批发xy"));
    // The edit has ended, so this Escape goes to the card and closes it, unlike an Escape pressed
    // while editing.
    QTest::keyClick(&rig.scene.window(), Qt::Key_Escape);
    QTRY_VERIFY(!rig.shell->accountDialogs()->profileCardOpen());
}

QTEST_MAIN(TestDesktopProfileCardView)
#include "tst_desktop_profile_card_view.moc"
