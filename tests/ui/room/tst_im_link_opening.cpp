// Opening a tapped link: the one launcher, the refusal of another staff member's Praxen sign-in
// link, the answer of the system, and the navigation rules of the in-app link page.
#include "records/praxen/praxen_login_link.h"
#include "ui/links/im_link_opening.h"
#include "ui/links/link_launcher.h"

#include <QTest>

#include <stdexcept>

using namespace vandrel;

namespace {

// Stands in for the system's launcher while a ScopedLinkLauncher is in place. It keeps the URLs it
// was asked to open and answers, or throws, as the test has set it.
class RecordingLinkLauncher final : public LinkLauncher {
public:
    bool openExternally(const QUrl& url) override
    {
        // Recorded before the throw, so an attempt that fails still counts and
        // launcherFailurePassesOn can find it.
        opened.append(url);
        if (throws)
            throw std::runtime_error("launcher broke");
        return answer;
    }
    QList<QUrl> opened;
    bool answer = true;
    bool throws = false;
};

// Turns test text into the presentation openImLink takes. Text that does not parse ends the whole
// run through qFatal, because QVERIFY returns without a value and so cannot stand in a function
// that has a result.
ImLinkPresentation linkOpeningPresentation(const QString& text)
{
    const std::optional<ImLinkPresentation> presentation = ImLinkPresentation::tryParse(text);
    if (!presentation)
        qFatal("not a link: %s", qPrintable(text));
    return *presentation;
}

} // namespace

class TestImLinkOpening : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensThroughTheLauncher_data();
    void opensThroughTheLauncher();
    void launcherFailurePassesOn();
    void everyLinkGoesToTheBrowser();
    void navigationPolicy_data();
    void navigationPolicy();
};

void TestImLinkOpening::opensThroughTheLauncher_data()
{
    QTest::addColumn<QString>("link");
    // A QVariant so that a row can say "nobody signed in": an invalid one becomes nullopt in the
    // test, QVariant("42") becomes the id 42.
    QTest::addColumn<QVariant>("staffId");
    QTest::addColumn<bool>("launcherAnswer");
    // Result and opened are separate because a refused link returns true although the launcher is
    // never asked; false comes back when the launcher itself answers false.
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("refusal");

    const QString host = praxenWebHost();
    const QString mine = QStringLiteral("https://") + host + QStringLiteral("/login?for=42");
    // Capital host, capital L and a slash before the query: signed in as 42, this link for 7 must
    // still be recognised as a sign-in link and refused.
    const QString spelled = QStringLiteral("https://") + host.toUpper() + QStringLiteral("/Login/?for=7");
    const QString refusal = kPraxenLoginNotYoursText;
    QTest::newRow("https") << "https://example.com/a?b=1" << QVariant() << true << true << true << "";
    QTest::newRow("http") << "http://example.com" << QVariant("42") << true << true << true << "";
    QTest::newRow("system refuses") << "https://example.com" << QVariant() << false << false << true << "";
    QTest::newRow("my login link") << mine << QVariant("42") << true << true << true << "";
    QTest::newRow("someone else's") << mine << QVariant("43") << true << true << false << refusal;
    QTest::newRow("nobody signed in") << mine << QVariant() << true << true << false << refusal;
    QTest::newRow("other spelling") << spelled << QVariant("42") << true << true << false << refusal;
    // The launcher would answer false here, yet true is expected: the refusal is settled before
    // the launcher has a say.
    QTest::newRow("refused although the system would not open")
        << mine << QVariant("1") << false << true << false << refusal;
}

void TestImLinkOpening::opensThroughTheLauncher()
{
    QFETCH(QString, link);
    QFETCH(QVariant, staffId);
    QFETCH(bool, launcherAnswer);
    QFETCH(bool, result);
    QFETCH(bool, opened);
    QFETCH(QString, refusal);
    // The data rows are built even with an empty host, which would leave the sign-in links without
    // one, so the skip covers each row, the plain ones too.
    if (praxenWebHost().isEmpty())
        QSKIP("this build names no Praxen host");

    RecordingLinkLauncher launcher;
    launcher.answer = launcherAnswer;
    // Declared after the launcher, so it is destroyed first and the launcher outlives the scope
    // that points to it.
    ScopedLinkLauncher scope(&launcher);
    QStringList refusals;
    const ImLinkPresentation presentation = linkOpeningPresentation(link);
    const std::optional<QString> staff = staffId.isValid() ? std::optional(staffId.toString()) : std::nullopt;
    QCOMPARE(openImLink(presentation, staff, [&](const QString& reason) { refusals.append(reason); }),
             result);
    // Comparing whole lists checks the URL and the number of attempts together: one entry when
    // opened, none when refused.
    QCOMPARE(launcher.opened, opened ? QList<QUrl>{presentation.uri} : QList<QUrl>{});
    QCOMPARE(refusals, refusal.isEmpty() ? QStringList() : QStringList{refusal});
}

void TestImLinkOpening::launcherFailurePassesOn()
{
    RecordingLinkLauncher launcher;
    launcher.throws = true;
    ScopedLinkLauncher scope(&launcher);
    // The exception must come out of openImLink unchanged rather than turn into false. No refusal
    // callback is passed, as an ordinary link has nothing to refuse.
    QVERIFY_THROWS_EXCEPTION(
        std::runtime_error,
        openImLink(linkOpeningPresentation(QStringLiteral("https://example.com")), std::nullopt, nullptr));
    QCOMPARE(launcher.opened.size(), 1);
}

void TestImLinkOpening::everyLinkGoesToTheBrowser()
{
    for (const char* link : {"https://example.com", "http://example.com/x", "HTTPS://Example.com:8443/p"}) {
        QCOMPARE(imLinkOpenTargetFor(linkOpeningPresentation(QString::fromLatin1(link))),
                 ImLinkOpenTarget::externalBrowser);
    }
}

void TestImLinkOpening::navigationPolicy_data()
{
    QTest::addColumn<bool>("mainFrame");
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("action");
    const int navigate = int(ImLinkNavigationAction::navigate);
    const int external = int(ImLinkNavigationAction::openExternal);
    const int block = int(ImLinkNavigationAction::block);
    QTest::newRow("https page") << true << "https://example.com/a" << navigate;
    QTest::newRow("https in capitals") << true << "HTTPS://EXAMPLE.com" << navigate;
    // In the main frame http is handed outside, while the same address over https is loaded in the
    // page.
    QTest::newRow("http page") << true << "http://example.com/a" << external;
    QTest::newRow("mail") << true << "mailto:someone@example.com" << block;
    QTest::newRow("file") << true << "file:///etc/passwd" << block;
    QTest::newRow("javascript") << true << "javascript:alert(1)" << block;
    // The https scheme alone is not enough: without a host the address is blocked.
    QTest::newRow("no host") << true << "https:///path" << block;
    QTest::newRow("not an address") << true << "http://exa mple.com" << block;
    QTest::newRow("empty") << true << "" << block;
    // Frames inside the page follow a looser rule: the javascript scheme, blocked above for the
    // main frame, may navigate here.
    QTest::newRow("frame with any scheme") << false << "javascript:void(0)" << navigate;
    QTest::newRow("frame over http") << false << "http://ads.example.com" << navigate;
}

void TestImLinkOpening::navigationPolicy()
{
    QFETCH(bool, mainFrame);
    QFETCH(QString, url);
    QFETCH(int, action);
    QCOMPARE(int(imLinkNavigationActionFor(mainFrame, url)), action);
}

QTEST_MAIN(TestImLinkOpening)
#include "tst_im_link_opening.moc"
