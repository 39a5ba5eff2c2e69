// Qt's own file dialog, as the program opens it where the desktop has no portal, driven by key
// and pointer events sent to the window as a user gives them: the path typed into the dialog's
// location field comes back for opening and saving, Escape cancels, and a dialog whose window goes
// away answers as cancelled instead of never. A save onto a file that is there asks first, and
// only "替换" gives that path; kept, the dialog asks again where it left off. Its buttons say in
// Chinese what they do, it starts in the user's home or where the last choice was, and the
// keyboard focus goes back to where it was once it closes.
#include "scene_graph_run.h"
#include "state/filecache/im_file_actions.h"
#include "test_wait.h"
#include "ui/filedialog/desktop_file_dialog.h"
#include "ui/filedialog/qt_dialog_translations.h"

#include "../qml_scene.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace vandrel;
using namespace vandrel::testing;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

// A page with one text field, the control that opens the dialogs here.
const QByteArray kFileDialogHostScene = R"(
import QtQuick
Rectangle {
    anchors.fill: parent
    color: "white"
    TextInput {
        objectName: "opener"
        x: 24
        y: 24
        width: 320
        height: 32
        text: "报价单"
    }
}
)";

const QString kReportName = QStringLiteral("report-2024.csv");

// The first shown item under `from` called `name`.
QQuickItem* shownItem(QQuickItem* from, const QString& name)
{
    for (QQuickItem* child : from->childItems()) {
        if (!child->isVisible())
            continue;
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = shownItem(child, name))
            return found;
    }
    return nullptr;
}

// The dialog Qt draws in the window: its file list, present while it shows.
QQuickItem* shownFileDialogList(QQuickWindow& window)
{
    return shownItem(window.contentItem(), QStringLiteral("fileDialogListView"));
}

// The question before a save replaces a file: its title, present while it shows.
QQuickItem* shownReplaceQuestion(QQuickWindow& window)
{
    return shownItem(window.contentItem(), QStringLiteral("file-replace-dialog-title"));
}

// The folder the shown dialog lists.
QString shownDialogFolder(QQuickWindow& window)
{
    QQuickItem* list = shownFileDialogList(window);
    const QObject* model = list ? list->property("model").value<QObject*>() : nullptr;
    return model ? QDir::cleanPath(model->property("folder").toUrl().toLocalFile()) : QString();
}

// The texts of the shown items of `type` under `from`.
void collectShownTexts(QQuickItem* from, const char* type, QStringList& texts)
{
    for (QQuickItem* child : from->childItems()) {
        if (!child->isVisible())
            continue;
        if (child->inherits(type))
            texts << child->property("text").toString();
        collectShownTexts(child, type, texts);
    }
}

QStringList shownTexts(QQuickWindow& window, const char* type)
{
    QStringList texts;
    collectShownTexts(window.contentItem(), type, texts);
    return texts;
}

void typeText(QQuickWindow& window, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&window, &release);
    }
}

// Types `path` into the dialog's location field as a user does: Ctrl+L opens the field, the
// path replaces the folder it shows, Enter takes it.
bool typeIntoFileDialog(QQuickWindow& window, const QString& path)
{
    if (!QTest::qWaitFor([&window] { return shownFileDialogList(window) != nullptr; }))
        return false;
    QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
    if (!QTest::qWaitFor([&window] {
            return window.activeFocusItem() && window.activeFocusItem()->inherits("QQuickTextInput");
        }))
        return false;
    typeText(window, path);
    QTest::keyClick(&window, Qt::Key_Return);
    return true;
}

void clickOn(QQuickWindow& window, QQuickItem* item)
{
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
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
    QQuickWindow& window() { return scene.window(); }
    QQuickItem* opener() const { return scene.find("opener"); }
    bool save(const QString& name)
    {
        return window().grabWindow().save(SceneGraphRun::screenshotPath(window(), name));
    }
};

// A dialog's run, going on by itself; its outcome outlives a test function that failed early.
template <typename T> std::shared_ptr<detail::TaskOutcome<T>> started(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<detail::TaskOutcome<T>>();
    detail::collectOutcome(std::move(task), outcome);
    return outcome;
}

// The parts of Qt's own dialog that stay under the window.
int drawnDialogParts(const QQuickWindow& window)
{
    int parts = 0;
    for (const QObject* child : window.children())
        parts += child->inherits("QQuickFileDialogImpl") ? 1 : 0;
    return parts;
}

