// The desktop text scale: its file store (what it reads, what and when it writes), the
// controller's steps with their boundaries and notices, the stored value taken at start unless
// a step came first, and nothing changing after disposal.
#include "base/app_paths.h"
#include "state/desktop/desktop_font_scale.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// A missing file and an empty one both give empty bytes; a test that has to tell them apart also
// asks QFile::exists().
QByteArray fontScaleFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed QVERIFY marks the test as failed but returns from this helper alone, so the caller runs
// on.
void writeFontScaleFile(const QString& path, const QByteArray& bytes)
{
    // QFile does not create missing parent folders, so they are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Opens once and stays open. The flag serves a load that begins after the opening, the signal one
// that is already waiting.
class FontScaleGate : public QObject {
    Q_OBJECT
public:
    void open(std::optional<int> value)
    {
        // Value and flag are set before the signal, because a waiting coroutine may resume inside
        // the emit and read them at once.
        stored = value;
        opened = true;
        Q_EMIT released();
    }
    std::optional<int> stored;
    bool opened = false;
Q_SIGNALS:
    void released();
};

// A persistence whose load answers only when the test opens its gate, and which records saves.
class GatedFontScalePersistence final : public DesktopFontScalePersistence {
public:
    explicit GatedFontScalePersistence(FontScaleGate* gate)
        : m_gate(gate)
    {
    }
    // Not a coroutine itself: it counts the call and passes the gate on, so the part that waits
    // has no use for this object and can outlive it.
    QCoro::Task<std::optional<int>> load() override
    {
        ++loads;
        return waitForGate(m_gate);
    }
    QCoro::Task<> save(int percent) override
    {
        saves.append(percent);
        return savedNow();
    }
    int loads = 0;
    QList<int> saves;

private:
    // Static and with the gate taken by value, so the suspended coroutine holds its own QPointer
    // and does not touch the persistence.
    static QCoro::Task<std::optional<int>> waitForGate(QPointer<FontScaleGate> gate)
    {
        // Without the flag, a load begun after open() would wait for a signal that has already
        // gone by.
        if (gate && !gate->opened)
            co_await qCoro(gate.data(), &FontScaleGate::released);
        // Checked again because the gate may have been destroyed during the wait; the QPointer is
        // then null and nothing counts as stored.
        co_return gate ? gate->stored : std::nullopt;
    }
    static QCoro::Task<> savedNow() { co_return; }
    QPointer<FontScaleGate> m_gate;
};

// A controller on the real store in a scratch documents directory.
struct FontScaleKit {
    QTemporaryDir dir;
    std::shared_ptr<DesktopFontScaleStore> store = std::make_shared<DesktopFontScaleStore>(dir.path());
    DesktopFontScaleController controller{store};

    QString path() const { return store->filePath(); }
    // Waits (the thread pool writes) until the file holds `percent`.
    [[nodiscard]] bool waitForStored(int percent) const
    {
        // Reads the file anew at each try and compares all its bytes, so an older or half-written
        // content just means waiting on.
        return waitFor(
            [this, percent] { return fontScaleFileBytes(path()) == encodeDesktopFontScaleFile(percent); });
    }
    void startAt(int percent)
    {
        // Written before initialize(), which is when the controller reads the stored value.
        writeFontScaleFile(path(), encodeDesktopFontScaleFile(percent));
        awaitTask(controller.initialize());
        QCOMPARE(controller.percent(), percent);
    }
};

using FontScaleStep = DesktopFontScaleChange (DesktopFontScaleController::*)();

} // namespace

// Must stand at global scope, outside the namespaces. It lets a pointer to a member function
// travel through the test table as a QVariant.
Q_DECLARE_METATYPE(FontScaleStep)

class TestDesktopFontScale : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storeWritesAndReads();
    void storeWritesInCallOrder();
    void storeIgnoresPercentagesOutsideTheSet();
    void startsFromTheFile_data();
    void startsFromTheFile();
    void steps_data();
    void steps();
    void repeatedIncreaseStopsAt160();
    void aStepDuringTheLoadWins();
    void nothingChangesAfterDisposal();
};

