// The composer's rules apart from any view: draft and send predicates, the desktop card's
// heights for a view and a drag, and its caret beside inline images.
#include "state/composer/chat_composer_rules.h"
#include "test_metatypes.h"

#include <QTest>

#include <limits>

using namespace vandrel;

class TestChatComposerRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void draft_data();
    void draft();
    void sendAllowed_data();
    void sendAllowed();
    void heights_data();
    void heights();
    void dragStaysWithinTheLimits_data();
    void dragStaysWithinTheLimits();
    void caretHeight_data();
    void caretHeight();
};

// A draft is text with at least one character that isn't whitespace, or at least one pending
// image.
void TestChatComposerRules::draft_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pending");
    QTest::addColumn<bool>("draft");
    QTest::newRow("empty") << "" << 0 << false;
    QTest::newRow("spaces and line breaks") << "  \n\t \n" << 0 << false;
    // U+3000 is whitespace outside ASCII, so a check for plain spaces, tabs and line breaks would
    // take it for text.
    QTest::newRow("an ideographic space") << "\u3000" << 0 << false;
    QTest::newRow("a word") << " a " << 0 << true;
    // U+FFFC holds an inline image's place in the text. It isn't whitespace, so the image alone
    // makes a draft with nothing pending.
    QTest::newRow("only an inline image") << "\uFFFC" << 0 << true;
    QTest::newRow("an image waiting outside the text") << "" << 1 << true;
}

void TestChatComposerRules::draft()
{
    QFETCH(QString, text);
    QFETCH(int, pending);
    QFETCH(bool, draft);
    QCOMPARE(composerHasDraft(text, pending), draft);
}

// A given gate replaces `enabled` in both directions; `enabled` counts only without a gate. A send
// in progress blocks even an open gate.
void TestChatComposerRules::sendAllowed_data()
{
    // The send gate: -1 not given, 0 closed, 1 open.
    QTest::addColumn<int>("gate");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("sending");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("no gate, enabled") << -1 << true << false << true;
    QTest::newRow("no gate, disabled") << -1 << false << false << false;
    QTest::newRow("the gate closed, enabled") << 0 << true << false << false;
    QTest::newRow("the gate open, disabled") << 1 << false << false << true;
    QTest::newRow("while sending") << 1 << true << true << false;
}

void TestChatComposerRules::sendAllowed()
{
    QFETCH(int, gate);
    QFETCH(bool, enabled);
    QFETCH(bool, sending);
    QFETCH(bool, allowed);
    const std::optional<bool> sendEnabled = gate < 0 ? std::nullopt : std::optional<bool>(gate == 1);
    QCOMPARE(composerSendAllowed(sendEnabled, enabled, sending), allowed);
}

// The default is 18 % of the view, held between 148 and 184; the maximum is 60 %, but at least 96.
// The shown height is the chosen one, or else the default, held between 96 and the maximum. For
// 1200, 18 % is 216, cut to 184, and 60 % is 720.
void TestChatComposerRules::heights_data()
{
    QTest::addColumn<double>("view");
    QTest::addColumn<std::optional<double>>("chosen");
    QTest::addColumn<double>("defaultHeight");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("shown");
    // A typed empty optional, because QtTest wants each value to have exactly its column's type,
    // which a bare std::nullopt doesn't.
    const std::optional<double> none;
    QTest::newRow("400, none chosen") << 400.0 << none << 148.0 << 240.0 << 148.0;
    QTest::newRow("760, none chosen") << 760.0 << none << 148.0 << 456.0 << 148.0;
    QTest::newRow("900, none chosen: 18 %") << 900.0 << none << 162.0 << 540.0 << 162.0;
    QTest::newRow("1200, none chosen") << 1200.0 << none << 184.0 << 720.0 << 184.0;
    QTest::newRow("400, 300 chosen") << 400.0 << std::optional(300.0) << 148.0 << 240.0 << 240.0;
    QTest::newRow("1200, 300 chosen") << 1200.0 << std::optional(300.0) << 184.0 << 720.0 << 300.0;
    QTest::newRow("760, 2000 stored") << 760.0 << std::optional(2000.0) << 148.0 << 456.0 << 456.0;
    // 60 % of 100 is 60, so the floor of 96 becomes the maximum too, and it wins over both the
    // chosen 300 and the default 148.
    QTest::newRow("100: always 96") << 100.0 << std::optional(300.0) << 148.0 << 96.0 << 96.0;
    QTest::newRow("100, none chosen") << 100.0 << none << 148.0 << 96.0 << 96.0;
    QTest::newRow("a chosen height below 96") << 760.0 << std::optional(40.0) << 148.0 << 456.0 << 96.0;
    // NaN compares false with every number and can slip through a careless clamp; the lower limits
    // are expected instead.
    QTest::newRow("a view without height")
        << std::numeric_limits<double>::quiet_NaN() << none << 148.0 << 96.0 << 96.0;
}

