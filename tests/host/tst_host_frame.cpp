#include "../fakes/wait_bounds.h"
#include "host_test_home.h"
#include "virtual_display.h"

#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {

QString logTextUnder(const QString& root)
{
    QString text;
    QDirIterator it(root, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(10000))
        return {};
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

// The program's main window as the X server sees it: its id and its content's place on the
// screen.
struct ClientWindow {
    QString id;
    QRect content;
};

std::optional<ClientWindow> findMainWindow()
{
    // Lines such as:   0x800007 "VandrelAI": ("VandrelAI" "VandrelAI")  1200x760+0+0  +360+140
    static const QRegularExpression line(QStringLiteral(
        R"((0x[0-9a-f]+) "VandrelAI": \(.*\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+))"));
    const QString tree =
        runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    auto it = line.globalMatch(tree);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QRect content(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(2).toInt(),
                            m.captured(3).toInt());
        if (content.width() >= 960 && content.height() >= 640)
            return ClientWindow{m.captured(1), content};
    }
    return std::nullopt;
}

// The frame the window manager put around the window: left, right, top, bottom.
std::optional<QList<int>> frameExtents(const QString& id)
{
    const QString answer =
        runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")});
    const int equals = answer.indexOf(QLatin1Char('='));
    if (equals < 0)
        return std::nullopt;
    QList<int> extents;
    for (const QString& part : answer.mid(equals + 1).split(QLatin1Char(','))) {
        bool ok = false;
        extents << part.trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (extents.size() != 4)
        return std::nullopt;
    return extents;
}

bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) <= 24 && qAbs(a.green() - b.green()) <= 24
           && qAbs(a.blue() - b.blue()) <= 24;
}

void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

// Starts the built program on a private X display under a real window manager (Openbox) and
// looks at the window as the desktop shows it: in the window manager's frame, with its title,
// and no window buttons drawn by the program itself.
class TestHostFrame : public QObject {
    Q_OBJECT

public:
    // Before the application object: this test talks to the private display as an X client,
    // so it can read the screen the window manager composes.
    static void initMain()
    {
        static vandrel::test::VirtualDisplay display(false);
        if (display.isRunning())
            qputenv("QT_QPA_PLATFORM", "xcb");
    }

private Q_SLOTS:
    void theWindowManagerFramesTheWindow()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QFAIL("no private X display: Xvfb is missing (scripts/install-deps.sh installs it)");
        const QString openboxPath = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        QVERIFY2(!openboxPath.isEmpty(), "openbox is missing (scripts/install-deps.sh installs it)");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty(), "x11-utils is missing");

        QTemporaryDir home;
        QProcessEnvironment env;
        QVERIFY(vandrel::testing::isolatedHostEnvironment(home, &env));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QUICK_BACKEND"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

        QProcess windowManager;
        windowManager.setProcessEnvironment(env);
        windowManager.setStandardOutputFile(QProcess::nullDevice());
        windowManager.setStandardErrorFile(QProcess::nullDevice());
        windowManager.start(openboxPath, {});
        QVERIFY2(windowManager.waitForStarted(), qPrintable(windowManager.errorString()));
        // Managing once it has put its check window on the root.
        QTRY_VERIFY_WITH_TIMEOUT(
            runTool(QStringLiteral("xprop"),
                    {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .contains(QLatin1String("window id")),
            20000);

        QProcess host;
        host.setProcessEnvironment(env);
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        host.setStandardOutputFile(QProcess::nullDevice());
        host.start(QStringLiteral(VANDREL_HOST_BINARY), {});
        QVERIFY2(host.waitForStarted(), qPrintable(host.errorString()));
        const QString data = home.filePath(QStringLiteral("data"));
        QTRY_VERIFY_WITH_TIMEOUT(logTextUnder(data).contains(QStringLiteral("I [app] root view loaded"))
                                     || host.state() != QProcess::Running,
                                 60000);
        QCOMPARE(host.state(), QProcess::Running);
        const QString log = logTextUnder(data);
        static const QRegularExpression choice(QStringLiteral(R"(I \[app\] scene graph (\w+): )"));
        const QRegularExpressionMatch chosen = choice.match(log);
        QVERIFY2(chosen.hasMatch(), qPrintable(log));

        std::optional<ClientWindow> window;
        std::optional<QList<int>> extents;
        QTRY_VERIFY_WITH_TIMEOUT((window = findMainWindow()) && (extents = frameExtents(window->id)), 20000);
        const int left = extents->at(0);
        const int top = extents->at(2);
        // A title bar above the content, and the content below it.
        QVERIFY2(top >= 15, qPrintable(QString::number(top)));
        QVERIFY(window->content.top() >= top);
        QVERIFY(window->content.left() >= left);
        QCOMPARE(
            runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), window->id, QStringLiteral("WM_NAME")})
                .trimmed(),
            QStringLiteral("WM_NAME(STRING) = \"VandrelAI\""));

        // The window manager draws the title bar when it gets to it: above the content, the
        // screen is then no longer the bare black root.
        QImage screen;
        const auto titleBarAt = [&] {
            return screen.pixelColor(window->content.center().x(), window->content.top() - top / 2);
        };
        QVERIFY(vandrel::testing::waitFor([&] {
            screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            return !screen.isNull() && !near(titleBarAt(), Qt::black);
        }));
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
        QDir().mkpath(dir);
        QVERIFY(screen.save(dir + QStringLiteral("/host-in-window-manager-frame-") + chosen.captured(1)
                            + QStringLiteral(".png")));

        // The content has no window buttons of its own where they used to be drawn.
        for (const int x : {24, 44, 64}) {
            const QColor c = screen.pixelColor(window->content.left() + x, window->content.top() + 24);
            for (const QColor dot :
                 {QColor(0xFF, 0x5F, 0x57), QColor(0xFE, 0xBC, 0x2E), QColor(0x28, 0xC8, 0x40)})
                QVERIFY2(!near(c, dot), qPrintable(c.name()));
        }

        stopProcess(host);
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 0);
        stopProcess(windowManager);
    }
};

QTEST_MAIN(TestHostFrame)
#include "tst_host_frame.moc"
