#include "base/errors.h"
#include "records/identity/principal_cache_namespace.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace vandrel;

class TestPrincipalCacheNamespace : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void idsEncodeTheSubject_data();
    void idsEncodeTheSubject();
    void namespacesOfOtherProvidersOrFormsDiffer();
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
    QTest::newRow("legacy hub") << true << int(BusinessProviderCode::crm) << "u-7"
                                << "provider:crm:legacy-hub:u-7"
                                << "cHJvdmlkZXI6Y3JtOmxlZ2FjeS1odWI6dS03";
    // "?>" and "ÿ" encode to '+' and '/' in the standard alphabet: here they must be '-' and '_'.
    QTest::newRow("url-safe alphabet") << false << int(BusinessProviderCode::pellum) << "?>?ÿ"
                                       << "provider:pellum:?>?ÿ"
                                       << "cHJvdmlkZXI6cGVsbHVtOj8-P8O_";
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
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]+$")).match(ns.id()).hasMatch());
    QCOMPARE(ns.directoryUnder(QStringLiteral("/docs")), QStringLiteral("/docs/principal_cache/") + id);
    QCOMPARE(ns.toString(), QStringLiteral("PrincipalCacheNamespace(") + id + QLatin1Char(')'));
    QVERIFY(QByteArray::fromBase64(id.toLatin1(), QByteArray::Base64UrlEncoding) == subject.toUtf8());
}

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
    QCOMPARE(all.size(), 4);
    QSet<QString> ids;
    for (const auto& ns : all)
        ids.insert(ns.id());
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
