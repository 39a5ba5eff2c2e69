// A desktop without a portal whose Qt lacks what its own file dialog needs (the QML module
// Qt.labs.folderlistmodel, made unloadable here by a broken module of that name first on the
// import path): no dialog opens and nothing crashes. Qt's dialog reports itself unavailable, the
// file picker of a composer shows its red notice while the draft beside it stays as typed, and
// a save ends unsaved instead of waiting for a dialog that never came.
#include "private_session_bus.h"
#include "scene_graph_run.h"
#include "state/composer/attachment_picking.h"
#include "state/filecache/im_file_actions.h"
#include "test_wait.h"
#include "ui/filecache/platform_im_file_desktop.h"
#include "ui/filedialog/desktop_file_dialog.h"

#include "../qml_scene.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

const QByteArray kFallbackMissingScene = R"(
import QtQuick
Rectangle {
    anchors.fill: parent
    color: "white"
    TextEdit {
        objectName: "draft"
        width: 300
        height: 40
        text: "明天上午十点看样"
    }
}
)";

// A module of the fallback's name whose plugin does not exist: importing it fails as it does
// where the package is not installed.
bool makeFolderListModelUnloadable(const QTemporaryDir& folder)
{
    const QString module = folder.filePath(QStringLiteral("Qt/labs/folderlistmodel"));
    if (!QDir().mkpath(module))
        return false;
    QFile qmldir(module + QStringLiteral("/qmldir"));
    if (!qmldir.open(QIODevice::WriteOnly))
        return false;
    qmldir.write("module Qt.labs.folderlistmodel\nplugin vandrel_no_such_folderlistmodel_plugin\n");
    return true;
}

} // namespace

class TestFileDialogFallbackMissing : public QObject {
    Q_OBJECT

public:
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void noDialogOpensAndNothingCrashes_data();
    void noDialogOpensAndNothingCrashes();
    void pickerShowsItsNoticeAndTheDraftStays();
    void saveEndsUnsaved();

private:
    QTemporaryDir m_modules;
    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<QmlScene> m_scene;
};

void TestFileDialogFallbackMissing::initTestCase()
{
    QVERIFY(makeFolderListModelUnloadable(m_modules));
    m_bus = std::make_unique<PrivateSessionBus>();
    if (!m_bus->isRunning())
        QSKIP("dbus-daemon could not be started for a private session bus");
    m_scene = std::make_unique<QmlScene>(kFallbackMissingScene, QSize(960, 640));
    QVERIFY(m_scene->root());
    m_scene->engine().addImportPath(m_modules.path());
    QVERIFY(QTest::qWaitForWindowExposed(&m_scene->window()));
    QVERIFY(!quickFileDialogFallbackLoads(&m_scene->engine()));
}

void TestFileDialogFallbackMissing::cleanupTestCase()
{
    m_scene.reset();
    m_bus.reset();
}

void TestFileDialogFallbackMissing::noDialogOpensAndNothingCrashes_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("open one") << int(FileDialogMode::openFile);
    QTest::newRow("open several") << int(FileDialogMode::openFiles);
    QTest::newRow("save") << int(FileDialogMode::saveFile);
}

void TestFileDialogFallbackMissing::noDialogOpensAndNothingCrashes()
{
    QFETCH(int, mode);
    QVERIFY_THROWS_EXCEPTION(
        ImFileDesktopUnavailable,
        awaitTask(runQuickFileDialog(m_scene->root(), FileDialogRequest{.mode = FileDialogMode(mode)})));
    // Through the front door too, on a bus without a portal.
    QDBusConnection bus = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("no-portal"));
    QVERIFY_THROWS_EXCEPTION(ImFileDesktopUnavailable,
                             awaitTask(chooseWithDesktopDialog(
                                 m_scene->root(), FileDialogRequest{.mode = FileDialogMode(mode)}, bus)));
    QDBusConnection::disconnectFromBus(QStringLiteral("no-portal"));
}

void TestFileDialogFallbackMissing::pickerShowsItsNoticeAndTheDraftStays()
{
    QDBusConnection bus = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("picker"));
    const ImSystemFilePicker picker(desktopOpenFilesPanel(m_scene->root(), bus));
    QList<AttachNotice> notices;
    const QList<LocalFile> files = awaitTask(pickImFilesWithFeedback(
        [&picker]() { return picker.pickFiles(); },
        AttachFeedback{.viewAlive = [] { return true; },
                       .notice = [&notices](const AttachNotice& notice) { notices << notice; }}));
    QDBusConnection::disconnectFromBus(QStringLiteral("picker"));
    QVERIFY(files.isEmpty());
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first().text, kAttachPickerFailedText);
    QVERIFY(notices.first().error);
    QCOMPARE(notices.first().duration, std::chrono::milliseconds(4000));
    QQuickItem* draft = m_scene->find("draft");
    QVERIFY(draft);
    QCOMPARE(draft->property("text").toString(), QStringLiteral("明天上午十点看样"));
}

void TestFileDialogFallbackMissing::saveEndsUnsaved()
{
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("周报.pdf"));
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
    file.close();
    QDBusConnection bus = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("save"));
    PlatformImFileDesktop desktop;
    desktop.setSavePathChooser(desktopSavePathChooser(m_scene->root(), bus));
    QCOMPARE(
        awaitTask(saveImFile(desktop, source, QStringLiteral("application/pdf"), QStringLiteral("周报.pdf"))),
        false);
    QDBusConnection::disconnectFromBus(QStringLiteral("save"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("周报.pdf")});
}

QTEST_MAIN(TestFileDialogFallbackMissing)
#include "tst_file_dialog_fallback_missing.moc"
