// The file dialogs through a fake desktop portal on a private session bus, saving and opening:
// the chosen file, a cancelled dialog, an answer that is not a local file; the filters on the
// wire. A portal that refuses the call, ends it without the user's answer or leaves the bus while
// the user chooses never asked the user: Qt's own dialog asks instead (without a window for it,
// the dialogs report the desktop unavailable).
#include "private_session_bus.h"
#include "scene_graph_run.h"
#include "state/filecache/im_file_actions.h"
#include "test_wait.h"
#include "ui/filedialog/desktop_file_dialog.h"

#include "../qml_scene.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace vandrel;
using namespace vandrel::testing;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

// The dialog Qt draws in the window: its file list, present while it shows.
QQuickItem* shownQtFileDialog(QQuickItem* from)
{
    // Walks the visual item tree depth first, testing each child before its descendants.
    // isVisible() also takes hidden ancestors into account, so a list left inside a closed dialog
    // does not count as shown.
    for (QQuickItem* child : from->childItems()) {
        if (child->objectName() == QLatin1String("fileDialogListView") && child->isVisible())
            return child;
        if (QQuickItem* found = shownQtFileDialog(child))
            return found;
    }
    return nullptr;
}

// org.freedesktop.portal.FileChooser as the desktop offers it: SaveFile answers the request's
// path at once and the Response signal follows on that path.
class FakeFileChooserPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
public:
    // "choose", "cancel", "remote", "mixed", "leave", "refuse", "fail" (the request ends without
    // the user's answer, as when the chooser cannot be shown).
    QString behaviour = QStringLiteral("choose");
    QString chosenPath;
    QString lastTitle;
    QVariantMap lastOptions;
    // Borrowed, not owned. It must be set before the first call arrives, since the refusal, the
    // Response signal and the leaving all go out through it.
    QDBusConnection* connection = nullptr;

    // Stays empty until a call reaches the portal, which is how a check can tell that the portal
    // was never asked.
    QString lastMethod;
    QString lastParentWindow;
    // The filters of the last OpenFile as the wire carried them: label and globs.
    QList<FileDialogFilter> lastFilters;

public Q_SLOTS:
    // QtDBus fills in the trailing QDBusMessage with the call being handled. It is not part of the
    // method's D-Bus signature, so callers pass only the parent window, the title and the options.
    QDBusObjectPath SaveFile(const QString& parentWindow, const QString& title, const QVariantMap& options,
                             const QDBusMessage& message)
    {
        return request(QStringLiteral("SaveFile"), parentWindow, title, options, message);
    }
    QDBusObjectPath OpenFile(const QString& parentWindow, const QString& title, const QVariantMap& options,
                             const QDBusMessage& message)
    {
        // Cleared first so that a call without filters cannot pass on those of an earlier call.
        lastFilters.clear();
        const QVariant filters = options.value(QStringLiteral("filters"));
        // QtDBus leaves a nested structure in a variant map packed as a QDBusArgument, so it has
        // to be read out by hand. Without a "filters" option the variant is invalid, the
        // conversion test fails and the list stays empty.
        if (filters.canConvert<QDBusArgument>())
            filters.value<QDBusArgument>() >> lastFilters;
        return request(QStringLiteral("OpenFile"), parentWindow, title, options, message);
    }

