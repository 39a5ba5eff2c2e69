/*
 * Checks what becomes of messages reported through Qt once the hook sits in front of the earlier
 * message handler. Both tests that install it put a recording handler in first and the hook over
 * it, emit a warning, take the two down in reverse order, and then compare both ends: the log's
 * pending lines and the shared list g_hookForwarded. A QML warning must be cut down in the log yet
 * whole in the recorder, while a channel warning must reach the log alone. The address cutting is
 * also tested by itself, as text in and text out, with no handler installed.
 */
#include "app/framework_error_hook.h"
#include "base/log/log.h"
#include "channels/channel_errors.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

#include <memory>

using namespace vandrel;

namespace {

// filter() keeps a line that holds the text anywhere in it, so whatever the log writes before the
// level letter does not matter.
QStringList crashLines() { return Log::pendingLinesForTesting().filter(QStringLiteral(" E [crash] qt: ")); }
QStringList qmlWarningLines()
{
    return Log::pendingLinesForTesting().filter(QStringLiteral(" W [qml] qt: "));
}

// The message handler that was in place before the hook: it must still see everything.
QStringList g_hookForwarded;
void hookRecordingHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_hookForwarded << message;
}

} // namespace

// What the UI framework reports goes to the log without the secrets its addresses carry.
class TestFrameworkErrorHook : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { Log::resetForTesting(); }

    void cleanup()
    {
        // Also runs after a test that left early on a failed check. After a passing test the hook
        // is already gone, or was not installed at all, so uninstalling has to cope with nothing
        // to remove.
        FrameworkErrorHook::uninstallForTesting();
        Log::resetForTesting();
    }

    void logMessageCutsAddressesDown_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("expected");

        QTest::newRow("no address") << "ReferenceError: undefinedName is not defined"
                                    << "qt: ReferenceError: undefinedName is not defined";
        QTest::newRow("signed image address")
            << "qrc:/qt/qml/Vandrel/Avatar.qml:9:5: QML Image: Cannot open: "
               "https://img.example.com/u/7.png?Expires=1&Signature=abc"
            << "qt: qrc:/qt/qml/Vandrel/Avatar.qml:9:5: QML Image: Cannot open: "
               "https://img.example.com/u/7.png";
        QTest::newRow("user information and fragment")
            << "Error transferring https://bob:pw@files.example/a.pdf#page=2 - server replied: Forbidden"
            << "qt: Error transferring https://files.example/a.pdf - server replied: Forbidden";
        // The closing quote ends the address: "?t=1" goes, while the quote and " to int" after it
        // stay.
        QTest::newRow("quoted source") << R"(Unable to assign "https://x.example/i.png?t=1" to int)"
                                       << R"(qt: Unable to assign "https://x.example/i.png" to int)";
    }

    void logMessageCutsAddressesDown()
    {
        QFETCH(QString, description);
        QFETCH(QString, expected);
        QCOMPARE(FrameworkErrorHook::logMessage(description), expected);
    }

    void warningIsLoggedWithoutSecretsAndPassedOnWhole()
    {
        g_hookForwarded.clear();
        // The recorder goes in before the hook, so that the hook finds it as the handler to pass
        // messages on to. The handler returned here is put back at the end.
        const QtMessageHandler original = qInstallMessageHandler(&hookRecordingHandler);
        FrameworkErrorHook::install();

        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(
            "import QtQuick\n"
            "Item { Component.onCompleted: console.warn("
            "\"cannot open https://bob:pw@img.example.com/a.png?sign=S3CR&x=1#frag for 13812345678\") }\n",
            QUrl("qrc:/test/Warns.qml?build=7"));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY(object);

        // Undone before the checks, since a failed check returns from the test at once and would
        // skip this.
        FrameworkErrorHook::uninstallForTesting();
        qInstallMessageHandler(original);

        // A view's warning is no crash.
        QVERIFY(crashLines().isEmpty());
        const QStringList lines = qmlWarningLines();
        QCOMPARE(lines.size(), 1);
        const QString line = lines.first();
        QVERIFY2(line.contains(QStringLiteral("qt: cannot open https://img.example.com/a.png for ***")),
                 qPrintable(line));
        // Pieces rather than whole values: a number with just its last digits masked would still
        // be caught by its first seven.
        for (const char* secret : {"bob", "pw@", "S3CR", "frag", "1381234", "build=7"})
            QVERIFY2(!line.contains(QLatin1String(secret)), qPrintable(line));
        // The earlier handler got the warning as it was.
        QCOMPARE(g_hookForwarded.size(), 1);
        QVERIFY(g_hookForwarded.first().contains(QStringLiteral("?sign=S3CR&x=1#frag for 13812345678")));
    }

    // The channel library reports through Qt; its lines reach the log redacted and nothing
    // of them is handed on to the console as it was.
    void channelWarningGoesThroughTheRedactorOnly()
    {
        g_hookForwarded.clear();
        const QtMessageHandler original = qInstallMessageHandler(&hookRecordingHandler);
        FrameworkErrorHook::install();

        qCWarning(channels::lcChannels) << "handler on"
                                        << "im/push"
                                        << "threw access_token=S3CRET for 13812345678";
        // The contrast to the channel warning: this one must arrive at the recorder, which shows
        // that forwarding works and that the channel line is absent because it was held back.
        const QLoggingCategory other("vandrel.other");
        qCWarning(other) << "unrelated";

        FrameworkErrorHook::uninstallForTesting();
        qInstallMessageHandler(original);

        const QStringList lines = Log::pendingLinesForTesting().filter(QStringLiteral(" W [channels] "));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QStringLiteral("handler on im/push threw access_token=***")),
                 qPrintable(lines.first()));
        for (const char* secret : {"S3CRET", "13812345678"})
            QVERIFY2(!lines.first().contains(QLatin1String(secret)), qPrintable(lines.first()));
        QCOMPARE(g_hookForwarded, QStringList{QStringLiteral("unrelated")});
    }
};

QTEST_MAIN(TestFrameworkErrorHook)
#include "tst_framework_error_hook.moc"
