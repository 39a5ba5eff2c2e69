/*
 * Runs the system file picker against a scripted panel on a fake clock, so no real dialog opens.
 * The panel coroutine sleeps for one second, then throws or returns the scripted entries, and a
 * test moves the clock forward to let it finish. The conversion of entries is checked directly, an
 * unreadable file through pick(), and the size gate with the resume guard through pickFiles(). The
 * fake clock has to be in place before a pick starts, because the panel asks for Clock::instance()
 * as it runs.
 */
#include "records/im/im_file_picker.h"

#include "base/activity/external_activity_resume_guard.h"
#include "fake_clock.h"
#include "test_wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <stdexcept>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

// What the fake open-files panel answers after the user took a second to choose.
struct PickerPanelScript {
    QList<ImPickedEntry> chosen;
    bool fails = false;
    int opened = 0;
};

class PickerPanelBroke : public std::runtime_error {
public:
    PickerPanelBroke()
        : std::runtime_error("panel broke")
    {
    }
};

// Keeps only a pointer to the script, which must therefore outlive the coroutine. The opening is
// counted before the first suspension, so a test can see it while the panel is still waiting.
QCoro::Task<QList<ImPickedEntry>> scriptedPickerPanel(PickerPanelScript* script)
{
    ++script->opened;
    co_await Clock::instance().sleep(1s);
    if (script->fails)
        throw PickerPanelBroke();
    co_return script->chosen;
}

ImSystemFilePicker scriptedPicker(PickerPanelScript* script)
{
    return ImSystemFilePicker([script] { return scriptedPickerPanel(script); });
}

struct PickerOutcome {
    bool done = false;
    std::optional<ImFilePickResult> result;
    bool panelBroke = false;
};

// Sets done last on both paths, so whoever polls it finds the result or the panelBroke flag
// already filled in.
QCoro::Task<> collectPickerOutcome(QCoro::Task<ImFilePickResult> task, PickerOutcome* into)
{
    try {
        into->result = co_await std::move(task);
    } catch (const PickerPanelBroke&) {
        into->panelBroke = true;
    }
    into->done = true;
}

} // namespace

class TestImFilePicker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void panelEntriesBecomeLocalFiles();
    void anUnreadableLengthFailsThePick();
    void pickFilesHoldsTheGuardWhileThePanelIsOpenAndGates_data();
    void pickFilesHoldsTheGuardWhileThePanelIsOpenAndGates();
};

void TestImFilePicker::panelEntriesBecomeLocalFiles()
{
    QTemporaryDir dir;
    const QString onDisk = dir.filePath(QStringLiteral("clip.MOV"));
    QFile file(onDisk);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write("12345"), qint64(5));
    // Closing flushes the five bytes, which the conversion then has to find on disk.
    file.close();

    // Four entries give three files. The one with an empty path is dropped although it reports a
    // size, and the clip, which reports none, gets its 5 from the disk.
    const QList<LocalFile> files =
        localFilesFromPicked({ImPickedEntry{.path = QString(), .reportedSize = 9},
                              ImPickedEntry{.path = QStringLiteral("/u/报价.PDF"), .reportedSize = 10},
                              ImPickedEntry{.path = onDisk},
                              ImPickedEntry{.path = QStringLiteral("/u/README"), .reportedSize = 0}});

    QCOMPARE(files.size(), 3);
    QCOMPARE(files[0], (LocalFile{.path = QStringLiteral("/u/报价.PDF"),
                                  .name = QStringLiteral("报价.PDF"),
                                  .size = 10,
                                  .mime = QStringLiteral("application/pdf")}));
    QCOMPARE(files[1], (LocalFile{.path = onDisk,
                                  .name = QStringLiteral("clip.MOV"),
                                  .size = 5,
                                  .mime = QStringLiteral("video/quicktime")}));
    QCOMPARE(files[2].mime, QStringLiteral("application/octet-stream"));
    for (const LocalFile& picked : files) {
        QVERIFY(!picked.ownedSource);
        QVERIFY(!picked.kind);
        QVERIFY(!picked.durationMs);
    }
}

void TestImFilePicker::anUnreadableLengthFailsThePick()
{
    FakeClock clock;
    const ScopedClock scoped(clock);
    // No size is reported, so the length has to come from a file that does not exist.
    PickerPanelScript script{.chosen = {ImPickedEntry{.path = QStringLiteral("/nowhere/gone.pdf")}}};
    bool failed = false;
    try {
        // The pick must start first: the clock can only wake a sleep that has already begun.
        QCoro::Task<QList<LocalFile>> picking = scriptedPicker(&script).pick();
        clock.advance(1s);
        awaitTask(std::move(picking));
    } catch (const ImFileLengthError&) {
        failed = true;
    }
    QVERIFY(failed);
}

void TestImFilePicker::pickFilesHoldsTheGuardWhileThePanelIsOpenAndGates_data()
{
    QTest::addColumn<bool>("panelFails");
    QTest::newRow("chosen") << false;
    QTest::newRow("panel fails") << true;
}

void TestImFilePicker::pickFilesHoldsTheGuardWhileThePanelIsOpenAndGates()
{
    QFETCH(bool, panelFails);
    FakeClock clock;
    const ScopedClock scoped(clock);
    // 104857600 is 100 * 1024 * 1024. A file of exactly that size is accepted, and one byte more
    // is rejected.
    PickerPanelScript script{
        .chosen = {ImPickedEntry{.path = QStringLiteral("/u/big.zip"), .reportedSize = 104857601},
                   ImPickedEntry{.path = QStringLiteral("/u/small.zip"), .reportedSize = 104857600}},
        .fails = panelFails};
    const ImSystemFilePicker picker = scriptedPicker(&script);
    // The guard is shared, so the checks compare against the count found here, not against zero.
    const int runningBefore = ExternalActivityResumeGuard::shared().runningCount();

    PickerOutcome outcome;
    // The task runs up to the panel's sleep before this call returns, and reports later through
    // outcome, so the returned task is not kept.
    collectPickerOutcome(picker.pickFiles(), &outcome);
    QCOMPARE(script.opened, 1);
    QCOMPARE(ExternalActivityResumeGuard::shared().runningCount(), runningBefore + 1);
    clock.advance(1s);
    QVERIFY(waitFor([&outcome] { return outcome.done; }));
    // Holds for both rows: a panel that throws must release the guard too.
    QCOMPARE(ExternalActivityResumeGuard::shared().runningCount(), runningBefore);

    QCOMPARE(outcome.panelBroke, panelFails);
    if (panelFails)
        return;
    QVERIFY(outcome.result);
    QCOMPARE(outcome.result->accepted.size(), 1);
    QCOMPARE(outcome.result->accepted.first().name, QStringLiteral("small.zip"));
    QCOMPARE(outcome.result->rejected.size(), 1);
    QCOMPARE(outcome.result->rejected.first().name, QStringLiteral("big.zip"));
}

QTEST_GUILESS_MAIN(TestImFilePicker)
#include "test_metatypes.h"
#include "tst_im_file_picker.moc"
