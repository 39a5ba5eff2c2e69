// The composer document's rules: where its placeholders are, what an edit changed, which
// attachments an edit drops, and the segments a document is sent as. In the rows "#" stands
// for the placeholder U+FFFC and the attachments are named "A", "B", "C" … in order.
#include "state/composer/inline_document.h"

#include <QTest>

using namespace vandrel;

namespace {

// One character is exchanged for one character, so positions can be counted in the row as it is
// typed: in "a#b" the placeholder is at 1. A row cannot contain a real "#" in its document.
QString inlineDoc(const char* text)
{
    QString result = QString::fromUtf8(text);
    result.replace(QLatin1Char('#'), kInlinePlaceholder);
    return result;
}

// Makes one attachment for each character, so "AB" is a list of two. The paths are mere labels; no
// file is made for them.
std::vector<InlineAttachment> namedAttachments(const QString& names)
{
    std::vector<InlineAttachment> attachments;
    for (const QChar name : names)
        attachments.push_back(
            InlineAttachment::of(LocalFile{.path = QStringLiteral("/tmp/") + name, .name = name}));
    return attachments;
}

// Joins the names in list order, so a comparison with "AC" checks which attachments are left and
// their order at once.
QString namesOf(const std::vector<InlineAttachment>& attachments)
{
    QString names;
    for (const InlineAttachment& attachment : attachments)
        names += attachment.file.name;
    return names;
}

// Writes a list as one line the rows can state: "T(hi @Bob@1:bob)" is the text "hi @Bob" at offset
// 1 with the mention "bob", and "I(A@0)" is image A at offset 0. Without mentions the colon is
// left out too.
QString describeSegments(const std::vector<InlineSegment>& segments)
{
    QStringList parts;
    for (const InlineSegment& segment : segments) {
        if (const auto* text = std::get_if<InlineTextSegment>(&segment)) {
            QStringList mentions;
            for (const ImMention& mention : text->mentions)
                mentions << mention.id;
            parts << QStringLiteral("T(%1@%2%3)")
                         .arg(text->text)
                         .arg(text->offset)
                         .arg(mentions.isEmpty() ? QString()
                                                 : QLatin1Char(':') + mentions.join(QLatin1Char(',')));
        } else {
            // What is not text has to be an image: std::get throws on any other alternative, so a
            // new kind of segment fails here loudly.
            const auto& image = std::get<InlineImageSegment>(segment);
            parts << QStringLiteral("I(%1@%2)").arg(image.attachment.file.name).arg(image.offset);
        }
    }
    return parts.join(QLatin1Char(' '));
}

// `end` is exclusive and the span includes the "@", which `display` does not: "@Bob" at 6 runs to
// 10 with the display "Bob".
MentionSpan spanOf(qsizetype start, qsizetype end, const char* id, const char* display)
{
    return MentionSpan{.start = start,
                       .end = end,
                       .mention = ImMention{.kind = QStringLiteral("user"),
                                            .id = QString::fromUtf8(id),
                                            .display = QString::fromUtf8(display)}};
}

} // namespace

// Lets a QTest column hold the list of spans. The macro has to stand at global scope, hence the
// qualified name.
Q_DECLARE_METATYPE(QList<vandrel::MentionSpan>)

class TestInlineDocument : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void placeholders();
    void locatesTheChange_data();
    void locatesTheChange();
    void realignDropsExactlyTheRemovedPlaceholders_data();
    void realignDropsExactlyTheRemovedPlaceholders();
    void realignLeavesItsInputAlone();
    void splits_data();
    void splits();
    void mentionsReadAsWritten();
};

