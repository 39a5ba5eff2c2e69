/*
 * Checks how a whole assistant history goes to and from bytes, and how lists of conversations are
 * bounded, deduplicated and merged. The cases work on in-memory sample conversations and touch no
 * disk. A decode refuses a broken history with a FormatError whose text is compared exactly.
 * Bounding is run for two purposes: saving drops a bad conversation and counts it, while loading
 * throws and also turns pending replies into failed ones. Times are spaced by small microsecond
 * offsets, so the expected order can be read straight from the numbers.
 */
#include "assistant_record_samples.h"
#include "records/assistant/assistant_history_file.h"
#include "test_metatypes.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Folds both outcomes of a decode into one string, so accepted and refused inputs can share a
// table column. Only FormatError is turned into text; another exception type escapes and breaks
// the run instead of passing for an expected error.
QString historyDecodeError(const QByteArray& bytes)
{
    try {
        decodeAssistantHistory(bytes);
    } catch (const FormatError& e) {
        return e.message();
    }
    return QStringLiteral("<accepted>");
}

// The rows with broken conversations depend on the encoder writing them as given. If it dropped or
// refused them, the decoder's own checks would never be reached.
QByteArray historyWith(const QList<AssistantConversation>& conversations)
{
    return encodeAssistantHistory(conversations);
}

// Keeps list order and repeated ids, so comparing the result checks the order and the number of
// conversations as well as which ones are there.
QStringList historyIds(const QList<AssistantConversation>& conversations)
{
    QStringList ids;
    for (const AssistantConversation& conversation : conversations)
        ids.append(conversation.id);
    return ids;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data supplies the rows for
// the slot of the same name without that ending, so the two must be renamed together.
class TestAssistantHistoryFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodeRules_data();
    void decodeRules();
    void conversationCountBounds_data();
    void conversationCountBounds();
    void messageBoundKeepsNewestOldestFirst();
    void loadingInterruptsPendingReplies();
    void orderTiesByIdAndEmptyConversationsLeftOut();
    void aBrokenConversationIsLeftOutOfASaveButRefusesALoad_data();
    void aBrokenConversationIsLeftOutOfASaveButRefusesALoad();
    void encodingWithinALimitLeavesOutTheLastConversations_data();
    void encodingWithinALimitLeavesOutTheLastConversations();
    void serverListsKeepTheFirstOfEachId();
    void merge_data();
    void merge();
    void authoritativeSummaries();
};