private:
    QDBusObjectPath request(const QString& method, const QString& parentWindow, const QString& title,
                            const QVariantMap& options, const QDBusMessage& message)
    {
        // Recorded before the behaviour is looked at, so a refused call leaves its traces too and
        // the checks can see that the portal was tried.
        lastMethod = method;
        lastParentWindow = parentWindow;
        lastTitle = title;
        lastOptions = options;
        if (behaviour == QStringLiteral("refuse")) {
            // The refusal is a D-Bus error reply to the call itself. Returning here starts no
            // timer, so no Response signal follows.
            connection->send(message.createErrorReply(
                QStringLiteral("org.freedesktop.portal.Error.NotAllowed"), QStringLiteral("not allowed")));
            return {};
        }
        // Builds the request path from the caller's unique bus name: ":1.42" loses its colon and
        // becomes "1_42", because a dot is not allowed in an object path. With the token "t7" the
        // path ends in "/request/1_42/t7", which the caller can work out itself before it calls.
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + u'/'
                             + options.value(QStringLiteral("handle_token")).toString();
        // Deferred to the event loop so that the method's reply, carrying the path, goes out
        // before the Response. With `this` as the context, the timer does nothing once the portal
        // is destroyed.
        QTimer::singleShot(0, this, [this, path] { respond(path); });
        return QDBusObjectPath(path);
    }

private:
    void respond(const QString& path)
    {
        // Gives up the service name and sends no Response. The caller already holds a request
        // path, so the name losing its owner is the only sign that no answer will come.
        if (behaviour == QStringLiteral("leave")) {
            connection->unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
            return;
        }
        // Has to be unsigned, as the type decides the signal's signature on the wire. 0 means the
        // user chose, 1 that they cancelled, 2 that the request ended in some other way.
        uint response = 0;
        // Stays empty for "cancel" and "fail". "remote" and "mixed" keep response 0, so only the
        // URIs tell them from an ordinary choice; "mixed" puts the remote one first, so taking the
        // first entry blindly would give the wrong answer.
        QVariantMap results;
        if (behaviour == QStringLiteral("cancel"))
            response = 1;
        else if (behaviour == QStringLiteral("fail"))
            response = 2;
        else if (behaviour == QStringLiteral("remote"))
            results.insert(QStringLiteral("uris"),
                           QStringList{QStringLiteral("https://example.invalid/x.pdf")});
        else if (behaviour == QStringLiteral("mixed"))
            results.insert(QStringLiteral("uris"),
                           QStringList{QStringLiteral("https://example.invalid/x.pdf"),
                                       QUrl::fromLocalFile(chosenPath).toString()});
        else
            results.insert(QStringLiteral("uris"), QStringList{QUrl::fromLocalFile(chosenPath).toString()});
        QDBusMessage signal = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << response << results;
        connection->send(signal);
    }
};

// A portal registered on its own connection of the private bus for the length of one check.
struct PortalOnBus {
    // Kept for the destructor, which must rebuild the same connection names the constructor used.
    QString tag;
    // Portal and application get separate connections, hence separate unique names, as two
    // processes would have. Both are declared before `portal`, so the portal, which points at
    // portalBus, is destroyed first.
    QDBusConnection portalBus;
    QDBusConnection appBus;
    FakeFileChooserPortal portal;

    // The behaviour is part of the connection names, and connectToBus() hands back an existing
    // connection for a name in use. Two live instances with the same behaviour would therefore
    // share their connections.
    PortalOnBus(const QString& address, const QString& behaviour, bool registered = true)
        : tag(behaviour)
        , portalBus(QDBusConnection::connectToBus(address, "portal-" + behaviour))
        , appBus(QDBusConnection::connectToBus(address, "app-" + behaviour))
    {
        portal.behaviour = behaviour;
        // The space and the Chinese characters make the path a test of the conversion to a file
        // URL and back. Only the strings are compared; no file is created here.
        portal.chosenPath = QStringLiteral("/tmp/保存的 文件.pdf");
        portal.connection = &portalBus;
        // Both connections are open by now, so the bus works but nobody owns the portal's name.
        if (!registered)
            return;
        // The object is exported before the name is taken, so whoever sees the name can already
        // call it. ExportAllSlots offers SaveFile and OpenFile, while the private helpers are no
        // slots and stay off the bus.
        portalBus.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots);
        portalBus.registerService("org.freedesktop.portal.Desktop");
    }
    ~PortalOnBus()
    {
        // After "leave", or when nothing was registered, the name is not held and this has no
        // effect. Dropping the named connections lets the next data row with the same behaviour
        // connect afresh.
        portalBus.unregisterService("org.freedesktop.portal.Desktop");
        QDBusConnection::disconnectFromBus("portal-" + tag);
        QDBusConnection::disconnectFromBus("app-" + tag);
    }
};

} // namespace

