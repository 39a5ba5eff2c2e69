// The sidebar width: the rule that resolves the width for a layout from the preference, the
// space reserved on the right and the window's width, and the store that keeps the preference,
// whose operations run one after another.
#include "state/desktop/desktop_sidebar_width.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// An absent or unreadable file and an empty one both give an empty array, so a comparison with the
// expected JSON fails when the store wrote nothing.
QByteArray sidebarFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folder first, since a store that has not saved yet may have none. A failing
// QVERIFY marks the test as failed but returns only from this helper, so the caller still runs on.
// The file closes when the helper returns, which flushes the bytes before the caller's next load.
void writeSidebarFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

} // namespace

// The slots share no fixture: each store test makes its own temporary folder, so no slot depends
// on what another one saved.
class TestDesktopSidebarWidth : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resolve_data();
    void resolve();
    void storeSavesAndLoads();
    void storeReadsNoPreferenceFrom_data();
    void storeReadsNoPreferenceFrom();
    void storeIgnoresWidthsItCannotKeep();
    void operationsRunInCallOrder();
    void collapseIsKeptBesideTheWidth();
};

void TestDesktopSidebarWidth::resolve_data()
{
    // Each value streamed into a row must have exactly the column's type. That is why the rows
    // write 0.0 and not 0, and std::optional(300.0), which deduces std::optional<double>.
    QTest::addColumn<std::optional<double>>("preferred");
    QTest::addColumn<double>("reserved");
    QTest::addColumn<double>("available");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("width");
    // A typed empty optional, because std::nullopt has a type of its own and would not match the
    // first column.
    const std::optional<double> none;
    QTest::newRow("1200, nothing reserved, no preference")
        << none << 0.0 << 1200.0 << 224.0 << 600.0 << 264.0;
    QTest::newRow("1100 is wide: default 264") << none << 0.0 << 1100.0 << 224.0 << 550.0 << 264.0;
    // Together with the row above this pins the threshold as inclusive: at 1100 the default is
    // 264, just below it 224. The maximum goes on following half the window, 1099.9 / 2 = 549.95.
    QTest::newRow("1099.9 is not: default 224") << none << 0.0 << 1099.9 << 224.0 << 549.95 << 224.0;
    QTest::newRow("a preference within the limits")
        << std::optional(300.0) << 0.0 << 1200.0 << 224.0 << 600.0 << 300.0;
    // A preference that is too wide for this window is cut to the maximum, 900 to 600, and still
    // counts as a preference. The rows below differ: a value outside 224 to 4096 is dropped and
    // the default 264 takes its place.
    QTest::newRow("a preference above the maximum")
        << std::optional(900.0) << 0.0 << 1200.0 << 224.0 << 600.0 << 600.0;
    QTest::newRow("a preference below 224 is no preference")
        << std::optional(200.0) << 0.0 << 1200.0 << 224.0 << 600.0 << 264.0;
    // The window is 12000 wide so that half of it, 6000, lies above 4096 and the cap sets the
    // maximum. A clamped 5000 would give 4096; the expected 264 shows that the value was discarded
    // instead.
    QTest::newRow("a preference above 4096 is no preference")
        << std::optional(5000.0) << 0.0 << 12000.0 << 224.0 << 4096.0 << 264.0;
    QTest::newRow("an infinite preference is no preference")
        << std::optional(kInfinity) << 0.0 << 1200.0 << 224.0 << 600.0 << 264.0;
    // Here the reserved space sets the maximum and not half the window, which would be 480: 960 -
    // 321 - 238 leaves 401 for the rest. The preferred 300 is cut to 238.
    QTest::newRow("960 with 321 reserved, 300 preferred")
        << std::optional(300.0) << 321.0 << 960.0 << 224.0 << 238.0 << 238.0;
    QTest::newRow("960 with 321 reserved, no preference")
        << none << 321.0 << 960.0 << 224.0 << 238.0 << 224.0;
    QTest::newRow("900, nothing reserved") << none << 0.0 << 900.0 << 224.0 << 450.0 << 224.0;
    // The same 401 remains as in the rows for 960, since 900 - 321 - 178 = 401. The maximum has
    // fallen below 224, so the minimum comes down with it, and equal limits leave nothing to drag.
    QTest::newRow("900 with 321 reserved: the handle goes")
        << std::optional(300.0) << 321.0 << 900.0 << 178.0 << 178.0 << 178.0;
    QTest::newRow("600 with 361 reserved") << none << 361.0 << 600.0 << 60.0 << 60.0 << 60.0;
    // Half the window again, now far below 224: both limits are 50 and the preferred 300 gives way
    // to them.
    QTest::newRow("100") << std::optional(300.0) << 0.0 << 100.0 << 50.0 << 50.0 << 50.0;
    QTest::newRow("0") << none << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("a negative window counts as 0") << none << 0.0 << -50.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("an infinite window counts as 0") << none << 0.0 << kInfinity << 0.0 << 0.0 << 0.0;
    QTest::newRow("a reserved width that is not a number counts as 0")
        << none << kNotANumber << 1200.0 << 224.0 << 600.0 << 264.0;
    QTest::newRow("a negative reserved width counts as 0")
        << none << -500.0 << 1200.0 << 224.0 << 600.0 << 264.0;
    QTest::newRow("never above 4096") << none << 0.0 << 20000.0 << 224.0 << 4096.0 << 264.0;
}

