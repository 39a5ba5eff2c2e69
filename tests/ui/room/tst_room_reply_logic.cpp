// The text rules of mentions and replies: tokens inserted and removed whole, the query after
// "@", the candidates with "所有人", where mentions stand in a message and the reply excerpt.
#include "ui/room/room_reply_logic.h"

#include <QTest>

using namespace vandrel;

namespace {

ImMention replyLogicPerson(const QString& id, const QString& display)
{
    return ImMention{.kind = kMentionPersonKind, .id = id, .display = display};
}

// The defaults describe a member who counts as reachable staff: status 0 and epoch 1.
// candidatesAndAll switches one of them at a time, status to 1 or epoch to 0, to get members who
// must be left out or disabled.
ImMember replyLogicMember(const QString& principal, const QString& name,
                          const QString& role = QStringLiteral("team"), int status = 0, qint64 epoch = 1)
{
    return ImMember{.principal = principal,
                    .role = role,
                    .status = Json(status),
                    .membershipEpoch = epoch,
                    .displayNameSnapshot = name};
}

using SpanRows = QList<MentionSpan>;

} // namespace

// Qt Test runs the private slots as tests, and a slot named with _data fills the table for the
// test of the same name. The class lives in a .cpp file, so its moc output has to be included at
// the end.
class TestRoomReplyLogic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void insertThenBackspaceTwice();
    void insertMovesLaterSpans();
    void editsInsideAndAroundTokens();
    void mentionQuery_data();
    void mentionQuery();
    void typedAt_data();
    void typedAt();
    void candidatesAndAll();
    void filterIsCaseInsensitive();
    void matchRanges_data();
    void matchRanges();
    void excerpt_data();
    void excerpt();
};

void TestRoomReplyLogic::insertThenBackspaceTwice()
{
    // "@张" typed, then 张三 chosen: the query and its "@" are replaced by the token and a space.
    const ImMention zhang = replyLogicPerson(QStringLiteral("staff:3"), QStringLiteral("张三"));
    // The second 2 is a length, not an end: units 2 and 3, "@张", are cut out before the token goes
    // in at 2.
    const MentionInsertResult inserted = insertMentionToken({}, QStringLiteral("你好@张"), 2, zhang, 2);
    QCOMPARE(inserted.text, QStringLiteral("你好@张三 "));
    // 2 for the start, 3 for "@张三" and 1 for the space, so typing goes on after the space.
    QCOMPARE(inserted.caret, 6);
    // Spans are half-open and leave out the trailing space. That is why deleting the space does
    // not touch the token.
    QCOMPARE(inserted.spans, (SpanRows{MentionSpan{.start = 2, .end = 5, .mention = zhang}}));
    QCOMPARE(collectMentions(inserted.spans, inserted.text), QList<ImMention>{zhang});

    // The first Backspace takes the space: an ordinary edit, the token stays.
    const QString afterSpace = QStringLiteral("你好@张三");
    const MentionEditOutcome first = applyMentionEdit(inserted.spans, inserted.text, afterSpace);
    // An outcome without text means the edited string stands as typed; a value is the string that
    // has to replace it.
    QVERIFY(!first.text);
    QCOMPARE(first.spans, inserted.spans);
    // The second takes the token's last character: the whole token goes.
    const MentionEditOutcome second = applyMentionEdit(first.spans, afterSpace, QStringLiteral("你好@张"));
    QCOMPARE(second.text, QStringLiteral("你好"));
    // The caret lands where the removed token began.
    QCOMPARE(second.caret, 2);
    QVERIFY(second.spans.isEmpty());
}

void TestRoomReplyLogic::insertMovesLaterSpans()
{
    const ImMention a = replyLogicPerson(QStringLiteral("staff:1"), QStringLiteral("A"));
    const ImMention b = replyLogicPerson(QStringLiteral("staff:2"), QStringLiteral("Bee"));
    // Without a length nothing is replaced: "@A " goes in between "x " and "y", and its span is 2
    // to 4.
    const MentionInsertResult first = insertMentionToken({}, QStringLiteral("x y"), 2, a);
    QCOMPARE(first.text, QStringLiteral("x @A y"));
    // Replacing past the text's end stops at its end; the token whose text went goes with it.
    const MentionInsertResult second = insertMentionToken(first.spans, first.text, 0, b, 99);
    QCOMPARE(second.text, QStringLiteral("@Bee "));
    QCOMPARE(second.spans, (SpanRows{MentionSpan{.start = 0, .end = 4, .mention = b}}));
    // A token put before it moves it along.
    const MentionInsertResult third = insertMentionToken(first.spans, first.text, 0, b);
    QCOMPARE(third.text, QStringLiteral("@Bee x @A y"));
    QCOMPARE(third.spans, (SpanRows{MentionSpan{.start = 0, .end = 4, .mention = b},
                                    MentionSpan{.start = 7, .end = 9, .mention = a}}));
    QCOMPARE(third.caret, 5);
}

