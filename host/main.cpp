#include "host/app_delegate.h"
#include "host/main_window.h"
#include "host/single_instance.h"
#include "host/termination_signals.h"

#include <QGuiApplication>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Without TZ, glibc re-reads /etc/localtime on every local-time conversion, which made
    // each log line's timestamp cost several microseconds. Naming the zone file once keeps
    // the system zone while letting glibc cache it.
    ::setenv("TZ", ":/etc/localtime", 0);
    QCoreApplication::setOrganizationName(QStringLiteral("Norvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("norvane.com"));
    QCoreApplication::setApplicationName(QStringLiteral("VandrelAI"));
    QGuiApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("com.norvane.vandrel"));

    // A second start brings the running program's window forward instead.
    vandrel::SingleInstance instance;
    if (!instance.claim())
        return 0;
    vandrel::TerminationSignals terminationSignals;

    vandrel::AppDelegate delegate;
    QObject::connect(&instance, &vandrel::SingleInstance::activationRequested, &delegate,
                     [&delegate] { delegate.applicationShouldHandleReopen(false); });
    vandrel::MainWindow window(&delegate);
    window.load();
    window.show();
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
