#pragma once

#include "bench_main.h"
#include "ui/qml_types.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QQuickWindow>

// The main of a benchmark program that draws the program's views: off screen under the
// software scene graph, the one every machine has, so figures compare between machines.
inline int runQuickBenchmarks(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // The allocator's limits, where a program links the object that sets them, hold from
    // before main() here as in the program (app/src/app/process_start.cpp).
    QGuiApplication application(argc, argv);
    vandrel::registerQmlTypes();
    return runBenchmarks(argc, argv);
}