// Each broken variant starts as a copy of one valid conversation and breaks a single rule, so the
// expected text can only come from that rule. The raw JSON rows cover shapes that the encoder
// cannot produce.
void TestAssistantHistoryFile::decodeRules_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");

    const AssistantConversation good =
        assistantSampleConversation(QStringLiteral("c1"), assistantSampleTime());
    // Both the status and the meta are set here: failed status alone is legal, and it is the
    // absence of the failure meta beside it that the decoder refuses.
    AssistantConversation failedWithoutMeta = good;
    failedWithoutMeta.messages[1].status = AssistantMessageStatus::failed;
    failedWithoutMeta.messages[1].failureMeta.reset();
    AssistantConversation repeatedMessage = good;
    repeatedMessage.messages[1].id = repeatedMessage.messages[0].id;
    AssistantConversation emptyMessageId = good;
    emptyMessageId.messages[0].id.clear();
    // The message names c2 while it sits inside c1. Its own fields are well formed, so the
    // mismatch shows only when it is compared with the conversation around it.
    AssistantConversation foreignMessage = good;
    foreignMessage.messages[0].conversationId = QStringLiteral("c2");
    // It has no messages, so the id rule is the only one it can break. It also shows that a
    // conversation without messages still has its id checked on decoding.
    AssistantConversation emptyId = AssistantConversation::withMessages({}, QStringLiteral("t"), 0, 0, {});

    QTest::newRow("valid") << historyWith({good}) << "<accepted>";
    QTest::newRow("not JSON") << QByteArray("{\"schema_version\":1,") << "history is not JSON";
    QTest::newRow("root a list") << QByteArray("[]") << "history root must be an object";
    QTest::newRow("schema 2") << QByteArray(R"({"schema_version":2,"conversations":[]})")
                              << "unsupported history schema";
    // The version must be the integer 1. The text "1" is refused with the same message as a wrong
    // number.
    QTest::newRow("schema text") << QByteArray(R"({"schema_version":"1","conversations":[]})")
                                 << "unsupported history schema";
    // 1.0 equals 1 as a number, so comparing values would not be enough to refuse it; the JSON
    // type counts too.
    QTest::newRow("schema 1.0") << QByteArray(R"({"schema_version":1.0,"conversations":[]})")
                                << "unsupported history schema";
    QTest::newRow("conversations object")
        << QByteArray(R"({"schema_version":1,"conversations":{}})") << "conversations must be a list";
    QTest::newRow("conversation number")
        << QByteArray(R"({"schema_version":1,"conversations":[3]})") << "conversation must be an object";
    // The object lacks a title and times as well, yet the messages error is the one reported. The
    // text of the record's own rule comes through the history decoder unchanged.
    QTest::newRow("record rule") << QByteArray(R"({"schema_version":1,"conversations":[{"id":"c"}]})")
                                 << "messages must be a list";
    QTest::newRow("empty conversation id") << historyWith({emptyId}) << "conversation id must not be empty";
    QTest::newRow("repeated message id")
        << historyWith({repeatedMessage}) << "message id must be non-empty and unique";
    QTest::newRow("empty message id")
        << historyWith({emptyMessageId}) << "message id must be non-empty and unique";
    QTest::newRow("foreign message") << historyWith({foreignMessage}) << "message conversation id mismatch";
    QTest::newRow("failed without meta")
        << historyWith({failedWithoutMeta}) << "failed message requires failure_meta";
    // The same valid conversation twice: each copy would pass alone, so only a check across the
    // list can refuse it.
    QTest::newRow("duplicate conversation") << historyWith({good, good}) << "duplicate conversation id";
    // An extra root key does not refuse the file, so a history that carries more root keys under
    // schema 1 can still be read.
    QTest::newRow("other root keys ignored")
        << QByteArray(R"({"schema_version":1,"writer":"x","conversations":[]})") << "<accepted>";
}

void TestAssistantHistoryFile::decodeRules()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    // The full text is compared, so rewording an error in the decoder needs the same change in
    // this table.
    QCOMPARE(historyDecodeError(bytes), error);
}

// Active and archived conversations each have their own limit of 50. Both counts are checked
// apart, because a single limit over the whole list could give the right total with the wrong mix.
void TestAssistantHistoryFile::conversationCountBounds_data()
{
    QTest::addColumn<int>("active");
    QTest::addColumn<int>("archived");
    QTest::addColumn<int>("keptActive");
    QTest::addColumn<int>("keptArchived");

    QTest::newRow("60 active") << 60 << 0 << 50 << 0;
    QTest::newRow("60 active, 10 archived") << 60 << 10 << 50 << 10;
    // Room left in one bucket is not lent to the other: 10 active and 70 archived leave 10 and 50,
    // not 10 and 70.
    QTest::newRow("10 active, 70 archived") << 10 << 70 << 10 << 50;
    // Exactly at both limits nothing is dropped, so 100 conversations can stay in total.
    QTest::newRow("50 and 50") << 50 << 50 << 50 << 50;
}

