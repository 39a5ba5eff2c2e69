/*
 * Checks which URLs pass as document or video addresses, where a document download may be
 * redirected, and how a video URL's port is read from its raw text. Apart from the test of list
 * replacement, each test is table-driven: a data slot fills the rows and its partner runs once per
 * row. The free check functions consult the lists installed at that moment, so the tests that call
 * them hold a scoped object that puts the sample lists in place and restores the former ones when
 * it goes. The two port tests install nothing and pass the port or the lists themselves.
 */
#include "records/im/im_url_allow_lists.h"
#include "scoped_im_url_allow_lists.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

// Qt Test pairs a test slot with the one that has the same name plus _data. Renaming one without
// the other leaves the test with no rows and QFETCH with no column to read.
class TestImUrlAllowLists : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void documentUrls_data();
    void documentUrls();
    void vodUrls_data();
    void vodUrls();
    void rawPort_data();
    void rawPort();
    void developmentPlaybackPort_data();
    void developmentPlaybackPort();
    void installedListsReplaceTheBuildOnes();
    void fileRedirectTargets_data();
    void fileRedirectTargets();
};

void TestImUrlAllowLists::documentUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("subdomain") << "https://dl.vdocs.test/f/1.pdf" << true;
    QTest::newRow("domain itself") << "https://vdocs.test/f" << true;
    QTest::newRow("second domain, configured in capitals") << "https://cdn.files.example.com/x" << true;
    // One trailing dot marks a fully qualified host name and is accepted for documents, while two
    // are refused below. The video rules are stricter and refuse even a single one.
    QTest::newRow("host in capitals with trailing dot") << "https://DL.VDOCS.TEST./f" << true;
    QTest::newRow("scheme in capitals") << "HTTPS://vdocs.test/f" << true;
    QTest::newRow("any port, query and fragment") << "https://vdocs.test:8443/f?sig=1#p" << true;
    QTest::newRow("http") << "http://vdocs.test/f" << false;
    QTest::newRow("ends with the domain without a dot") << "https://evilvdocs.test/f" << false;
    QTest::newRow("domain as a prefix") << "https://vdocs.test.evil.com/f" << false;
    QTest::newRow("user information") << "https://user@vdocs.test/f" << false;
    QTest::newRow("user and password") << "https://u:p@vdocs.test/f" << false;
    QTest::newRow("domain only in the user part") << "https://vdocs.test@evil.com/f" << false;
    QTest::newRow("domain only in the path") << "https://evil.com/vdocs.test" << false;
    QTest::newRow("empty host") << "https:///f" << false;
    QTest::newRow("two trailing dots") << "https://vdocs.test../f" << false;
    QTest::newRow("not a URL") << "vdocs.test/f" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("space in host") << "https://vd ocs.test/f" << false;
    QTest::newRow("file scheme") << "file:///etc/passwd" << false;
    // Characters a server leaves unencoded in a file name are encoded on the way out, as
    // when the file is fetched; the checks read that address.
    QTest::newRow("space in the path") << "https://dl.vdocs.test/f/annual report.pdf" << true;
    QTest::newRow("pipe, braces and caret in the path") << "https://vdocs.test/f/{a}|b^c.pdf" << true;
    // A percent sign that is not followed by two hex digits is no valid escape, so it must itself
    // be encoded: 100%.pdf goes out as 100%25.pdf. The URL is accepted in its raw form.
    QTest::newRow("stray percent in the path") << "https://vdocs.test/f/100%.pdf" << true;
    QTest::newRow("percent before non-hex in the path") << "https://vdocs.test/f/%zz.pdf" << true;
    QTest::newRow("space in the query") << "https://vdocs.test/f?name=a b&sig=1" << true;
    QTest::newRow("space in the fragment") << "https://vdocs.test/f#page 2" << true;
    QTest::newRow("lenient but http") << "http://vdocs.test/a b.pdf" << false;
    QTest::newRow("lenient but another host") << "https://evil.com/a b/vdocs.test" << false;
    QTest::newRow("lenient user information") << "https://a b@vdocs.test/f" << false;
    // The C++ escape stands for one backslash. Some URL readers take it for a slash and see the
    // host evil.com, others count it as user information and see vdocs.test. Refusing the URL
    // avoids having to choose.
    QTest::newRow("backslash before the at sign") << "https://evil.com\\@vdocs.test/f" << false;
    QTest::newRow("space before the host") << "https:// vdocs.test/f" << false;
}

