/*
 * Checks how a client's version, build and capabilities are validated, normalised and turned into
 * request headers. Values enter through create(), through package(), which takes the build number
 * as text, or through fallback(), which must equal package() with fixed arguments. Invalid input
 * raises an exception, so a caller gets either complete metadata or none. The tests share no
 * state; each builds its own object and compares the public fields or the header list.
 */
#include "records/im/room_client_metadata.h"

#include <QtTest>

using vandrel::RoomClientMetadata;
using vandrel::RoomClientMetadataError;

namespace {

// Pads numbers to two digits so that text order equals number order: cap-02 sorts before cap-10,
// whereas cap-2 would come after it. The result can thus serve as input and as the expected sorted
// list.
QStringList numbered(int count, const QString& prefix = QStringLiteral("cap-"))
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << prefix + QString::number(i).rightJustified(2, u'0');
    return list;
}

} // namespace

class TestRoomClientMetadata : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void constructor_data()
    {
        QTest::addColumn<qint64>("build");
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("storedCapabilities");

        const QStringList none;
        QTest::newRow("duplicates removed and sorted")
            << qint64(3) << QStringList{"b", "a", "b"} << "1.4.2" << true << QStringList{"a", "b"};
        QTest::newRow("empty capabilities") << qint64(1) << none << "1.0.0" << true << none;
        QTest::newRow("all token characters")
            << qint64(1) << QStringList{"a.b_c-9"} << "0.9_rc-1.z" << true << QStringList{"a.b_c-9"};
        QTest::newRow("plus in version") << qint64(1) << none << "1.4.2+7" << false << none;
        QTest::newRow("upper case in version") << qint64(1) << none << "1.4.2-Beta" << false << none;
        QTest::newRow("empty version") << qint64(1) << none << "" << false << none;
        QTest::newRow("blank in version") << qint64(1) << none << "1.0 " << false << none;
        QTest::newRow("non-ascii letter in version")
            << qint64(1) << none << QString::fromUtf8("1.0.\u00e9") << false << none;
        // The limit of 64 characters is inclusive, for the version here and for a single
        // capability below.
        QTest::newRow("64 character version") << qint64(1) << none << QString(64, u'1') << true << none;
        QTest::newRow("65 character version") << qint64(1) << none << QString(65, u'1') << false << none;
        QTest::newRow("build zero") << qint64(0) << none << "1.0.0" << false << none;
        QTest::newRow("negative build") << qint64(-4) << none << "1.0.0" << false << none;
        QTest::newRow("sixteen capabilities") << qint64(1) << numbered(16) << "1.0.0" << true << numbered(16);
        QTest::newRow("seventeen capabilities") << qint64(1) << numbered(17) << "1.0.0" << false << none;
        // The limit of 16 applies after duplicates are removed: 17 entries with cap-03 twice leave
        // 16, which is accepted. The parentheses make the extra entry part of the list instead of
        // a column of its own.
        QTest::newRow("seventeen entries, sixteen distinct")
            << qint64(1) << (numbered(16) << QStringLiteral("cap-03")) << "1.0.0" << true << numbered(16);
        QTest::newRow("64 character capability") << qint64(1) << QStringList{QString(64, u'x')} << "1.0.0"
                                                 << true << QStringList{QString(64, u'x')};
        QTest::newRow("65 character capability")
            << qint64(1) << QStringList{QString(65, u'x')} << "1.0.0" << false << none;
        // Capabilities are joined with commas in the header, so a comma within one would make
        // "a,b" look like two.
        QTest::newRow("capability with comma") << qint64(1) << QStringList{"a,b"} << "1.0.0" << false << none;
        QTest::newRow("empty capability") << qint64(1) << QStringList{""} << "1.0.0" << false << none;
    }

    void constructor()
    {
        QFETCH(qint64, build);
        QFETCH(QStringList, capabilities);
        QFETCH(QString, version);
        QFETCH(bool, accepted);
        QFETCH(QStringList, storedCapabilities);

        if (!accepted) {
            try {
                RoomClientMetadata::create(build, capabilities, version);
                QFAIL("the metadata was accepted");
            } catch (const RoomClientMetadataError& error) {
                // The message is the same whichever value was bad, so callers cannot tell from it
                // which check failed.
                QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("invalid Room client metadata"));
            }
            return;
        }
        const RoomClientMetadata metadata = RoomClientMetadata::create(build, capabilities, version);
        // The client name and the protocol version are not arguments of create(); they are fixed
        // by the class.
        QCOMPARE(metadata.client, QStringLiteral("vandrel"));
        QCOMPARE(metadata.version, version);
        QCOMPARE(metadata.build, build);
        QCOMPARE(metadata.protocolVersion, 2);
        QCOMPARE(metadata.capabilities, storedCapabilities);
    }

    void packageFactory_data()
    {
        QTest::addColumn<QString>("buildNumber");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<qint64>("build");

        QTest::newRow("plain") << "42"
                               << "1.4.2" << true << qint64(42);
        // One leading sign and leading zeros are fine: "+7" and "007" both give 7. A lone sign or
        // surrounding blanks are refused.
        QTest::newRow("leading plus") << "+7"
                                      << "1.4.2" << true << qint64(7);
        QTest::newRow("leading zeros") << "007"
                                       << "1.4.2" << true << qint64(7);
        QTest::newRow("zero") << "0"
                              << "1.4.2" << false << qint64(0);
        QTest::newRow("negative") << "-3"
                                  << "1.4.2" << false << qint64(0);
        QTest::newRow("not a number") << "12a"
                                      << "1.4.2" << false << qint64(0);
        QTest::newRow("decimal point") << "1.5"
                                       << "1.4.2" << false << qint64(0);
        QTest::newRow("empty") << ""
                               << "1.4.2" << false << qint64(0);
        QTest::newRow("sign only") << "+"
                                   << "1.4.2" << false << qint64(0);
        QTest::newRow("surrounding blanks") << " 5 "
                                            << "1.4.2" << false << qint64(0);
        // One more than the largest qint64. It must be refused and not wrap to a negative build,
        // while the largest value itself is accepted in the next row.
        QTest::newRow("overflow") << "9223372036854775808"
                                  << "1.4.2" << false << qint64(0);
        QTest::newRow("largest") << "9223372036854775807"
                                 << "1.4.2" << true << qint64(9223372036854775807LL);
        QTest::newRow("bad version") << "5"
                                     << "1.4.2+7" << false << qint64(0);
    }

    void packageFactory()
    {
        QFETCH(QString, buildNumber);
        QFETCH(QString, version);
        QFETCH(bool, accepted);
        QFETCH(qint64, build);

        if (!accepted) {
            QVERIFY_THROWS_EXCEPTION(RoomClientMetadataError,
                                     RoomClientMetadata::package(buildNumber, version));
            return;
        }
        const auto metadata = RoomClientMetadata::package(buildNumber, version);
        QCOMPARE(metadata.build, build);
        QCOMPARE(metadata.version, version);
        // Callers of package() do not choose capabilities; it always supplies this single one,
        // which allows managed reading but not uploading.
        QCOMPARE(metadata.capabilities, QStringList{QStringLiteral("managed-file-read-v2")});
    }

    void headersInOrder_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("capabilityHeader");
        QTest::addColumn<bool>("canReadManaged");
        QTest::addColumn<bool>("canUploadManaged");

        QTest::newRow("packaged") << QStringList{"managed-file-read-v2"} << "managed-file-read-v2" << true
                                  << false;
        QTest::newRow("joined without blanks") << QStringList{"b", "a", "b"} << "a,b" << false << false;
        // Without capabilities the header is still sent, with an empty value, so the number of
        // headers does not depend on the list.
        QTest::newRow("empty list") << QStringList{} << "" << false << false;
        QTest::newRow("upload only") << QStringList{"managed-file-upload-v2"} << "managed-file-upload-v2"
                                     << false << true;
    }

    void headersInOrder()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, capabilityHeader);
        QFETCH(bool, canReadManaged);
        QFETCH(bool, canUploadManaged);

        const RoomClientMetadata metadata =
            RoomClientMetadata::create(17, capabilities, QStringLiteral("2.0.1"));
        // A list of pairs keeps the sequence, which a map would not, so a header that changes its
        // place fails the comparison too.
        const QList<std::pair<QString, QString>> expected{
            {"X-Room-Client", "vandrel"},
            {"X-Room-Version", "2.0.1"},
            {"X-Room-Build", "17"},
            {"X-Room-Protocol-Version", "2"},
            {"X-Room-Capabilities", capabilityHeader},
        };
        QCOMPARE(metadata.headers(), expected);
        QCOMPARE(metadata.canReadManaged(), canReadManaged);
        QCOMPARE(metadata.canUploadManaged(), canUploadManaged);
    }

    void fallbackValues()
    {
        const auto fallback = RoomClientMetadata::fallback();
        QCOMPARE(fallback.client, QStringLiteral("vandrel"));
        QCOMPARE(fallback.version, QStringLiteral("1.0.0"));
        QCOMPARE(fallback.build, qint64(1));
        QCOMPARE(fallback.protocolVersion, 2);
        QCOMPARE(fallback.capabilities, QStringList{QStringLiteral("managed-file-read-v2")});
        // Compares whole objects, so the fallback cannot drift away from what package() builds for
        // build 1 and version 1.0.0.
        QCOMPARE(fallback, RoomClientMetadata::package(QStringLiteral("1"), QStringLiteral("1.0.0")));
    }
};

QTEST_GUILESS_MAIN(TestRoomClientMetadata)
#include "tst_room_client_metadata.moc"