void TestDesktopSidebarWidth::resolve()
{
    QFETCH(std::optional<double>, preferred);
    QFETCH(double, reserved);
    QFETCH(double, available);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, width);
    const DesktopSidebarWidthResolution resolved = resolveDesktopSidebarWidth(preferred, reserved, available);
    // The limits are compared before the width, and QCOMPARE leaves the function at the first
    // mismatch. A wrong bound is thus reported as such and not as the wrong width it leads to.
    QCOMPARE(resolved.minimum, minimum);
    QCOMPARE(resolved.maximum, maximum);
    QCOMPARE(resolved.width, width);
}

void TestDesktopSidebarWidth::storeSavesAndLoads()
{
    QTemporaryDir dir;
    // The documents folder does not exist yet, so the first load has to cope with a missing folder
    // and the first save has to create it.
    DesktopSidebarWidthStore store(dir.path() + QStringLiteral("/documents"));
    QCOMPARE(store.filePath(), dir.path() + QStringLiteral("/documents/desktop_sidebar_width.json"));
    QCOMPARE(awaitTask(store.load()), std::optional<double>());
    awaitTask(store.save(300));
    // The bytes are compared and not the parsed value, which fixes the key order, the missing
    // white space and the form of a whole number: 300 is written as 300.0.
    QCOMPARE(sidebarFileBytes(store.filePath()), QByteArray(R"({"version":1,"preferred_width":300.0})"));
    QCOMPARE(awaitTask(store.load()), std::optional<double>(300));
    awaitTask(store.save(287.5));
    QCOMPARE(awaitTask(store.load()), std::optional<double>(287.5));
    awaitTask(store.clear());
    // Clearing removes the file itself; it does not write an empty preference in its place.
    QVERIFY(!QFile::exists(store.filePath()));
    QCOMPARE(awaitTask(store.load()), std::optional<double>());
    // Clearing what is not there is no failure.
    awaitTask(store.clear());
}

void TestDesktopSidebarWidth::storeReadsNoPreferenceFrom_data()
{
    QTest::addColumn<QByteArray>("file");
    // The rows cover a number outside each limit, an unknown version, a value of the wrong type
    // and JSON that breaks off. They all have to end in an empty optional and not in an exception
    // or a clamped width.
    QTest::newRow("200") << QByteArray(R"({"version":1,"preferred_width":200})");
    QTest::newRow("5000") << QByteArray(R"({"version":1,"preferred_width":5000})");
    QTest::newRow("version 2") << QByteArray(R"({"version":2,"preferred_width":300})");
    QTest::newRow("a width as text") << QByteArray(R"({"version":1,"preferred_width":"300"})");
    QTest::newRow("half a file") << QByteArray(R"({"version":1,"preferred_wi)");
}

void TestDesktopSidebarWidth::storeReadsNoPreferenceFrom()
{
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    DesktopSidebarWidthStore store(dir.path());
    writeSidebarFile(store.filePath(), file);
    QCOMPARE(awaitTask(store.load()), std::optional<double>());
    // A file it could not read is left as it is.
    QCOMPARE(sidebarFileBytes(store.filePath()), file);
}