void TestAssistantHistoryFile::conversationCountBounds()
{
    QFETCH(int, active);
    QFETCH(int, archived);
    QFETCH(int, keptActive);
    QFETCH(int, keptArchived);
    QList<AssistantConversation> conversations;
    // Interleaved times, so the buckets are not simply the newest of the whole list.
    for (int k = 0; k < active; ++k)
        conversations.append(
            assistantSampleConversation(QStringLiteral("a%1").arg(k), assistantSampleTime(k * 200)));
    for (int k = 0; k < archived; ++k) {
        // Archived times fall halfway between active ones: z0 is at 100, between a0 at 0 and a1 at
        // 200. No two times are equal, which the strict comparisons below need.
        AssistantConversation conversation =
            assistantSampleConversation(QStringLiteral("z%1").arg(k), assistantSampleTime(k * 200 + 100));
        // The archive time is the same for the whole bucket, so the order checked below has to
        // come from updatedAt. Having the field at all is what puts a conversation in this bucket.
        conversation.archivedAt = assistantSampleTime();
        conversations.append(conversation);
    }
    // Both purposes must apply the same limits, so a list bounded for saving loses nothing more to
    // the count limits when it is loaded.
    for (const AssistantBoundingPurpose purpose :
         {AssistantBoundingPurpose::saving, AssistantBoundingPurpose::loading}) {
        const QList<AssistantConversation> bounded = boundAssistantConversations(conversations, purpose);
        int a = 0;
        int b = 0;
        for (const AssistantConversation& c : bounded)
            (c.archivedAt ? b : a)++;
        QCOMPARE(a, keptActive);
        QCOMPARE(b, keptArchived);
        // What is kept is the newest of each bucket, newest first.
        for (qsizetype i = 1; i < bounded.size(); ++i)
            QVERIFY(bounded[i - 1].updatedAt > bounded[i].updatedAt);
        // Looks at each dropped conversation against the kept ones. Checking only that the result
        // is sorted would miss a bound that keeps 50 old ones in perfect order.
        for (const AssistantConversation& dropped : conversations) {
            if (historyIds(bounded).contains(dropped.id))
                continue;
            for (const AssistantConversation& kept : bounded) {
                // Only pairs from the same bucket are compared. With 60 active and 10 archived, z0
                // at 100 is kept while a9 at 1800 is dropped, so across buckets the rule does not
                // hold.
                if (bool(kept.archivedAt) == bool(dropped.archivedAt))
                    QVERIFY(kept.updatedAt > dropped.updatedAt);
            }
        }
    }
}

// A conversation keeps its newest 100 messages, but lists them oldest first, the reverse of the
// order used for conversations.
void TestAssistantHistoryFile::messageBoundKeepsNewestOldestFirst()
{
    QList<AssistantMessage> messages;
    // Given newest first, so the bound has to sort.
    for (int i = 149; i >= 0; --i)
        messages.append(assistantSampleMessage(
            QStringLiteral("c"), QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')),
            i % 2 ? AssistantMessageRole::assistant : AssistantMessageRole::user, assistantSampleTime(i)));
    const AssistantConversation conversation = AssistantConversation::withMessages(
        QStringLiteral("c"), QStringLiteral("t"), 0, assistantSampleTime(), messages);
    const AssistantConversation bounded =
        boundAssistantConversations({conversation}, AssistantBoundingPurpose::saving).constFirst();
    QCOMPARE(bounded.messages.size(), 100);
    // Of m000 to m149 the first 50 go, so the list starts at m050. The ids are padded to three
    // digits and therefore sort as text in the same order as their times.
    QCOMPARE(bounded.messages.constFirst().id, QStringLiteral("m050"));
    QCOMPARE(bounded.messages.constLast().id, QStringLiteral("m149"));
    // The count still tells of 150 messages after 50 were cut, so it must not be used as the
    // length of the message list.
    QCOMPARE(bounded.messageCount, 150);
}

