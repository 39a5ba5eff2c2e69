/*
 * Table-driven Qt tests for finding web links in chat text, and for the short summaries and
 * display names of media messages. A whole message goes through ImLinkPresentation::tryParse, or
 * through projectImLink, which also weighs the message's type and state; a sentence goes through
 * scanImInlineLinks, which returns offset ranges. A slot ending in _data fills a table, and the
 * slot of the same name without that ending reads it row by row, so column names and types must
 * agree in both. Rows share no state and can run alone or in any order.
 */
#include "records/im/im_file_records.h"
#include "records/im/im_links.h"
#include "records/wire_rules.h"

#include <QTest>

using namespace vandrel;

namespace {

// The scanned ranges as "start-end:text" lines, so a table row shows what was found.
QStringList describe(const QList<ImInlineLinkRange>& ranges)
{
    QStringList lines;
    for (const ImInlineLinkRange& r : ranges)
        lines << QStringLiteral("%1-%2:%3").arg(r.start).arg(r.end).arg(r.presentation.text);
    return lines;
}

} // namespace

// Qt Test finds these private slots by name at run time. Renaming a test slot without its _data
// partner leaves it with no rows, and its first QFETCH then fails.
class TestImLinkPresentation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tryParse_data();
    void tryParse();
    void linksCompareByTheirText();
    void portBeyondRange_data();
    void portBeyondRange();
    void projection_data();
    void projection();
    void inlineLinks_data();
    void inlineLinks();
    void inlineOffsetsAreUtf16Units();
    void compactSummary_data();
    void compactSummary();
    void safeDisplayNames_data();
    void safeDisplayNames();
};

void TestImLinkPresentation::tryParse_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("isLink");
    // Rejected rows leave text and host empty, since tryParse() stops before comparing them.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");

    QTest::newRow("plain https") << "https://example.com/a?b=1#c" << true << "https://example.com/a?b=1#c"
                                 << "example.com";
    QTest::newRow("surrounding spaces trimmed") << "  https://x.cn/p \n"
                                                << true << "https://x.cn/p"
                                                << "x.cn";
    // U+3000 is the full-width space of Chinese input, so trimming ASCII blanks alone would fail
    // this row.
    QTest::newRow("ideographic space trimmed")
        << QString::fromUtf8("\u3000https://x.cn\u3000") << true << "https://x.cn"
        << "x.cn";
    // Only the host is lower-cased; the text keeps the spelling that was typed.
    QTest::newRow("capital scheme and host") << "HTTPS://EXAMPLE.COM/X" << true << "HTTPS://EXAMPLE.COM/X"
                                             << "example.com";
    QTest::newRow("http") << "http://a.cn" << true << "http://a.cn"
                          << "a.cn";
    QTest::newRow("valid escapes") << "https://a.cn/%E4%BD%A0" << true << "https://a.cn/%E4%BD%A0"
                                   << "a.cn";
    QTest::newRow("inner space") << "https://a.cn/x y" << false << ""
                                 << "";
    QTest::newRow("inner line break") << "https://a.cn/x\ny" << false << ""
                                      << "";
    QTest::newRow("inner no-break space") << QString::fromUtf8("https://a.cn/x\u00a0y") << false << ""
                                          << "";
    QTest::newRow("control character") << QString::fromUtf8("https://a.cn/x\u0001") << false << ""
                                       << "";
    QTest::newRow("ftp") << "ftp://a.cn/file" << false << ""
                         << "";
    QTest::newRow("no scheme") << "www.a.cn" << false << ""
                               << "";
    // The third slash starts the path, so nothing is left between the slashes for a host.
    QTest::newRow("empty host") << "https:///path" << false << ""
                                << "";
    // A percent sign needs two hex digits after it. This row has none, the next has just one
    // before the text ends, and the one after ends right at the sign, so the check must not look
    // past the end.
    QTest::newRow("non-hex escape") << "https://a.cn/%zz" << false << ""
                                    << "";
    QTest::newRow("truncated escape") << "https://a.cn/%4" << false << ""
                                      << "";
    QTest::newRow("bare percent at end") << "https://a.cn/%" << false << ""
                                         << "";
    QTest::newRow("blank") << "   " << false << ""
                           << "";
    // The scheme has to be the first thing after trimming; finding it further along is not enough.
    QTest::newRow("scheme after a leading character") << "xhttps://a.cn" << false << ""
                                                      << "";
    QTest::newRow("mixed-case scheme") << "hTtP://a.cn/p" << true << "hTtP://a.cn/p"
                                       << "a.cn";
    // The prefix has 13 characters, so the link is 200,013 long, and the newline added below makes
    // the input need trimming as well. The result must stay exact at that length.
    const QString longPath = QStringLiteral("https://a.cn/") + QString(200000, u'x');
    QTest::newRow("a link of 200,000 characters") << longPath + u'\n' << true << longPath << "a.cn";
    // The opposite case: a real link stands at the end, but 200,000 letters come first, so the
    // message as a whole is no link.
    QTest::newRow("200,000 characters of words")
        << QString(200000, u'x') + QStringLiteral(" https://a.cn \n") << false << ""
        << "";
}

