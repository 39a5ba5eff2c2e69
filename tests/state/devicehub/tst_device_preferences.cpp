// The four preference files of an identity: what each file reads as, and the one-time clear.
#include "base/app_paths.h"
#include "records/identity/principal_cache_namespace.h"
#include "state/devicehub/device_preferences.h"
#include "test_wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Points the application's paths at a temporary folder for as long as it lives. The tests create
// it before their stores, so the stores are destroyed first and the folder is there for as long as
// they are.
struct PreferenceKit {
    QTemporaryDir root;
    PrincipalCacheNamespace ns =
        PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, QStringLiteral("u7"));

    PreferenceKit() { AppPaths::setRootOverride(root.path()); }
    // The body of a destructor runs before the members are destroyed, so the override is taken
    // back while the temporary folder still exists, and the next row starts from its own.
    ~PreferenceKit() { AppPaths::setRootOverride(QString()); }

    // Writes a file into the folder of the kit's namespace, where the stores built from the same
    // namespace look for it, and replaces what was there.
    void put(const QString& fileName, const QByteArray& bytes) const
    {
        const QString folder = ns.directoryUnder(AppPaths::documents());
        QDir().mkpath(folder);
        QFile file(folder + u'/' + fileName);
        // Stops the whole run, because many rows expect the default: a file that was never written
        // would read as the default too, and the row would pass without testing its content.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write a test file");
        file.write(bytes);
    }
};

// Turns the entries into one line that a row can spell out. The keys of dismissed sessions hold
// NUL characters between their parts, which would be unreadable in a failure message, so each one
// is shown as a bar: the key a, NUL, b, NUL, c with 5 becomes "a|b|c=5". The entries keep the
// order in which the container yields them.
QString preferenceEntriesText(const PreferenceEntries& entries)
{
    QStringList parts;
    for (const auto& [key, value] : entries)
        parts << QString(key).replace(QChar(0), u'|') + u'=' + QString::number(value);
    return parts.join(u',');
}

} // namespace