// Runs the dialogs against one private bus shared by the test functions, with a new PortalOnBus
// for each data row, so recorded calls do not leak from one row into the next. Portal and dialog
// code run in the same process, so waits have to keep the event loop turning.
class TestPortalFileChooser : public QObject {
    Q_OBJECT
public:
    // Qt Test calls initMain() before it creates the application object, so setup that must
    // precede the application belongs here.
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void saveOutcomes_data();
    void saveOutcomes();
    void openOutcomes_data();
    void openOutcomes();
    void withoutAPortalOrAWindowTheDesktopIsUnavailable();
    void aPortalThatDidNotAskGivesWayToQtsDialog_data();
    void aPortalThatDidNotAskGivesWayToQtsDialog();

private:
    std::unique_ptr<PrivateSessionBus> m_bus;
};

void TestPortalFileChooser::initTestCase()
{
    m_bus = std::make_unique<PrivateSessionBus>();
    // A skip in initTestCase() skips the test functions as well, so they can use m_bus->address()
    // without checking again.
    if (!m_bus->isRunning())
        QSKIP("dbus-daemon could not be started for a private session bus");
}

void TestPortalFileChooser::cleanupTestCase() { m_bus.reset(); }

void TestPortalFileChooser::saveOutcomes_data()
{
    QTest::addColumn<QString>("behaviour");
    // Whether the portal's answer stands; else Qt's dialog is asked, which has no window here.
    QTest::addColumn<bool>("portalAnswered");
    // Read only where the portal's answer stands. The "remote" row expects an answer without a
    // path: a choice that is not a local file counts as no choice and does not bring up Qt's
    // dialog.
    QTest::addColumn<bool>("chosen");
    QTest::newRow("chosen") << "choose" << true << true;
    QTest::newRow("cancelled") << "cancel" << true << false;
    QTest::newRow("not a local file") << "remote" << true << false;
    QTest::newRow("portal leaves the bus") << "leave" << false << false;
    QTest::newRow("chooser not shown") << "fail" << false << false;
}

void TestPortalFileChooser::saveOutcomes()
{
    QFETCH(QString, behaviour);
    QFETCH(bool, portalAnswered);
    QFETCH(bool, chosen);
    PortalOnBus bus(m_bus->address(), behaviour);
    QVERIFY(bus.portalBus.isConnected() && bus.appBus.isConnected());

    // Through the file actions' chooser, which finds the portal on the bus.
    const auto save = [&bus] {
        // The null item means there is no window, so falling back to Qt's dialog shows up as
        // ImFileDesktopUnavailable instead of a dialog that waits for a user.
        return awaitTask(desktopSavePathChooser(nullptr, bus.appBus)(QStringLiteral("保存到电脑"),
                                                                     QStringLiteral("周报.pdf")));
    };
    if (!portalAnswered) {
        QVERIFY_THROWS_EXCEPTION(ImFileDesktopUnavailable, save());
    } else {
        const std::optional<QString> path = save();
        QCOMPARE(path.has_value(), chosen);
        if (chosen)
            QCOMPARE(*path, bus.portal.chosenPath);
    }
    // Checked for the failing rows too: the exception must come after the portal was asked, not in
    // place of asking it.
    QCOMPARE(bus.portal.lastMethod, QStringLiteral("SaveFile"));
    QCOMPARE(bus.portal.lastTitle, QStringLiteral("保存到电脑"));
    QCOMPARE(bus.portal.lastOptions.value(QStringLiteral("current_name")).toString(),
             QStringLiteral("周报.pdf"));
    QVERIFY(bus.portal.lastOptions.value(QStringLiteral("modal")).toBool());
    // The fake portal ends the request path with this token, so an empty one would leave the path
    // without its last part.
    QVERIFY(!bus.portal.lastOptions.value(QStringLiteral("handle_token")).toString().isEmpty());
}