void TestDesktopFontScale::storeWritesAndReads()
{
    QTemporaryDir dir;
    // Neither folder exists yet: a load must cope with that and create nothing, while the save has
    // to create both.
    DesktopFontScaleStore store(dir.path() + QStringLiteral("/missing/documents"));
    QCOMPARE(store.filePath(), dir.path() + QStringLiteral("/missing/documents/desktop_font_scale.json"));
    QCOMPARE(awaitTask(store.load()), std::optional<int>());
    QVERIFY(!QFile::exists(store.filePath()));
    awaitTask(store.save(110));
    // The exact bytes are part of the format, including the order of the keys and the absence of
    // spaces.
    QCOMPARE(fontScaleFileBytes(store.filePath()),
             QByteArray(R"({"schema_version":1,"text_scale_percent":110})"));
    QCOMPARE(awaitTask(store.load()), std::optional<int>(110));
}

void TestDesktopFontScale::storeWritesInCallOrder()
{
    QTemporaryDir dir;
    DesktopFontScaleStore store(dir.path());
    // A QCoro task starts when it is called, so all three saves are under way before the first is
    // awaited.
    QCoro::Task<> first = store.save(120);
    QCoro::Task<> second = store.save(90);
    QCoro::Task<> third = store.save(140);
    // Awaited in an order other than that of the calls. If the awaits decided the order, 90 would
    // be written last; by call order it is 140.
    awaitTask(std::move(third));
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    QCOMPARE(awaitTask(store.load()), std::optional<int>(140));
}

void TestDesktopFontScale::storeIgnoresPercentagesOutsideTheSet()
{
    QTemporaryDir dir;
    DesktopFontScaleStore store(dir.path());
    // 85 lies between two steps, 170 above the largest, and 0 and -10 below the smallest. The save
    // must finish without an error and without making a file.
    for (const int percent : {85, 170, 0, -10})
        awaitTask(store.save(percent));
    QVERIFY(!QFile::exists(store.filePath()));
    awaitTask(store.save(130));
    // Within the range but not a step, so the 130 stored before has to survive.
    awaitTask(store.save(125));
    QCOMPARE(awaitTask(store.load()), std::optional<int>(130));
}

void TestDesktopFontScale::startsFromTheFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("notifications");
    // Empty bytes mean that the test writes no file at all.
    QTest::newRow("no file: 100") << QByteArray() << 100 << 0;
    QTest::newRow("stored 120") << QByteArray(R"({"schema_version":1,"text_scale_percent":120})") << 120 << 1;
    // The file is valid, but its value equals the default, so there is no change to announce.
    QTest::newRow("stored 100 changes nothing")
        << QByteArray(R"({"schema_version":1,"text_scale_percent":100})") << 100 << 0;
    // Equal to 120 as a number, yet refused for being written with a decimal point. A reader that
    // compared the numeric value alone would fail this row.
    QTest::newRow("stored 120.0: 100")
        << QByteArray(R"({"schema_version":1,"text_scale_percent":120.0})") << 100 << 0;
    QTest::newRow("stored 85: 100") << QByteArray(R"({"schema_version":1,"text_scale_percent":85})") << 100
                                    << 0;
    // The percentage would be valid, so it is the schema version alone that rejects the file.
    QTest::newRow("schema 2: 100") << QByteArray(R"({"schema_version":2,"text_scale_percent":120})") << 100
                                   << 0;
    QTest::newRow("not JSON: 100") << QByteArray("字体 120%") << 100 << 0;
}

