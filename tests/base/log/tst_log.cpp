/*
 * Follows log lines from the call to the file: text is redacted, then escaped, then kept in a
 * buffer that a flush writes as one batch to a store with a file per day. A flush comes from a
 * timer started by the first waiting line, from the 200th waiting line, from an explicit call or
 * from attaching a store. Until a store is attached the buffer keeps the last 500 lines. Error
 * lines are also written at once, and writeNow goes around the buffer altogether. The log's state
 * is static, so each test is wrapped in a reset and gets its own folder, fake clock and store.
 */
#include "base/app_paths.h"
#include "base/log/log.h"
#include "base/log/log_store.h"
#include "fake_clock.h"
#include "log_test_files.h"

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

QStringList numberedMessages(int first, int count)
{
    QStringList out;
    for (int i = first; i < first + count; ++i)
        out << QStringLiteral("line %1").arg(i);
    return out;
}

// The message part of formatted lines: what follows "] ".
QStringList messagesOf(const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines)
        out << line.mid(line.indexOf(QStringLiteral("] ")) + 2);
    return out;
}

} // namespace

// One object serves all the tests, so what one test leaves in the members would reach the next if
// init and cleanup did not replace it.
class TestLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void lineFormatHasPaddedTimeLevelAndTag_data();
    void lineFormatHasPaddedTimeLevelAndTag();
    void tagIsNeverRedacted();
    void beforeAttachOnlyTheLast500LinesAreKeptAndWrittenAsOneBatch();
    void linesWaitForTheTimerStartedByTheFirstLine();
    void the200thLineFlushesAtOnceAndCancelsTheTimer();
    void errorLineIsWrittenAtOnceAndAgainWithTheNextFlush();
    void errorLineBeforeAttachIsWrittenOnlyByTheFirstFlush();
    void errorWithErrorObjectAndStackIsOneEventOfThreeLines();
    void controlCharactersInLoggedTextAreEscaped_data();
    void controlCharactersInLoggedTextAreEscaped();
    void forgedLineInAnErrorStaysInsideItsPart();
    void forgedLineWrittenNowStaysOneLine();
    void flushWritesPendingLinesAndKeepsThemWithoutAStore();
    void dayChangeBetweenBatchesGoesToTheNewDayFile();
    void linesFromAnotherThreadArrive();
    void writeNowFromAnotherThreadIsInTheFileAtOnce();
    void writeNowWithoutAStoreIsDropped();
    void startFileLoggingAttachesTheApplicationSupportStore();
    void storeThatCannotMakeItsFolderWritesNothingAndShowsNothing_data();
    void storeThatCannotMakeItsFolderWritesNothingAndShowsNothing();

private:
    // The path follows the fake clock, so after a change of day this reads the new day's file. A
    // file that does not exist reads as no lines.
    QStringList dayLines() const { return readLogLines(m_store->dayFilePath(m_clock->now())); }
    // Replaces the store made in init, which was never attached. Attaching also writes the lines
    // already waiting, so a test that wants an empty file must attach before it logs.
    void attach(qint64 rotationSize = LogStore::kDefaultRotationSize)
    {
        m_store = std::make_unique<LogStore>(m_dir->path(), rotationSize);
        Log::attachStore(*m_store);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<ScopedClock> m_scoped;
    std::unique_ptr<LogStore> m_store;
};