bool writeReport(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("a,b\n") == 4;
}

} // namespace

class TestQuickFileDialog : public QObject {
    Q_OBJECT

public:
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void initTestCase();
    void init();
    void typedPathIsChosen_data();
    void typedPathIsChosen();
    void savingOverAFileAsksFirst_data();
    void savingOverAFileAsksFirst();
    void buttonsSayWhatTheyDo_data();
    void buttonsSayWhatTheyDo();
    void startsAtHomeThenWhereTheLastChoiceWas();
    void focusGoesBackToTheOpener_data();
    void focusGoesBackToTheOpener();
    void escapeCancels();
    void showingsShareOneDialog();
    void windowGoingAwayCancels();
};

void TestQuickFileDialog::initTestCase()
{
    // As the program starts: Qt's texts in Chinese before any view is built.
    QVERIFY(installQtDialogTranslations());
}

void TestQuickFileDialog::init() { forgetQuickFileDialogFolders(); }

void TestQuickFileDialog::typedPathIsChosen_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("exists");
    QTest::newRow("one file to open") << int(FileDialogMode::openFile) << true;
    QTest::newRow("files to open") << int(FileDialogMode::openFiles) << true;
    QTest::newRow("a new file to save") << int(FileDialogMode::saveFile) << false;
}

void TestQuickFileDialog::typedPathIsChosen()
{
    QFETCH(int, mode);
    QFETCH(bool, exists);
    QTemporaryDir folder;
    const QString path = folder.filePath(kReportName);
    if (exists)
        QVERIFY(writeReport(path));
    FileDialogHost host;
    QVERIFY(host.ready());

    const auto chosen =
        started(runQuickFileDialog(host.scene.root(), FileDialogRequest{.mode = FileDialogMode(mode),
                                                                        .title = QStringLiteral("保存到电脑"),
                                                                        .suggestedName = kReportName}));
    QVERIFY(typeIntoFileDialog(host.window(), path));
    QTRY_VERIFY(chosen->done);
    QCOMPARE(chosen->value, QList<QUrl>{QUrl::fromLocalFile(path)});
    QVERIFY(!shownFileDialogList(host.window()));
    QVERIFY(!shownReplaceQuestion(host.window()));
}

void TestQuickFileDialog::savingOverAFileAsksFirst_data()
{
    // How the question is answered, each time the dialog chose the file that is there.
    QTest::addColumn<QStringList>("answers");
    QTest::newRow("替换") << QStringList{"replace"};
    QTest::newRow("取消 keeps it") << QStringList{"keep"};
    QTest::newRow("Escape keeps it") << QStringList{"escape"};
    QTest::newRow("Enter keeps it") << QStringList{"enter"};
    QTest::newRow("kept, then 替换") << QStringList{"enter", "replace"};
}

void TestQuickFileDialog::savingOverAFileAsksFirst()
{
    QFETCH(QStringList, answers);
    QTemporaryDir folder;
    const QString path = folder.filePath(kReportName);
    QVERIFY(writeReport(path));
    FileDialogHost host;
    QVERIFY(host.ready());
    QQuickWindow& window = host.window();

    const auto chosen =
        started(runQuickFileDialog(host.scene.root(), FileDialogRequest{.mode = FileDialogMode::saveFile,
                                                                        .title = QStringLiteral("保存到电脑"),
                                                                        .suggestedName = kReportName}));
    for (const QString& answer : answers) {
        QVERIFY(typeIntoFileDialog(window, path));
        QTRY_VERIFY(shownReplaceQuestion(window));
        QCOMPARE(shownReplaceQuestion(window)->property("text").toString(),
                 QStringLiteral("“report-2024.csv”已存在"));
        QVERIFY(!shownFileDialogList(window));
        QVERIFY(!chosen->done);
        if (answer == QLatin1String("replace")) {
            QVERIFY(host.save(QStringLiteral("file-replace-question.png")));
            clickOn(window, shownItem(window.contentItem(), QStringLiteral("file-replace-dialog-replace")));
            break;
        }
        if (answer == QLatin1String("keep"))
            clickOn(window, shownItem(window.contentItem(), QStringLiteral("file-replace-dialog-keep")));
        else
            QTest::keyClick(&window, answer == QLatin1String("escape") ? Qt::Key_Escape : Qt::Key_Return);
        // Kept: the dialog asks again, in the folder of the file it chose.
        QTRY_VERIFY(shownFileDialogList(window));
        QVERIFY(!shownReplaceQuestion(window));
        QVERIFY(!chosen->done);
        QCOMPARE(shownDialogFolder(window), QDir::cleanPath(folder.path()));
    }
    if (answers.constLast() == QLatin1String("replace")) {
        QTRY_VERIFY(chosen->done);
        QCOMPARE(chosen->value, QList<QUrl>{QUrl::fromLocalFile(path)});
    } else {
        QTest::keyClick(&window, Qt::Key_Escape);
        QTRY_VERIFY(chosen->done);
        QCOMPARE(chosen->value, QList<QUrl>());
    }
    QVERIFY(!shownReplaceQuestion(window));
    QVERIFY(!shownFileDialogList(window));
}