void TestDesktopFontScale::startsFromTheFile()
{
    QFETCH(QByteArray, file);
    QFETCH(int, percent);
    QFETCH(int, notifications);
    FontScaleKit kit;
    if (!file.isEmpty())
        writeFontScaleFile(kit.path(), file);
    QSignalSpy changed(&kit.controller, &DesktopFontScaleController::changed);
    // Held without awaiting, so that the loading state can be seen before the result arrives.
    QCoro::Task<> loading = kit.controller.initialize();
    QVERIFY(kit.controller.isLoading());
    awaitTask(std::move(loading));
    QVERIFY(!kit.controller.isLoading());
    QCOMPARE(kit.controller.percent(), percent);
    QCOMPARE(changed.size(), notifications);
    // Nothing is written back, and a missing file is not created by the start.
    QCOMPARE(fontScaleFileBytes(kit.path()), file);
    QCOMPARE(QFile::exists(kit.path()), !file.isEmpty());
}

void TestDesktopFontScale::steps_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<FontScaleStep>("step");
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<int>("boundary");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<std::optional<int>>("stored");
    const auto none = int(DesktopFontScaleBoundary::none);
    QTest::newRow("increase from 100") << 100 << &DesktopFontScaleController::increase << 110 << true << none
                                       << QStringLiteral("字体 110%") << std::optional<int>(110);
    QTest::newRow("increase from 150 reaches 160")
        << 150 << &DesktopFontScaleController::increase << 160 << true << none << QStringLiteral("字体 160%")
        << std::optional<int>(160);
    // A step at the limit changes nothing but still reports which limit it met, and that decides
    // the notice.
    QTest::newRow("increase at 160") << 160 << &DesktopFontScaleController::increase << 160 << false
                                     << int(DesktopFontScaleBoundary::maximum)
                                     << QStringLiteral("已是最大字体 160%") << std::optional<int>(160);
    QTest::newRow("decrease from 100") << 100 << &DesktopFontScaleController::decrease << 90 << true << none
                                       << QStringLiteral("字体 90%") << std::optional<int>(90);
    QTest::newRow("decrease at 80") << 80 << &DesktopFontScaleController::decrease << 80 << false
                                    << int(DesktopFontScaleBoundary::minimum)
                                    << QStringLiteral("已是最小字体 80%") << std::optional<int>(80);
    // Going back to the default is stored as an explicit 100; the file is not removed.
    QTest::newRow("reset at 130 writes 100")
        << 130 << &DesktopFontScaleController::reset << 100 << true << none << QStringLiteral("字体 100%")
        << std::optional<int>(100);
    // No file exists at 100 and nothing changes, so nothing is saved and the store still has no
    // value, although the notice is shown.
    QTest::newRow("reset at 100 still shows its notice")
        << 100 << &DesktopFontScaleController::reset << 100 << false << none << QStringLiteral("字体 100%")
        << std::optional<int>();
}

void TestDesktopFontScale::steps()
{
    QFETCH(int, start);
    QFETCH(FontScaleStep, step);
    QFETCH(int, percent);
    QFETCH(bool, changed);
    QFETCH(int, boundary);
    QFETCH(QString, notice);
    QFETCH(std::optional<int>, stored);
    FontScaleKit kit;
    // A start at 100 writes no file, which lets the reset row show that an unchanged value is not
    // saved.
    if (start != 100)
        kit.startAt(start);
    else
        awaitTask(kit.controller.initialize());
    const QByteArray before = fontScaleFileBytes(kit.path());
    // Set up after the start, because loading a stored value such as 150 emits the signal too. The
    // revision is read here for the same reason.
    QSignalSpy notified(&kit.controller, &DesktopFontScaleController::changed);
    const qint64 revision = kit.controller.revision();

    const DesktopFontScaleChange result = (kit.controller.*step)();
    QCOMPARE(result,
             (DesktopFontScaleChange{
                 .percent = percent, .changed = changed, .boundary = DesktopFontScaleBoundary(boundary)}));
    QCOMPARE(DesktopFontScaleController::noticeFor(result), notice);
    QCOMPARE(kit.controller.percent(), percent);
    // No events run between the step and this check, so the signal has to be emitted within the
    // step itself.
    QCOMPARE(notified.size(), changed ? 1 : 0);
    QCOMPARE(kit.controller.revision(), revision + (changed ? 1 : 0));
    // The same division as the expected result, so the comparison is sound: 110 gives 1.1.
    QCOMPARE(kit.controller.factor(), percent / 100.0);
    // The rows that change have a stored value, so it may be dereferenced here. The write happens
    // in the background and has to be waited for; without a change the bytes must be as before.
    if (changed)
        QVERIFY(kit.waitForStored(*stored));
    else
        QCOMPARE(fontScaleFileBytes(kit.path()), before);
    QCOMPARE(awaitTask(kit.store->load()), stored);
}