void TestChatComposerRules::heights()
{
    QFETCH(double, view);
    QFETCH(std::optional<double>, chosen);
    QFETCH(double, defaultHeight);
    QFETCH(double, maximum);
    QFETCH(double, shown);
    const DesktopComposerHeights heights = desktopComposerHeights(view, chosen);
    // QCOMPARE compares doubles with a small relative tolerance, so 18 % of 900 needn't be exactly
    // 162.
    QCOMPARE(heights.defaultHeight, defaultHeight);
    QCOMPARE(heights.maximumHeight, maximum);
    QCOMPARE(heights.shownHeight, shown);
}

// Moving up is a negative dy and makes the card taller: 148 - (-50) is 198. The result stays
// between 96 and the view's maximum, so -900 in a view of 760 gives 1048, cut to 456.
void TestChatComposerRules::dragStaysWithinTheLimits_data()
{
    QTest::addColumn<double>("view");
    QTest::addColumn<double>("dy");
    QTest::addColumn<double>("chosen");
    QTest::newRow("up by 50 grows") << 760.0 << -50.0 << 198.0;
    QTest::newRow("down by 30 shrinks") << 760.0 << 30.0 << 118.0;
    QTest::newRow("far down stops at 96") << 760.0 << 500.0 << 96.0;
    QTest::newRow("far up stops at 60 %") << 760.0 << -900.0 << 456.0;
    QTest::newRow("far up in 1200 stops at 720") << 1200.0 << -900.0 << 720.0;
}

void TestChatComposerRules::dragStaysWithinTheLimits()
{
    QFETCH(double, view);
    QFETCH(double, dy);
    QFETCH(double, chosen);
    QCOMPARE(desktopComposerDragHeight(desktopComposerHeights(view, std::nullopt), dy), chosen);
}

// The caret is 39 high when it touches an inline image on either side, else 20. Positions lie
// between characters: in this text the image is character 2, so carets 2 and 3 touch it.
void TestChatComposerRules::caretHeight_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<double>("height");
    const QString text = QStringLiteral("ab\uFFFCcd");
    QTest::newRow("right after an image") << text << 3 << 3 << 39.0;
    QTest::newRow("right before an image") << text << 2 << 2 << 39.0;
    QTest::newRow("elsewhere") << text << 1 << 1 << 20.0;
    QTest::newRow("at the start") << text << 0 << 0 << 20.0;
    // The range covers exactly the image, yet start and end differ, so there's no single caret to
    // enlarge.
    QTest::newRow("a range over the image") << text << 2 << 3 << 20.0;
    QTest::newRow("no valid selection") << text << -1 << -1 << 20.0;
    // The text has two characters, so 9 is taken as 2, and the character before that is the image.
    QTest::newRow("a caret past the end counts as the end") << QStringLiteral("a\uFFFC") << 9 << 9 << 39.0;
}

void TestChatComposerRules::caretHeight()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(double, height);
    QCOMPARE(desktopComposerCursorHeight(text, start, end), height);
}

QTEST_MAIN(TestChatComposerRules)
#include "tst_chat_composer_rules.moc"