void TestRoomReplyLogic::editsInsideAndAroundTokens()
{
    const ImMention a = replyLogicPerson(QStringLiteral("staff:1"), QStringLiteral("AB"));
    const ImMention c = replyLogicPerson(QStringLiteral("staff:2"), QStringLiteral("C"));
    // In "@AB @C z" the space at 3 lies between the spans and belongs to neither.
    const SpanRows spans{MentionSpan{.start = 0, .end = 3, .mention = a},
                         MentionSpan{.start = 4, .end = 6, .mention = c}};
    const QString text = QStringLiteral("@AB @C z");

    // A letter changed inside the first token: it becomes plain text, the other stays.
    const MentionEditOutcome inside = applyMentionEdit(spans, text, QStringLiteral("@AX @C z"));
    QVERIFY(!inside.text);
    QCOMPARE(inside.spans, (SpanRows{spans[1]}));
    QCOMPARE(collectMentions(inside.spans, QStringLiteral("@AX @C z")), QList<ImMention>{c});

    // Typing before both moves both.
    const MentionEditOutcome before = applyMentionEdit(spans, text, QStringLiteral("hi @AB @C z"));
    QCOMPARE(before.spans, (SpanRows{MentionSpan{.start = 3, .end = 6, .mention = a},
                                     MentionSpan{.start = 7, .end = 9, .mention = c}}));

    // Backspace at the end of the first token removes it and its space; the second moves left.
    const MentionEditOutcome whole = applyMentionEdit(spans, text, QStringLiteral("@A @C z"));
    QCOMPARE(whole.text, QStringLiteral("@C z"));
    QCOMPARE(whole.caret, 0);
    QCOMPARE(whole.spans, (SpanRows{MentionSpan{.start = 0, .end = 2, .mention = c}}));

    // The last token at the very end, no space after it.
    const MentionEditOutcome last =
        applyMentionEdit(spans, QStringLiteral("@AB @C"), QStringLiteral("@AB @"));
    QCOMPARE(last.text, QStringLiteral("@AB "));
    QCOMPARE(last.spans, (SpanRows{spans[0]}));

    // Equal texts or no spans change nothing.
    QVERIFY(!applyMentionEdit(spans, text, text).text);
    // Without spans even a long deletion is an ordinary edit.
    QVERIFY(!applyMentionEdit({}, text, QStringLiteral("@A")).text);
}

void TestRoomReplyLogic::mentionQuery_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("caret");
    // A QVariant can tell "no query" (invalid) from "an empty query" (valid, holding an empty
    // string), which a plain QString column could not show as clearly.
    QTest::addColumn<QVariant>("query");
    // A bare "@" already gives a query, an empty one.
    QTest::newRow("just typed") << "hi @" << 3 << 4 << QVariant(QString());
    QTest::newRow("letters") << "hi @abc" << 3 << 7 << QVariant(QStringLiteral("abc"));
    // The query ends at the caret, not at the end of the word: only unit 4 lies between "@" and
    // caret 5.
    QTest::newRow("caret inside") << "hi @abc" << 3 << 5 << QVariant(QStringLiteral("a"));
    QTest::newRow("space") << "@ab c" << 0 << 5 << QVariant();
    QTest::newRow("full-width space") << "@ab\u3000c" << 0 << 5 << QVariant();
    QTest::newRow("second @") << "@ab@c" << 0 << 5 << QVariant();
    // The limit is inclusive and leaves out the "@": caret 21 minus anchor 0 minus 1 is 20. One
    // unit more, in the next row, ends the query.
    QTest::newRow("twenty units") << "@" + QString(20, u'x') << 0 << 21 << QVariant(QString(20, u'x'));
    QTest::newRow("twenty-one units") << "@" + QString(21, u'x') << 0 << 22 << QVariant();
    QTest::newRow("no @ there") << "a@b" << 0 << 2 << QVariant();
    // The caret has to be behind the "@"; at the same index there is no query.
    QTest::newRow("caret before it") << "a@b" << 1 << 1 << QVariant();
    // The anchor may be stale after the text got shorter, so an index outside it must give no
    // query.
    QTest::newRow("anchor past the end") << "a@" << 5 << 2 << QVariant();
}

