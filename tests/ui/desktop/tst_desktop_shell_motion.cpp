// The desktop's reduce-animations setting as the shell gets it: the application's setting,
// read from the desktop portal on the session bus, reaches the shell as it is made and as it
// changes. A case of its own: the setting is read once per process, on its first use.
#include "desktop_shell_test_support.h"
#include "private_session_bus.h"
#include "scene_graph_run.h"

#include "../qml_scene.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::shell;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

const QByteArray kMotionShellScene = R"(
import QtQuick
import Vandrel
DesktopAssistantShell {
    anchors.fill: parent
}
)";

QPoint motionCentreOf(const QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// The shell in a window over the kit's inputs, its state left as the application makes it.
struct MotionShellView {
    ShellKit kit{1200, false, false};
    QmlScene scene{kMotionShellScene, QSize(1200, 760)};
    DesktopShellState* state = nullptr;

    MotionShellView()
    {
        kit.state.reset();
        if (!scene.root())
            return;
        state = scene.find<DesktopShellState>("desktop-shell-state");
        scene.root()->setProperty("inputs", QVariant::fromValue(&kit.inputs));
        kit.settle();
    }

    QQuickItem* item(const char* name) const { return scene.find(name); }
    void click(const char* name)
    {
        QQuickItem* target = item(name);
        QVERIFY2(target, name);
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, motionCentreOf(target));
    }
};

// The desktop portal's settings on a private bus: reduced motion on, and announced changes.
class ShellMotionPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint reducedMotion = 1;

public Q_SLOTS:
    QDBusVariant Read(const QString& group, const QString& key, const QDBusMessage& message)
    {
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("reduced-motion")) {
            message.setDelayedReply(true);
            connection->send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                      QStringLiteral("Requested setting not found")));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(reducedMotion)));
    }

public:
    void announce(uint value)
    {
        reducedMotion = value;
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("reduced-motion")
               << QVariant::fromValue(QDBusVariant(value));
        connection->send(signal);
    }

    QDBusConnection* connection = nullptr;
};

} // namespace

class TestDesktopShellMotion : public QObject {
    Q_OBJECT

public:
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void theDesktopsReducedMotionReachesTheShell();
};

// The shell as the application makes it, on a desktop whose portal asks for no animations:
// the sidebar collapses at once; when the desktop changes its mind, the shell follows.
void TestDesktopShellMotion::theDesktopsReducedMotionReachesTheShell()
{
    testing::PrivateSessionBus bus;
    if (!bus.isRunning())
        QSKIP("dbus-daemon could not be started for a private session bus");
    qunsetenv("VANDREL_REDUCE_ANIMATIONS");
    // The application's session bus is this one: nothing in this process has asked for it yet.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    QDBusConnection portalBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("shell-portal"));
    QVERIFY(portalBus.isConnected());
    ShellMotionPortal portal;
    portal.connection = &portalBus;
    QVERIFY(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                     QDBusConnection::ExportAllSlots));
    QVERIFY(portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    MotionShellView view;
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    QVERIFY(view.state);
    DesktopShellState& state = *view.state;
    QVERIFY(waitFor([&] { return state.reducedMotion(); }));
    QQuickItem* slot = view.item("desktop-sidebar-slot");
    view.click("desktop-sidebar-toggle");
    // No transition: the sidebar is gone at once.
    QVERIFY(state.sidebarCollapsed());
    QVERIFY(!state.sidebarBuilt());
    QCOMPARE(slot->width(), 0.0);
    view.click("desktop-pane-sidebar-toggle");
    QVERIFY(state.sidebarExpandSettled());
    QVERIFY(state.handleVisible());

    // Animations on again: the next collapse is under way first.
    portal.announce(0);
    QVERIFY(waitFor([&] { return !state.reducedMotion(); }));
    view.click("desktop-sidebar-toggle");
    QVERIFY(state.sidebarCollapsed());
    QVERIFY(state.sidebarBuilt());
    QVERIFY(waitFor([&] { return !state.sidebarBuilt(); }));
    portalBus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    QDBusConnection::disconnectFromBus(QStringLiteral("shell-portal"));
}

QTEST_MAIN(TestDesktopShellMotion)
#include "tst_desktop_shell_motion.moc"
