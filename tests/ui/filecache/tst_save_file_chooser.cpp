// The save dialog through a fake desktop portal on a private session bus: the chosen file, a
// cancelled dialog, an answer that is not a local file, a portal that leaves the bus while the
// user chooses, and a portal that refuses; without a portal (and without a window for Qt's own
// dialog) the chooser reports the desktop unavailable.
#include "private_session_bus.h"
#include "state/filecache/im_file_actions.h"
#include "test_wait.h"
#include "ui/filecache/save_file_chooser.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// org.freedesktop.portal.FileChooser as the desktop offers it: SaveFile answers the request's
// path at once and the Response signal follows on that path.
class FakeFileChooserPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
public:
    // "choose", "cancel", "remote", "leave", "refuse".
    QString behaviour = QStringLiteral("choose");
    QString chosenPath;
    QString lastTitle;
    QVariantMap lastOptions;
    // Not owned. It must be set before the first call, because refusing, leaving and answering all
    // go through it without a null check.
    QDBusConnection* connection = nullptr;

public Q_SLOTS:
    // The trailing QDBusMessage is not part of the D-Bus signature: QtDBus fills it with the
    // incoming call, which gives the caller's bus name and something to reply an error to. Title
    // and options are recorded before any branch, so tests can check them whatever the behaviour.
    QDBusObjectPath SaveFile(const QString&, const QString& title, const QVariantMap& options,
                             const QDBusMessage& message)
    {
        lastTitle = title;
        lastOptions = options;
        // The call itself fails here: no request path is built and no Response follows.
        if (behaviour == QStringLiteral("refuse")) {
            connection->send(message.createErrorReply(
                QStringLiteral("org.freedesktop.portal.Error.NotAllowed"), QStringLiteral("not allowed")));
            return {};
        }
        // The request path is derived from the caller's unique name, without its colon and with
        // dots as underscores. A caller ":1.42" with the token "t1" gets ".../request/1_42/t1",
        // which it can work out and subscribe to before calling.
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + u'/'
                             + options.value(QStringLiteral("handle_token")).toString();
        // The zero timer runs respond() from the event loop, after this slot has returned, so the
        // signal does not overtake the returned path. With this as context, nothing fires once the
        // portal is destroyed.
        QTimer::singleShot(0, this, [this, path] { respond(path); });
        return QDBusObjectPath(path);
    }

private:
    void respond(const QString& path)
    {
        // Only the service name is dropped; the connection stays open and no Response is sent. The
        // caller can learn of the end only from the name losing its owner.
        if (behaviour == QStringLiteral("leave")) {
            connection->unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
            return;
        }
        // In the portal protocol 0 means success and 1 means the user cancelled. A cancelled
        // answer carries empty results, while the other two carry "uris" as a string list, even
        // for a single file.
        uint response = 0;
        QVariantMap results;
        if (behaviour == QStringLiteral("cancel"))
            response = 1;
        else if (behaviour == QStringLiteral("remote"))
            results.insert(QStringLiteral("uris"),
                           QStringList{QStringLiteral("https://example.invalid/x.pdf")});
        else
            results.insert(QStringLiteral("uris"), QStringList{QUrl::fromLocalFile(chosenPath).toString()});
        QDBusMessage signal = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << response << results;
        connection->send(signal);
    }
};

} // namespace

class TestSaveFileChooser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void portalOutcomes_data();
    void portalOutcomes();
    void withoutAPortalOrAWindowTheDesktopIsUnavailable();

private:
    // Shared by all tests, which open their own named connections to its address.
    std::unique_ptr<PrivateSessionBus> m_bus;
};

void TestSaveFileChooser::initTestCase()
{
    m_bus = std::make_unique<PrivateSessionBus>();
    // Skipping in initTestCase skips every test function, so none of them runs without a bus.
    if (!m_bus->isRunning())
        QSKIP("dbus-daemon could not be started for a private session bus");
}

void TestSaveFileChooser::cleanupTestCase() { m_bus.reset(); }

void TestSaveFileChooser::portalOutcomes_data()
{
    // The behaviour also becomes part of the connection names, so each row needs its own. "refuse"
    // has no row because it ends in an exception instead of an empty path.
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<bool>("chosen");
    QTest::newRow("chosen") << "choose" << true;
    QTest::newRow("cancelled") << "cancel" << false;
    QTest::newRow("not a local file") << "remote" << false;
    QTest::newRow("portal leaves the bus") << "leave" << false;
}