// Runs before each test and each data row.
void TestLog::init()
{
    Log::resetForTesting();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // This start time is the 10:00:00.000 seen in most of the expected lines.
    m_clock = std::make_unique<FakeClock>(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    m_scoped = std::make_unique<ScopedClock>(*m_clock);
    // Not attached yet: tests can ask it for paths and check that nothing has been written.
    // Creating it does not create its folder.
    m_store = std::make_unique<LogStore>(m_dir->path());
}

void TestLog::cleanup()
{
    // The log is reset first, while the clock and the store it worked with still exist. The
    // clock's scope then goes before the clock it refers to.
    Log::resetForTesting();
    AppPaths::setRootOverride({});
    m_scoped.reset();
    m_clock.reset();
    m_store.reset();
    m_dir.reset();
}

void TestLog::lineFormatHasPaddedTimeLevelAndTag_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<char>("level");
    QTest::addColumn<QString>("expected");

    // The 45 milliseconds are padded to three digits, the other fields to two.
    QTest::newRow("debug, small fields padded") << QTime(9, 5, 7, 45) << 'D' << "09:05:07.045 D [net] hello";
    QTest::newRow("info") << QTime(23, 59, 59, 999) << 'I' << "23:59:59.999 I [net] hello";
    QTest::newRow("warning at midnight") << QTime(0, 0) << 'W' << "00:00:00.000 W [net] hello";
}

void TestLog::lineFormatHasPaddedTimeLevelAndTag()
{
    QFETCH(QTime, time);
    QFETCH(char, level);
    QFETCH(QString, expected);

    // No store is attached, so the formatted line stays in the buffer, where the test reads it.
    m_clock->setNow(QDateTime(QDate(2026, 3, 14), time));
    const QString tag = QStringLiteral("net");
    const QString message = QStringLiteral("hello");
    if (level == 'D')
        Log::d(tag, message);
    else if (level == 'I')
        Log::i(tag, message);
    else
        Log::w(tag, message);

    QCOMPARE(Log::pendingLinesForTesting(), QStringList{expected});
}

void TestLog::tagIsNeverRedacted()
{
    // The same text serves as tag and message, so one line shows that only the message is masked.
    // A tag must therefore not carry anything that needs masking.
    Log::i(QStringLiteral("token=abc 13812345678"), QStringLiteral("token=abc 13812345678"));
    QCOMPARE(Log::pendingLinesForTesting(),
             QStringList{QStringLiteral("10:00:00.000 I [token=abc 13812345678] token=*** ***")});
}

void TestLog::beforeAttachOnlyTheLast500LinesAreKeptAndWrittenAsOneBatch()
{
    for (const QString& message : numberedMessages(0, 501))
        Log::i(QStringLiteral("t"), message);
    QCOMPARE(Log::pendingLinesForTesting().size(), 500);
    QVERIFY(!QDir(m_store->rootPath()).exists());

    // With a one-byte rotation size every later batch would first rotate the file away,
    // so a day file holding all 500 lines and no rotated file proves a single batch.
    attach(1);
    QCOMPARE(messagesOf(dayLines()), numberedMessages(1, 500));
    QVERIFY(!QFileInfo::exists(m_store->rotatedDayFilePath(m_clock->now())));
    QVERIFY(Log::pendingLinesForTesting().isEmpty());
    // The batch written by attaching leaves no timer behind.
    QCOMPARE(m_clock->activeTimerCount(), 0);
}

void TestLog::linesWaitForTheTimerStartedByTheFirstLine()
{
    attach();
    // Stays below 200, so only the timer can write these lines.
    for (const QString& message : numberedMessages(0, 150))
        Log::i(QStringLiteral("t"), message);
    m_clock->advance(1500ms);
    // A later line does not restart the timer.
    for (const QString& message : numberedMessages(150, 49))
        Log::i(QStringLiteral("t"), message);
    QCOMPARE(m_clock->activeTimerCount(), 1);
    // 1500 + 499 ms is one millisecond short of the two seconds counted from the first line.
    m_clock->advance(499ms);
    QVERIFY(dayLines().isEmpty());

    m_clock->advance(1ms);
    QCOMPARE(messagesOf(dayLines()), numberedMessages(0, 199));
    QCOMPARE(m_clock->activeTimerCount(), 0);

    // The next line starts a new timer.
    Log::i(QStringLiteral("t"), QStringLiteral("late"));
    m_clock->advance(2s);
    // The threshold counts waiting lines, not lines in the file: this is the 200th line of the
    // file but the first in an emptied buffer, so it had to wait for its timer.
    QCOMPARE(dayLines().size(), 200);
    QCOMPARE(messagesOf(dayLines()).last(), QStringLiteral("late"));
}