void TestQuickFileDialog::buttonsSayWhatTheyDo_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("accept");
    QTest::newRow("one file to open") << int(FileDialogMode::openFile) << QStringLiteral("打开");
    QTest::newRow("files to open") << int(FileDialogMode::openFiles) << QStringLiteral("打开");
    QTest::newRow("a file to save") << int(FileDialogMode::saveFile) << QStringLiteral("保存");
}

void TestQuickFileDialog::buttonsSayWhatTheyDo()
{
    QFETCH(int, mode);
    QFETCH(QString, accept);
    FileDialogHost host;
    QVERIFY(host.ready());
    QQuickWindow& window = host.window();
    const auto chosen =
        started(runQuickFileDialog(host.scene.root(), FileDialogRequest{.mode = FileDialogMode(mode),
                                                                        .title = QStringLiteral("选择文件"),
                                                                        .suggestedName = kReportName}));
    QTRY_VERIFY(shownFileDialogList(window));
    const QStringList buttons = shownTexts(window, "QQuickAbstractButton");
    QVERIFY2(buttons.contains(accept) && buttons.contains(QStringLiteral("取消")),
             qPrintable(buttons.join(u'|')));
    // Nothing of the dialog's own words is left in English.
    const QStringList words = buttons + shownTexts(window, "QQuickText");
    for (const QString& english : QStringList{"Open", "Save", "Cancel", "Filter", "File name"})
        QVERIFY2(!words.contains(english), qPrintable(words.join(u'|')));
    if (mode == int(FileDialogMode::saveFile))
        QVERIFY(host.save(QStringLiteral("file-dialog-save.png")));
    QTest::keyClick(&window, Qt::Key_Escape);
    QTRY_VERIFY(chosen->done);
}

void TestQuickFileDialog::startsAtHomeThenWhereTheLastChoiceWas()
{
    // The program runs from a folder of its own, which is no place to look for one's files.
    QVERIFY(QDir::cleanPath(QDir::currentPath()) != QDir::cleanPath(QDir::homePath()));
    QTemporaryDir folder;
    const QString path = folder.filePath(kReportName);
    QVERIFY(writeReport(path));
    FileDialogHost host;
    QVERIFY(host.ready());
    QQuickWindow& window = host.window();
    const auto open = [&host](FileDialogMode mode) {
        return started(runQuickFileDialog(host.scene.root(),
                                          FileDialogRequest{.mode = mode, .suggestedName = kReportName}));
    };

    const auto first = open(FileDialogMode::openFile);
    QTRY_VERIFY(shownFileDialogList(window));
    QCOMPARE(shownDialogFolder(window), QDir::cleanPath(QDir::homePath()));
    QVERIFY(typeIntoFileDialog(window, path));
    QTRY_VERIFY(first->done);
    QCOMPARE(first->value, QList<QUrl>{QUrl::fromLocalFile(path)});

    const auto second = open(FileDialogMode::openFiles);
    QTRY_VERIFY(shownFileDialogList(window));
    QCOMPARE(shownDialogFolder(window), QDir::cleanPath(folder.path()));
    QTest::keyClick(&window, Qt::Key_Escape);
    QTRY_VERIFY(second->done);

    // Saving keeps its own place: the downloads, where there are such.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString saveFolder =
        !downloads.isEmpty() && QDir(downloads).exists() ? downloads : QDir::homePath();
    const auto third = open(FileDialogMode::saveFile);
    QTRY_VERIFY(shownFileDialogList(window));
    QCOMPARE(shownDialogFolder(window), QDir::cleanPath(saveFolder));
    QTest::keyClick(&window, Qt::Key_Escape);
    QTRY_VERIFY(third->done);

    // The save's suggested file does not carry over into opening: it starts where opening was.
    const auto fourth = open(FileDialogMode::openFile);
    QTRY_VERIFY(shownFileDialogList(window));
    QCOMPARE(shownDialogFolder(window), QDir::cleanPath(folder.path()));
    QTest::keyClick(&window, Qt::Key_Escape);
    QTRY_VERIFY(fourth->done);
}

