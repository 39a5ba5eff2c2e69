#include "../fakes/wait_bounds.h"
#include "host_test_home.h"
#include "late_libraries.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// What the program maps before anyone has used it: the built program is started headless
// against a scratch home, and once its login page stands (and a moment after, for anything
// deferred to after the first frames) none of the libraries that come in when first used may
// be mapped: Qt Multimedia and PulseAudio (the notice's sound, voice messages), GStreamer,
// Qt Pdf, libmpv and its FFmpeg.
class TestLateLibraries : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mappedPathsAreNamed_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("late");

        QTest::newRow("Qt Multimedia") << "/usr/lib/x86_64-linux-gnu/libQt6Multimedia.so.6.4.2"
                                       << "Qt Multimedia";
        QTest::newRow("PulseAudio's common part")
            << "/usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so"
            << "PulseAudio's client";
        QTest::newRow("GStreamer") << "/usr/lib/x86_64-linux-gnu/libgstreamer-1.0.so.0.2203.0"
                                   << "GStreamer";
        QTest::newRow("GStreamer's plug-in base") << "/usr/lib/x86_64-linux-gnu/libgstpbutils-1.0.so.0"
                                                  << "GStreamer";
        QTest::newRow("Qt Pdf") << "/usr/lib/x86_64-linux-gnu/libQt6Pdf.so.6.4.2"
                                << "Qt Pdf";
        QTest::newRow("libmpv") << "/usr/lib/x86_64-linux-gnu/libmpv.so.2.0.0"
                                << "libmpv";
        QTest::newRow("FFmpeg") << "/usr/lib/x86_64-linux-gnu/libavcodec.so.59.37.100"
                                << "FFmpeg (libmpv's)";
        QTest::newRow("our PDF plug-in") << "/build/plugins/libvandrel_pdf_plugin.so"
                                         << "the program's PDF plug-in";
        QTest::newRow("Qt Quick stays") << "/usr/lib/x86_64-linux-gnu/libQt6Quick.so.6.4.2"
                                        << "";
        QTest::newRow("Qt Widgets stays (the tray's menu)")
            << "/usr/lib/x86_64-linux-gnu/libQt6Widgets.so.6.4.2"
            << "";
        QTest::newRow("a folder named like a late library") << "/opt/libmpv/libQt6Core.so.6"
                                                            << "";
        QTest::newRow("a font") << "/usr/share/fonts/libpulse.ttf"
                                << "";
    }

    void mappedPathsAreNamed()
    {
        QFETCH(QString, path);
        QFETCH(QString, late);
        QCOMPARE(vandrel::late_libraries::lateLibraryOf(path), late);
    }

    void nothingLateIsMappedByTheLoginPage()
    {
        QTemporaryDir home;
        QProcessEnvironment env;
        QVERIFY(vandrel::testing::isolatedHostEnvironment(home, &env));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VANDREL_REPORT_FIRST_FRAME"), QStringLiteral("1"));

        QProcess host;
        host.setProcessEnvironment(env);
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        host.setProgram(QStringLiteral(VANDREL_HOST_BINARY));
        host.start();
        QVERIFY2(host.waitForStarted(vandrel::testing::scaledMs(30000)), qPrintable(host.errorString()));
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += host.readAllStandardOutput()).contains("vandrel: screen login")
                                     || host.state() != QProcess::Running,
                                 120000);
        QVERIFY2(said.contains("vandrel: screen login"), said.constData());
        // Anything put off until after the first frames (the media runtime's start among them)
        // has had its turn by now.
        QTest::qWait(1500);
        QCOMPARE(host.state(), QProcess::Running);
        const QStringList mapped = vandrel::late_libraries::mappedLibraries(host.processId());
        QVERIFY2(mapped.size() > 20, "the program's libraries were read");
        const QStringList late = vandrel::late_libraries::lateLibrariesIn(mapped);
        QVERIFY2(late.isEmpty(),
                 qPrintable(QStringLiteral("mapped before they were needed: ") + late.join(u", ")));

        host.terminate();
        QVERIFY(host.waitForFinished(60000));
        QCOMPARE(host.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLateLibraries)
#include "tst_late_libraries.moc"