void TestLog::the200thLineFlushesAtOnceAndCancelsTheTimer()
{
    attach();
    for (const QString& message : numberedMessages(0, 199))
        Log::i(QStringLiteral("t"), message);
    QVERIFY(dayLines().isEmpty());
    QCOMPARE(m_clock->activeTimerCount(), 1);

    // A warning completes the 200, so lines count towards the threshold whatever their level.
    Log::w(QStringLiteral("t"), QStringLiteral("line 199"));
    QCOMPARE(messagesOf(dayLines()), numberedMessages(0, 200));
    QCOMPARE(m_clock->activeTimerCount(), 0);
    // Goes well past the delay: a timer left running must not write the batch a second time.
    m_clock->advance(5s);
    QCOMPARE(dayLines().size(), 200);
}

void TestLog::errorLineIsWrittenAtOnceAndAgainWithTheNextFlush()
{
    attach();
    Log::i(QStringLiteral("t"), QStringLiteral("before"));
    Log::e(QStringLiteral("net"), QStringLiteral("boom"));
    // Only the error goes straight to the file; the line logged before it is still waiting.
    QCOMPARE(dayLines(), QStringList{QStringLiteral("10:00:00.000 E [net] boom")});

    m_clock->advance(2s);
    // The error also kept its place in the buffer, so the flush writes it again after the line
    // that led up to it. The first copy guards against losing the buffer, the second keeps the
    // order.
    QCOMPARE(dayLines(), (QStringList{QStringLiteral("10:00:00.000 E [net] boom"),
                                      QStringLiteral("10:00:00.000 I [t] before"),
                                      QStringLiteral("10:00:00.000 E [net] boom")}));
}

void TestLog::errorLineBeforeAttachIsWrittenOnlyByTheFirstFlush()
{
    // With no store there is nowhere to write at once, so the line is only buffered.
    Log::e(QStringLiteral("net"), QStringLiteral("boom"));
    QVERIFY(!QDir(m_store->rootPath()).exists());
    // An error line schedules nothing; it waits for a store like every other line.
    QCOMPARE(m_clock->activeTimerCount(), 0);

    attach();
    // One copy, unlike an error logged with a store attached, because only the buffered line
    // exists.
    QCOMPARE(dayLines(), QStringList{QStringLiteral("10:00:00.000 E [net] boom")});
}

void TestLog::errorWithErrorObjectAndStackIsOneEventOfThreeLines()
{
    attach();
    // Message, error object and stack each get a line of their own, and only the first carries
    // time, level and tag. The error object is redacted like a message.
    Log::e(QStringLiteral("crash"), QStringLiteral("upload failed"),
           QStringLiteral("HttpError: 401 for ?token=abc"), QStringLiteral("#0 Uploader::send"));

    const QStringList expected{QStringLiteral("10:00:00.000 E [crash] upload failed"),
                               QStringLiteral("HttpError: 401 for ?token=***"),
                               QStringLiteral("#0 Uploader::send")};
    QCOMPARE(dayLines(), expected);
    // In the buffer it is one event, not three lines.
    QCOMPARE(Log::pendingLinesForTesting(), QStringList{expected.join(u'\n')});
}

