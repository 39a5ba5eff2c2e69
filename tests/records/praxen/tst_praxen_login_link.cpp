// Personal sign-in links of the Praxen web page: which links are personal (the host without
// case; the path "/login" without case and with trailing slashes ignored, so no spelling of
// the page slips past) and for whom they open.
#include "records/praxen/praxen_login_link.h"

#include <QTest>

using namespace vandrel;

class TestPraxenLoginLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void personalLinks_data();
    void personalLinks();
    void deniedReason_data();
    void deniedReason();
    void theBuiltInHost();
};

// Qt Test calls this before personalLinks and runs that once per row. The column names and types
// here must match its QFETCH lines, or the run aborts there.
void TestPraxenLoginLink::personalLinks_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<bool>("personal");
    QTest::newRow("the page") << "https://praxen.example/login?for=7" << true;
    QTest::newRow("host in capitals") << "https://PRAXEN.Example/login?for=7" << true;
    QTest::newRow("trailing slash") << "https://praxen.example/login/?for=7" << true;
    QTest::newRow("two trailing slashes") << "https://praxen.example/login//?for=7" << true;
    QTest::newRow("capital letter") << "https://praxen.example/Login?for=7" << true;
    QTest::newRow("capitals and slash") << "https://praxen.example/LOGIN/?for=7" << true;
    QTest::newRow("another page") << "https://praxen.example/login/help?for=7" << false;
    QTest::newRow("a longer name") << "https://praxen.example/logins?for=7" << false;
    QTest::newRow("root") << "https://praxen.example/?for=7" << false;
    // The whole host has to match: this one starts with praxen.example and has the right path, so
    // a comparison by prefix would wrongly say true.
    QTest::newRow("another host") << "https://praxen.example.org/login?for=7" << false;
    QTest::newRow("not a link") << "::" << false;
}

void TestPraxenLoginLink::personalLinks()
{
    QFETCH(QString, uri);
    QFETCH(bool, personal);
    // The host is passed in, so these rows hold whatever host is built in. theBuiltInHost covers
    // the call without it.
    QCOMPARE(isPraxenPersonalLoginUri(QUrl(uri), "praxen.example"), personal);
}

void TestPraxenLoginLink::deniedReason_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("staffId"); // "-": nobody signed in
    QTest::addColumn<bool>("denied");
    QTest::newRow("meant for me") << "https://praxen.example/login?for=1024"
                                  << "1024" << false;
    // %20 decodes to a space, so the id in the link is " 1024 " and must be trimmed before it is
    // compared with 1024.
    QTest::newRow("spaces around") << "https://praxen.example/login?for=%201024%20"
                                   << "1024" << false;
    QTest::newRow("meant for another") << "https://praxen.example/login?for=2048"
                                       << "1024" << true;
    // A spelling not recognised as the login page would count as no personal link and open for
    // anybody, like the /docs row below.
    QTest::newRow("another, spelled /Login/") << "https://praxen.example/Login/?for=2048"
                                              << "1024" << true;
    QTest::newRow("nobody signed in") << "https://praxen.example/login?for=2048"
                                      << "-" << true;
    QTest::newRow("for anybody") << "https://praxen.example/login"
                                 << "1024" << false;
    // A blank "for" names nobody, so the link opens even with nobody signed in, unlike the row
    // where it names 2048.
    QTest::newRow("for left blank") << "https://praxen.example/login?for=%20"
                                    << "-" << false;
    QTest::newRow("no personal link") << "https://praxen.example/docs?for=2048"
                                      << "1024" << false;
}

void TestPraxenLoginLink::deniedReason()
{
    QFETCH(QString, uri);
    QFETCH(QString, staffId);
    QFETCH(bool, denied);
    // The cast to std::optional is needed because std::nullopt and a QString have no common type
    // for the conditional.
    const std::optional<QString> staff = staffId == "-" ? std::nullopt : std::optional<QString>(staffId);
    const std::optional<QString> reason = praxenLoginOpenDeniedReason(QUrl(uri), staff, "praxen.example");
    QCOMPARE(reason.has_value(), denied);
    // The QCOMPARE above leaves the function on a mismatch, so a denied row gets here only with a
    // reason to dereference.
    if (denied)
        QCOMPARE(*reason, QStringLiteral("这不是你的登录链接"));
}

void TestPraxenLoginLink::theBuiltInHost()
{
    const QString host = praxenWebHost();
    QVERIFY(!host.isEmpty());
    // No host argument here, so the built-in one is compared, in capitals to show that case is
    // ignored for it too.
    QVERIFY(isPraxenPersonalLoginUri(QUrl("https://" + host.toUpper() + "/login?for=1")));
}

QTEST_GUILESS_MAIN(TestPraxenLoginLink)
#include "tst_praxen_login_link.moc"
