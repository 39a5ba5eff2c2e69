// The windowless user driver: what it reports to its sink and how it answers the engine.

#include "host/update/update_user_driver.h"

#include <QTest>

using namespace vandrel;

namespace {

// Records what the driver reports, so the tests can play the engine: they call the driver's show
// methods, then compare the recorded reports and the answers given to the callbacks. Progress
// values and raw reasons have their own lists, which keeps their types and order; the other
// reports become short strings in one list. The driver gets a bare pointer to the sink, so the
// tests declare the sink first and it is destroyed after the driver.
struct RecordingDriverSink final : UpdateUserDriverSink {
    QStringList reports;
    std::vector<std::optional<double>> progress;
    std::vector<qint64> noUpdateReasons;
    std::function<void()> retry;

    void userDriverDidReceiveUpdateFound(const std::optional<QString>& version) override
    {
        // A missing version is recorded as "nil", which keeps it apart from a version that is
        // present but empty.
        reports << QStringLiteral("found:") + version.value_or(QStringLiteral("nil"));
    }
    void userDriverNoUpdate(qint64 reasonRaw) override { noUpdateReasons.push_back(reasonRaw); }
    void userDriverError(const UpdateError& error) override
    {
        reports << QStringLiteral("error:%1").arg(error.code);
    }
    void userDriverShowInFocus() override { reports << QStringLiteral("focus"); }
    void userDriverDownloadProgress(std::optional<double> fraction) override { progress.push_back(fraction); }
    void userDriverReadyToInstall() override { reports << QStringLiteral("ready"); }
    void userDriverInstalling(std::function<void()> action) override
    {
        reports << QStringLiteral("installing");
        // Kept and not run, so a test decides when the retry happens and can count it.
        retry = std::move(action);
    }
};

AppcastItem driverItem(const QString& display, const QString& version)
{
    AppcastItem item;
    item.displayVersion = display;
    item.version = version;
    return item;
}

} // namespace

class TestUpdateUserDriver : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wireVersions_data();
    void wireVersions();
    void downloadProgress();
    void dismissAnswersFoundThenReady();
    void noUpdateReasonFromUserInfo_data();
    void noUpdateReasonFromUserInfo();
    void permissionAndInstallingAnswers();
    void reportsStopWithoutASink();
};

void TestUpdateUserDriver::wireVersions_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("wire");
    // Both parts are joined with a plus sign, display version first: 2.1.0 and 2100 give
    // 2.1.0+2100. Equal parts are not merged, as 7+7 shows.
    QTest::newRow("both") << "2.1.0"
                          << "2100"
                          << "2.1.0+2100";
    QTest::newRow("both equal") << "7"
                                << "7"
                                << "7+7";
    // With one part empty the other stands alone, without a plus sign. When both are empty there
    // is no version at all, not an empty string.
    QTest::newRow("no display version") << ""
                                        << "2100"
                                        << "2100";
    QTest::newRow("no version") << "2.1.0"
                                << ""
                                << "2.1.0";
    QTest::newRow("neither") << ""
                             << ""
                             << "nil";
}

void TestUpdateUserDriver::wireVersions()
{
    QFETCH(QString, display);
    QFETCH(QString, version);
    QFETCH(QString, wire);
    QCOMPARE(
        VandrelUpdateUserDriver::wireVersion(driverItem(display, version)).value_or(QStringLiteral("nil")),
        wire);
    // The same item then goes through the driver, so the report to the sink is checked against the
    // same text as the static function.
    RecordingDriverSink sink;
    VandrelUpdateUserDriver driver;
    driver.setSink(&sink);
    driver.showUpdateFound(driverItem(display, version), {}, [](UpdateChoice) {});
    QCOMPARE(sink.reports, QStringList{QStringLiteral("found:") + wire});
}

void TestUpdateUserDriver::downloadProgress()
{
    RecordingDriverSink sink;
    VandrelUpdateUserDriver driver;
    driver.setSink(&sink);
    driver.showDownloadInitiated({});
    // A length of 0 means the total is unknown, so the data that follows is reported without a
    // fraction and nothing is divided by zero.
    driver.showDownloadDidReceiveExpectedContentLength(0);
    driver.showDownloadDidReceiveData(10);
    driver.showDownloadDidReceiveData(10);
    // A new length starts the count again: the 20 bytes received before don't count, and the next
    // 25 of 100 give 0.25, not 0.45.
    driver.showDownloadDidReceiveExpectedContentLength(100);
    driver.showDownloadDidReceiveData(25);
    // Now 125 bytes of 100 have arrived, and the fraction is held at 1.0.
    driver.showDownloadDidReceiveData(100); // more than announced
    driver.showDownloadDidStartExtractingUpdate();
    driver.showExtractionReceivedProgress(0.3);
    // Nine calls lead to seven values. The first three are empty because no usable length was
    // known, and the later empty one marks the switch from download to extraction, whose own
    // fraction of 0.3 is passed on.
    const std::vector<std::optional<double>> expected{std::nullopt, std::nullopt, std::nullopt, 0.25,
                                                      1.0,          std::nullopt, 0.3};
    QCOMPARE(sink.progress, expected);
}

