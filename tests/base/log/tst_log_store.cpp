/*
 * Exercises LogStore on real files in a temporary folder, with the time supplied by a fake clock.
 * Before each test row, init makes a new folder, a clock standing at noon on 14 March 2026 and a
 * store rooted in that folder; cleanup takes them down again. The whole run is switched to the
 * Europe/Berlin zone first, because file names and ages depend on local time. The tests block on
 * the store's coroutines with QCoro::waitFor and then examine names, sizes, contents and
 * permission bits on disk.
 */
#include "base/app_paths.h"
#include "base/log/log_store.h"
#include "fake_clock.h"
#include "log_test_files.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <time.h>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Local time, two weeks before the clocks go forward, so the seven days leading up to it hold no
// 23-hour day.
const QDateTime kNoon(QDate(2026, 3, 14), QTime(12, 0));

// Replaces existing content, and leaves the permissions of a new file to the umask, which
// openNarrowsWiderAccessLeftBefore relies on. Returns false when opening fails or fewer bytes are
// accepted.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Hands the result out through a pointer that must stay valid until the task ends. Callers pass a
// local variable and block in waitFor, so it is set when that returns.
QCoro::Task<> openInto(std::optional<LogStore>* out) { *out = co_await LogStore::open(); }

// The permission bits of `path`, or -1 when it is not there.
int modeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // Cuts off the file type bits, so a folder with mode 040700 gives 0700. The set-id and sticky
    // bits are kept and would show up in a comparison.
    return int(info.st_mode & 07777);
}

// Sets the process umask for the life of the guard.
class ScopedUmask {
public:
    // umask sets the new mask and returns the old one in a single call. The mask belongs to the
    // whole process, so guards must end in reverse order of their creation.
    explicit ScopedUmask(mode_t mask)
        : m_previous(::umask(mask))
    {
    }
    ~ScopedUmask() { ::umask(m_previous); }
    // A copy would restore the mask a second time, possibly after someone else had changed it.
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_previous;
};

} // namespace

class TestLogStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void dayFileNamesFollowTheLocalDate_data();
    void dayFileNamesFollowTheLocalDate();
    void appendWritesLinesAndCreatesTheFolder();
    void emptyBatchTouchesNothing();
    void rotationHappensOnlyPastTheLimit_data();
    void rotationHappensOnlyPastTheLimit();
    void appendSyncNeverRotates();
    void dateFromName_data();
    void dateFromName();
    void cleanupDeletesFilesOlderThanSevenDays_data();
    void cleanupDeletesFilesOlderThanSevenDays();
    void cleanupWithoutFolderDoesNothing();
    void cleanupCountsElapsedTimeAcrossClockChanges_data();
    void cleanupCountsElapsedTimeAcrossClockChanges();
    void openUsesApplicationSupport();
    void folderAndFilesAreTheOwnersAlone_data();
    void folderAndFilesAreTheOwnersAlone();
    void openNarrowsWiderAccessLeftBefore();

private:
    // Null when TZ was not set at all, which cleanupTestCase tells apart from an empty value.
    QByteArray m_savedZone;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeClock> m_clock;
    // Built from a reference to *m_clock, so it has to be destroyed before m_clock.
    std::unique_ptr<ScopedClock> m_scoped;
    std::unique_ptr<LogStore> m_store;
};

void TestLogStore::initTestCase()
{
    // Every row runs in a zone with daylight saving time, so that rows around its changes
    // mean something; the other rows lie in stretches without a change.
    m_savedZone = qgetenv("TZ");
    // Changing the variable is not enough by itself; tzset makes the C library read it again.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    const QDateTime beforeSpring(QDate(2026, 3, 28), QTime(12, 0));
    // Noon to noon over the spring change is 23 hours, or 82800 seconds. On a system without this
    // zone's data it would be 86400, and the clock change rows would prove nothing.
    QVERIFY2(beforeSpring.secsTo(QDateTime(QDate(2026, 3, 29), QTime(12, 0))) == 23 * 3600,
             "the time zone with daylight saving time did not take effect");
}

