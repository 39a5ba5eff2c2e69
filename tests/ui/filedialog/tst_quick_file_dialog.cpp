// Qt's own file dialog, as the program opens it where the desktop has no portal, driven by key
// events sent to the window as a user types: the path typed into the dialog's location field
// comes back for opening and saving, Escape cancels, and a dialog whose window goes away answers
// as cancelled instead of never.
#include "scene_graph_run.h"
#include "state/filecache/im_file_actions.h"
#include "test_wait.h"
#include "ui/filedialog/desktop_file_dialog.h"

#include "../qml_scene.h"

#include <QFile>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace vandrel;
using namespace vandrel::testing;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

const QByteArray kFileDialogHostScene = R"(
import QtQuick
Rectangle {
    anchors.fill: parent
    color: "white"
}
)";

// The dialog Qt draws in the window: its file list, present while it shows.
QQuickItem* shownFileDialogList(QQuickItem* from)
{
    for (QQuickItem* child : from->childItems()) {
        if (child->objectName() == QLatin1String("fileDialogListView") && child->isVisible())
            return child;
        if (QQuickItem* found = shownFileDialogList(child))
            return found;
    }
    return nullptr;
}

// Types `path` into the dialog's location field as a user does: Ctrl+L opens the field, the
// path replaces the folder it shows, Enter takes it.
void typeIntoFileDialog(QQuickWindow& window, const QString& path)
{
    QTRY_VERIFY(shownFileDialogList(window.contentItem()));
    QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
    QTRY_VERIFY(window.activeFocusItem() && window.activeFocusItem()->inherits("QQuickTextInput"));
    for (const QChar c : path) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&window, &release);
    }
    QTest::keyClick(&window, Qt::Key_Return);
}

struct FileDialogHost {
    QmlScene scene{kFileDialogHostScene, QSize(960, 640)};

    bool ready()
    {
        if (!scene.root())
            return false;
        scene.window().requestActivate();
        return QTest::qWaitForWindowActive(&scene.window());
    }
};

} // namespace

class TestQuickFileDialog : public QObject {
    Q_OBJECT

public:
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void typedPathIsChosen_data();
    void typedPathIsChosen();
    void escapeCancels();
    void windowGoingAwayCancels();
};

void TestQuickFileDialog::typedPathIsChosen_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("exists");
    QTest::newRow("one file to open") << int(FileDialogMode::openFile) << true;
    QTest::newRow("files to open") << int(FileDialogMode::openFiles) << true;
    QTest::newRow("a new file to save") << int(FileDialogMode::saveFile) << false;
    QTest::newRow("a file to save over") << int(FileDialogMode::saveFile) << true;
}

void TestQuickFileDialog::typedPathIsChosen()
{
    QFETCH(int, mode);
    QFETCH(bool, exists);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("report-2024.csv"));
    if (exists) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("a,b\n");
    }
    FileDialogHost host;
    QVERIFY(host.ready());

    std::optional<QList<QUrl>> chosen;
    QCoro::Task<QList<QUrl>> run = runQuickFileDialog(
        host.scene.root(), FileDialogRequest{.mode = FileDialogMode(mode),
                                             .title = QStringLiteral("保存到电脑"),
                                             .suggestedName = QStringLiteral("report-2024.csv")});
    auto done = run.then([&chosen](QList<QUrl> urls) { chosen = std::move(urls); });
    typeIntoFileDialog(host.scene.window(), path);
    QTRY_VERIFY(chosen.has_value());
    QCOMPARE(*chosen, QList<QUrl>{QUrl::fromLocalFile(path)});
    QTRY_VERIFY(!shownFileDialogList(host.scene.window().contentItem()));
}

void TestQuickFileDialog::escapeCancels()
{
    FileDialogHost host;
    QVERIFY(host.ready());
    std::optional<QList<QUrl>> chosen;
    auto done = runQuickFileDialog(host.scene.root(), FileDialogRequest{.mode = FileDialogMode::openFiles})
                    .then([&chosen](QList<QUrl> urls) { chosen = std::move(urls); });
    QTRY_VERIFY(shownFileDialogList(host.scene.window().contentItem()));
    QTest::keyClick(&host.scene.window(), Qt::Key_Escape);
    QTRY_VERIFY(chosen.has_value());
    QVERIFY(chosen->isEmpty());
}

void TestQuickFileDialog::windowGoingAwayCancels()
{
    auto host = std::make_unique<FileDialogHost>();
    QVERIFY(host->ready());
    std::optional<QList<QUrl>> chosen;
    auto done = runQuickFileDialog(host->scene.root(), FileDialogRequest{.mode = FileDialogMode::saveFile})
                    .then([&chosen](QList<QUrl> urls) { chosen = std::move(urls); });
    QTRY_VERIFY(shownFileDialogList(host->scene.window().contentItem()));
    host.reset();
    QTRY_VERIFY(chosen.has_value());
    QVERIFY(chosen->isEmpty());
}

QTEST_MAIN(TestQuickFileDialog)
#include "tst_quick_file_dialog.moc"
