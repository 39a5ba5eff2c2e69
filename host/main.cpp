#include "host/app_delegate.h"
#include "host/main_window.h"
#include "host/termination_signals.h"

#include <QGuiApplication>

int main(int argc, char** argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Norvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("norvane.com"));
    QCoreApplication::setApplicationName(QStringLiteral("VandrelAI"));
    QGuiApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("com.norvane.vandrel"));
    vandrel::TerminationSignals terminationSignals;

    vandrel::AppDelegate delegate;
    vandrel::MainWindow window(&delegate);
    window.load();
    window.show();
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