void TestImLinkPresentation::tryParse()
{
    QFETCH(QString, input);
    QFETCH(bool, isLink);
    QFETCH(QString, text);
    QFETCH(QString, host);

    const auto link = ImLinkPresentation::tryParse(input);
    QCOMPARE(link.has_value(), isLink);
    // The comparison above has passed, so an empty result here is an expected rejection. Reading
    // through an empty optional would be undefined.
    if (!link)
        return;
    QCOMPARE(link->text, text);
    QCOMPARE(link->host, host);
    // For these rows the parsed address must be usable too, and its host must agree with the
    // separately stored one.
    QVERIFY(link->uri.isValid());
    QCOMPARE(link->uri.host(), host);
}

void TestImLinkPresentation::portBeyondRange_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("isLink");
    QTest::addColumn<QString>("host");
    // Valid ports run from 0 to 65535, so -2 cannot clash with a port that a row expects to open.
    QTest::addColumn<int>("openPort"); // -2: nothing opens

    // A port is any run of digits: a port no connection can use is still written text of one
    // link, shown as a card; there is just no address to open.
    QTest::newRow("99999") << "https://a.cn:99999/" << true << "a.cn" << -2;
    // 65536 is the first number that no longer fits in a 16-bit port.
    QTest::newRow("65536, no path") << "http://a.cn:65536" << true << "a.cn" << -2;
    // These 24 digits overflow a 64-bit integer too, so the port cannot be checked just by
    // converting it to a number.
    QTest::newRow("very long, with query and fragment")
        << "https://a.cn:123456789012345678901234/p?q=1#f" << true << "a.cn" << -2;
    // The value decides, not the count of digits: 0065536 is 65536 and too large, while 00080
    // further down is 80 and opens.
    QTest::newRow("leading zeros beyond the range") << "https://a.cn:0065536/x" << true << "a.cn" << -2;
    // Colons inside the brackets belong to the address, and the stored host comes without the
    // brackets.
    QTest::newRow("ipv6 literal") << "https://[::1]:70000/x" << true << "::1" << -2;
    QTest::newRow("65535 opens") << "https://a.cn:65535/x" << true << "a.cn" << 65535;
    QTest::newRow("leading zeros within the range") << "https://a.cn:00080/x" << true << "a.cn" << 80;
    // A letter breaks the run of digits, so this is not a link at all, unlike 99999, which is a
    // link that cannot be opened.
    QTest::newRow("letters in the port") << "https://a.cn:99999x/" << false << "" << -2;
    QTest::newRow("ftp") << "ftp://a.cn:99999/" << false << "" << -2;
    QTest::newRow("no host") << "https://:99999/" << false << "" << -2;
    QTest::newRow("inner space") << "https://a.cn:99999/x y" << false << "" << -2;
}

void TestImLinkPresentation::portBeyondRange()
{
    QFETCH(QString, input);
    QFETCH(bool, isLink);
    QFETCH(QString, host);
    QFETCH(int, openPort);

    const auto link = ImLinkPresentation::tryParse(input);
    QCOMPARE(link.has_value(), isLink);
    if (!link)
        return;
    // No accepted row has outer spaces, so the text must equal the input unchanged.
    QCOMPARE(link->text, input);
    QCOMPARE(link->host, host);
    // A link can exist while its uri is invalid. Code that opens links has to check the uri and
    // not just the optional.
    QCOMPARE(link->uri.isValid(), openPort != -2);
    if (openPort != -2) {
        QCOMPARE(link->uri.host(), host);
        QCOMPARE(link->uri.port(), openPort);
    }
    // The same text inside a sentence is found as one range.
    const QString sentence = QStringLiteral("see ") + input + QStringLiteral(" now");
    // The words around it put the link at offset 4 and end it at a space, so the scanner has to
    // accept the same out-of-range ports as tryParse().
    const QList<ImInlineLinkRange> ranges = scanImInlineLinks(sentence);
    // first() needs a non-empty list, so the size is checked before it.
    QCOMPARE(ranges.size(), 1);
    QCOMPARE(ranges.first().presentation.text, input);
}

