#include "host/app_delegate.h"
#include "host/main_window.h"
#include "host/scene_graph_choice.h"
#include "host/single_instance.h"
#include "host/termination_signals.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Without TZ, glibc re-reads /etc/localtime on every local-time conversion, which made
    // each log line's timestamp cost several microseconds. Naming the zone file once keeps
    // the system zone while letting glibc cache it.
    ::setenv("TZ", ":/etc/localtime", 0);
    // Qt Quick puts small images (the library's line icons among them) into one shared
    // texture that it sizes after the window: 2048 x 1024 at our start size, 8 MiB held from
    // the first icon on, in main memory where the software OpenGL driver draws. The views show
    // a handful of small icons, which a 512 x 512 atlas (1 MiB) holds many times over; an
    // image that no longer fits gets a texture of its own. Set before any thread starts, and
    // only where the environment does not choose already.
    ::setenv("QSG_ATLAS_WIDTH", "512", 0);
    ::setenv("QSG_ATLAS_HEIGHT", "512", 0);
    QCoreApplication::setOrganizationName(QStringLiteral("Norvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("norvane.com"));
    QCoreApplication::setApplicationName(QStringLiteral("VandrelAI"));
    // A widgets application for the tray item's menu; the window itself is Qt Quick's.
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("com.norvane.vandrel"));

    // A second start brings the running program's window forward instead.
    vandrel::SingleInstance instance;
    if (!instance.claim())
        return 0;
    vandrel::TerminationSignals terminationSignals;

    // Before the first window: Qt Quick takes the scene graph when it makes one.
    const vandrel::scene_graph::Choice sceneGraph =
        vandrel::scene_graph::choose(vandrel::scene_graph::gatherFacts());
    vandrel::scene_graph::apply(sceneGraph);

    vandrel::AppDelegate delegate;
    QObject::connect(&instance, &vandrel::SingleInstance::activationRequested, &delegate,
                     [&delegate] { delegate.applicationShouldHandleReopen(false); });
    vandrel::MainWindow window(&delegate);
    window.setSceneGraphNote(sceneGraph.note);
    window.load();
    window.show();
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