void TestInlineDocument::placeholders()
{
    QCOMPARE(placeholderIndexes(inlineDoc("a#b##")), (QList<qsizetype>{1, 3, 4}));
    QCOMPARE(placeholderIndexes(QString()), QList<qsizetype>());
    QCOMPARE(insertPlaceholderAt(QStringLiteral("ab"), 1, 1), inlineDoc("a#b"));
    QCOMPARE(insertPlaceholderAt(QStringLiteral("abcd"), 1, 3), inlineDoc("a#d"));
    // Positions past the end are pulled back to it, so 5 to 9 in a text of two characters appends
    // the placeholder.
    QCOMPARE(insertPlaceholderAt(QStringLiteral("ab"), 5, 9), inlineDoc("ab#"));
    QCOMPARE(withoutPlaceholders(inlineDoc("#a##b#")), QStringLiteral("ab"));
}

void TestInlineDocument::locatesTheChange_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // The caret is its position after the edit, counted in `after`. It settles cases that the two
    // texts alone leave open.
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("inserted");
    // Equal texts match through to their end, so the empty change is reported at 3, the text's
    // length, and not at the caret.
    QTest::newRow("nothing changed") << inlineDoc("a#b") << inlineDoc("a#b") << 2 << 3 << 0 << 0;
    QTest::newRow("typed at the end") << "ab"
                                      << "abc" << 3 << 2 << 0 << 1;
    // "ab" to "abb" could have gained either "b". With the caret at 3 it is the one at 2; in the
    // next row the caret at 2 makes it the one at 1.
    QTest::newRow("typed a twin after its twin") << "ab"
                                                 << "abb" << 3 << 2 << 0 << 1;
    QTest::newRow("typed a twin before its twin") << "ab"
                                                  << "abb" << 2 << 1 << 0 << 1;
    // Both rows have the same texts, and only the caret tells which image went: the one at 1 here,
    // the one at 2 below. A wrong choice would later drop the wrong attachment.
    QTest::newRow("backspace on the first of two images")
        << inlineDoc("a##b") << inlineDoc("a#b") << 1 << 1 << 1 << 0;
    QTest::newRow("backspace on the second of two images")
        << inlineDoc("a##b") << inlineDoc("a#b") << 2 << 2 << 1 << 0;
    // Behind the caret "x#" is unchanged, two characters. That leaves one of the three old
    // characters removed and five of the seven new ones inserted.
    QTest::newRow("a paste over a selection") << inlineDoc("#x#") << inlineDoc("hellox#") << 5 << 0 << 1 << 5;
    QTest::newRow("an input method's commit") << "你"
                                              << "你好好" << 3 << 1 << 0 << 2;
    // 9 lies beyond the new text. Only "a" in front and "c" behind are shared, so the change is
    // still the one "b" at 1.
    QTest::newRow("a stale caret stays within what the texts allow") << "abc"
                                                                     << "ac" << 9 << 1 << 1 << 0;
    QTest::newRow("all gone") << inlineDoc("a#") << QString() << 0 << 0 << 2 << 0;
}

void TestInlineDocument::locatesTheChange()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, caret);
    QFETCH(int, start);
    QFETCH(int, removed);
    QFETCH(int, inserted);
    QCOMPARE(locateTextChange(before, after, caret),
             (TextChange{.start = start, .removed = removed, .inserted = inserted}));
}