// A reply still pending when it is loaded cannot be finished by the session that asked for it, so
// loading marks it failed. The conversation goes through saving first, then loading, as it would
// between two runs.
void TestAssistantHistoryFile::loadingInterruptsPendingReplies()
{
    AssistantConversation conversation =
        assistantSampleConversation(QStringLiteral("c"), assistantSampleTime());
    conversation.messages[1].status = AssistantMessageStatus::pending;
    conversation.messages[1].markdown.clear();
    conversation.messages[1].requestId = QStringLiteral("request-1-1");
    // Reply meta is put on the pending message so that the check after loading can show it being
    // removed.
    conversation.messages[1].replyMeta = AssistantReplyMeta{.dataAsOf = 1};
    const AssistantConversation saved =
        boundAssistantConversations({conversation}, AssistantBoundingPurpose::saving).constFirst();
    // Saving must leave the pending state alone. Only the load step interrupts a reply.
    QCOMPARE(saved.messages[1].status, AssistantMessageStatus::pending);
    const AssistantConversation loaded =
        boundAssistantConversations({saved}, AssistantBoundingPurpose::loading).constFirst();
    const AssistantMessage& reply = loaded.messages[1];
    QCOMPARE(reply.status, AssistantMessageStatus::failed);
    // The failure is marked retriable, and the meta is needed because the decoder refuses a failed
    // message that has none.
    QCOMPARE(reply.failureMeta, (std::optional<AssistantFailureMeta>(
                                    AssistantFailureMeta{AssistantErrorKind::interrupted, true})));
    QVERIFY(!reply.replyMeta);
    // The request id survives the change of state, so the failed message can still be matched to
    // its request.
    QCOMPARE(reply.requestId, std::optional<QString>(QStringLiteral("request-1-1")));
    // The message before the reply must come through unchanged; only the pending one is rewritten.
    QCOMPARE(loaded.messages[0], conversation.messages[0]);
}

// The newest conversation comes first and equal times fall back to ascending id. With c at offset
// 1 and a and b both at 0, the order is c, a, b, although b was given before a.
void TestAssistantHistoryFile::orderTiesByIdAndEmptyConversationsLeftOut()
{
    // This has the latest time of the four, so it would head the list if conversations without
    // messages were kept.
    AssistantConversation empty = AssistantConversation::withMessages(
        QStringLiteral("draft"), QStringLiteral("新对话"), 0, assistantSampleTime(999), {});
    const QList<AssistantConversation> bounded = boundAssistantConversations(
        {assistantSampleConversation(QStringLiteral("b"), assistantSampleTime()), empty,
         assistantSampleConversation(QStringLiteral("a"), assistantSampleTime()),
         assistantSampleConversation(QStringLiteral("c"), assistantSampleTime(1))},
        AssistantBoundingPurpose::saving);
    QCOMPARE(historyIds(bounded), (QStringList{"c", "a", "b"}));
}

// The first column does two jobs: it is the id of the bad conversation and the name of the damage
// done to it.
void TestAssistantHistoryFile::aBrokenConversationIsLeftOutOfASaveButRefusesALoad_data()
{
    QTest::addColumn<QString>("broken");
    QTest::addColumn<QString>("rule");
    QTest::newRow("repeated conversation id") << "c1"
                                              << "duplicate conversation id";
    QTest::newRow("repeated message id") << "repeated"
                                         << "message id must be non-empty and unique";
    QTest::newRow("foreign message") << "foreign"
                                     << "message conversation id mismatch";
}

// One bad conversation must not stop the others from being saved, whereas a load refuses the whole
// list with the text of the broken rule.
void TestAssistantHistoryFile::aBrokenConversationIsLeftOutOfASaveButRefusesALoad()
{
    QFETCH(QString, broken);
    QFETCH(QString, rule);
    const AssistantConversation first =
        assistantSampleConversation(QStringLiteral("c1"), assistantSampleTime(9));
    const AssistantConversation last =
        assistantSampleConversation(QStringLiteral("c2"), assistantSampleTime(1));
    // The offsets 9, 5 and 1 put the bad conversation in the middle, so the save must carry on
    // past it. In the c1 row the id alone is the damage, as it repeats the first one.
    AssistantConversation bad = assistantSampleConversation(broken, assistantSampleTime(5));
    if (broken == QLatin1String("repeated"))
        bad.messages[1].id = bad.messages[0].id;
    else if (broken == QLatin1String("foreign"))
        bad.messages[0].conversationId = QStringLiteral("c2");
    const QList<AssistantConversation> list{first, bad, last};

    // Starts at -1, a value no count can have, so the checks prove that the call wrote it.
    qsizetype skipped = -1;
    QCOMPARE(boundAssistantConversations(list, AssistantBoundingPurpose::saving, &skipped),
             (QList<AssistantConversation>{first, last}));
    QCOMPARE(skipped, 1);
    // The same variable still holds 1 from the call before. A clean list must set it back to 0,
    // not leave it or add to it.
    QCOMPARE(boundAssistantConversations({first, last}, AssistantBoundingPurpose::saving, &skipped).size(),
             2);
    QCOMPARE(skipped, 0);
    try {
        boundAssistantConversations(list, AssistantBoundingPurpose::loading);
        // Without this a load that threw nothing would slip past the catch block and the test
        // would pass.
        QFAIL("a load accepted a broken conversation");
    } catch (const FormatError& error) {
        QCOMPARE(error.message(), rule);
    }
}