void TestImUrlAllowLists::documentUrls()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    // The sample lists apply only while this object lives, so it needs a name. An unnamed
    // temporary would be gone before the check on the next line.
    ScopedImUrlAllowLists lists(ScopedImUrlAllowLists::sample());
    QCOMPARE(isImFileUrlAllowed(url), allowed);
    // A document URL never passes as a VOD URL of these lists.
    QVERIFY(!isImVodUrlAllowed(url));
}

void TestImUrlAllowLists::vodUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("subdomain") << "https://1500.vod.example-cdn.test/a/b.mp4" << true;
    QTest::newRow("domain itself") << "https://vod.example-cdn.test/b.mp4" << true;
    // Port 443 may be left out or written, but only in exactly these digits. 0443 is the same
    // number and is still refused below, because the port is judged as text and not by its parsed
    // value.
    QTest::newRow("explicit 443") << "https://vod.example-cdn.test:443/b.mp4" << true;
    QTest::newRow("capitals") << "HTTPS://X.VOD.EXAMPLE-CDN.TEST/b.mp4" << true;
    QTest::newRow("no path") << "https://vod.example-cdn.test" << true;
    QTest::newRow("port 8443") << "https://vod.example-cdn.test:8443/b.mp4" << false;
    QTest::newRow("port 0443") << "https://vod.example-cdn.test:0443/b.mp4" << false;
    QTest::newRow("empty port") << "https://vod.example-cdn.test:/b.mp4" << false;
    QTest::newRow("second colon") << "https://vod.example-cdn.test:443:443/b.mp4" << false;
    QTest::newRow("query") << "https://vod.example-cdn.test/b.mp4?t=1" << false;
    // A bare question mark or hash sign counts as a query or fragment although nothing follows it,
    // so presence is what matters and not whether the text is empty.
    QTest::newRow("empty query") << "https://vod.example-cdn.test/b.mp4?" << false;
    QTest::newRow("empty fragment") << "https://vod.example-cdn.test/b.mp4#" << false;
    QTest::newRow("user information") << "https://u@vod.example-cdn.test/b.mp4" << false;
    QTest::newRow("empty user information") << "https://@vod.example-cdn.test/b.mp4" << false;
    QTest::newRow("trailing dot") << "https://x.vod.example-cdn.test./b.mp4" << false;
    QTest::newRow("http") << "http://vod.example-cdn.test/b.mp4" << false;
    QTest::newRow("suffix without dot") << "https://evilvod.example-cdn.test/b.mp4" << false;
    QTest::newRow("domain in the path") << "https://evil.test/vod.example-cdn.test/b.mp4" << false;
    // The authority ends at the first slash after it, so the host is evil.test. Taking whatever
    // follows the last at sign in the whole text would yield the video domain instead.
    QTest::newRow("at sign in the path") << "https://evil.test/x@vod.example-cdn.test" << false;
    QTest::newRow("no scheme") << "vod.example-cdn.test/b.mp4" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("space in the path") << "https://1500.vod.example-cdn.test/a/my clip.mp4" << true;
    QTest::newRow("pipe, braces and caret in the path") << "https://vod.example-cdn.test/{a}|b^c.mp4" << true;
    QTest::newRow("stray percent in the path") << "https://vod.example-cdn.test/100%.mp4" << true;
    QTest::newRow("lenient with port 443") << "https://vod.example-cdn.test:443/a b.mp4" << true;
    QTest::newRow("lenient with port 8443") << "https://vod.example-cdn.test:8443/a b.mp4" << false;
    QTest::newRow("lenient with a query") << "https://vod.example-cdn.test/a b.mp4?t=1" << false;
    QTest::newRow("lenient with a fragment") << "https://vod.example-cdn.test/a b.mp4#t" << false;
    QTest::newRow("lenient user information") << "https://a b@vod.example-cdn.test/b.mp4" << false;
    QTest::newRow("lenient but http") << "http://vod.example-cdn.test/a b.mp4" << false;
    QTest::newRow("lenient but another host") << "https://evil.test/a b.mp4" << false;
}

void TestImUrlAllowLists::vodUrls()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    ScopedImUrlAllowLists lists(ScopedImUrlAllowLists::sample());
    QCOMPARE(isImVodUrlAllowed(url), allowed);
    // The counterpart of the second check in documentUrls. Both rely on the sample's document and
    // video domains being different, so an overlap added to the sample would break them.
    QVERIFY(!isImFileUrlAllowed(url));
}