void TestPortalFileChooser::openOutcomes_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("portalAnswered");
    QTest::addColumn<QStringList>("chosen");
    const QStringList picked{QStringLiteral("/tmp/保存的 文件.pdf")};
    // Runs the same five outcomes for both modes, ten rows in all. The suffix keeps the row names
    // distinct, and the mode travels as an int to match its column.
    for (const int mode : {int(FileDialogMode::openFiles), int(FileDialogMode::openFile)}) {
        const QByteArray suffix = mode == int(FileDialogMode::openFiles) ? " (several)" : " (one)";
        QTest::newRow("chosen" + suffix) << "choose" << mode << true << picked;
        QTest::newRow("cancelled" + suffix) << "cancel" << mode << true << QStringList();
        QTest::newRow("a remote answer is dropped" + suffix) << "mixed" << mode << true << picked;
        QTest::newRow("portal leaves the bus" + suffix) << "leave" << mode << false << QStringList();
        QTest::newRow("chooser not shown" + suffix) << "fail" << mode << false << QStringList();
    }
}

void TestPortalFileChooser::openOutcomes()
{
    QFETCH(QString, behaviour);
    QFETCH(int, mode);
    QFETCH(bool, portalAnswered);
    QFETCH(QStringList, chosen);
    PortalOnBus bus(m_bus->address(), behaviour);
    const QList<FileDialogFilter> filters{FileDialogFilter{
        .label = QStringLiteral("图片"), .globs = {QStringLiteral("*.png"), QStringLiteral("*.jpg")}}};

    const auto open = [&bus, &filters, mode] {
        return awaitTask(chooseWithDesktopDialog(nullptr,
                                                 FileDialogRequest{.mode = FileDialogMode(mode),
                                                                   .title = QStringLiteral("选择文件"),
                                                                   .filters = filters},
                                                 bus.appBus));
    };
    if (!portalAnswered)
        QVERIFY_THROWS_EXCEPTION(ImFileDesktopUnavailable, open());
    else
        QCOMPARE(open(), chosen);
    QCOMPARE(bus.portal.lastMethod, QStringLiteral("OpenFile"));
    QCOMPARE(bus.portal.lastTitle, QStringLiteral("选择文件"));
    // A missing option also reads as false, so for a single file this holds whether "multiple" was
    // sent as false or left out.
    QCOMPARE(bus.portal.lastOptions.value(QStringLiteral("multiple")).toBool(),
             mode == int(FileDialogMode::openFiles));
    QVERIFY(bus.portal.lastOptions.value(QStringLiteral("modal")).toBool());
    // Compares what was unpacked from the D-Bus message with what was asked for, so labels, globs
    // and their order must survive the trip.
    QCOMPARE(bus.portal.lastFilters, filters);
    // No window to stand over: no parent named.
    QCOMPARE(bus.portal.lastParentWindow, QString());
}

