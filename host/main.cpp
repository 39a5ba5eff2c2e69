#include "app_entry.h"

#include <QGuiApplication>
#include <QQuickWindow>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QQuickWindow window;
    window.resize(1200, 760);
    window.show();
    VandrelEngineHandle handle{&window, nullptr};
    vandrelAppMain(&handle);
    return app.exec();
}
