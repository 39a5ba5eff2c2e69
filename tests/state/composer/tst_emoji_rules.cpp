// The emoji panel's rules: the built-in set, the recents a pick leaves, where an emoji goes in
// and what the panel's backspace takes.
#include "state/composer/emoji_rules.h"

#include <QSet>
#include <QTest>

using namespace vandrel;

namespace {

// "|" marks the caret and "[" … "]" a selection; none of them means no valid selection.
struct EmojiEditInput {
    QString text;
    // Both stay at -1 when the marked text has no marks, and that is how a missing selection is
    // passed on to the rules.
    qsizetype start = -1;
    qsizetype end = -1;
};

// Positions are counted in the text built so far, in UTF-16 units, so the marks themselves take no
// room: "a[bc]d" gives "abcd" with 1 and 3. The two brackets are read independently, so "a]bc[d"
// gives start 3 and end 1, a selection made backwards.
EmojiEditInput emojiEditInput(const QString& marked)
{
    EmojiEditInput input;
    for (const QChar c : marked) {
        if (c == QLatin1Char('|')) {
            input.start = input.end = input.text.size();
        } else if (c == QLatin1Char('[')) {
            input.start = input.text.size();
        } else if (c == QLatin1Char(']')) {
            input.end = input.text.size();
        } else {
            input.text += c;
        }
    }
    return input;
}

// Applies the edit first and sets the mark afterwards, because the caret counts in the text after
// the replacement. For "ab|cd" and a face of two units, 2 to 2 is replaced, the caret is 4 and the
// result is "ab😀|cd".
QString emojiEditResult(const QString& text, const ComposerTextReplacement& edit)
{
    QString result = text;
    // Needs start not to lie after end, so a rule given a backwards selection has to return its
    // bounds in order.
    result.replace(edit.start, edit.end - edit.start, edit.text);
    result.insert(edit.caret, QLatin1Char('|'));
    return result;
}

} // namespace

class TestEmojiRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void builtinSet();
    void pushRecent_data();
    void pushRecent();
    void insertion_data();
    void insertion();
    void backspace_data();
    void backspace();
    void backspaceWithNothingBefore();
    void emojiSpansInText_data();
    void emojiSpansInText();
};

void TestEmojiRules::builtinSet()
{
    const QStringList& all = builtinEmoji();
    QCOMPARE(all.size(), kBuiltinEmojiCount);
    // A set drops repeats, so an equal size means that no emoji is in the list twice.
    QCOMPARE(QSet<QString>(all.cbegin(), all.cend()).size(), kBuiltinEmojiCount);
    QCOMPARE(all.first(), QStringLiteral("😀"));
    // The fixed positions pin the order: an emoji added or removed anywhere before one of them
    // shifts it and fails here, even if the total still fits.
    QCOMPARE(all.at(95), QStringLiteral("🐶"));
    QCOMPARE(all.at(96), QStringLiteral("👍"));
    QCOMPARE(all.at(135), QStringLiteral("✍️"));
    QCOMPARE(all.at(136), QStringLiteral("❤️"));
    QCOMPARE(all.last(), QStringLiteral("🚀"));
    QStringList selected;
    for (const QString& emoji : all) {
        // U+FE0F asks for the colourful form of a character that can also be shown as text. The
        // comparison below fixes which entries carry it, and in which order, so a selector lost or
        // added in the list is noticed.
        if (emoji.endsWith(QChar(0xFE0F)))
            selected << emoji;
    }
    QCOMPARE(selected,
             (QStringList{QStringLiteral("✌️"), QStringLiteral("☝️"), QStringLiteral("🖐️"),
                          QStringLiteral("✍️"), QStringLiteral("❤️"), QStringLiteral("❣️"),
                          QStringLiteral("☀️"), QStringLiteral("❄️")}));
}