void TestLogStore::cleanupTestCase()
{
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing. Testing isEmpty here would remove a TZ that had been set to nothing.
    if (m_savedZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", m_savedZone);
    ::tzset();
}

void TestLogStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_clock = std::make_unique<FakeClock>(kNoon);
    m_scoped = std::make_unique<ScopedClock>(*m_clock);
    m_store = std::make_unique<LogStore>(m_dir->path());
}

void TestLogStore::cleanup()
{
    // Undone here rather than in the tests that set it, because a failing QVERIFY or QCOMPARE
    // returns at once and would leave the override in place for the next test.
    AppPaths::setRootOverride({});
    m_scoped.reset();
    m_clock.reset();
    m_store.reset();
    m_dir.reset();
}

void TestLogStore::dayFileNamesFollowTheLocalDate_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("rotated");

    // Midnight already belongs to the new day, and both month and day get a leading zero.
    QTest::newRow("padded month and day") << QDateTime(QDate(2026, 3, 4), QTime(0, 0)) << "2026-03-04.log"
                                          << "2026-03-04.1.log";
    QTest::newRow("last moment of the year")
        << QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59, 999)) << "2025-12-31.log"
        << "2025-12-31.1.log";
    // The year is filled up to four digits, which keeps the date part at ten characters.
    QTest::newRow("short year padded") << QDateTime(QDate(987, 1, 2), QTime(8, 0)) << "0987-01-02.log"
                                       << "0987-01-02.1.log";
}

void TestLogStore::dayFileNamesFollowTheLocalDate()
{
    QFETCH(QDateTime, moment);
    QFETCH(QString, day);
    QFETCH(QString, rotated);
    QCOMPARE(m_store->dayFilePath(moment), m_dir->path() + "/logs/" + day);
    QCOMPARE(m_store->rotatedDayFilePath(moment), m_dir->path() + "/logs/" + rotated);
}

void TestLogStore::appendWritesLinesAndCreatesTheFolder()
{
    QCoro::waitFor(m_store->append({QStringLiteral("first"), QStringLiteral("二\nthird")}));
    // Placed between two batches to show that both ways of writing add to the end of the same
    // file, in call order.
    m_store->appendSync(QStringLiteral("sync"));
    QCoro::waitFor(m_store->append({QStringLiteral("last")}));

    // Four strings give five lines, since the newline inside the second one splits it.
    QCOMPARE(readLogLines(m_dir->path() + "/logs/2026-03-14.log"),
             (QStringList{"first", QString::fromUtf8("二"), "third", "sync", "last"}));
}

void TestLogStore::emptyBatchTouchesNothing()
{
    QCoro::waitFor(m_store->append({}));
    // Checks the folder rather than the file: an empty batch must not even create it.
    QVERIFY(!QDir(m_store->rootPath()).exists());
}

void TestLogStore::rotationHappensOnlyPastTheLimit_data()
{
    QTest::addColumn<qint64>("initialSize");
    QTest::addColumn<bool>("earlierRotated");
    QTest::addColumn<bool>("rotates");

    // The limit is judged by the size before the batch is written. A file of exactly the limit
    // takes the 11 bytes of "next batch\n" and ends up above it without being rotated.
    QTest::newRow("exactly the limit stays") << LogStore::kDefaultRotationSize << false << false;
    QTest::newRow("one byte more rotates") << LogStore::kDefaultRotationSize + 1 << false << true;
    QTest::newRow("rotation replaces the earlier rotated file")
        << LogStore::kDefaultRotationSize + 1 << true << true;
    QTest::newRow("limit with an earlier rotated file stays")
        << LogStore::kDefaultRotationSize << true << false;
}