void TestPortalFileChooser::withoutAPortalOrAWindowTheDesktopIsUnavailable()
{
    // A portal that refuses the call: the portal's own chooser says so.
    {
        // The inner scope matters: its end releases the portal's name, so that the second half
        // really finds a bus without a portal.
        PortalOnBus bus(m_bus->address(), QStringLiteral("refuse"));
        QVERIFY_THROWS_EXCEPTION(ImFileDesktopUnavailable,
                                 awaitTask(choosePortalSaveFile(bus.appBus, QString(), QStringLiteral("保存"),
                                                                QStringLiteral("a.pdf"))));
        QVERIFY_THROWS_EXCEPTION(
            ImFileDesktopUnavailable,
            awaitTask(choosePortalOpenFiles(bus.appBus, QString(), QStringLiteral("打开"), true, {})));
        // The desktop's dialogs give way to Qt's, which needs a window to open over.
        QVERIFY_THROWS_EXCEPTION(ImFileDesktopUnavailable,
                                 awaitTask(desktopSavePathChooser(nullptr, bus.appBus)(
                                     QStringLiteral("保存"), QStringLiteral("a.pdf"))));
        // The direct open call before this left "OpenFile" here, so "SaveFile" shows that the
        // desktop chooser tried the portal itself before giving up.
        QCOMPARE(bus.portal.lastMethod, QStringLiteral("SaveFile"));
    }
    // No portal at all: Qt's own dialog, again without a window.
    PortalOnBus bus(m_bus->address(), QStringLiteral("absent"), false);
    QVERIFY_THROWS_EXCEPTION(ImFileDesktopUnavailable, awaitTask(desktopSavePathChooser(nullptr, bus.appBus)(
                                                           QStringLiteral("保存"), QStringLiteral("a.pdf"))));
    QVERIFY_THROWS_EXCEPTION(ImFileDesktopUnavailable,
                             awaitTask(desktopOpenFilesPanel(nullptr, bus.appBus)()));
    // The unregistered fake was never called, so the exceptions above did not come from a portal's
    // refusal.
    QCOMPARE(bus.portal.lastMethod, QString());
}

void TestPortalFileChooser::aPortalThatDidNotAskGivesWayToQtsDialog_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<int>("mode");
    // Each way of not asking the user is paired with saving and with opening, six rows in all.
    for (const int mode : {int(FileDialogMode::saveFile), int(FileDialogMode::openFile)}) {
        const QByteArray suffix = mode == int(FileDialogMode::saveFile) ? " (save)" : " (open)";
        QTest::newRow("refused" + suffix) << "refuse" << mode;
        QTest::newRow("chooser not shown" + suffix) << "fail" << mode;
        QTest::newRow("portal leaves the bus" + suffix) << "leave" << mode;
    }
}

void TestPortalFileChooser::aPortalThatDidNotAskGivesWayToQtsDialog()
{
    QFETCH(QString, behaviour);
    QFETCH(int, mode);
    PortalOnBus bus(m_bus->address(), behaviour);
    // Supplies the window that the other checks leave out, so here the fallback can really open.
    QmlScene scene("import QtQuick\nRectangle { anchors.fill: parent; color: \"white\" }\n", QSize(960, 640));
    QVERIFY(scene.root());
    // Tells "not finished" from "cancelled": it has no value until the dialog ends, then holds an
    // empty list if the user chose nothing.
    std::optional<QStringList> chosen;
    // Not awaited, because the test has to go on and play the user while the dialog is open. The
    // callback stores the result for the checks below.
    auto done = chooseWithDesktopDialog(scene.root(),
                                        FileDialogRequest{.mode = FileDialogMode(mode),
                                                          .title = QStringLiteral("选择文件"),
                                                          .suggestedName = QStringLiteral("周报.pdf")},
                                        bus.appBus)
                    .then([&chosen](QStringList paths) { chosen = std::move(paths); });
    // The portal was asked, then the user is, in Qt's dialog; their cancel is the answer.
    QTRY_VERIFY(shownQtFileDialog(scene.window().contentItem()));
    QCOMPARE(bus.portal.lastMethod,
             mode == int(FileDialogMode::saveFile) ? QStringLiteral("SaveFile") : QStringLiteral("OpenFile"));
    // The portal's failure must not be reported as a cancelled choice while Qt's dialog is still
    // asking.
    QVERIFY(!chosen.has_value());
    QTest::keyClick(&scene.window(), Qt::Key_Escape);
    QTRY_VERIFY(chosen.has_value());
    QVERIFY(chosen->isEmpty());
}

// Supplies main(). The .moc include after it is needed because classes with Q_OBJECT are defined
// in this source file and not in a header.
QTEST_MAIN(TestPortalFileChooser)
#include "tst_portal_file_chooser.moc"