// Attachments belong to placeholders by order: the first name to the first "#", and so on. Each
// row gives the edit by its two texts and the caret, and the names that must be left.
void TestInlineDocument::realignDropsExactlyTheRemovedPlaceholders_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("attachments");
    QTest::addColumn<QString>("kept");
    // The Part's own cases.
    QTest::newRow("backspace after the second of three")
        << inlineDoc("a#b#c#d") << inlineDoc("a#bc#d") << 3 << "ABC"
        << "AC";
    // The caret at 1 puts the removed character at 1, the second placeholder, so B goes. The next
    // row has the same texts with the caret at 0 and loses A.
    QTest::newRow("backspace after the second of three in a row")
        << inlineDoc("###") << inlineDoc("##") << 1 << "ABC"
        << "AC";
    QTest::newRow("forward delete of the first in a row") << inlineDoc("###") << inlineDoc("##") << 0 << "ABC"
                                                          << "BC";
    // The first three characters, "#a#", are gone, and they hold the first two placeholders.
    QTest::newRow("a selection over the first two deleted")
        << inlineDoc("#a#b#") << inlineDoc("b#") << 0 << "ABC"
        << "C";
    QTest::newRow("typing keeps every image") << inlineDoc("a#b") << inlineDoc("ax#b") << 2 << "A"
                                              << "A";
    // The new placeholder has nothing to bind to yet; realigning only ever takes away here, and A
    // stays.
    QTest::newRow("more placeholders bring no attachment") << inlineDoc("#") << inlineDoc("##") << 2 << "A"
                                                           << "A";
    QTest::newRow("a cut of the last image") << inlineDoc("a#b#") << inlineDoc("a#b") << 3 << "AB"
                                             << "A";
    // Where the rule "one run that starts at the first placeholder at or after the caret"
    // names the wrong image: the edit itself says which placeholders it took.
    QTest::newRow("a paste over the first image keeps the second")
        << inlineDoc("#x#") << inlineDoc("hellox#") << 5 << "AB"
        << "B";
    // One character replaces "#b#", positions 1 to 3, so a single edit can drop several
    // attachments while it also inserts text.
    QTest::newRow("text over a selection holding both images drops both")
        << inlineDoc("a#b#c") << inlineDoc("azc") << 2 << "AB"
        << "";
    // The texts share "#a" in front and "#" behind, so "b#cd" was removed from 2 on, and with it
    // only the middle placeholder.
    QTest::newRow("a selection deleted between images keeps both neighbours")
        << inlineDoc("#ab#cd#") << inlineDoc("#a#") << 1 << "ABC"
        << "AC";
    QTest::newRow("an input method's commit over a selected image")
        << inlineDoc("x#y#") << inlineDoc("x你好y#") << 3 << "AB"
        << "B";
    // There is one placeholder for two attachments. Its removal takes A; B has no placeholder that
    // could have been removed and is kept.
    QTest::newRow("an attachment bound to nothing stays")
        << inlineDoc("a#") << QStringLiteral("a") << 1 << "AB"
        << "B";
}

void TestInlineDocument::realignDropsExactlyTheRemovedPlaceholders()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, caret);
    QFETCH(QString, attachments);
    QFETCH(QString, kept);
    const std::vector<InlineAttachment> list = namedAttachments(attachments);
    const TextChange change = locateTextChange(before, after, caret);
    // The text before the edit is passed along because the change's start and length count in it,
    // and the removed placeholders can only be found there.
    const std::vector<InlineAttachment> realigned = realignAttachments(list, before, change);
    QCOMPARE(namesOf(realigned), kept);
    // The same objects, not copies with new identities.
    for (const InlineAttachment& attachment : realigned) {
        // Equal names would also pass for attachments built anew, so each one kept is looked up by
        // its identity among the originals.
        QVERIFY(std::any_of(list.cbegin(), list.cend(), [&attachment](const InlineAttachment& original) {
            return original.identity == attachment.identity;
        }));
    }
}

void TestInlineDocument::realignLeavesItsInputAlone()
{
    const std::vector<InlineAttachment> list = namedAttachments(QStringLiteral("AB"));
    const QString before = inlineDoc("#b#");
    // The result is dropped, as only the input matters here. This edit removes A, so a change made
    // in place would show up as "B" below.
    realignAttachments(list, before, locateTextChange(before, inlineDoc("b#"), 0));
    QCOMPARE(namesOf(list), QStringLiteral("AB"));
}