void TestQuickFileDialog::focusGoesBackToTheOpener_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("answered");
    QTest::newRow("a file opened") << int(FileDialogMode::openFile) << true;
    QTest::newRow("opening cancelled") << int(FileDialogMode::openFiles) << false;
    QTest::newRow("a file saved") << int(FileDialogMode::saveFile) << true;
    QTest::newRow("saving cancelled") << int(FileDialogMode::saveFile) << false;
}

void TestQuickFileDialog::focusGoesBackToTheOpener()
{
    QFETCH(int, mode);
    QFETCH(bool, answered);
    QTemporaryDir folder;
    const QString path = folder.filePath(kReportName);
    if (mode != int(FileDialogMode::saveFile))
        QVERIFY(writeReport(path));
    FileDialogHost host;
    QVERIFY(host.ready());
    QQuickWindow& window = host.window();
    QQuickItem* opener = host.opener();
    QVERIFY(opener);
    opener->forceActiveFocus();
    QTRY_VERIFY(opener->hasActiveFocus());

    // No session bus: Qt's own dialog, as on a desktop without the portal.
    const auto chosen = started(chooseWithDesktopDialog(
        host.scene.root(), FileDialogRequest{.mode = FileDialogMode(mode), .suggestedName = kReportName},
        QDBusConnection(QStringLiteral("vandrel-no-bus"))));
    QTRY_VERIFY(shownFileDialogList(window));
    QVERIFY(!opener->hasActiveFocus());
    if (answered)
        QVERIFY(typeIntoFileDialog(window, path));
    else
        QTest::keyClick(&window, Qt::Key_Escape);
    QTRY_VERIFY(chosen->done);
    QCOMPARE(chosen->value, answered ? QStringList{path} : QStringList());
    QVERIFY(!shownFileDialogList(window));
    QVERIFY2(opener->hasActiveFocus(),
             window.activeFocusItem() ? window.activeFocusItem()->metaObject()->className() : "nothing");
    // The keyboard types where it did before the dialog.
    QTest::keyClick(&window, Qt::Key_End);
    typeText(window, QStringLiteral("已改"));
    QCOMPARE(opener->property("text").toString(), QStringLiteral("报价单已改"));
}

void TestQuickFileDialog::escapeCancels()
{
    FileDialogHost host;
    QVERIFY(host.ready());
    const auto chosen =
        started(runQuickFileDialog(host.scene.root(), FileDialogRequest{.mode = FileDialogMode::openFiles}));
    QTRY_VERIFY(shownFileDialogList(host.window()));
    QTest::keyClick(&host.window(), Qt::Key_Escape);
    QTRY_VERIFY(chosen->done);
    QCOMPARE(chosen->value, QList<QUrl>());
}

void TestQuickFileDialog::showingsShareOneDialog()
{
    // Each showing would otherwise keep a whole dialog under the window until it closes.
    QTemporaryDir folder;
    FileDialogHost host;
    QVERIFY(host.ready());
    for (int showing = 0; showing < 3; ++showing) {
        const auto chosen =
            started(runQuickFileDialog(host.scene.root(), FileDialogRequest{.mode = FileDialogMode::saveFile,
                                                                            .suggestedName = kReportName}));
        QTRY_VERIFY(shownFileDialogList(host.window()));
        if (showing == 1)
            QTest::keyClick(&host.window(), Qt::Key_Escape);
        else
            QVERIFY(typeIntoFileDialog(host.window(), folder.filePath(kReportName)));
        QTRY_VERIFY(chosen->done);
        QCOMPARE(drawnDialogParts(host.window()), 1);
    }
}

void TestQuickFileDialog::windowGoingAwayCancels()
{
    auto host = std::make_unique<FileDialogHost>();
    QVERIFY(host->ready());
    const auto chosen =
        started(runQuickFileDialog(host->scene.root(), FileDialogRequest{.mode = FileDialogMode::saveFile}));
    QTRY_VERIFY(shownFileDialogList(host->window()));
    host.reset();
    QTRY_VERIFY(chosen->done);
    QCOMPARE(chosen->value, QList<QUrl>());
}

QTEST_MAIN(TestQuickFileDialog)
#include "tst_quick_file_dialog.moc"
