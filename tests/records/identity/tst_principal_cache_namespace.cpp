/*
 * Checks how a business provider and a stable subject become the name of a cache folder. The two
 * are joined into one text, with an extra part for legacy hub sign-ins, and encoded as URL-safe
 * Base64 without padding. An encoding longer than 255 characters is cut and given a hash-like
 * ending, so it still fits a folder name and still tells identities apart. Equality, hashing and
 * the refusal of blank subjects are covered too.
 */
#include "base/errors.h"
#include "records/identity/principal_cache_namespace.h"

#include "records/provider/dovetta_session.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace vandrel;

class TestPrincipalCacheNamespace : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void idsEncodeTheSubject_data();
    void idsEncodeTheSubject();
    void namespacesOfOtherProvidersOrFormsDiffer();
    void longSubjectsStillNameAFolder_data();
    void longSubjectsStillNameAFolder();
    void blankSubjectsAreRefused_data();
    void blankSubjectsAreRefused();
};

void TestPrincipalCacheNamespace::idsEncodeTheSubject_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<int>("provider");
    QTest::addColumn<QString>("stableSubject");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("id");
    // Ids worked out by hand from the subject's UTF-8 bytes (RFC 4648 URL-safe, no padding).
    QTest::newRow("crm staff") << false << int(BusinessProviderCode::crm) << "staff:12"
                               << "provider:crm:staff:12"
                               << "cHJvdmlkZXI6Y3JtOnN0YWZmOjEy";
    // A legacy hub identity gets legacy-hub: between the provider and the subject, so the same
    // user id under the two factories leads to two folders.
    QTest::newRow("legacy hub") << true << int(BusinessProviderCode::crm) << "u-7"
                                << "provider:crm:legacy-hub:u-7"
                                << "cHJvdmlkZXI6Y3JtOmxlZ2FjeS1odWI6dS03";
    // "?>" and "ÿ" encode to '+' and '/' in the standard alphabet: here they must be '-' and '_'.
    QTest::newRow("url-safe alphabet") << false << int(BusinessProviderCode::pellum) << "?>?ÿ"
                                       << "provider:pellum:?>?ÿ"
                                       << "cHJvdmlkZXI6cGVsbHVtOj8-P8O_";
    // Blanks around the subject are part of it and get encoded. The text has 22 bytes, since the
    // Han character takes three, so the id has 30 characters and the two padding signs are left
    // off.
    QTest::newRow("untrimmed, non-ASCII") << false << int(BusinessProviderCode::dovetta) << " 店 "
                                          << "provider:dovetta: 店 "
                                          << "cHJvdmlkZXI6ZG92ZXR0YTog5bqXIA";
}

void TestPrincipalCacheNamespace::idsEncodeTheSubject()
{
    QFETCH(bool, legacy);
    QFETCH(int, provider);
    QFETCH(QString, stableSubject);
    QFETCH(QString, subject);
    QFETCH(QString, id);
    const auto code = BusinessProviderCode(provider);
    const PrincipalCacheNamespace ns = legacy ? PrincipalCacheNamespace::forLegacyHub(code, stableSubject)
                                              : PrincipalCacheNamespace::forProvider(code, stableSubject);
    QCOMPARE(ns.subject(), subject);
    QCOMPARE(ns.id(), id);
    // The name may hold no slash, dot, plus or equals sign, so it is one path component and cannot
    // lead out of principal_cache.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]+$")).match(ns.id()).hasMatch());
    QCOMPARE(ns.directoryUnder(QStringLiteral("/docs")), QStringLiteral("/docs/principal_cache/") + id);
    QCOMPARE(ns.toString(), QStringLiteral("PrincipalCacheNamespace(") + id + QLatin1Char(')'));
    // Decoding must give back the exact subject, which shows that an unshortened id loses nothing.
    QVERIFY(QByteArray::fromBase64(id.toLatin1(), QByteArray::Base64UrlEncoding) == subject.toUtf8());
}

// Lengths sit on both sides of 255, the longest id left as it is. For example, 174 letters plus
// the 17-byte prefix are 191 bytes and give 255 characters; one more letter gives 192 bytes and
// 256 characters.
void TestPrincipalCacheNamespace::longSubjectsStillNameAFolder_data()
{
    QTest::addColumn<QString>("stableSubject");
    QTest::addColumn<int>("encodedBytes"); // of the plain Base64url id
    // "provider:dovetta:" is 17 bytes; the id has 4 characters for every 3 bytes of the subject.
    const QString shop = QStringLiteral("店"); // three bytes
    QTest::newRow("ASCII, 250") << QStringLiteral("a").repeated(170) << 250;
    QTest::newRow("ASCII, 252") << QStringLiteral("a").repeated(172) << 252;
    QTest::newRow("ASCII, 255") << QStringLiteral("a").repeated(174) << 255;
    QTest::newRow("ASCII, 256") << QStringLiteral("a").repeated(175) << 256;
    QTest::newRow("ASCII, 260") << QStringLiteral("a").repeated(178) << 260;
    // 58 Han characters reach the same 255 as 174 ASCII letters, so the length has to follow UTF-8
    // bytes, not characters.
    QTest::newRow("Han, 255") << shop.repeated(58) << 255;
    QTest::newRow("Han, 256") << shop.repeated(58) + QStringLiteral("a") << 256;
    QTest::newRow("Han, 259") << shop.repeated(59) << 259;
    // A realistic long case: the account alone is 120 bytes and the ERP address 164, which puts
    // the id well over the limit.
    const DovettaBusinessSession dovetta = DovettaBusinessSession::create(
        QStringLiteral("门店").repeated(20), QStringLiteral("https://api.dovetta.example"),
        QStringLiteral("https://erp.example.com/") + QStringLiteral("tenant/").repeated(20),
        QStringLiteral("s"), QStringLiteral("sim"));
    // Adding 2 before dividing by 3 rounds up: 192 bytes give 770 / 3 = 256, and 187 bytes give
    // 750 / 3 = 250.
    QTest::newRow("a long Dovetta address and account")
        << dovetta.stableSubject() << int((dovetta.stableSubject().toUtf8().size() + 17) * 4 + 2) / 3;
}