void TestImLinkPresentation::linksCompareByTheirText()
{
    // The leading space here and the trailing tab below are trimmed away, which leaves a and b
    // with the same text.
    const auto a = ImLinkPresentation::tryParse(" https://a.cn/x");
    const auto b = ImLinkPresentation::tryParse("https://a.cn/x\t");
    const auto c = ImLinkPresentation::tryParse("https://A.cn/x");
    QVERIFY(a && b && c);
    QCOMPARE(*a, *b);
    // Equal links must hash alike, or a hash container could hold the same link twice.
    QCOMPARE(qHash(*a), qHash(*b));
    // Same address, written differently: a different link card.
    QVERIFY(!(*a == *c));
}

void TestImLinkPresentation::projection_data()
{
    QTest::addColumn<bool>("hasMentions");
    QTest::addColumn<QString>("msgType");
    QTest::addColumn<bool>("recalled");
    QTest::addColumn<bool>("restricted");
    QTest::addColumn<QString>("displayText");
    QTest::addColumn<bool>("isLink");

    // The spaces at both ends are deliberate: the accepted row then also shows that the text comes
    // back trimmed.
    const QString link = QStringLiteral(" https://x.cn/a ");
    // This row is the accepted baseline. The rows below change one input each, so a failure points
    // at a single condition.
    QTest::newRow("text link") << false << "text" << false << false << link << true;
    QTest::newRow("with mention") << true << "text" << false << false << link << false;
    QTest::newRow("recalled") << false << "text" << true << false << link << false;
    QTest::newRow("restricted") << false << "text" << false << true << link << false;
    QTest::newRow("agent message") << false << "agent" << false << false << link << false;
    QTest::newRow("capitalised type") << false << "Text" << false << false << link << false;
    QTest::newRow("link inside sentence") << false << "text" << false << false << "see https://x.cn" << false;
}

void TestImLinkPresentation::projection()
{
    QFETCH(bool, hasMentions);
    QFETCH(QString, msgType);
    QFETCH(bool, recalled);
    QFETCH(bool, restricted);
    QFETCH(QString, displayText);
    QFETCH(bool, isLink);

    const auto link = projectImLink(hasMentions, msgType, recalled, restricted, displayText);
    QCOMPARE(link.has_value(), isLink);
    // The expected text comes from imTrimmed itself, so this checks that both agree on white
    // space. The literal texts in tryParse_data() pin down what white space is.
    if (link)
        QCOMPARE(link->text, imTrimmed(displayText));
}

void TestImLinkPresentation::inlineLinks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");

    // Two characters come before the link and the link has 14, so it ends at 2 + 14 = 16, just
    // before the Chinese full stop.
    QTest::newRow("chinese full stop ends link") << QString::fromUtf8("请看https://x.cn/a。然后回复")
                                                 << QStringList{QString::fromUtf8("2-16:https://x.cn/a")};
    QTest::newRow("enclosing parentheses dropped")
        << "(see https://x.cn/a)" << QStringList{"5-19:https://x.cn/a"};
    // The closing bracket stays because its opening one lies inside the link: 5 + 18 = 23.
    QTest::newRow("balanced parentheses kept")
        << "wiki https://x.cn/A_(b) ok" << QStringList{"5-23:https://x.cn/A_(b)"};
    // Stripping has to repeat: the full stop goes first, then the bracket that has no partner,
    // which moves the end from 16 to 14.
    QTest::newRow("unmatched paren and full stop dropped")
        << "https://x.cn/a)." << QStringList{"0-14:https://x.cn/a"};
    QTest::newRow("full-width bracket dropped")
        << QString::fromUtf8("（https://x.cn/a）") << QStringList{QString::fromUtf8("1-15:https://x.cn/a")};
    QTest::newRow("trailing ascii punctuation")
        << "go to https://x.cn/a?!\"" << QStringList{"6-20:https://x.cn/a"};
    // An ASCII letter or digit right before the prefix blocks the match. A Chinese character does
    // not, as the "after cjk character" row shows, because Chinese is written without spaces.
    QTest::newRow("glued to ascii letter") << "xhttps://x.cn/a" << QStringList{};
    QTest::newRow("glued to digit") << "1http://x.cn" << QStringList{};
    QTest::newRow("after cjk character")
        << QString::fromUtf8("链接https://x.cn") << QStringList{QString::fromUtf8("2-14:https://x.cn")};
    QTest::newRow("mixed case prefix") << "HtTpS://x.cn/a" << QStringList{"0-14:HtTpS://x.cn/a"};
    QTest::newRow("bare prefix then space") << "https:// x.cn" << QStringList{};
    QTest::newRow("bare prefix at end") << "see http://" << QStringList{};
    QTest::newRow("two links") << "https://a.cn/1 http://b.cn/2"
                               << QStringList{"0-14:https://a.cn/1", "15-28:http://b.cn/2"};
    // Seven characters are left where the prefix needs eight, so matching it must not read beyond
    // the text.
    QTest::newRow("prefix cut by the end of text") << "https:/" << QStringList{};
    // A bad escape discards the candidate; the part before the percent sign is not offered as a
    // shorter link.
    QTest::newRow("invalid escape is no link") << "https://x.cn/%zz end" << QStringList{};
    QTest::newRow("chinese quotes") << QString::fromUtf8("“https://x.cn/a”")
                                    << QStringList{QString::fromUtf8("1-15:https://x.cn/a")};
}

