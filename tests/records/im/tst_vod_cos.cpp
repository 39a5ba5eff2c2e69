/*
 * Checks how an object-storage upload is addressed and signed: the bucket, host and object key are
 * put together, the key is percent-encoded into a path, and host and path go into the
 * authorization text. The free functions are tested with literal inputs, then a VodApplyOutcome is
 * filled by hand to show that its own methods reach the same signature. Where a host has to be
 * built, a scoped settings object supplies the storage domain and must outlive the calls that read
 * it.
 */
#include "records/im/vod_cos.h"
#include "records/im/vod_records.h"

#include "scoped_vod_service_settings.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

class TestVodCos : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void authorization_data();
    void authorization();
    void objectKeyIsEncodedByteByByte_data();
    void objectKeyIsEncodedByteByByte();
    void outcomeSignsItsOwnHostAndPath();
    void bucketAndHost();
};

// The expected signatures were computed apart from this code, step by step with
// `openssl dgst -sha1 [-hmac key]` over the key time, the HTTP string and the string to sign.
void TestVodCos::authorization_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("secretId");
    QTest::addColumn<QString>("secretKey");
    QTest::addColumn<qint64>("second");
    QTest::addColumn<QString>("uriPath");
    QTest::addColumn<QString>("signature");

    // The path is handed over already percent-encoded. Host, key, second and path match those in
    // outcomeSignsItsOwnHostAndPath, so both tests expect one signature.
    QTest::newRow("encoded path") << "examplebucket-1250000000.cos.ap-guangzhou.myqcloud.com"
                                  << "AKIDtest"
                                  << "secretKeyTest" << qint64(1700000000)
                                  << "/videos/%E8%A7%86%E9%A2%91%20one.mp4"
                                  << "a345d87a1054c8a1eb7cd2cdbf4fd07d55616e43";
    // The secret key holds a character outside Latin-1, so narrowing the key to Latin-1 before
    // hashing would change the signature.
    QTest::newRow("non-ascii secret") << "b-1.cos.ap-shanghai.example.test"
                                      << "AKID2"
                                      << "k2/+=密" << qint64(1234567890) << "/a/b.mov"
                                      << "522abc59bdc741be28bae7a447d9d95023571923";
}

void TestVodCos::authorization()
{
    QFETCH(QString, host);
    QFETCH(QString, secretId);
    QFETCH(QString, secretKey);
    QFETCH(qint64, second);
    QFETCH(QString, uriPath);
    QFETCH(QString, signature);

    // The signature is valid for one hour: second 1700000000 gives "1700000000;1700003600". The
    // same pair fills both q-sign-time and q-key-time.
    const QString keyTime = QString::number(second) + ";" + QString::number(second + 3600);
    QCOMPARE(vodCosAuthorization(host, secretId, secretKey, second, uriPath),
             "q-sign-algorithm=sha1&q-ak=" + secretId + "&q-sign-time=" + keyTime + "&q-key-time=" + keyTime
                 + "&q-header-list=host&q-url-param-list=&q-signature=" + signature);
}

void TestVodCos::objectKeyIsEncodedByteByByte_data()
{
    QTest::addColumn<QString>("objectKey");
    QTest::addColumn<QString>("uri");

    QTest::newRow("chinese and blanks") << "videos/视频 one.mp4"
                                        << "/videos/%E8%A7%86%E9%A2%91%20one.mp4";
    QTest::newRow("unreserved kept") << "a-b.c_d~e/F9.mp4"
                                     << "/a-b.c_d~e/F9.mp4";
    // The object key is taken as raw text, so its percent sign is itself escaped to %25 and not
    // read as the start of an escape.
    QTest::newRow("reserved encoded") << "a+b=c&d%e:f.mp4"
                                      << "/a%2Bb%3Dc%26d%25e%3Af.mp4";
}

void TestVodCos::objectKeyIsEncodedByteByByte()
{
    QFETCH(QString, objectKey);
    QFETCH(QString, uri);
    QCOMPARE(vodCosUri(objectKey), uri);
    // Outside the path nothing is spared, not even a slash.
    QCOMPARE(vodCosPercentEncode(QStringLiteral("a/b c")), QStringLiteral("a%2Fb%20c"));
}

void TestVodCos::outcomeSignsItsOwnHostAndPath()
{
    // The sample's storage domain is replaced before the settings are put in place, so the host
    // built below equals the one in the "encoded path" row, whose signature is reused here.
    VodServiceSettings settings = ScopedVodServiceSettings::sample();
    settings.cosDomain = QStringLiteral("myqcloud.com");
    const ScopedVodServiceSettings scoped(settings);
    const VodApplyOutcome outcome{.secretId = QStringLiteral("AKIDtest"),
                                  .secretKey = QStringLiteral("secretKeyTest"),
                                  .token = QStringLiteral("tok"),
                                  .bucket = QStringLiteral("examplebucket-1250000000"),
                                  .region = QStringLiteral("ap-guangzhou"),
                                  .objectKey = QStringLiteral("videos/视频 one.mp4"),
                                  .vodSessionKey = QStringLiteral("sess")};
    QCOMPARE(outcome.putUri(), QStringLiteral("https://examplebucket-1250000000.cos.ap-guangzhou.myqcloud.com"
                                              "/videos/%E8%A7%86%E9%A2%91%20one.mp4"));
    QVERIFY(outcome.authorizationAt(1700000000)
                .endsWith("&q-signature=a345d87a1054c8a1eb7cd2cdbf4fd07d55616e43"));
}

void TestVodCos::bucketAndHost()
{
    const ScopedVodServiceSettings scoped(ScopedVodServiceSettings::sample());
    // Blanks around each part are trimmed before joining; a blank left inside the bucket name
    // would end up in the host.
    QCOMPARE(vodCosBucket(QStringLiteral(" media "), QStringLiteral("1250000000 ")),
             QStringLiteral("media-1250000000"));
    QCOMPARE(vodCosHost(QStringLiteral("media-1"), QStringLiteral(" ap-chengdu ")),
             QStringLiteral("media-1.cos.ap-chengdu.cos-store.test"));
    // Outer blanks go first, then the leading slashes, while the blank inside the key stays
    // because it belongs to the object's name.
    QCOMPARE(vodCosObjectKey(QStringLiteral(" //a/b c ")), QStringLiteral("a/b c"));
}

QTEST_GUILESS_MAIN(TestVodCos)
#include "test_metatypes.h"
#include "tst_vod_cos.moc"
