// A build pointed at the local stand-ins takes their ports from its environment when it starts:
// CTest runs this case with VANDREL_STANDIN_PORT=47000 (never a build's own port, which lies
// between 20000 and 32000), and every server setting the stand-ins fill must name that port
// (the Praxen Hub the next one).
#include "base/standin_ports.h"
#include "net/upload/doc_upload_client.h"
#include "records/assistant/pellum_ai_stream.h"
#include "records/hub/hub_config.h"
#include "records/hub/praxen_hub_credential.h"
#include "records/im/im_config.h"
#include "records/im/im_url_allow_lists.h"
#include "records/provider/provider_services.h"

#include <QTest>

using namespace vandrel;

// The first two tests pass their input in and run in any environment. The last one reads the real
// environment, so it passes only with the variable set as CTest sets it.
class TestStandinPorts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void environmentNamesThePort_data();
    void environmentNamesThePort();
    void marksAreFilledIn_data();
    void marksAreFilledIn();
    void everyStandinSettingFollowsTheEnvironment();
};

void TestStandinPorts::environmentNamesThePort_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("port");

    // A result of 0 means that no usable port was named. The rows below go through accepted forms
    // first and then refused ones.
    QTest::newRow("a port") << QByteArray("23550") << 23550;
    // Blanks and line ends around the number are dropped, as a value read from a file or a shell
    // may bring them along.
    QTest::newRow("spaces and a line end around it") << QByteArray(" 41000\n") << 41000;
    // Leading zeros are allowed up to a point: five digits give 80 here, while the seven digits of
    // a later row are refused although they stand for the same number.
    QTest::newRow("leading zeros") << QByteArray("00080") << 80;
    // The highest port accepted, because the port after it, 65535, still exists.
    QTest::newRow("the last with a port after it") << QByteArray("65534") << 65534;
    // The Praxen Hub needs the next port.
    QTest::newRow("the last port") << QByteArray("65535") << 0;
    QTest::newRow("beyond ports") << QByteArray("70000") << 0;
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("empty") << QByteArray("") << 0;
    QTest::newRow("negative") << QByteArray("-1") << 0;
    // Only digits count: a sign, a prefix or trailing text makes the whole value invalid, and no
    // part of it is used.
    QTest::newRow("signed") << QByteArray("+8080") << 0;
    QTest::newRow("hexadecimal") << QByteArray("0x50") << 0;
    QTest::newRow("trailing text") << QByteArray("8080x") << 0;
    QTest::newRow("too many digits") << QByteArray("0000080") << 0;
    QTest::newRow("an address") << QByteArray("127.0.0.1:8080") << 0;
}

void TestStandinPorts::environmentNamesThePort()
{
    QFETCH(QByteArray, value);
    QFETCH(int, port);
    // Widened to int to match the column, since QCOMPARE wants the same type on both sides.
    QCOMPARE(int(standinPortFrom(value)), port);
}

void TestStandinPorts::marksAreFilledIn_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("filled");

    // All rows are filled with port 31000, so the plain mark becomes 31000 and the second kind of
    // mark 31001.
    QTest::newRow("socket") << QStringLiteral("wss://127.0.0.1:{standin-port}/ws")
                            << QStringLiteral("wss://127.0.0.1:31000/ws");
    QTest::newRow("Praxen Hub socket") << QStringLiteral("wss://127.0.0.1:{standin-praxen-port}/ws")
                                       << QStringLiteral("wss://127.0.0.1:31001/ws");
    QTest::newRow("named host") << QStringLiteral("https://localhost:{standin-port}/pellum/api.do")
                                << QStringLiteral("https://localhost:31000/pellum/api.do");
    // A setting may hold several addresses, and each mark in it must be replaced, not just the
    // first.
    QTest::newRow("a list") << QStringLiteral(
        "https://127.0.0.1:{standin-port}/doc/,https://a.example:{standin-port}/")
                            << QStringLiteral("https://127.0.0.1:31000/doc/,https://a.example:31000/");
    QTest::newRow("a port alone") << QStringLiteral("{standin-port}") << QStringLiteral("31000");
    // A setting without a mark keeps the port it names, so real server addresses pass through
    // unchanged.
    QTest::newRow("no mark") << QStringLiteral("https://hub.example:443/ws")
                             << QStringLiteral("https://hub.example:443/ws");
    QTest::newRow("empty") << QString() << QString();
}

void TestStandinPorts::marksAreFilledIn()
{
    QFETCH(QString, setting);
    QFETCH(QString, filled);
    QCOMPARE(fillStandinPorts(setting, 31000), filled);
}

void TestStandinPorts::everyStandinSettingFollowsTheEnvironment()
{
    // Checked first, so that a run without the variable fails here with a clear cause and not in
    // one of the settings below.
    QCOMPARE(qgetenv("VANDREL_STANDIN_PORT"), QByteArray("47000"));
    QCOMPARE(int(standinPort()), 47000);

    // No slash at the end: each setting below adds its own path, and some expect the bare origin.
    const QString origin = QStringLiteral("https://127.0.0.1:47000");
    QCOMPARE(HubConfig::builtInHubUrl(), QStringLiteral("wss://127.0.0.1:47000/ws"));
    // The only setting here on the following port, 47000 + 1.
    QCOMPARE(builtInPraxenHubUrl(), QStringLiteral("wss://127.0.0.1:47001/ws"));
    QCOMPARE(ImConfig::fromBuildDefines().baseUrl, origin + QStringLiteral("/im"));
    QCOMPARE(DocUploadSettings::buildBaseUrls(), QStringList{origin + QStringLiteral("/doc/")});
    QCOMPARE(configurationCentreBaseUrl(), origin + QStringLiteral("/confc/"));
    QCOMPARE(dovettaServiceUrl(), origin);
    QCOMPARE(dovettaWholesaleBaseUrl(), origin + QStringLiteral("/pellum/"));
    // Uses the host's name instead of its number, so it cannot be built from `origin`.
    QCOMPARE(pellumGatewayUrl(), QStringLiteral("https://localhost:47000/pellum/api.do"));
    QCOMPARE(pellumAiServiceBaseUrl(), origin);

    // Their videos play from the port they listen on, and from no other.
    const ImUrlAllowLists& lists = ImUrlAllowLists::buildDefaults();
    QCOMPARE(lists.vodPlaybackPort(), 47000);
    QVERIFY(lists.allowsVodUrl(origin + QStringLiteral("/vod/sample.mp4")));
    QVERIFY(!lists.allowsVodUrl(QStringLiteral("https://127.0.0.1:47001/vod/sample.mp4")));
    // Without a port, https means 443, which is not the port the videos play from.
    QVERIFY(!lists.allowsVodUrl(QStringLiteral("https://127.0.0.1/vod/sample.mp4")));
}

QTEST_GUILESS_MAIN(TestStandinPorts)
#include "tst_standin_ports.moc"