void TestAssistantHistoryFile::encodingWithinALimitLeavesOutTheLastConversations_data()
{
    QTest::addColumn<int>("slack");
    QTest::addColumn<int>("kept");
    // The limit is the size of the first `kept` conversations' file, plus `slack` bytes.
    QTest::newRow("all fit exactly") << 0 << 3;
    // With kept 2 and slack -1 the limit is measured on three conversations less one byte, so the
    // last no longer fits and two remain.
    QTest::newRow("one byte short of all") << -1 << 2;
    QTest::newRow("two fit exactly") << 0 << 2;
    // The 40 spare bytes are too few for a second conversation, so they stay unused; a
    // conversation is never written in part.
    QTest::newRow("one fits with room") << 40 << 1;
    // The limit is one byte under the file with a single conversation, which still leaves room for
    // the object with an empty list.
    QTest::newRow("none fits") << -1 << 0;
}

void TestAssistantHistoryFile::encodingWithinALimitLeavesOutTheLastConversations()
{
    QFETCH(int, slack);
    QFETCH(int, kept);
    const QList<AssistantConversation> conversations{
        assistantSampleConversation(QStringLiteral("c3"), assistantSampleTime(3)),
        assistantSampleConversation(QStringLiteral("c2"), assistantSampleTime(2)),
        assistantSampleConversation(QStringLiteral("c1"), assistantSampleTime(1))};
    // A limit one byte short of everything drops the last; short of the bare object, all.
    const int fitting = slack < 0 ? kept + 1 : kept;
    // The limit is taken from real encoded sizes, so the cases stay exact to the byte when the
    // sample conversations change.
    const qint64 limit = encodeAssistantHistory(conversations.mid(0, fitting)).size() + slack;
    qsizetype dropped = -1;
    const QByteArray bytes = encodeAssistantHistoryWithin(conversations, limit, &dropped);
    // Comparing bytes with a plain encoding of the shorter list also catches a stray comma left
    // where a conversation was dropped.
    QCOMPARE(bytes, encodeAssistantHistory(conversations.mid(0, kept)));
    // Three conversations go in, so the count of dropped ones and the kept ones must add up to
    // three.
    QCOMPARE(dropped, 3 - kept);
    QVERIFY(bytes.size() <= limit);
    QCOMPARE(decodeAssistantHistory(bytes), conversations.mid(0, kept));
    // Without a limit the parts joined are the whole object's compact text.
    Json root = Json::object();
    // The keys are set in the order in which the file holds them, because the comparison below is
    // on text and not on parsed values.
    root["schema_version"] = 1;
    root["conversations"] = Json::array();
    for (const AssistantConversation& conversation : conversations)
        root["conversations"].push_back(conversation.toJson());
    QCOMPARE(encodeAssistantHistory(conversations), QByteArray::fromStdString(root.dump()));
    // An empty history is still a full object with its schema version, so it decodes like others
    // instead of failing as text that is not JSON.
    QCOMPARE(encodeAssistantHistory({}), QByteArray(R"({"schema_version":1,"conversations":[]})"));
}