void TestRoomReplyLogic::mentionQuery()
{
    QFETCH(QString, text);
    QFETCH(int, at);
    QFETCH(int, caret);
    QFETCH(QVariant, query);
    const std::optional<QString> got = mentionQueryOf(text, at, caret);
    // Presence is compared first; the value is read only when there is one.
    QCOMPARE(got.has_value(), query.isValid());
    if (got)
        QCOMPARE(*got, query.toString());
}

void TestRoomReplyLogic::typedAt_data()
{
    QTest::addColumn<QString>("previous");
    QTest::addColumn<QString>("next");
    // -1 stands for "no single @ was typed".
    QTest::addColumn<int>("index");
    QTest::newRow("at the end") << "hi "
                                << "hi @" << 3;
    QTest::newRow("in the middle") << "ab"
                                   << "a@b" << 1;
    // The new "@" could be either of the two; the later position is the one expected.
    QTest::newRow("after another @") << "@"
                                     << "@@" << 1;
    QTest::newRow("a letter") << "ab"
                              << "abc" << -1;
    // Two units arrive at once, so an "@" among them does not count as typed.
    QTest::newRow("pasted") << "a"
                            << "a@b" << -1;
    // The length does not change: a replaced letter is not an insertion.
    QTest::newRow("replaced") << "ab"
                              << "@b" << -1;
}

void TestRoomReplyLogic::typedAt()
{
    QFETCH(QString, previous);
    QFETCH(QString, next);
    QFETCH(int, index);
    QCOMPARE(typedAtIndex(previous, next), index);
}

void TestRoomReplyLogic::candidatesAndAll()
{
    const QString me = QStringLiteral("staff:1");
    const QList<ImMember> members{
        replyLogicMember(me, QStringLiteral("我")),
        replyLogicMember(QStringLiteral("staff:2"), QStringLiteral("张三")),
        replyLogicMember(QStringLiteral("staff:3"), QStringLiteral("李四"), QStringLiteral("team"), 1),
        replyLogicMember(QStringLiteral("agent:bot"), QStringLiteral("助手"), QStringLiteral("agent")),
        replyLogicMember(QStringLiteral("agent:off"), QStringLiteral("停用"), QStringLiteral("agent"), 0, 0),
    };
    // The own principal is given with spaces around it and must still be recognised, or the count
    // below would not leave "me" out.
    const QList<MentionCandidate> all = roomMentionCandidates(members, true, QStringLiteral(" staff:1 "), {});
    // One entry for everyone in front of all five members, "me" and the inactive ones included.
    QCOMPARE(all.size(), 6);
    QVERIFY(all[0].isAll());
    QCOMPARE(all[0].audienceCount, 1); // 张三: active, staff, not me
    QVERIFY(all[0].enabled);
    QCOMPARE(all[0].stableKey(), QStringLiteral("all"));
    // The principal "agent:bot" is split at the colon into kind and id.
    QCOMPARE(all[4].mention, (ImMention{.kind = QStringLiteral("agent"),
                                        .id = QStringLiteral("bot"),
                                        .display = QStringLiteral("助手")}));
    QVERIFY(all[4].enabled);
    // Status 0 is not enough: with epoch 0 the member is listed but cannot be chosen.
    QVERIFY(!all[5].enabled);
    QCOMPARE(all[5].stableKey(), QStringLiteral("agent:off"));

    // Not allowed by the room, not a staff user, or already in the draft: no entry.
    QCOMPARE(roomMentionCandidates(members, false, me, {}).size(), 5);
    // An id with a leading zero is not accepted as a staff user.
    QCOMPARE(roomMentionCandidates(members, true, QStringLiteral("staff:01"), {}).size(), 5);
    const ImMention everyone{.kind = kMentionAllKind, .id = kMentionAllId, .display = kMentionAllDisplay};
    QCOMPARE(roomMentionCandidates(members, true, me, {everyone}).size(), 5);

    // Nobody else to remind: listed, but not to be chosen.
    const QList<MentionCandidate> alone = roomMentionCandidates({members[0]}, true, me, {});
    QVERIFY(alone[0].isAll());
    QCOMPARE(alone[0].audienceCount, 0);
    QVERIFY(!alone[0].enabled);
}