void TestDesktopSidebarWidth::storeIgnoresWidthsItCannotKeep()
{
    QTemporaryDir dir;
    DesktopSidebarWidthStore store(dir.path());
    // 223.5 and 4097 lie just outside the accepted range of 224 to 4096. None of these saves may
    // create the file, and awaiting each one shows that a refused width is no error for the
    // caller.
    for (const double width : {223.5, 4097.0, kInfinity, kNotANumber, -1.0})
        awaitTask(store.save(width));
    QVERIFY(!QFile::exists(store.filePath()));
    // The upper limit itself is accepted, so the range includes 4096.
    awaitTask(store.save(4096));
    QCOMPARE(sidebarFileBytes(store.filePath()), QByteArray(R"({"version":1,"preferred_width":4096.0})"));
    // A refused save also leaves an earlier preference as it was: the load below still gives 4096.
    awaitTask(store.save(223.5));
    QCOMPARE(awaitTask(store.load()), std::optional<double>(4096));
}

void TestDesktopSidebarWidth::operationsRunInCallOrder()
{
    QTemporaryDir dir;
    DesktopSidebarWidthStore store(dir.path());
    // All six operations are started before one is awaited, so only the store can keep them in
    // order. The file should go through 320, gone, 410, gone; each load reports the state at its
    // own place in that sequence.
    QCoro::Task<> saved = store.save(320);
    QCoro::Task<std::optional<double>> loaded = store.load();
    QCoro::Task<> cleared = store.clear();
    QCoro::Task<std::optional<double>> afterClear = store.load();
    QCoro::Task<> savedAgain = store.save(410);
    QCoro::Task<> clearedAgain = store.clear();
    // Awaited first although it was called fourth: the order of waiting must not change the order
    // of running. Had it overtaken the clear, it would read 320. The moves are needed because a
    // QCoro task cannot be copied.
    QCOMPARE(awaitTask(std::move(afterClear)), std::optional<double>());
    QCOMPARE(awaitTask(std::move(loaded)), std::optional<double>(320));
    awaitTask(std::move(saved));
    awaitTask(std::move(cleared));
    awaitTask(std::move(savedAgain));
    awaitTask(std::move(clearedAgain));
    // A clear queued after a save leaves no file.
    QVERIFY(!QFile::exists(store.filePath()));
}

void TestDesktopSidebarWidth::collapseIsKeptBesideTheWidth()
{
    QTemporaryDir dir;
    DesktopSidebarWidthStore store(dir.path());
    QCOMPARE(awaitTask(store.loadCollapsed()), std::optional<bool>());
    awaitTask(store.save(300));
    awaitTask(store.saveCollapsed(true));
    // The collapse has a file of its own next to the width file, so saving or clearing one need
    // not rewrite the other.
    QCOMPARE(store.collapsedFilePath(), dir.path() + QStringLiteral("/desktop_sidebar_collapsed.json"));
    QCOMPARE(awaitTask(store.loadCollapsed()), std::optional<bool>(true));
    // The width file keeps its own two keys, as other versions read it.
    QCOMPARE(sidebarFileBytes(store.filePath()), QByteArray(R"({"version":1,"preferred_width":300.0})"));
    awaitTask(store.saveCollapsed(false));
    // A second store on the same folder does the reading, so the value has to come from the disk
    // and not from something the first store remembers.
    QCOMPARE(awaitTask(DesktopSidebarWidthStore(dir.path()).loadCollapsed()), std::optional<bool>(false));
    // Resetting the width leaves the collapse alone.
    awaitTask(store.clear());
    // An empty optional would mean that nothing was saved; false means the sidebar was saved as
    // not collapsed, and that has to survive the width's reset.
    QCOMPARE(awaitTask(store.loadCollapsed()), std::optional<bool>(false));
    // Text in place of a boolean reads as no saved state, like a width stored as text.
    writeSidebarFile(store.collapsedFilePath(), QByteArray(R"({"version":1,"collapsed":"yes"})"));
    QCOMPARE(awaitTask(store.loadCollapsed()), std::optional<bool>());
}

QTEST_MAIN(TestDesktopSidebarWidth)
#include "tst_desktop_sidebar_width.moc"