void TestLogStore::rotationHappensOnlyPastTheLimit()
{
    QFETCH(qint64, initialSize);
    QFETCH(bool, earlierRotated);
    QFETCH(bool, rotates);

    const QString day = m_store->dayFilePath(kNoon);
    const QString rotated = m_store->rotatedDayFilePath(kNoon);
    QVERIFY(QDir().mkpath(m_store->rootPath()));
    QVERIFY(writeFile(day, QByteArray(initialSize, 'x')));
    if (earlierRotated)
        QVERIFY(writeFile(rotated, "earlier rotated\n"));

    QCoro::waitFor(m_store->append({QStringLiteral("next batch")}));

    const qint64 batchSize = qstrlen("next batch\n");
    if (rotates) {
        // The old file moves over whole. Equal size also shows that an earlier rotated file was
        // replaced, as appending would have added its 16 bytes.
        QCOMPARE(QFileInfo(rotated).size(), initialSize);
        QCOMPARE(readLogLines(day), QStringList{"next batch"});
    } else {
        QCOMPARE(QFileInfo(day).size(), initialSize + batchSize);
        // Without a rotation, a rotated file exists only if the row created one, and the check
        // below wants its content unchanged.
        QCOMPARE(QFileInfo::exists(rotated), earlierRotated);
        if (earlierRotated)
            QCOMPARE(readLogLines(rotated), QStringList{"earlier rotated"});
    }
}

void TestLogStore::appendSyncNeverRotates()
{
    const QString day = m_store->dayFilePath(kNoon);
    QVERIFY(QDir().mkpath(m_store->rootPath()));
    QVERIFY(writeFile(day, QByteArray(LogStore::kDefaultRotationSize + 1, 'x')));

    m_store->appendSync(QStringLiteral("error"));

    QVERIFY(!QFileInfo::exists(m_store->rotatedDayFilePath(kNoon)));
    // The 6 bytes are "error" and its newline, added to a file that was already one byte past the
    // limit.
    QCOMPARE(QFileInfo(day).size(), LogStore::kDefaultRotationSize + 1 + 6);
}

void TestLogStore::dateFromName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QDate>("date"); // invalid: no date from the name

    QTest::newRow("day file") << "2026-03-14.log" << QDate(2026, 3, 14);
    QTest::newRow("rotated file in a folder") << "/var/x/logs/2026-03-14.1.log" << QDate(2026, 3, 14);
    // Only the part after the last slash counts, although the folder's name is a proper date.
    QTest::newRow("folder name is not looked at") << "/2026-03-14/app.log" << QDate();
    QTest::newRow("fewer than ten characters") << "app.log" << QDate();
    QTest::newRow("letters in a part") << "2026-0a-14.log" << QDate();
    QTest::newRow("two parts") << "20260314xx.log" << QDate();
    // The text 2026-3-1-4 has the right length of ten characters, so it is the number of parts
    // that rules it out.
    QTest::newRow("four parts") << "2026-3-1-4.log" << QDate();
    QTest::newRow("empty part") << "2026--0314.log" << QDate();
    // February 2026 has 28 days, so the 30th lies two days past its end and becomes 2 March. The
    // name therefore still yields a date.
    QTest::newRow("day past the month's end rolls over") << "2026-02-30.log" << QDate(2026, 3, 2);
}

void TestLogStore::dateFromName()
{
    QFETCH(QString, path);
    QFETCH(QDate, date);
    const std::optional<QDateTime> found = LogStore::dateFromName(path);
    // An invalid QDate in the row stands for no result; a found date is the start of that day in
    // local time.
    QCOMPARE(found.has_value(), date.isValid());
    if (found)
        QCOMPARE(*found, QDateTime(date, QTime(0, 0)));
}