void TestRoomReplyLogic::filterIsCaseInsensitive()
{
    const QList<MentionCandidate> candidates{
        MentionCandidate::fromMember(replyLogicMember(QStringLiteral("staff:2"), QStringLiteral("Alice"))),
        MentionCandidate::fromMember(replyLogicMember(QStringLiteral("staff:3"), QStringLiteral("bob"))),
        MentionCandidate::fromMember(replyLogicMember(QStringLiteral("staff:4"), QStringLiteral(""))),
    };
    // A filter of nothing but spaces keeps every candidate.
    QCOMPARE(filterMentionCandidateItems(candidates, QStringLiteral("  ")).size(), 3);
    const QList<MentionCandidate> matched = filterMentionCandidateItems(candidates, QStringLiteral("ALI"));
    QCOMPARE(matched.size(), 1);
    QCOMPARE(matched[0].display(), QStringLiteral("Alice"));
    // A member without a name goes by its principal's tail.
    QCOMPARE(filterMentionCandidateItems(candidates, QStringLiteral("4")).value(0).display(),
             QStringLiteral("4"));
}

void TestRoomReplyLogic::matchRanges_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("displays");
    // Start and end of each match one after the other, so 0, 2, 3, 6 means 0 to 2 and 3 to 6.
    QTest::addColumn<QList<int>>("ranges");
    // "@A" also fits at 3, but the longer "@AB" takes that place.
    QTest::newRow("prefix of another") << "@A @AB" << QStringList{"A", "AB"} << QList<int>{0, 2, 3, 6};
    QTest::newRow("longer first at one start") << "@AB" << QStringList{"A", "AB"} << QList<int>{0, 3};
    QTest::newRow("twice") << "@张三 和 @张三" << QStringList{"张三"} << QList<int>{0, 3, 6, 9};
    // The blank name would fit "@ " at 0 and is skipped; the name given twice yields one range.
    QTest::newRow("blank and repeated") << "@ x @B" << QStringList{" ", "B", "B"} << QList<int>{4, 6};
    QTest::newRow("absent") << "hello" << QStringList{"A"} << QList<int>{};
    // A token's own search goes on from the end of its last hit: its occurrence overlapping that
    // hit is never one, even when another mention took the place of the first.
    QTest::newRow("own overlap passed over") << "@b@x@x@x" << QStringList{"b@x", "x@x"} << QList<int>{0, 4};
    // The "@y" at 2 lies inside "@x@y" and is dropped; the one at 5 stands alone.
    QTest::newRow("token inside another") << "@x@y @y" << QStringList{"y", "x@y"} << QList<int>{0, 4, 5, 7};
    // At 0 "@abc" fails on the d, so the shorter "@ab" matches there; at 5 the longest one wins.
    QTest::newRow("shared start, one falls short")
        << "@abd @abc" << QStringList{"abc", "ab", "b"} << QList<int>{0, 3, 5, 9};
    // Positions count UTF-16 units: each emoji takes two, so the first token ends at 3, not 2.
    QTest::newRow("astral names") << "@😀 @😀😀" << QStringList{"😀😀", "😀"} << QList<int>{0, 3, 4, 9};
}

void TestRoomReplyLogic::matchRanges()
{
    QFETCH(QString, text);
    QFETCH(QStringList, displays);
    QFETCH(QList<int>, ranges);
    QList<ImMention> mentions;
    // All mentions share one id, since the rows differ only in the display names that are searched
    // for.
    for (const QString& display : displays)
        mentions.append(replyLogicPerson(QStringLiteral("staff:9"), display));
    QList<int> got;
    for (const auto& [start, end] : mentionMatchRanges(text, mentions))
        got << int(start) << int(end);
    QCOMPARE(got, ranges);
}

void TestRoomReplyLogic::excerpt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("excerpt");
    // Outer whitespace goes, and a mixed run of spaces, newline and tab inside becomes one space.
    QTest::newRow("collapsed") << "  a \n\t b  "
                               << "a b";
    QTest::newRow("fifty kept") << QString(50, u'字') << QString(50, u'字');
    // The ellipsis comes on top of the fifty kept characters, so the result is 51 long.
    QTest::newRow("fifty-one cut") << QString(51, u'字') << QString(50, u'字') + "…";
    // 51 emoji are 102 UTF-16 units. Cutting at 50 units would keep only 25 of them; the expected
    // excerpt keeps 50 whole ones.
    QString astral;
    for (int i = 0; i < 51; ++i)
        astral += QString::fromUcs4(U"😀", 1);
    QString astralCut;
    for (int i = 0; i < 50; ++i)
        astralCut += QString::fromUcs4(U"😀", 1);
    QTest::newRow("outside the basic plane counts once") << astral << astralCut + "…";
}

void TestRoomReplyLogic::excerpt()
{
    QFETCH(QString, text);
    QFETCH(QString, excerpt);
    QCOMPARE(replyExcerptOf(text), excerpt);
}

QTEST_MAIN(TestRoomReplyLogic)
#include "tst_room_reply_logic.moc"