void TestLog::controlCharactersInLoggedTextAreEscaped_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("written");

    // The line break becomes a backslash and an n, so the forged time and level stay in the middle
    // of the real line.
    QTest::newRow("a close reason forging an error line")
        << QStringLiteral("socket closed reason=bye\n10:00:00.000 E [auth] token refused")
        << QStringLiteral("socket closed reason=bye\\n10:00:00.000 E [auth] token refused");
    QTest::newRow("carriage return over the line")
        << QStringLiteral("ok\r10:00:00.000 E [auth] x") << QStringLiteral("ok\\r10:00:00.000 E [auth] x");
    QTest::newRow("tab") << QStringLiteral("a\tb") << QStringLiteral("a\\tb");
    // Control characters without a short form become a backslash, a u and four hex digits: the
    // escape character 0x1b ends in 001b.
    QTest::newRow("terminal escape, NUL, DEL")
        << QStringLiteral("a\x1b[2Jb") + QChar(u'\0') + QStringLiteral("c\x7f")
        << QStringLiteral("a\\u001b[2Jb\\u0000c\\u007f");
    // These lie outside the ASCII control range, but some readers break lines at them.
    QTest::newRow("next line (C1) and the Unicode separators")
        << QStringLiteral("a\u0085b\u2028c\u2029d") << QStringLiteral("a\\u0085b\\u2028c\\u2029d");
    // Escaping first would join the second key to the first value, with no break left between
    // them. In this order both values are masked separately.
    QTest::newRow("redacted first, then escaped")
        << QStringLiteral("password=hunter2\ntoken=abc") << QStringLiteral("password=***\\ntoken=***");
    // Backslashes are not doubled, so a written backslash and n may come from a line break or from
    // the text itself; the written form cannot be turned back with certainty.
    QTest::newRow("printable text untouched, backslashes included")
        << QStringLiteral("C:\\dir\\n 文件 ✓") << QStringLiteral("C:\\dir\\n 文件 ✓");
}

void TestLog::controlCharactersInLoggedTextAreEscaped()
{
    QFETCH(QString, message);
    QFETCH(QString, written);

    attach();
    Log::w(QStringLiteral("im.socket"), message);
    // A warning is not written at once, so the test flushes and waits for the coroutine to finish.
    QCoro::waitFor(Log::flush());
    QCOMPARE(dayLines(), QStringList{QStringLiteral("10:00:00.000 W [im.socket] ") + written});
}

void TestLog::forgedLineInAnErrorStaysInsideItsPart()
{
    attach();
    // Each part keeps a line of its own; a line break inside a part is escaped.
    Log::e(QStringLiteral("crash"), QStringLiteral("failed\n10:00:00.000 I [a] m"),
           QStringLiteral("ImError\n10:00:00.000 E [auth] e"), QStringLiteral("#0 f\n#1 g"));

    // Real line breaks stand only between the parts, so three parts give three lines however many
    // breaks they contain.
    const QStringList expected{QStringLiteral("10:00:00.000 E [crash] failed\\n10:00:00.000 I [a] m"),
                               QStringLiteral("ImError\\n10:00:00.000 E [auth] e"),
                               QStringLiteral("#0 f\\n#1 g")};
    QCOMPARE(dayLines(), expected);
    QCOMPARE(Log::pendingLinesForTesting(), QStringList{expected.join(u'\n')});
}

void TestLog::forgedLineWrittenNowStaysOneLine()
{
    attach();
    // Here the tag is escaped as well, and the carriage return and the line feed each get their
    // own escape.
    Log::writeNow(QStringLiteral("crash\nx"), QStringLiteral("uncaught\r\n10:00:00.000 I [t] m"));
    QCOMPARE(dayLines(),
             QStringList{QStringLiteral("10:00:00.000 E [crash\\nx] uncaught\\r\\n10:00:00.000 I [t] m")});
}

void TestLog::flushWritesPendingLinesAndKeepsThemWithoutAStore()
{
    Log::i(QStringLiteral("t"), QStringLiteral("kept"));
    // Finishes even though there is nowhere to write, and leaves the line in the buffer for a
    // later store.
    QCoro::waitFor(Log::flush());
    QCOMPARE(Log::pendingLinesForTesting().size(), 1);

    attach();
    Log::i(QStringLiteral("t"), QStringLiteral("paused"));
    // Attaching has already written "kept", so this timer belongs to "paused" alone.
    QCOMPARE(m_clock->activeTimerCount(), 1);
    QCoro::waitFor(Log::flush());
    QCOMPARE(messagesOf(dayLines()), (QStringList{QStringLiteral("kept"), QStringLiteral("paused")}));
    // An explicit flush cancels the timer, which would otherwise fire on an empty buffer.
    QCOMPARE(m_clock->activeTimerCount(), 0);
}