void TestPrincipalCacheNamespace::longSubjectsStillNameAFolder()
{
    QFETCH(QString, stableSubject);
    QFETCH(int, encodedBytes);
    const PrincipalCacheNamespace ns =
        PrincipalCacheNamespace::forProvider(BusinessProviderCode::dovetta, stableSubject);
    // The plain id is worked out here separately, so the table's lengths are checked before the
    // class's own answer is judged.
    const QString plain = QString::fromLatin1(
        ns.subject().toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    QCOMPARE(plain.size(), encodedBytes);
    if (encodedBytes <= 255) {
        // Folders made before keep their names.
        QCOMPARE(ns.id(), plain);
    } else {
        // The shortened form is 238 characters of the plain id, a tilde and 16 hex digits: 238 + 1
        // + 16 = 255. The tilde is not in the Base64url alphabet, so a shortened id cannot equal a
        // plain one.
        QCOMPARE(ns.id().size(), 255);
        QCOMPARE(ns.id().left(238), plain.left(238));
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{238}~[0-9a-f]{16}$"))
                    .match(ns.id())
                    .hasMatch());
        // The same identity finds its folder again; another one with the same long prefix does not.
        QCOMPARE(PrincipalCacheNamespace::forProvider(BusinessProviderCode::dovetta, stableSubject).id(),
                 ns.id());
        // The added letter lies beyond the 238 characters that are kept, so the two ids can differ
        // only in their hex digits. Those must therefore depend on the whole subject.
        QVERIFY(PrincipalCacheNamespace::forProvider(BusinessProviderCode::dovetta, stableSubject + u'x').id()
                != ns.id());
    }
    // Really creates the folder, since many file systems limit a name to 255 bytes. The temporary
    // directory removes itself at the end of the row.
    QTemporaryDir documents;
    const QString folder = ns.directoryUnder(documents.path());
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/im_files")));
}

// Two namespaces made from the same input must be equal and hash alike, or lookups in a QSet would
// miss.
void TestPrincipalCacheNamespace::namespacesOfOtherProvidersOrFormsDiffer()
{
    const QString subject = QStringLiteral("staff:12");
    const auto crm = PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, subject);
    QVERIFY(crm == PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, subject));
    QCOMPARE(qHash(crm), qHash(PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, subject)));

    QSet<PrincipalCacheNamespace> all;
    all.insert(crm);
    all.insert(PrincipalCacheNamespace::forProvider(BusinessProviderCode::pellum, subject));
    all.insert(PrincipalCacheNamespace::forProvider(BusinessProviderCode::dovetta, subject));
    all.insert(PrincipalCacheNamespace::forLegacyHub(BusinessProviderCode::crm, subject));
    all.insert(PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, subject));
    // Five inserts leave four entries because the last one repeats the first.
    QCOMPARE(all.size(), 4);
    QSet<QString> ids;
    for (const auto& ns : all)
        ids.insert(ns.id());
    // The ids are compared as well, because the folders are named after them: unequal namespaces
    // with one id would share a cache.
    QCOMPARE(ids.size(), 4);
}

void TestPrincipalCacheNamespace::blankSubjectsAreRefused_data()
{
    QTest::addColumn<QString>("stableSubject");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks") << "  \t ";
    QTest::newRow("line break") << "\n";
}

void TestPrincipalCacheNamespace::blankSubjectsAreRefused()
{
    QFETCH(QString, stableSubject);
    // Both factories must refuse a blank subject with the same argument name and message.
    // Otherwise the id would be built from the provider prefix alone or with mere blanks after it.
    for (bool legacy : {false, true}) {
        try {
            legacy ? PrincipalCacheNamespace::forLegacyHub(BusinessProviderCode::crm, stableSubject)
                   : PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, stableSubject);
            QFAIL("a blank subject was accepted");
        } catch (const ArgumentError& error) {
            QCOMPARE(error.name(), QStringLiteral("stableSubject"));
            QCOMPARE(error.message(), QStringLiteral("must not be empty or whitespace"));
        }
    }
}

QTEST_GUILESS_MAIN(TestPrincipalCacheNamespace)
#include "tst_principal_cache_namespace.moc"