// The raw port check gets the expected port as an argument and consults no lists. It does not
// compare the host with a domain, so a made-up one such as h.test will do.
void TestImUrlAllowLists::rawPort_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<int>("port");
    QTest::newRow("no port") << "https://h.test/x" << true << 443;
    QTest::newRow("443") << "https://h.test:443/x" << true << 443;
    QTest::newRow("443 then query") << "https://h.test:443?x" << true << 443;
    QTest::newRow("80") << "https://h.test:80/x" << false << 443;
    QTest::newRow("4430") << "https://h.test:4430" << false << 443;
    // A literal in brackets holds colons of its own, which a search for the port could mistake. It
    // is refused even though no port is given.
    QTest::newRow("ipv6 literal") << "https://[::1]/x" << false << 443;
    QTest::newRow("empty authority") << "https:///x" << false << 443;
    QTest::newRow("no scheme separator") << "h.test:443/x" << false << 443;
    // Only the first "://" counts.
    QTest::newRow("port in a later URL") << "https://h.test/r?u=https://e.test:80" << true << 443;
    // Another port than 443 must be written out, exactly.
    QTest::newRow("20000 of 20000") << "https://h.test:20000/x" << true << 20000;
    QTest::newRow("no port for 20000") << "https://h.test/x" << false << 20000;
    QTest::newRow("443 for 20000") << "https://h.test:443/x" << false << 20000;
    QTest::newRow("2000 for 20000") << "https://h.test:2000/x" << false << 20000;
    // Zero is refused although the digits equal the expected port, so a textual match alone is not
    // enough.
    QTest::newRow("port 0") << "https://h.test:0/x" << false << 0;
}

void TestImUrlAllowLists::rawPort()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QFETCH(int, port);
    QCOMPARE(hasAllowedImVodRawPort(url, port), allowed);
}

// A development build's lists play videos from the stand-ins' port instead of 443: that port
// written out, on the playback hosts, and no other port (443 included).
void TestImUrlAllowLists::developmentPlaybackPort_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("the port") << "https://127.0.0.1:20000/doc/files/v" << true;
    QTest::newRow("no port (443)") << "https://127.0.0.1/doc/files/v" << false;
    QTest::newRow("443") << "https://127.0.0.1:443/doc/files/v" << false;
    QTest::newRow("the next port") << "https://127.0.0.1:20001/doc/files/v" << false;
    QTest::newRow("leading zero") << "https://127.0.0.1:020000/doc/files/v" << false;
    QTest::newRow("port twice") << "https://127.0.0.1:20000:20000/v" << false;
    QTest::newRow("another host on the port") << "https://127.0.0.2:20000/v" << false;
    QTest::newRow("http on the port") << "http://127.0.0.1:20000/v" << false;
    QTest::newRow("user information") << "https://u@127.0.0.1:20000/v" << false;
    QTest::newRow("query") << "https://127.0.0.1:20000/v?x=1" << false;
}

void TestImUrlAllowLists::developmentPlaybackPort()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    // These lists are asked directly and not installed, so no scoped object is needed. The
    // arguments are the document domains, the playback domain and the playback port.
    const ImUrlAllowLists lists({QStringLiteral("127.0.0.1")}, QStringLiteral("127.0.0.1"), 20000);
    QCOMPARE(lists.vodPlaybackPort(), 20000);
    QCOMPARE(lists.allowsVodUrl(url), allowed);
    // The default lists of the same hosts keep to 443.
    const ImUrlAllowLists standard({QStringLiteral("127.0.0.1")}, QStringLiteral("127.0.0.1"));
    QCOMPARE(standard.vodPlaybackPort(), 443);
    QVERIFY(!standard.allowsVodUrl(QStringLiteral("https://127.0.0.1:20000/doc/files/v")));
    QVERIFY(standard.allowsVodUrl(QStringLiteral("https://127.0.0.1/doc/files/v")));
}