void TestLog::dayChangeBetweenBatchesGoesToTheNewDayFile()
{
    attach();
    const QDateTime firstDay = m_clock->now();
    m_clock->setNow(QDateTime(QDate(2026, 3, 14), QTime(23, 59, 59)));
    // The time in a line is taken when it is logged, but the file is chosen when the batch is
    // written. This line says 23:59:59 and still lands in the next day's file.
    Log::i(QStringLiteral("t"), QStringLiteral("late evening"));
    m_clock->advance(2s); // written at 00:00:01 of the next day
    Log::i(QStringLiteral("t"), QStringLiteral("morning"));
    m_clock->advance(2s);

    // Only the date decides the path; the time of day given here does not matter.
    const QDateTime nextDay(QDate(2026, 3, 15), QTime(0, 0, 3));
    QVERIFY(readLogLines(m_store->dayFilePath(firstDay)).isEmpty());
    QCOMPARE(readLogLines(m_store->dayFilePath(nextDay)),
             (QStringList{QStringLiteral("23:59:59.000 I [t] late evening"),
                          QStringLiteral("00:00:01.000 I [t] morning")}));

    m_clock->setNow(QDateTime(QDate(2026, 3, 16), QTime(8, 0)));
    Log::i(QStringLiteral("t"), QStringLiteral("third day"));
    m_clock->advance(2s);
    // The third day's line went to its own file and left the earlier one at two lines.
    QCOMPARE(readLogLines(m_store->dayFilePath(nextDay)).size(), 2);
    QCOMPARE(messagesOf(dayLines()), QStringList{QStringLiteral("third day")});
    QCOMPARE(QFileInfo(m_store->dayFilePath(m_clock->now())).fileName(), QStringLiteral("2026-03-16.log"));
}

void TestLog::linesFromAnotherThreadArrive()
{
    std::unique_ptr<QThread> worker(QThread::create([] {
        Log::i(QStringLiteral("pdf"), QStringLiteral("page rendered"));
        Log::e(QStringLiteral("pdf"), QStringLiteral("page failed"), QStringLiteral("pwd=1"));
    }));
    worker->start();
    // Blocks this thread without running its events, so the worker's lines may still be on their
    // way when it returns.
    QVERIFY(worker->wait(10000));
    // Lets this thread handle what the worker sent before the buffer is read.
    FakeClock::settle();
    // Order of logging is kept across threads. With no store attached the error too is only
    // buffered, as one entry with its second part redacted.
    QCOMPARE(Log::pendingLinesForTesting(),
             (QStringList{QStringLiteral("10:00:00.000 I [pdf] page rendered"),
                          QStringLiteral("10:00:00.000 E [pdf] page failed\npwd=***")}));
}

void TestLog::writeNowFromAnotherThreadIsInTheFileAtOnce()
{
    attach();
    // Left waiting on purpose, to show that writeNow does not flush the buffer.
    Log::i(QStringLiteral("t"), QStringLiteral("buffered"));
    std::unique_ptr<QThread> worker(QThread::create([] {
        Log::writeNow(QStringLiteral("crash"), QStringLiteral("uncaught"), QStringLiteral("std::logic_error"),
                      QStringLiteral("token=abc"));
    }));
    worker->start();
    QVERIFY(worker->wait(10000));

    // No event has run on this thread since: the line came straight from the worker,
    // redacted like every other, and took nothing buffered with it.
    QCOMPARE(dayLines(), (QStringList{QStringLiteral("10:00:00.000 E [crash] uncaught"),
                                      QStringLiteral("std::logic_error"), QStringLiteral("token=***")}));
    // The buffered line is still there, and the line written now was not added to the buffer.
    QCOMPARE(messagesOf(Log::pendingLinesForTesting()), QStringList{QStringLiteral("buffered")});
}

void TestLog::writeNowWithoutAStoreIsDropped()
{
    // Differs from an error line without a store, which waits in the buffer: this call keeps
    // nothing for later.
    Log::writeNow(QStringLiteral("crash"), QStringLiteral("uncaught"));
    QVERIFY(Log::pendingLinesForTesting().isEmpty());
    QVERIFY(!QDir(m_store->rootPath()).exists());
    // A store attached later does not receive it either.
    attach();
    QVERIFY(dayLines().isEmpty());
}