// In lists from the server a repeated id is dropped, not refused, and the first one by position
// wins.
void TestAssistantHistoryFile::serverListsKeepTheFirstOfEachId()
{
    const AssistantMessage a = assistantSampleMessage(QStringLiteral("c"), QStringLiteral("praxen-42"),
                                                      AssistantMessageRole::user, assistantSampleTime(1));
    // Same id with different text, so the result shows which of the two was kept.
    AssistantMessage sameId = a;
    sameId.markdown = QStringLiteral("另一条");
    const AssistantMessage b =
        assistantSampleMessage(QStringLiteral("c"), QStringLiteral("praxen-43"),
                               AssistantMessageRole::assistant, assistantSampleTime(2));
    qsizetype dropped = -1;
    // Two entries go: one that shares an id but differs in content, and one that is an exact
    // repeat.
    QCOMPARE(uniqueAssistantMessages({a, b, sameId, b}, &dropped), (QList<AssistantMessage>{a, b}));
    QCOMPARE(dropped, 2);
    // The later message stays in front, so the function keeps the given order and does not sort by
    // time. The count also falls back from 2 to 0.
    QCOMPARE(uniqueAssistantMessages({b, a}, &dropped), (QList<AssistantMessage>{b, a}));
    QCOMPARE(dropped, 0);

    const AssistantConversation c1 =
        assistantSampleConversation(QStringLiteral("c1"), assistantSampleTime(1));
    // This copy is newer than c1, at 5 against 1, and is dropped all the same: position decides,
    // not time.
    AssistantConversation again = assistantSampleConversation(QStringLiteral("c1"), assistantSampleTime(5));
    const AssistantConversation c2 =
        assistantSampleConversation(QStringLiteral("c2"), assistantSampleTime(2));
    QCOMPARE(uniqueAssistantConversations({c1, c2, again}, &dropped), (QList<AssistantConversation>{c1, c2}));
    QCOMPARE(dropped, 1);
}

// The offset is the remote time relative to the local one, in microseconds. A remote conversation
// must be strictly newer to change a known one, so equal times leave the local copy as it is.
void TestAssistantHistoryFile::merge_data()
{
    QTest::addColumn<qint64>("remoteUpdatedOffset");
    QTest::addColumn<int>("remoteMessages");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("expected");

    QTest::newRow("newer remote lends messages and time") << qint64(5) << 3 << true << "replaced";
    QTest::newRow("equally old remote changes nothing") << qint64(0) << 3 << true << "local";
    QTest::newRow("older remote changes nothing") << qint64(-5) << 3 << true << "local";
    QTest::newRow("unknown remote appended") << qint64(5) << 3 << false << "appended";
    // This remote is both newer and unknown, yet it is not appended, because it has no messages.
    QTest::newRow("remote without messages ignored") << qint64(5) << 0 << false << "local";
}

void TestAssistantHistoryFile::merge()
{
    QFETCH(qint64, remoteUpdatedOffset);
    QFETCH(int, remoteMessages);
    QFETCH(bool, known);
    QFETCH(QString, expected);

    AssistantConversation local = assistantSampleConversation(QStringLiteral("c1"), assistantSampleTime());
    // Title and archive time differ from the remote's, so the result shows which side each field
    // was taken from.
    local.title = QStringLiteral("本地标题");
    local.archivedAt = assistantSampleTime(-1);
    const AssistantConversation other =
        assistantSampleConversation(QStringLiteral("c0"), assistantSampleTime(-100));
    const QString remoteId = known ? QStringLiteral("c1") : QStringLiteral("c9");
    QList<AssistantMessage> messages;
    for (int i = 0; i < remoteMessages; ++i)
        messages.append(assistantSampleMessage(remoteId, QStringLiteral("r%1").arg(i),
                                               AssistantMessageRole::user, assistantSampleTime(i)));
    AssistantConversation remote = AssistantConversation::withMessages(
        remoteId, QStringLiteral("远端标题"), 0, assistantSampleTime(remoteUpdatedOffset), messages);

    // The merge does not sort: an unknown remote goes to the end, although at offset 5 it is newer
    // than both local conversations.
    const QList<AssistantConversation> merged = mergeAssistantHistories({local, other}, {remote});
    if (expected == QLatin1String("local")) {
        QCOMPARE(merged, (QList<AssistantConversation>{local, other}));
    } else if (expected == QLatin1String("appended")) {
        QCOMPARE(merged, (QList<AssistantConversation>{local, other, remote}));
    } else {
        QCOMPARE(merged.size(), 2);
        const AssistantConversation& result = merged.constFirst();
        // The remote messages replace the local ones outright; the two lists are not joined.
        QCOMPARE(result.messages, messages);
        QCOMPARE(result.updatedAt, remote.updatedAt);
        QCOMPARE(result.messageCount, qint64(remoteMessages));
        // The title and the archive state remain local even when the messages and the time come
        // from the remote.
        QCOMPARE(result.title, local.title);
        QCOMPARE(result.archivedAt, local.archivedAt);
        QCOMPARE(merged.constLast(), other);
    }
}

