// Reading the appcast and its signature, and ordering versions.

#include "host/update/appcast.h"
#include "host/update/update_signature.h"

#include "update_archive_kit.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

class TestAppcast : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void itemsAreRead();
    void brokenOrForeignDocuments_data();
    void brokenOrForeignDocuments();
    void unusableItemsAreLeftOut();
    void feedSignature();
    void versionOrder_data();
    void versionOrder();
};

// Reads a feed of two items back field by field. The two differ in policy and in the minimum
// version, so a value carried over from one item to the next would show.
void TestAppcast::itemsAreRead()
{
    const QByteArray xml = makeAppcast({
        {"60", "1.5.0", "notify", "60", "https://updates.example/1.5.0.tar.gz", 1234, QByteArray(64, 'S')},
        {"61", "1.6.0", "auto", "", "https://updates.example/1.6.0.tar.gz", 99, QByteArray(64, 'T')},
    });
    const std::optional<QList<AppcastItem>> items = parseAppcast(xml);
    QVERIFY(items);
    QCOMPARE(items->size(), 2);
    const AppcastItem& first = items->at(0);
    QCOMPARE(first.version, QStringLiteral("60"));
    QCOMPARE(first.displayVersion, QStringLiteral("1.5.0"));
    QCOMPARE(first.minimumAutoupdateVersion, std::optional<QString>(QStringLiteral("60")));
    QCOMPARE(first.customProperties.value(QStringLiteral("vandrel:updatePolicy")), QStringLiteral("notify"));
    QCOMPARE(first.archiveUrl, QUrl(QStringLiteral("https://updates.example/1.5.0.tar.gz")));
    // QCOMPARE wants the same type on both sides, hence the explicit qint64.
    QCOMPARE(first.archiveLength, qint64(1234));
    QCOMPARE(first.archiveSignature, QByteArray(64, 'S'));
    // The empty minimum version given to the second item has to come back as an absent value, not
    // as an empty string.
    QVERIFY(!items->at(1).minimumAutoupdateVersion);
    QCOMPARE(items->at(1).customProperties.value(QStringLiteral("vandrel:updatePolicy")),
             QStringLiteral("auto"));
}

void TestAppcast::brokenOrForeignDocuments_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not rss") << QByteArray("<feed><channel/></feed>");
    QTest::newRow("no channel") << QByteArray("<rss version=\"2.0\"></rss>");
    QTest::newRow("cut off")
        << makeAppcast({{"60", "1.5.0", "auto", "", "https://u.example/a", 1, {}}}).left(300);
    // The feed is complete here, but a second root element opens after it, which is not
    // well-formed XML.
    QTest::newRow("trailing garbage") << makeAppcast({}) + "<rss>";
    // Entity b stands for three times a, so the title would expand to 12 letters.
    QTest::newRow("entity bomb") << QByteArray(
        "<!DOCTYPE r [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]>"
        "<rss><channel><item><title>&b;</title></item></channel></rss>");
}

// Two outcomes pass: the document is refused as a whole, or it parses and yields no items. A
// returned item fails the row.
void TestAppcast::brokenOrForeignDocuments()
{
    QFETCH(QByteArray, xml);
    const std::optional<QList<AppcastItem>> items = parseAppcast(xml);
    // An internal entity may parse, but never into an item: there is no enclosure.
    QVERIFY(!items || items->isEmpty());
}

// One unusable item must not spoil the feed: parsing succeeds and the good items keep their order.
// Plain http is accepted for the loopback address, so 62 stays while 61, with the same scheme and
// another host, goes.
void TestAppcast::unusableItemsAreLeftOut()
{
    const QByteArray xml = makeAppcast({
        {"", "1.5.0", "auto", "", "https://u.example/a.tar.gz", 1, {}},    // no version
        {"60", "1.5.0", "auto", "", "ftp://u.example/a.tar.gz", 1, {}},    // no https
        {"61", "1.6.0", "auto", "", "http://u.example/a.tar.gz", 1, {}},   // plain http elsewhere
        {"62", "1.7.0", "auto", "", "http://127.0.0.1:9/a.tar.gz", 1, {}}, // this machine
        {"63", "1.8.0", "auto", "", "https://u.example/b.tar.gz", 1, {}},
    });
    const std::optional<QList<AppcastItem>> items = parseAppcast(xml);
    QVERIFY(items);
    QStringList versions;
    for (const AppcastItem& item : *items)
        versions << item.version;
    QCOMPARE(versions, (QStringList{QStringLiteral("62"), QStringLiteral("63")}));
}

// Splitting and verifying are separate steps: splitFeedSignature takes the signature off the end
// and gives back the exact bytes that were signed, then verifyUpdateSignature checks those bytes
// against a public key. If the split changed the body by a single byte, the good signature would
// no longer match.
void TestAppcast::feedSignature()
{
    const KitKeys keys;
    const QByteArray body = makeAppcast({{"60", "1.5.0", "auto", "", "https://u.example/a", 1, {}}});
    const SignedFeed signedFeed = splitFeedSignature(keys.signedFeed(body));
    QCOMPARE(signedFeed.body, body);
    QVERIFY(signedFeed.signature);
    QVERIFY(verifyUpdateSignature(signedFeed.body, *signedFeed.signature, keys.publicKey));

    // One changed byte of the body, a foreign key, or no signature at all.
    QByteArray tampered = keys.signedFeed(body);
    // The replacement has the same length, so the layout of the feed and its signature stay as
    // they were and only the signed content differs.
    tampered.replace("1.5.0", "1.9.0");
    const SignedFeed changed = splitFeedSignature(tampered);
    QVERIFY(!verifyUpdateSignature(changed.body, *changed.signature, keys.publicKey));
    const KitKeys other;
    QVERIFY(!verifyUpdateSignature(signedFeed.body, *signedFeed.signature, other.publicKey));
    QVERIFY(!splitFeedSignature(body).signature);
    // A signature comment followed by more XML does not sign the feed.
    QVERIFY(!splitFeedSignature(keys.signedFeed(body) + "<rss/>").signature);
    // One byte short of the 64 used for signatures above: a wrong length has to give false like
    // any other mismatch.
    QVERIFY(!verifyUpdateSignature(body, QByteArray(63, 'x'), keys.publicKey));
}

void TestAppcast::versionOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("numbers") << "57"
                             << "60" << -1;
    // As text "100" sorts before "99", because 1 comes before 9; as numbers the order is the other
    // way round.
    QTest::newRow("numeric not textual") << "100"
                                         << "99" << 1;
    // The parts are compared one by one: the first is equal, then 10 is above 9, and the last part
    // no longer counts.
    QTest::newRow("dotted") << "1.10.0"
                            << "1.9.3" << 1;
    QTest::newRow("missing part is zero") << "1.4"
                                          << "1.4.0" << 0;
    // The first two parts are equal, so the third decides, and there a number ranks above a word.
    QTest::newRow("release after tag") << "1.4.0"
                                       << "1.4.beta" << 1;
    QTest::newRow("equal") << "60"
                           << "60" << 0;
}

// Compares in both directions, so the order has to be antisymmetric. The result must be exactly
// -1, 0 or 1: a function returning some other positive number for "greater" would fail.
void TestAppcast::versionOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(compareUpdateVersions(a, b), order);
    QCOMPARE(compareUpdateVersions(b, a), -order);
}

QTEST_MAIN(TestAppcast)
#include "tst_appcast.moc"