void TestUpdateUserDriver::dismissAnswersFoundThenReady()
{
    VandrelUpdateUserDriver driver;
    QStringList answers;
    driver.showUpdateFound(driverItem("1", "1"), {}, [&](UpdateChoice c) {
        answers << (c == UpdateChoice::dismiss ? QStringLiteral("found:dismiss")
                                               : QStringLiteral("found:install"));
    });
    // The ready choice doesn't replace the found choice: both stay open side by side until the
    // dismissal answers them, found first.
    driver.showReadyToInstallAndRelaunch([&](UpdateChoice c) {
        answers << (c == UpdateChoice::dismiss ? QStringLiteral("ready:dismiss")
                                               : QStringLiteral("ready:install"));
    });
    QVERIFY(driver.hasPendingFoundChoice());
    QVERIFY(driver.hasPendingReadyChoice());
    driver.dismissUpdateInstallation();
    QCOMPARE(answers, (QStringList{QStringLiteral("found:dismiss"), QStringLiteral("ready:dismiss")}));
    driver.resolveFoundChoice(UpdateChoice::install); // nothing pending: no second answer
    QCOMPARE(answers.size(), 2);
}

void TestUpdateUserDriver::noUpdateReasonFromUserInfo_data()
{
    QTest::addColumn<QVariant>("reason");
    QTest::addColumn<qint64>("raw");
    // An invalid variant marks the case where the key is left out of the error's user info; the
    // test inserts nothing for it.
    QTest::newRow("missing") << QVariant() << qint64(0);
    QTest::newRow("integer") << QVariant(2) << qint64(2);
    QTest::newRow("number") << QVariant(3.0) << qint64(3);
    // Text is not parsed, even when it holds digits: "2" gives 0, the same as a missing reason.
    // Numbers are taken, and 3.0 becomes 3.
    QTest::newRow("text") << QVariant(QStringLiteral("2")) << qint64(0);
}

void TestUpdateUserDriver::noUpdateReasonFromUserInfo()
{
    QFETCH(QVariant, reason);
    QFETCH(qint64, raw);
    UpdateError error{QString::fromLatin1(kUpdateEngineErrorDomain), 1001, QStringLiteral("none"), {}};
    if (reason.isValid())
        error.userInfo.insert(QString::fromLatin1(kNoUpdateReasonKey), reason);
    RecordingDriverSink sink;
    VandrelUpdateUserDriver driver;
    driver.setSink(&sink);
    // The engine waits for this callback, so the driver must call it as well as report the reason
    // to the sink.
    bool acknowledged = false;
    driver.showUpdateNotFound(error, [&] { acknowledged = true; });
    QVERIFY(acknowledged);
    QCOMPARE(sink.noUpdateReasons, std::vector<qint64>{raw});
}

void TestUpdateUserDriver::permissionAndInstallingAnswers()
{
    RecordingDriverSink sink;
    VandrelUpdateUserDriver driver;
    driver.setSink(&sink);
    std::optional<UpdaterUserDriver::PermissionAnswer> permission;
    driver.showUpdatePermissionRequest(
        [&](UpdaterUserDriver::PermissionAnswer answer) { permission = answer; });
    // The request is answered within the call, without asking anyone: automatic checks are allowed
    // and the system profile is not sent.
    QVERIFY(permission && permission->automaticChecks && !permission->sendSystemProfile);
    // With true, nothing reaches the sink. With false, the sink gets the report together with the
    // action, which runs when the sink calls it.
    driver.showInstallingUpdate(true, [] {});
    QVERIFY(sink.reports.isEmpty());
    int retried = 0;
    driver.showInstallingUpdate(false, [&] { ++retried; });
    QCOMPARE(sink.reports, QStringList{QStringLiteral("installing")});
    sink.retry();
    QCOMPARE(retried, 1);
}

void TestUpdateUserDriver::reportsStopWithoutASink()
{
    VandrelUpdateUserDriver driver;
    bool acknowledged = false;
    // No sink is set here, so the report has nowhere to go, but the engine's acknowledgement must
    // still run.
    driver.showUpdaterError(UpdateError{}, [&] { acknowledged = true; });
    QVERIFY(acknowledged);
    // Declared outside the inner block because the answer is written while the driver is being
    // destroyed at the end of that block.
    std::optional<UpdateChoice> answer;
    {
        VandrelUpdateUserDriver shortLived;
        shortLived.showReadyToInstallAndRelaunch([&](UpdateChoice c) { answer = c; });
    }
    // A driver that goes away never leaves the engine waiting.
    QCOMPARE(answer, std::optional<UpdateChoice>(UpdateChoice::dismiss));
}

QTEST_MAIN(TestUpdateUserDriver)
#include "tst_update_user_driver.moc"