// The server's list decides which conversations exist and in what order. Local data only adds
// messages that are still current and the archive state.
void TestAssistantHistoryFile::authoritativeSummaries()
{
    // Builds what a server list holds for a conversation: a count and perhaps a revision, but no
    // messages, marked as not loaded.
    const auto summaryOf = [](const AssistantConversation& c, std::optional<qint64> revision, qint64 count) {
        AssistantConversation summary = c;
        summary.messages.clear();
        summary.messagesLoaded = false;
        summary.messageCount = count;
        summary.historyRevision = revision;
        summary.archivedAt = assistantSampleTime(77); // never used
        return summary;
    };
    AssistantConversation sameRevision =
        assistantSampleConversation(QStringLiteral("same"), assistantSampleTime(3));
    sameRevision.historyRevision = 4;
    sameRevision.archivedAt = assistantSampleTime(9);
    AssistantConversation newRevision =
        assistantSampleConversation(QStringLiteral("new"), assistantSampleTime(2));
    newRevision.historyRevision = 4;
    const AssistantConversation plain =
        assistantSampleConversation(QStringLiteral("plain"), assistantSampleTime(1));
    const AssistantConversation gone =
        assistantSampleConversation(QStringLiteral("gone"), assistantSampleTime(0));

    // Four cases at once: plain has no revision and matches by count and time, new moves from
    // revision 4 to 5, same stays at 4, and fresh is known only to the server.
    const QList<AssistantConversation> merged = mergeAuthoritativeAssistantSummaries(
        {summaryOf(plain, std::nullopt, 2), summaryOf(newRevision, 5, 4), summaryOf(sameRevision, 4, 6),
         summaryOf(assistantSampleConversation(QStringLiteral("fresh"), 0), std::nullopt, 2)},
        {sameRevision, newRevision, plain, gone});
    // The order is that of the summaries, not of time or of the local list. The local-only gone is
    // missing because the server no longer lists it.
    QCOMPARE(historyIds(merged), (QStringList{"plain", "new", "same", "fresh"}));
    QCOMPARE(merged[0].messages, plain.messages); // same count and time
    QVERIFY(merged[0].messagesLoaded);
    QVERIFY(merged[1].messages.isEmpty()); // new revision: a summary to load
    QVERIFY(!merged[1].messagesLoaded);
    QCOMPARE(merged[2].messages, sameRevision.messages);
    // The count comes from the summary even where the local messages are kept, so it can be larger
    // than the number of messages held.
    QCOMPARE(merged[2].messageCount, 6);
    QCOMPARE(merged[2].archivedAt, sameRevision.archivedAt); // the local archive survives
    // The summary carried an archive time of its own, so an empty one here proves that it was not
    // copied.
    QVERIFY(!merged[3].archivedAt);
    QVERIFY(!merged[1].archivedAt);
}

// Supplies main for this test program. The moc include after it is needed because a class with
// Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestAssistantHistoryFile)
#include "tst_assistant_history_file.moc"