void TestEmojiRules::pushRecent_data()
{
    QTest::addColumn<QStringList>("recents");
    QTest::addColumn<QString>("emoji");
    QTest::addColumn<QStringList>("pushed");
    QTest::newRow("an older copy moves to the front")
        << QStringList{QStringLiteral("👍"), QStringLiteral("😀"), QStringLiteral("❤️")}
        << QStringLiteral("😀")
        << QStringList{QStringLiteral("😀"), QStringLiteral("👍"), QStringLiteral("❤️")};
    QTest::newRow("onto nothing") << QStringList() << QStringLiteral("🔥") << QStringList{QStringLiteral("🔥")};
    // Plain digits serve as well as emoji here, since the rule only compares strings, and they
    // make the order easy to read.
    const QStringList eight{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                            QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                            QStringLiteral("7"), QStringLiteral("8")};
    QTest::newRow("a ninth drops the oldest")
        << eight << QStringLiteral("9")
        << QStringList{QStringLiteral("9"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                       QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7")};
    // The picked entry leaves its old place before the list is cut, so the other seven all stay.
    // Cutting first would give the same length but could lose one of them for nothing.
    QTest::newRow("the oldest picked again")
        << eight << QStringLiteral("8")
        << QStringList{QStringLiteral("8"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                       QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7")};
    // Ten entries, "3" among them: nine are left without it, ten with it at the front, and the cut
    // to eight drops "x" and "y".
    QTest::newRow("a long loaded list is cut")
        << (eight + QStringList{QStringLiteral("x"), QStringLiteral("y")}) << QStringLiteral("3")
        << QStringList{QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4"),
                       QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")};
}

void TestEmojiRules::pushRecent()
{
    QFETCH(QStringList, recents);
    QFETCH(QString, emoji);
    QFETCH(QStringList, pushed);
    QCOMPARE(pushRecentEmoji(recents, emoji), pushed);
}

void TestEmojiRules::insertion_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("emoji");
    QTest::addColumn<QString>("after");
    QTest::newRow("at the caret") << "ab|cd"
                                  << "😀"
                                  << "ab😀|cd";
    QTest::newRow("over a selection") << "a[bc]d"
                                      << "✌️"
                                      << "a✌️|d";
    // Reads as start 3 and end 1, and must give the same edit as the forward selection from 1 to
    // 3.
    QTest::newRow("over a selection made backwards") << "a]bc[d"
                                                     << "👍"
                                                     << "a👍|d";
    // Start and end are both -1, so the flag goes behind the three letters; it has four UTF-16
    // units, which puts the caret at 7.
    QTest::newRow("without a selection, at the end") << "abc"
                                                     << "🇨🇳"
                                                     << "abc🇨🇳|";
    QTest::newRow("into nothing") << ""
                                  << "❤️"
                                  << "❤️|";
}

void TestEmojiRules::insertion()
{
    QFETCH(QString, before);
    QFETCH(QString, emoji);
    QFETCH(QString, after);
    const EmojiEditInput input = emojiEditInput(before);
    // The insertion is given only the text's length, which is all it needs to find the end when
    // there is no selection.
    QCOMPARE(emojiEditResult(input.text, emojiInsertion(input.text.size(), input.start, input.end, emoji)),
             after);
}

void TestEmojiRules::backspace_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("a letter") << "ab|c"
                              << "a|c";
    // Four people of two units each and three joiners: eleven units have to go at once, or a
    // broken family would stay behind.
    QTest::newRow("a family is one character") << "a👨‍👩‍👧‍👦|b"
                                               << "a|b";
    // Flags are pairs of regional indicators with nothing between them, so the pairing has to be
    // counted from the start of the run: four indicators make two flags and only the last two go.
    QTest::newRow("a flag is one character, its neighbour stays") << "🇺🇸🇨🇳|"
                                                                  << "🇺🇸|";
    // The thumb is no indicator, so the run to be paired begins after it.
    QTest::newRow("a flag after an emoji") << "👍🇨🇳|"
                                           << "👍|";
    QTest::newRow("a flag after a family") << "a👨‍👩‍👧‍👦🇨🇳|"
                                           << "a👨‍👩‍👧‍👦|";
    // The first two indicators pair up as a flag, so only the odd third one, two units, is taken.
    // Taking the last two would tear the flag apart.
    QTest::newRow("three indicators: the last stands alone") << "🇨🇳🇺|"
                                                             << "🇨🇳|";
    QTest::newRow("a skin tone goes with its hand") << "x👍🏽|"
                                                    << "x|";
    QTest::newRow("a presentation selector goes with its emoji") << "✌️|"
                                                                 << "|";
    QTest::newRow("a CJK character") << "你好|"
                                     << "你|";
    QTest::newRow("an image's placeholder") << "a\uFFFC|b"
                                            << "a|b";
    // The selection spans 1 to 4, as the thumb counts two units; with a selection it does not
    // matter where characters begin or end.
    QTest::newRow("a selection goes whole") << "a[👍b]c"
                                            << "a|c";
    QTest::newRow("without a selection, the last character") << "ab👨‍👩‍👧"
                                                             << "ab|";
}

void TestEmojiRules::backspace()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    const EmojiEditInput input = emojiEditInput(before);
    const std::optional<ComposerTextReplacement> edit = backwardDeletion(input.text, input.start, input.end);
    // Checked before the edit is read, since the rule returns nothing when there is nothing to
    // delete.
    QVERIFY(edit);
    QCOMPARE(emojiEditResult(input.text, *edit), after);
}

void TestEmojiRules::backspaceWithNothingBefore()
{
    // The text after the caret does not matter: at position 0 there is no edit at all, rather than
    // an empty one.
    QCOMPARE(backwardDeletion(QStringLiteral("abc"), 0, 0), std::nullopt);
    QCOMPARE(backwardDeletion(QString(), -1, -1), std::nullopt);
    QCOMPARE(backwardDeletion(QString(), 0, 0), std::nullopt);
}

void TestEmojiRules::emojiSpansInText_data()
{
    // The text, and the emoji in it marked by "[" and "]".
    QTest::addColumn<QString>("marked");
    QTest::newRow("plain text") << "abc 123";
    QTest::newRow("a face between words") << "a[😀]b";
    // Neighbouring emoji share one span: 11 units of family, 4 of flag and 4 of thumb with skin
    // tone, from 1 to 20.
    QTest::newRow("a family, a flag and a skin tone in a row")
        << "x[👨‍👩‍👧‍👦🇨🇳👍🏽]y";
    QTest::newRow("a heart with its selector") << "[❤️] ok";
    QTest::newRow("a heart without its selector is text") << "❤ ok";
    // The space between the two ends the first span, so two are expected, 0 to 1 and 2 to 3.
    QTest::newRow("coffee and a star are emoji by default") << "[☕] [⭐]";
    QTest::newRow("CJK text and an image placeholder") << "你好\uFFFC";
    // The digit belongs to the emoji only together with the selector and the enclosing keycap
    // behind it; the bare "2" stays text.
    QTest::newRow("a keycap") << "[1️⃣]2";
}

void TestEmojiRules::emojiSpansInText()
{
    QFETCH(QString, marked);
    QString text;
    QList<TextSpan> expected;
    for (const QChar c : marked) {
        // An opening bracket starts a new span and a closing one ends the latest, so brackets in
        // the rows must come in pairs and not be nested.
        if (c == QLatin1Char('['))
            expected << TextSpan{.start = text.size()};
        else if (c == QLatin1Char(']'))
            expected.last().end = text.size();
        else
            text += c;
    }
    QCOMPARE(emojiSpans(text, 0, text.size()), expected);
}

QTEST_MAIN(TestEmojiRules)
#include "tst_emoji_rules.moc"