void TestDesktopFontScale::repeatedIncreaseStopsAt160()
{
    FontScaleKit kit;
    awaitTask(kit.controller.initialize());
    QList<int> seen;
    // Six presses lead from 100 to 160 and the last two stay there. Nothing is awaited between
    // them, so several saves can be pending at once.
    for (int press = 0; press < 8; ++press)
        seen.append(kit.controller.increase().percent);
    QCOMPARE(seen, (QList<int>{110, 120, 130, 140, 150, 160, 160, 160}));
    QVERIFY(kit.waitForStored(160));
    // Gives a late write the chance to land, so that an older percentage overwriting 160 would be
    // seen by the load below.
    drainEvents();
    QCOMPARE(awaitTask(kit.store->load()), std::optional<int>(160));
}

void TestDesktopFontScale::aStepDuringTheLoadWins()
{
    FontScaleGate gate;
    auto persistence = std::make_shared<GatedFontScalePersistence>(&gate);
    DesktopFontScaleController controller(persistence);
    // The load is now suspended at the gate, and the controller stands at its default of 100.
    QCoro::Task<> loading = controller.initialize();
    // A second start while loading asks nothing more.
    awaitTask(controller.initialize());
    QCOMPARE(persistence->loads, 1);
    // The step works from the default while the load is open: 100 becomes 110.
    QCOMPARE(controller.increase().percent, 110);
    // The stored 150 arrives after the user's choice and has to be dropped, or the text would jump
    // from 110 to 150.
    gate.open(150);
    awaitTask(std::move(loading));
    QCOMPARE(controller.percent(), 110);
    // Just the step was saved; the end of the load writes nothing.
    QCOMPARE(persistence->saves, QList<int>{110});
}

void TestDesktopFontScale::nothingChangesAfterDisposal()
{
    FontScaleGate gate;
    auto persistence = std::make_shared<GatedFontScalePersistence>(&gate);
    auto controller = std::make_unique<DesktopFontScaleController>(persistence);
    QSignalSpy changed(controller.get(), &DesktopFontScaleController::changed);
    QCoro::Task<> loading = controller->initialize();
    // Disposed while the load still waits, so the resumed load has to see the disposal before it
    // applies 150.
    controller->dispose();
    gate.open(150);
    awaitTask(std::move(loading));
    QCOMPARE(controller->percent(), 100);
    // Steps after disposal report the current percentage with no change and no boundary, and they
    // do not throw.
    QCOMPARE(controller->increase(), (DesktopFontScaleChange{.percent = 100}));
    QCOMPARE(controller->reset(), (DesktopFontScaleChange{.percent = 100}));
    QCOMPARE(changed.size(), 0);
    QVERIFY(persistence->saves.isEmpty());
    // A load that ends after the controller is gone touches nothing.
    FontScaleGate lateGate;
    auto late = std::make_shared<GatedFontScalePersistence>(&lateGate);
    auto gone = std::make_unique<DesktopFontScaleController>(late);
    QCoro::Task<> lateLoading = gone->initialize();
    // The controller is destroyed while its own coroutine is suspended, so what runs after the
    // wait must not reach into it.
    gone.reset();
    lateGate.open(140);
    // That the task ends normally is the point of this part; there is no controller left to ask.
    awaitTask(std::move(lateLoading));
    QCOMPARE(late->loads, 1);
}

QTEST_MAIN(TestDesktopFontScale)
#include "tst_desktop_font_scale.moc"