class TestDevicePreferences : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void selectionReadsOnlyANonEmptyId_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("selected");
        // The unknown key x is there to show that extra keys do not spoil the reading.
        QTest::newRow("id") << QByteArray(R"({"selected_device_id":"d1","x":1})") << QStringLiteral("d1");
        QTest::newRow("empty id") << QByteArray(R"({"selected_device_id":""})") << QString();
        QTest::newRow("number") << QByteArray(R"({"selected_device_id":3})") << QString();
        QTest::newRow("array file") << QByteArray(R"(["d1"])") << QString();
        QTest::newRow("broken file") << QByteArray("{") << QString();
        // Empty bytes stand for no file at all: the test skips writing it, so this row covers a
        // missing file and not one of zero length.
        QTest::newRow("no file") << QByteArray() << QString();
    }

    void selectionReadsOnlyANonEmptyId()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, selected);
        PreferenceKit kit;
        if (!file.isEmpty())
            kit.put(QStringLiteral("device_selection.json"), file);
        DeviceSelectionStore store(kit.ns);
        // An absent selection is turned into an empty string so that the rows can use a plain
        // QString column.
        QCOMPARE(awaitTask(store.load()).value_or(QString()), selected);
    }

    void agentListPreferencesReadTheirModeAndDevice_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("device");
        // An empty device id counts as no device, but the display mode beside it is still read.
        QTest::newRow("switch with empty device")
            << QByteArray(R"({"device_display_mode":"switchDevice","selected_device_id":""})")
            << QStringLiteral("AgentDeviceDisplayMode.switchDevice") << QString();
        QTest::newRow("switch with device")
            << QByteArray(R"({"device_display_mode":"switchDevice","selected_device_id":"d"})")
            << QStringLiteral("AgentDeviceDisplayMode.switchDevice") << QStringLiteral("d");
        // The two keys are judged apart: an unknown mode falls back to all devices, while the
        // device id in the same file is kept.
        QTest::newRow("unknown mode")
            << QByteArray(R"({"device_display_mode":"grid","selected_device_id":"d"})")
            << QStringLiteral("AgentDeviceDisplayMode.allDevices") << QStringLiteral("d");
        QTest::newRow("no file") << QByteArray() << QStringLiteral("AgentDeviceDisplayMode.allDevices")
                                 << QString();
    }

    void agentListPreferencesReadTheirModeAndDevice()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, mode);
        QFETCH(QString, device);
        PreferenceKit kit;
        if (!file.isEmpty())
            kit.put(QStringLiteral("agent_list_preferences.json"), file);
        AgentListPreferencesStore store(kit.ns);
        const AgentListPreferences loaded = awaitTask(store.load());
        QCOMPARE(toString(loaded.displayMode), mode);
        QCOMPARE(loaded.selectedDeviceId.value_or(QString()), device);
        // Whatever was read, defaults included, has to survive being written and read again, so
        // that a save after a load changes nothing.
        QCOMPARE(AgentListPreferences::fromJson(loaded.toJson()), loaded);
    }

    void agentListPreferencesEncodeTheFileKeys()
    {
        // Without a selected device the key is left out, not written as null or as an empty
        // string. The file also holds the bare mode name, without the type prefix that toString
        // puts before it.
        QCOMPARE(QString::fromStdString(AgentListPreferences{}.toJson().dump()),
                 QStringLiteral(R"({"device_display_mode":"allDevices"})"));
        const AgentListPreferences chosen{AgentDeviceDisplayMode::switchDevice, QStringLiteral("d")};
        QCOMPARE(QString::fromStdString(chosen.toJson().dump()),
                 QStringLiteral(R"({"device_display_mode":"switchDevice","selected_device_id":"d"})"));
    }

    void hiddenDirectoriesKeepNumericEntries_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("entries");
        // One bad entry does not cost the others. The fraction of 1.9 is cut off, not rounded,
        // giving 1; the text and the null are dropped; 3 is kept.
        QTest::newRow("mixed") << QByteArray(R"({"hidden_at":{"a":1.9,"b":"x","c":3,"d":null}})")
                               << QStringLiteral("a=1,c=3");
        // A value of the wrong shape, whether under the key or as the whole file, reads as no
        // entries.
        QTest::newRow("not an object") << QByteArray(R"({"hidden_at":[1]})") << QString();
        QTest::newRow("array file") << QByteArray(R"([])") << QString();
    }

    void hiddenDirectoriesKeepNumericEntries()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, entries);
        PreferenceKit kit;
        kit.put(QStringLiteral("hidden_directories.json"), file);
        DirectoryHistoryStore store(kit.ns);
        QCOMPARE(preferenceEntriesText(awaitTask(store.load())), entries);
    }

    void dismissedSessionsKeepValidEntries_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("entries");
        // Only two of the seven entries remain. A key needs three parts with none of them empty,
        // which rules out "a|b" and "a||c". The value has to be an integer of at least 0, which
        // rules out -1, 5.0 and the text "1", while 0 itself stays. The doubled backslash puts the
        // JSON escape for NUL into the file and not a NUL byte.
        QTest::newRow("valid and invalid") << QByteArray(
            "{\"version\":1,\"entries\":{\"a\\u0000b\\u0000c\":5,\"a\\u0000b\":1,\"a\\u0000\\u0000c\":1,"
            "\"x\\u0000y\\u0000z\":-1,\"p\\u0000q\\u0000r\":5.0,\"k\\u0000l\\u0000m\":0,"
            "\"s\\u0000t\\u0000u\":\"1\"}}")
                                           << QStringLiteral("a|b|c=5,k|l|m=0");
        // The entry is valid by itself, so the empty result can only come from the version. A
        // missing version, in the next row, is refused in the same way.
        QTest::newRow("version 2") << QByteArray("{\"version\":2,\"entries\":{\"a\\u0000b\\u0000c\":5}}")
                                   << QString();
        QTest::newRow("version missing")
            << QByteArray("{\"entries\":{\"a\\u0000b\\u0000c\":5}}") << QString();
        QTest::newRow("entries array") << QByteArray(R"({"version":1,"entries":[]})") << QString();
    }

    void dismissedSessionsKeepValidEntries()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, entries);
        PreferenceKit kit;
        kit.put(QStringLiteral("dismissed.json"), file);
        DismissedSessionStore store(kit.ns);
        QCOMPARE(preferenceEntriesText(awaitTask(store.load())), entries);
    }

    void clearDeletesOnceAndReadsTheDefaultForGood()
    {
        PreferenceKit kit;
        kit.put(QStringLiteral("device_selection.json"), R"({"selected_device_id":"d1"})");
        kit.put(QStringLiteral("dismissed.json"), "{\"version\":1,\"entries\":{\"a\\u0000b\\u0000c\":5}}");
        DeviceSelectionStore selection(kit.ns);
        DismissedSessionStore dismissed(kit.ns);
        // Reading d1 first proves that the file was found, so the empty reading at the end is the
        // effect of the clear.
        QCOMPARE(awaitTask(selection.load()), std::optional<QString>(QStringLiteral("d1")));
        awaitTask(selection.clear());
        QVERIFY(!QFile::exists(selection.file()));
        // Puts a file back behind the store's back. The second clear must not delete it, and the
        // load must not read d2 from it either: once cleared, this store object stays at its
        // default.
        kit.put(QStringLiteral("device_selection.json"), R"({"selected_device_id":"d2"})");
        awaitTask(selection.clear());
        QVERIFY(QFile::exists(selection.file()));
        QCOMPARE(awaitTask(selection.load()), std::optional<QString>());

        // A load queued behind a clear reads the default.
        auto cleared = dismissed.clear();
        // The clear above was started but not awaited, so this load is called while the clear may
        // still be under way. It must give no entries and not the 5 that the file held.
        QCOMPARE(preferenceEntriesText(awaitTask(dismissed.load())), QString());
        awaitTask(std::move(cleared));
        // Checked only after the clear's own task has ended, since the load returning does not by
        // itself say that the file is gone.
        QVERIFY(!QFile::exists(dismissed.file()));
    }
};

QTEST_MAIN(TestDevicePreferences)
#include "tst_device_preferences.moc"