void TestImUrlAllowLists::installedListsReplaceTheBuildOnes()
{
    const QString url = QStringLiteral("https://dl.vdocs.test/f");
    // The build's lists have to refuse this URL to begin with. Otherwise its acceptance inside the
    // block would not show that the sample lists were the ones consulted.
    QVERIFY(!ImUrlAllowLists::buildDefaults().allowsFileUrl(url));
    QVERIFY(!ImUrlAllowLists::buildDefaults().documentDomains().isEmpty());
    QVERIFY(!ImUrlAllowLists::buildDefaults().vodPlaybackDomain().isEmpty());
    {
        // The braces limit how long the sample lists are installed. The same URL is refused again
        // right after them, which shows that the former lists are back.
        ScopedImUrlAllowLists lists(ScopedImUrlAllowLists::sample());
        QVERIFY(isImFileUrlAllowed(url));
        QCOMPARE(ImUrlAllowLists::instance().documentDomains(),
                 (QStringList{QStringLiteral("vdocs.test"), QStringLiteral("files.example.com")}));
    }
    QVERIFY(!isImFileUrlAllowed(url));
    // The build's own domains pass through the same rules.
    const QString buildDomain = ImUrlAllowLists::buildDefaults().documentDomains().first();
    QVERIFY(isImFileUrlAllowed(QStringLiteral("https://dl.") + buildDomain + QStringLiteral("/f")));
    // A development build plays its stand-ins' videos from their port, any other from 443.
    const int buildPort = ImUrlAllowLists::buildDefaults().vodPlaybackPort();
    // The port goes into the URL only if it differs from 443: 20000 gives ":20000", while 443
    // gives an empty string.
    const QString port = buildPort == 443 ? QString() : QStringLiteral(":%1").arg(buildPort);
    QVERIFY(isImVodUrlAllowed(QStringLiteral("https://1.")
                              + ImUrlAllowLists::buildDefaults().vodPlaybackDomain() + port
                              + QStringLiteral("/v.mp4")));
}

void TestImUrlAllowLists::fileRedirectTargets_data()
{
    QTest::addColumn<QByteArray>("location");
    // The address the download goes on to; empty: the redirect is refused.
    QTest::addColumn<QString>("target");

    QTest::newRow("absolute, on a document domain")
        << QByteArray("https://cdn.vdocs.test/f/2.pdf") << "https://cdn.vdocs.test/f/2.pdf";
    // Resolved against /f/1.pdf: the file name is dropped, the two dots leave /f/, and g/3.pdf is
    // appended, which gives /g/3.pdf. The location's query is kept.
    QTest::newRow("relative path") << QByteArray("../g/3.pdf?sig=1") << "https://dl.vdocs.test/g/3.pdf?sig=1";
    QTest::newRow("scheme-relative, other host") << QByteArray("//evil.test/x") << "";
    QTest::newRow("plain http") << QByteArray("http://dl.vdocs.test/f/1.pdf") << "";
    QTest::newRow("user information") << QByteArray("https://u:p@dl.vdocs.test/f") << "";
    QTest::newRow("look-alike host") << QByteArray("https://vdocs.test.evil.test/f") << "";
    QTest::newRow("other scheme") << QByteArray("file:///etc/passwd") << "";
    // The same escapes must come out as went in. A path encoded a second time, with %20 turned
    // into %2520, would fail this row.
    QTest::newRow("percent-encoded path stays encoded")
        << QByteArray("/f/%E6%96%87%20a.pdf") << "https://dl.vdocs.test/f/%E6%96%87%20a.pdf";
    QTest::newRow("broken host") << QByteArray("https://exa mple.vdocs.test/") << "";
}

void TestImUrlAllowLists::fileRedirectTargets()
{
    QFETCH(QByteArray, location);
    QFETCH(QString, target);
    const ScopedImUrlAllowLists lists(ScopedImUrlAllowLists::sample());
    const QUrl current(QStringLiteral("https://dl.vdocs.test/f/1.pdf"));

    const std::optional<QUrl> resolved = imFileRedirectTarget(current, location);
    // A refusal becomes a null QString, which compares equal to the row's empty target.
    // FullyEncoded keeps the percent escapes in the compared text.
    QCOMPARE(resolved ? resolved->toString(QUrl::FullyEncoded) : QString(), target);
    // A check of the caller's own replaces the lists'.
    QVERIFY(!imFileRedirectTarget(current, location, [](const QString&) { return false; }));
}

// A QCoreApplication is enough here. The moc output is included below because the Q_OBJECT class
// is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestImUrlAllowLists)
#include "tst_im_url_allow_lists.moc"