void TestImLinkPresentation::inlineLinks()
{
    QFETCH(QString, text);
    QFETCH(QStringList, found);

    const QList<ImInlineLinkRange> ranges = scanImInlineLinks(text);
    QCOMPARE(describe(ranges), found);
    // Cutting the source text by the offsets must give exactly the link text, or a caller that
    // styles or replaces the range would hit the wrong characters.
    for (const ImInlineLinkRange& r : ranges)
        QCOMPARE(text.mid(r.start, r.end - r.start), r.presentation.text);
}

void TestImLinkPresentation::inlineOffsetsAreUtf16Units()
{
    // An emoji outside the BMP takes two UTF-16 units; offsets must count them both.
    const QString text = QString::fromUtf8("😀 https://x.cn/a");
    const QList<ImInlineLinkRange> ranges = scanImInlineLinks(text);
    QCOMPARE(ranges.size(), 1);
    // The emoji fills units 0 and 1 and the space is unit 2, so the link starts at 3. Counting
    // code points would give 2.
    QCOMPARE(ranges.first().start, 3);
    QCOMPARE(ranges.first().end, text.size());
}

void TestImLinkPresentation::compactSummary_data()
{
    QTest::addColumn<ImMediaPresentationKind>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("summary");

    // For voice, image and video the name does not appear in the summary; only a file shows its
    // name.
    QTest::newRow("voice") << ImMediaPresentationKind::voice << "a.m4a" << QString::fromUtf8("[语音]");
    QTest::newRow("image") << ImMediaPresentationKind::image << "a.png" << QString::fromUtf8("[图片]");
    QTest::newRow("video") << ImMediaPresentationKind::video << "a.mp4" << QString::fromUtf8("[视频]");
    QTest::newRow("file with chinese name")
        << ImMediaPresentationKind::file << QString::fromUtf8("报价单.xlsx")
        << QString::fromUtf8("[文件] 报价单.xlsx");
    // Two spaces follow the label: one separates it from the name, the other belongs to the name
    // itself.
    QTest::newRow("file name kept untrimmed")
        << ImMediaPresentationKind::file << " a.pdf " << QString::fromUtf8("[文件]  a.pdf ");
    // A name that cannot be shown leaves the bare label, without the separating space.
    QTest::newRow("unsafe file name")
        << ImMediaPresentationKind::file << "../x" << QString::fromUtf8("[文件]");
    QTest::newRow("blank file name") << ImMediaPresentationKind::file << "  " << QString::fromUtf8("[文件]");
}

void TestImLinkPresentation::compactSummary()
{
    QFETCH(ImMediaPresentationKind, kind);
    QFETCH(QString, name);
    QFETCH(QString, summary);
    QCOMPARE(imMediaCompactSummary(kind, name), summary);
}

void TestImLinkPresentation::safeDisplayNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");

    QTest::newRow("chinese name") << QString::fromUtf8("面料样册 2024.pdf") << true;
    QTest::newRow("spaces only") << "   " << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    // The dot names are recognised after trimming, so padding them with spaces does not get them
    // accepted.
    QTest::newRow("dot dot with spaces") << " .. " << false;
    // Only one dot or two have a special meaning in a path; three make an ordinary name.
    QTest::newRow("three dots") << "..." << true;
    // Both kinds of slash are refused whatever the platform, since a name may come from another
    // system.
    QTest::newRow("slash") << "a/b.txt" << false;
    QTest::newRow("backslash") << "a\\b.txt" << false;
    QTest::newRow("file scheme") << "file:///etc/passwd" << false;
    // The scheme is matched in any letter case and needs no slashes after the colon.
    QTest::newRow("file scheme upper case") << "FiLe:x" << false;
    QTest::newRow("file scheme after spaces") << "  file:x" << false;
    // The scheme counts only at the start of the trimmed name, so this one passes.
    QTest::newRow("file in the middle") << "my file:x" << true;
}

void TestImLinkPresentation::safeDisplayNames()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(isSafeImMediaDisplayName(name), safe);
}

// The guiless main needs no display. The moc file is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestImLinkPresentation)
#include "tst_im_link_presentation.moc"