void TestInlineDocument::splits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("attachments");
    QTest::addColumn<QList<MentionSpan>>("mentions");
    QTest::addColumn<QString>("segments");
    const QList<MentionSpan> none;
    // A text's offset is where its run begins before trimming: "hello" reports 0 although two
    // spaces precede it, and "world" reports 9, right behind the image at 8, not 10.
    QTest::newRow("the Part's example")
        << inlineDoc("  hello # world ") << "A" << none << "T(hello@0) I(A@8) T(world@9)";
    // A run of nothing but white space, the line break included, gives no text segment, yet the
    // second image keeps its true offset of 4.
    QTest::newRow("white space between two images") << inlineDoc("# \n #") << "AB" << none << "I(A@0) I(B@4)";
    QTest::newRow("two images in a row") << inlineDoc("x##") << "AB" << none << "T(x@0) I(A@1) I(B@2)";
    QTest::newRow("an empty text") << QString() << "" << none << "";
    QTest::newRow("only white space") << " \n\t "
                                      << "" << none << "";
    // The second "#" has no attachment and gives no image, but it still ends the run before it:
    // "b" and "c" remain two texts.
    QTest::newRow("a placeholder without an attachment sends nothing")
        << inlineDoc("a#b#c") << "A" << none << "T(a@0) I(A@1) T(b@2) T(c@4)";
    QTest::newRow("an attachment without a placeholder sends nothing")
        << inlineDoc("a#") << "AB" << none << "T(a@0) I(A@1)";
    // The mention's positions count in the whole document, where "@Bob" is at 6 to 10; trimming
    // the run's two leading spaces must not lose it.
    QTest::newRow("a mention inside a trimmed run keeps its mention")
        << inlineDoc("#  hi @Bob ") << "A" << QList<MentionSpan>{spanOf(6, 10, "bob", "Bob")}
        << "I(A@0) T(hi @Bob@1:bob)";
    // The span now covers "@Bo" while the mention is called "Bob", so the words go out as plain
    // text.
    QTest::newRow("a mention no longer written as its name is not sent")
        << inlineDoc("hi @Bo") << "" << QList<MentionSpan>{spanOf(3, 6, "bob", "Bob")} << "T(hi @Bo@0)";
    // The span from 0 to 5 covers the placeholder at 2 and so lies wholly in neither run, 0 to 2
    // or 3 to 5. Both texts are sent without a mention.
    QTest::newRow("a mention across a placeholder is carried by neither run")
        << inlineDoc("@B#ob") << "A" << QList<MentionSpan>{spanOf(0, 5, "bob", "B#ob")}
        << "T(@B@0) I(A@2) T(ob@3)";
    // The second run starts at 5, so the span from 5 to 9 belongs to it and must not show up in
    // the first one.
    QTest::newRow("mentions of two runs go each to its own")
        << inlineDoc("@Ann#@Bob") << "A"
        << QList<MentionSpan>{spanOf(0, 4, "ann", "Ann"), spanOf(5, 9, "bob", "Bob")}
        << "T(@Ann@0:ann) I(A@4) T(@Bob@5:bob)";
}

void TestInlineDocument::splits()
{
    QFETCH(QString, text);
    QFETCH(QString, attachments);
    QFETCH(QList<MentionSpan>, mentions);
    QFETCH(QString, segments);
    QCOMPARE(describeSegments(splitInlineSegments(text, namedAttachments(attachments), mentions)), segments);
}

void TestInlineDocument::mentionsReadAsWritten()
{
    const QString text = QStringLiteral("@Ann and @Bob");
    // The text is 13 long. Two spans fit it; the others begin before it, end one past it, or bear
    // a name that is not what is written there, "Anne" over "@Ann". Spans out of range have to be
    // skipped before the text is read at them.
    const QList<MentionSpan> spans{spanOf(9, 13, "bob", "Bob"), spanOf(0, 4, "ann", "Ann"),
                                   spanOf(-1, 3, "neg", "An"), spanOf(9, 14, "far", "Bob"),
                                   spanOf(0, 4, "other", "Anne")};
    QList<QString> ids;
    for (const ImMention& mention : collectMentions(spans, text))
        ids << mention.id;
    // The mentions come in the order of the spans given, not of their places in the text, so "bob"
    // at 9 is ahead of "ann" at 0.
    QCOMPARE(ids, (QList<QString>{QStringLiteral("bob"), QStringLiteral("ann")}));
}

QTEST_MAIN(TestInlineDocument)
#include "tst_inline_document.moc"