void TestLog::startFileLoggingAttachesTheApplicationSupportStore()
{
    AppPaths::setRootOverride(m_dir->path());
    // A second store object on the same folder, used only to work out paths; it is not attached.
    const LogStore expectedStore(m_dir->path());
    QDir().mkpath(expectedStore.rootPath());
    // Named for 1 March, thirteen days before the fake date, which makes it old enough to be
    // removed at the start.
    const QString stale = expectedStore.rootPath() + QStringLiteral("/2026-03-01.log");
    {
        QFile file(stale);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Logged before there is a store, so it must come out of the buffer when file logging starts.
    Log::i(QStringLiteral("t"), QStringLiteral("early"));

    // Reads the overridden root, attaches a store there and clears out old day files before it
    // finishes.
    QCoro::waitFor(Log::startFileLogging());

    QCOMPARE(messagesOf(readLogLines(expectedStore.dayFilePath(m_clock->now()))),
             QStringList{QStringLiteral("early")});
    QVERIFY(!QFileInfo::exists(stale));
}

void TestLog::storeThatCannotMakeItsFolderWritesNothingAndShowsNothing_data()
{
    QTest::addColumn<QString>("blocker"); // a plain file where a folder would have to be
    QTest::addColumn<QString>("base");    // application support, below the scratch folder
    // The three rows put the obstacle at the logs folder, at its parent and one level higher, so
    // making the folder fails at a different depth each time.
    QTest::newRow("logs folder is a file") << "support/logs"
                                           << "support";
    QTest::newRow("application support is a file") << "support"
                                                   << "support";
    QTest::newRow("application support lies below a file") << "blocker"
                                                           << "blocker/support";
}

void TestLog::storeThatCannotMakeItsFolderWritesNothingAndShowsNothing()
{
    QFETCH(QString, blocker);
    QFETCH(QString, base);
    // Makes the folder that will hold the blocker: "support" in the first row, and the scratch
    // folder itself, which already exists, in the others.
    QVERIFY(QDir(m_dir->path()).mkpath(QFileInfo(blocker).path()));
    const QString blockerPath = m_dir->filePath(blocker);
    {
        QFile file(blockerPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("in the way\n");
    }
    AppPaths::setRootOverride(m_dir->filePath(base));
    // Nothing may reach the user or the console as a warning.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));

    // From here each way of writing is tried against the unusable store: the waiting buffer at the
    // start, an error line, writeNow, the full threshold, the timer and an explicit flush.
    Log::i(QStringLiteral("t"), QStringLiteral("before"));
    QCoro::waitFor(Log::startFileLogging());
    Log::e(QStringLiteral("t"), QStringLiteral("an error line"));
    Log::writeNow(QStringLiteral("crash"), QStringLiteral("uncaught"));
    // Enough lines to reach the threshold by themselves, whatever is waiting already.
    for (const QString& message : numberedMessages(0, Log::kFlushThreshold))
        Log::i(QStringLiteral("t"), message);
    m_clock->advance(std::chrono::milliseconds(Log::kFlushDelayMs));
    QCoro::waitFor(Log::flush());

    // The blocker is untouched and no file came into being anywhere.
    QStringList files;
    // Hidden files are included, so a leftover with a dot name would be found too.
    QDirIterator it(m_dir->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    QCOMPARE(files, QStringList{blockerPath});
    // The obstacle itself must not have been taken for a log file and appended to.
    QCOMPARE(readLogLines(blockerPath), QStringList{QStringLiteral("in the way")});
    // Logging goes on as before.
    Log::i(QStringLiteral("t"), QStringLiteral("after"));
    // Only the newest entry is checked: the failed writes must not stop the buffer from taking new
    // lines.
    QCOMPARE(messagesOf(Log::pendingLinesForTesting()).last(), QStringLiteral("after"));
}

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