void TestSaveFileChooser::portalOutcomes()
{
    QFETCH(QString, behaviour);
    QFETCH(bool, chosen);
    // Two connections give portal and application separate unique names, as two processes would
    // have. Qt keeps connections by name for the whole process and returns the existing one if a
    // name is reused.
    QDBusConnection portalBus = QDBusConnection::connectToBus(m_bus->address(), "portal-" + behaviour);
    QDBusConnection appBus = QDBusConnection::connectToBus(m_bus->address(), "app-" + behaviour);
    QVERIFY(portalBus.isConnected() && appBus.isConnected());
    FakeFileChooserPortal portal;
    portal.behaviour = behaviour;
    // The space and the non-ASCII characters check that the path survives the trip through a file
    // URL and back.
    portal.chosenPath = QStringLiteral("/tmp/保存的 文件.pdf");
    portal.connection = &portalBus;
    QVERIFY(portalBus.registerObject("/org/freedesktop/portal/desktop", &portal,
                                     QDBusConnection::ExportAllSlots));
    // The name is taken after the object is registered, so whoever sees the name can already call
    // SaveFile.
    QVERIFY(portalBus.registerService("org.freedesktop.portal.Desktop"));

    // Through the desktop's chooser, which finds the portal on the bus.
    const std::optional<QString> path = awaitTask(
        desktopSavePathChooser(nullptr, appBus)(QStringLiteral("保存到电脑"), QStringLiteral("周报.pdf")));
    // Cancelling, a remote address and a vanished portal all give an empty optional, not an
    // exception.
    QCOMPARE(path.has_value(), chosen);
    if (chosen)
        QCOMPARE(*path, portal.chosenPath);
    QCOMPARE(portal.lastTitle, QStringLiteral("保存到电脑"));
    QCOMPARE(portal.lastOptions.value(QStringLiteral("current_name")).toString(), QStringLiteral("周报.pdf"));
    QVERIFY(portal.lastOptions.value(QStringLiteral("modal")).toBool());
    QVERIFY(!portal.lastOptions.value(QStringLiteral("handle_token")).toString().isEmpty());

    // Frees the name for the next row, which registers it from another connection on the same bus.
    // After "leave" it is already gone and this call changes nothing.
    portalBus.unregisterService("org.freedesktop.portal.Desktop");
    QDBusConnection::disconnectFromBus("portal-" + behaviour);
    QDBusConnection::disconnectFromBus("app-" + behaviour);
}

void TestSaveFileChooser::withoutAPortalOrAWindowTheDesktopIsUnavailable()
{
    // A portal that refuses the call.
    QDBusConnection portalBus = QDBusConnection::connectToBus(m_bus->address(), "portal-refuse");
    QDBusConnection appBus = QDBusConnection::connectToBus(m_bus->address(), "app-refuse");
    FakeFileChooserPortal portal;
    portal.behaviour = QStringLiteral("refuse");
    portal.connection = &portalBus;
    QVERIFY(portalBus.registerObject("/org/freedesktop/portal/desktop", &portal,
                                     QDBusConnection::ExportAllSlots));
    QVERIFY(portalBus.registerService("org.freedesktop.portal.Desktop"));
    // Calls the portal function directly, so the exception comes from the refusal and not from
    // Qt's dialog lacking a window.
    QVERIFY_THROWS_EXCEPTION(
        ImFileDesktopUnavailable,
        awaitTask(choosePortalSavePath(appBus, QStringLiteral("保存"), QStringLiteral("a.pdf"))));
    // The name has to be gone before the second half, which reuses appBus and expects to find no
    // portal there.
    portalBus.unregisterService("org.freedesktop.portal.Desktop");
    QDBusConnection::disconnectFromBus("portal-refuse");

    // No portal: Qt's own dialog, which needs a window to open over.
    QVERIFY_THROWS_EXCEPTION(ImFileDesktopUnavailable, awaitTask(desktopSavePathChooser(nullptr, appBus)(
                                                           QStringLiteral("保存"), QStringLiteral("a.pdf"))));
    QDBusConnection::disconnectFromBus("app-refuse");
}

QTEST_MAIN(TestSaveFileChooser)
#include "tst_save_file_chooser.moc"