void TestLogStore::cleanupDeletesFilesOlderThanSevenDays_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("modifiedDaysAgo");
    QTest::addColumn<bool>("kept");

    const QDateTime midnight(QDate(2026, 3, 14), QTime(0, 0));
    const QDateTime justAfter = midnight.addMSecs(1);

    // From the start of 7 March to the start of 14 March is exactly 7 x 24 h, and a file goes only
    // when it is older than that. The next row is one millisecond over.
    QTest::newRow("seven days old at midnight is kept") << midnight << "2026-03-07.log" << 0 << true;
    QTest::newRow("seven days old just after midnight goes") << justAfter << "2026-03-07.log" << 0 << false;
    QTest::newRow("seven days old later that day goes") << kNoon << "2026-03-07.log" << 0 << false;
    // The modification time of nine days ago would condemn the file, but the date in the name says
    // under seven days and wins.
    QTest::newRow("six days old stays")
        << QDateTime(QDate(2026, 3, 14), QTime(23, 59)) << "2026-03-08.log" << 9 << true;
    QTest::newRow("rotated file goes too") << midnight << "2026-03-06.1.log" << 0 << false;
    // The first ten characters give the date, so the text after them does not matter.
    QTest::newRow("name wins over a fresh modification time")
        << kNoon << "2026-03-01-extra.log" << 0 << false;
    // With no date in the name the modification time decides: eight days is too old, six in the
    // next row is not.
    QTest::newRow("short name, old modification time") << kNoon << "app.log" << 8 << false;
    QTest::newRow("short name, recent modification time") << kNoon << "app.log" << 6 << true;
    QTest::newRow("non-integer part, old modification time") << kNoon << "2026-xx-14.log" << 8 << false;
    QTest::newRow("non-integer part, recent modification time") << kNoon << "2026-xx-01.log" << 1 << true;
    // Old by its name and by its modification time, yet kept, because cleanup leaves files without
    // the .log extension alone.
    QTest::newRow("other extension stays") << kNoon << "2026-01-01.txt" << 30 << true;
}

void TestLogStore::cleanupDeletesFilesOlderThanSevenDays()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, name);
    QFETCH(int, modifiedDaysAgo);
    QFETCH(bool, kept);

    m_clock->setNow(now);
    QVERIFY(QDir().mkpath(m_store->rootPath()));
    const QString path = m_store->rootPath() + u'/' + name;
    QVERIFY(writeFile(path, "x\n"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Counted back from the row's own time rather than the real one, so the result does not depend
    // on the day the test runs.
    QVERIFY(file.setFileTime(now.addDays(-modifiedDaysAgo), QFileDevice::FileModificationTime));
    file.close();
    // A folder named like an old log file is no plain file and stays.
    const QString folder = m_store->rootPath() + QStringLiteral("/2020-01-01.log");
    QVERIFY(QDir().mkpath(folder));

    QCoro::waitFor(m_store->cleanup());

    QCOMPARE(QFileInfo::exists(path), kept);
    QVERIFY(QFileInfo(folder).isDir());
}

void TestLogStore::cleanupWithoutFolderDoesNothing()
{
    QCoro::waitFor(m_store->cleanup());
    // Cleaning up must not create the missing folder as a side effect.
    QVERIFY(!QDir(m_store->rootPath()).exists());
}

void TestLogStore::cleanupCountsElapsedTimeAcrossClockChanges_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("kept");

    // Clocks went forward on 2026-03-29 and back on 2026-10-25 in this zone.
    // 2026-03-28 began at 23:00 UTC on the 27th; 7 x 24 h later it is 01:00 local on 04-04.
    const QDateTime springLimit(QDate(2026, 4, 4), QTime(1, 0));
    // By the calendar seven days have passed at 00:30 on 4 April, but with the skipped hour only
    // 167.5 of the 168 hours have elapsed.
    QTest::newRow("spring: the hour after the calendar cutoff keeps it")
        << QDateTime(QDate(2026, 4, 4), QTime(0, 30)) << "2026-03-28.log" << true;
    QTest::newRow("spring: exactly 7 x 24 h keeps it") << springLimit << "2026-03-28.log" << true;
    QTest::newRow("spring: just past 7 x 24 h drops it")
        << springLimit.addMSecs(1) << "2026-03-28.log" << false;
    // 2026-10-20 began at 22:00 UTC on the 19th; 7 x 24 h later it is 23:00 local on 10-26.
    const QDateTime autumnLimit(QDate(2026, 10, 26), QTime(23, 0));
    QTest::newRow("autumn: exactly 7 x 24 h keeps it") << autumnLimit << "2026-10-20.log" << true;
    // At 23:30 on 26 October the calendar is still short of seven days, but the repeated hour
    // brings the elapsed time to 168.5 hours.
    QTest::newRow("autumn: the hour before the calendar cutoff drops it")
        << autumnLimit.addSecs(30 * 60) << "2026-10-20.log" << false;
    QTest::newRow("autumn: a rotated file goes at the same time")
        << autumnLimit.addMSecs(1) << "2026-10-20.1.log" << false;
}

