/*
 * Checks how the scene graph is chosen from a set of facts, and how a renderer name is recognised
 * as software drawing. Each table row supplies the facts as plain values, so the outcome doesn't
 * depend on the GPU or environment of the machine running the test. The OpenGL probe is replaced
 * by a counting lambda, which lets a row check the choice, the exact wording of its note and
 * whether the probe ran at all.
 */
#include "host/scene_graph_choice.h"

#include <QtTest>

using namespace vandrel::scene_graph;

// QTest stores column values by meta type, so the enum has to be declared before addColumn and
// QFETCH use it. The macro specialises a Qt template and must stay at global scope.
Q_DECLARE_METATYPE(SceneGraph)

class TestSceneGraphChoice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void choice_data()
    {
        QTest::addColumn<QString>("quickBackend");
        QTest::addColumn<QString>("libGlAlwaysSoftware");
        QTest::addColumn<bool>("renderNode");
        // -1: the probe finds no OpenGL; otherwise the renderer it reports.
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<SceneGraph>("expected");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("probes");

        const QString gpu = QStringLiteral("AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6)");
        QTest::newRow("a GPU") << ""
                               << "" << true << gpu << SceneGraph::openGl
                               << "opengl: GPU render node, OpenGL renderer " + gpu << true;
        QTest::newRow("no render node") << ""
                                        << "" << false << gpu << SceneGraph::software
                                        << "software: no GPU render node under /dev/dri" << false;
        QTest::newRow("software GL forced") << ""
                                            << "1" << true << gpu << SceneGraph::software
                                            << "software: LIBGL_ALWAYS_SOFTWARE is set" << false;
        QTest::newRow("software GL forced, Mesa spelling")
            << ""
            << "True" << true << gpu << SceneGraph::software << "software: LIBGL_ALWAYS_SOFTWARE is set"
            << false;
        // The value counts, not just the presence of the variable: "0" lets the choice go on to
        // the probe, while "1" and "True" above end it with software.
        QTest::newRow("software GL set off") << ""
                                             << "0" << true << gpu << SceneGraph::openGl
                                             << "opengl: GPU render node, OpenGL renderer " + gpu << true;
        QTest::newRow("no OpenGL at all")
            << ""
            << "" << true << "-1" << SceneGraph::software << "software: no OpenGL" << true;
        // A render node alone is not enough. The probe has to run here, because only the renderer
        // name it returns shows that drawing would be done in software.
        QTest::newRow("a render node without a GPU behind it")
            << ""
            << "" << true << "llvmpipe (LLVM 15.0.6, 256 bits)" << SceneGraph::software
            << "software: OpenGL draws through llvmpipe (LLVM 15.0.6, 256 bits)" << true;
        QTest::newRow("the environment asks for software") << "software"
                                                           << "" << true << gpu << SceneGraph::fromEnvironment
                                                           << "software: QT_QUICK_BACKEND is set" << false;
        // Both other facts point to software here, yet the environment's backend wins and the note
        // repeats its value, "rhi". This row pins that precedence.
        QTest::newRow("the environment asks for the GPU scene graph without a GPU")
            << "rhi"
            << "1" << false << gpu << SceneGraph::fromEnvironment << "rhi: QT_QUICK_BACKEND is set" << false;
    }

    void choice()
    {
        QFETCH(QString, quickBackend);
        QFETCH(QString, libGlAlwaysSoftware);
        QFETCH(bool, renderNode);
        QFETCH(QString, renderer);
        QFETCH(SceneGraph, expected);
        QFETCH(QString, note);
        QFETCH(bool, probes);

        int probed = 0;
        Facts facts;
        facts.quickBackend = quickBackend;
        facts.libGlAlwaysSoftware = libGlAlwaysSoftware;
        facts.gpuRenderNode = renderNode;
        // The counter is captured by reference so that the calls made inside choose() can be read
        // afterwards; it must outlive the lambda's last call. Both returns name the same type,
        // which the deduced return type requires.
        facts.probeOpenGl = [&probed, renderer] {
            ++probed;
            if (renderer == QLatin1String("-1"))
                return Facts::OpenGl{};
            return Facts::OpenGl{true, renderer};
        };
        const Choice choice = choose(facts);
        QCOMPARE(choice.sceneGraph, expected);
        QCOMPARE(choice.note, note);
        // Making a context loads the OpenGL driver: only where nothing cheaper decided.
        QCOMPARE(probed, probes ? 1 : 0);
    }

    void softwareRasterisers_data()
    {
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<bool>("software");
        QTest::newRow("llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << true;
        QTest::newRow("softpipe") << "softpipe" << true;
        QTest::newRow("swrast") << "Software Rasterizer (swrast)" << true;
        QTest::newRow("intel") << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << false;
        QTest::newRow("virgl") << "virgl (AMD Radeon RX 6600)" << false;
        QTest::newRow("unnamed") << "" << false;
    }

    void softwareRasterisers()
    {
        QFETCH(QString, renderer);
        QFETCH(bool, software);
        QCOMPARE(isSoftwareRasteriser(renderer), software);
    }
};

// No application object is created, as these tests need no event loop.
QTEST_APPLESS_MAIN(TestSceneGraphChoice)
#include "tst_scene_graph_choice.moc"