void TestLogStore::cleanupCountsElapsedTimeAcrossClockChanges()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, name);
    QFETCH(bool, kept);

    m_clock->setNow(now);
    QVERIFY(QDir().mkpath(m_store->rootPath()));
    const QString path = m_store->rootPath() + u'/' + name;
    // The modification time is left at the real present; the names all hold a date, so it plays no
    // part.
    QVERIFY(writeFile(path, "x\n"));

    QCoro::waitFor(m_store->cleanup());

    QCOMPARE(QFileInfo::exists(path), kept);
}

void TestLogStore::folderAndFilesAreTheOwnersAlone_data()
{
    QTest::addColumn<bool>("sync");
    QTest::newRow("batch") << false;
    QTest::newRow("single error line") << true;
}

void TestLogStore::folderAndFilesAreTheOwnersAlone()
{
    QFETCH(bool, sync);
    // A usual umask would leave both readable by everyone.
    ScopedUmask umask(022);
    if (sync)
        m_store->appendSync(QStringLiteral("room r-1 user u-1"));
    else
        QCoro::waitFor(m_store->append({QStringLiteral("room r-1 user u-1")}));

    // Under umask 022 default creation modes would end up as 0755 and 0644. The folder keeps its
    // execute bit because the owner needs it to reach the files inside.
    QCOMPARE(modeOf(m_store->rootPath()), 0700);
    QCOMPARE(modeOf(m_store->dayFilePath(kNoon)), 0600);
    QCOMPARE(readLogLines(m_store->dayFilePath(kNoon)), QStringList{"room r-1 user u-1"});
}

void TestLogStore::openNarrowsWiderAccessLeftBefore()
{
    // With nothing masked out, writeFile creates files as 0666, the wide starting point checked
    // for the rotated file below.
    ScopedUmask umask(0);
    // Used just to work out the paths; the folder and files are made by hand so that their modes
    // can be chosen.
    const LogStore earlier(m_dir->path());
    QVERIFY(QDir().mkpath(earlier.rootPath()));
    QVERIFY(QFile::setPermissions(earlier.rootPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                          | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                                          | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                          | QFileDevice::ExeOther));
    const QString day = earlier.dayFilePath(kNoon);
    const QString rotated = earlier.rotatedDayFilePath(kNoon);
    QVERIFY(writeFile(day, "old\n"));
    QVERIFY(writeFile(rotated, "older\n"));
    QVERIFY(QFile::setPermissions(day, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                           | QFileDevice::ReadGroup | QFileDevice::ReadOther
                                           | QFileDevice::WriteOther));
    // Confirms the wide modes first. Had the files started out narrow, the checks after open would
    // pass without open having done anything.
    QCOMPARE(modeOf(earlier.rootPath()), 0755);
    QCOMPARE(modeOf(day), 0646);
    QCOMPARE(modeOf(rotated), 0666);

    // Must come before open, which takes its base directory from AppPaths.
    AppPaths::setRootOverride(m_dir->path());
    std::optional<LogStore> store;
    QCoro::waitFor(openInto(&store));
    QVERIFY(store);

    QCOMPARE(modeOf(store->rootPath()), 0700);
    QCOMPARE(modeOf(day), 0600);
    QCOMPARE(modeOf(rotated), 0600);
    // The old line is still there, so access was narrowed without losing the file's content.
    QCOMPARE(readLogLines(day), QStringList{"old"});
}

void TestLogStore::openUsesApplicationSupport()
{
    AppPaths::setRootOverride(m_dir->path());
    std::optional<LogStore> store;
    QCoro::waitFor(openInto(&store));
    QVERIFY(store);
    QCOMPARE(store->baseDirectory(), m_dir->path());
    // 5242880 bytes is 5 x 1024 x 1024.
    QCOMPARE(store->rotationSize(), 5242880);
    QCOMPARE(store->rootPath(), m_dir->path() + "/logs");
}

QTEST_GUILESS_MAIN(TestLogStore)
#include "tst_log_store.moc"
