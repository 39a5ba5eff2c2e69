/*
 * Feeds hand-written Pellum JSON to the history decoders and compares the records they build:
 * conversation summaries, messages and prompt templates. Bad entries are mixed with good ones,
 * because a decoder is expected to skip an unusable entry and keep the rest, and to refuse a body
 * only when its outer shape is wrong. The last test needs no JSON: it builds a session and checks
 * which base address with a domain name is chosen. The slots share no state, so they can run in
 * any order.
 */
#include "assistant_record_samples.h"
#include "records/assistant/assistant_time.h"
#include "records/assistant/pellum_ai_history.h"
#include "records/json_input.h"
#include "test_metatypes.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// The result is dereferenced unchecked, so the literal must be valid JSON.
Json pellumHistoryJson(const char* text) { return *parseOutsideJson(QByteArray(text)); }

// Also dereferenced unchecked: pass a time the parser accepts, in plain ASCII.
qint64 pellumHistoryTime(const char* text) { return *parseAssistantTime(QString::fromLatin1(text)); }

// Just the base addresses and the selected one vary; the rest is fixed filler that the address
// tests don't look at.
PellumBusinessSession pellumHistorySession(const QStringList& bases, const QString& selected)
{
    return PellumBusinessSession::create(QStringLiteral("sess-1"), QStringLiteral("u-1"),
                                         QStringLiteral("王"), 3, std::nullopt, bases, selected);
}

} // namespace

class TestPellumAiHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void conversationList()
    {
        const auto list = decodePellumConversationList(pellumHistoryJson(R"({"conversations":[
            {"conversation_id":"c1","title":"  本月 ","created_at":"2026-03-01T08:00:00+08:00",
             "updated_at":"2026-03-02T00:00:00Z","history_revision":3},
            {"conversation_id":"c2","title":"   ","created_at":"2026-03-01T00:00:00Z","history_revision":0},
            {"conversation_id":"","created_at":"2026-03-01T00:00:00Z"},
            {"conversation_id":"c4","created_at":"not a time"},
            {"conversation_id":"c5","created_at":"2026-03-01T00:00:00Z","updated_at":5,"extra":1},
            "junk"]})"));
        QVERIFY(list);
        // Of six entries c1, c2 and c5 stay. The empty id, the unreadable creation time and the
        // bare string each cost their own entry, not the list.
        QCOMPARE(list->size(), 3);
        // The title is trimmed, and 08:00 at +08:00 equals 00:00 UTC, so times compare as moments
        // and not as text.
        QCOMPARE(list->at(0),
                 (PellumRemoteConversationSummary{QStringLiteral("c1"), QStringLiteral("本月"),
                                                  pellumHistoryTime("2026-03-01T00:00:00Z"),
                                                  pellumHistoryTime("2026-03-02T00:00:00Z"), 3}));
        // A title of blanks alone is replaced by a fixed one, so the entry still has something to
        // show.
        QCOMPARE(list->at(1).title, QStringLiteral("历史对话"));
        QCOMPARE(list->at(1).updatedAt, list->at(1).createdAt);
        // A revision of 0 is read as no revision, unlike the 3 of the first entry.
        QCOMPARE(list->at(1).historyRevision, std::nullopt);
        // An updated_at of the wrong type, here the number 5, is treated like a missing one and
        // falls back to the creation time. Unlike a bad created_at, it doesn't drop the entry.
        QCOMPARE(list->at(2).updatedAt, list->at(2).createdAt);
        // An object in place of the list, or a body that is itself an array, gives no result at
        // all, which a caller can tell from an empty list.
        QVERIFY(!decodePellumConversationList(pellumHistoryJson(R"({"conversations":{}})")));
        QVERIFY(!decodePellumConversationList(pellumHistoryJson(R"([])")));
    }

    void conversationMessages()
    {
        Json body = pellumHistoryJson(R"({"messages":[
            {"id":"m1","role":"user","created_at":"2026-03-01T00:00:00Z","content":"  问题 "},
            {"id":"m2","role":"assistant","created_at":"2026-03-01T00:00:05Z","content":"答",
             "tool_results":[{"type":"query_result","data":{"columns":[{"field":"a","display":"A"}],"rows":[{"a":1}]}},
                             {"type":"nope"}],
             "rows_truncated":true,"content_truncated":true},
            {"id":"m3","role":"system","created_at":"2026-03-01T00:00:00Z","content":"x"},
            {"id":"m4","role":"assistant","created_at":"2026-03-01T00:00:09Z","content":"  ","artifacts":[]},
            {"id":"m5","role":"assistant","created_at":"2026-03-01T00:00:09Z"},
            {"role":"user","created_at":"2026-03-01T00:00:00Z","content":"no id"}]})");
        // Added in code because it needs the sample artifact. It has no content key, and the
        // number 1 in its list is an entry that can't be read.
        body["messages"].push_back(
            Json{{"id", "m6"},
                 {"role", "assistant"},
                 {"created_at", "2026-03-01T00:00:10Z"},
                 {"artifacts", Json::array({assistantSampleArtifactJson(), Json(1)})}});
        const auto messages = decodePellumConversationMessages(body, QStringLiteral("c1"));
        QVERIFY(messages);
        // m1, m2 and m6 stay. Dropped are the system role, the blank text with an empty artifact
        // list, the record with neither text nor files, and the one without an id.
        QCOMPARE(messages->size(), 3);
        const AssistantMessage& user = messages->at(0);
        QCOMPARE(user.id, QStringLiteral("pellum-srv-m1"));
        QCOMPARE(user.conversationId, QStringLiteral("c1"));
        QCOMPARE(user.markdown, QStringLiteral("问题"));
        QVERIFY(!user.replyMeta);
        const AssistantMessage& answer = messages->at(1);
        // The parts follow in a fixed order, parted by blank lines: the text, the table made from
        // the query result, the notice for cut rows, then the one for cut text. Column "a" appears
        // under its display name A, and the result of unknown type adds nothing.
        QCOMPARE(answer.markdown,
                 QStringLiteral("答\n\n| A |\n| --- |\n| 1 |\n\n> 表格较长，历史里仅保留前 100 行。\n\n"
                                "> 这条较早的历史消息只保留了截断版正文。"));
        QVERIFY(answer.replyMeta);
        QCOMPARE(answer.replyMeta->dataAsOf, answer.createdAt);
        QCOMPARE(answer.replyMeta->sourceLabels, QStringList{QStringLiteral("Pellum AI")});
        QCOMPARE(answer.status, AssistantMessageStatus::completed);
        // Only artifacts, no content: kept with an empty markdown.
        QCOMPARE(messages->at(2).id, QStringLiteral("pellum-srv-m6"));
        QCOMPARE(messages->at(2).markdown, QString());
        // The number in the list is dropped and the real artifact stays.
        QCOMPARE(messages->at(2).artifacts.size(), 1);
    }

    void templates()
    {
        Json body = Json{{"templates", Json::array()}};
        // The questions hold an empty text, a number and a padded text, so the prompt has to come
        // from the first usable one, trimmed.
        for (int i = 0; i < 7; ++i)
            body["templates"].push_back(Json{{"id", "t" + std::to_string(i)},
                                             {"name", " 模板 "},
                                             {"questions", Json::array({"", 3, " 问 "})}});
        // Put second, ahead of t1, to show that a template without a usable question is skipped:
        // eight go in and seven come out.
        body["templates"].insert(body["templates"].begin() + 1,
                                 Json{{"id", "blank"}, {"name", "x"}, {"questions", Json::array({"  "})}});
        const auto prompts = decodePellumTemplates(body);
        QVERIFY(prompts);
        QCOMPARE(prompts->size(), 7);
        QCOMPARE(prompts->at(0),
                 (AssistantPrompt{QStringLiteral("pellum-template-t0"), QStringLiteral("模板"),
                                  QStringLiteral("问"), AssistantPromptTier::primary}));
        QCOMPARE(prompts->at(1).id, QStringLiteral("pellum-template-t1"));
        // t2 is the fourth entry sent but the third kept. It is still primary, so the places are
        // counted after the skipping; from the fourth kept prompt on the tier is more.
        QCOMPARE(prompts->at(2).tier, AssistantPromptTier::primary);
        QCOMPARE(prompts->at(3).tier, AssistantPromptTier::more);
        QCOMPARE(prompts->at(6).tier, AssistantPromptTier::more);
    }

    void domainFormBaseUrl_data()
    {
        QTest::addColumn<QStringList>("bases");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<std::optional<QString>>("expected");
        // The selected address has a domain name, so it wins even though it is not first in the
        // list.
        QTest::newRow("selected domain")
            << QStringList{QStringLiteral("https://10.0.0.1/p/"), QStringLiteral("https://a.example.com/p/")}
            << QStringLiteral("https://a.example.com/p/")
            << std::optional<QString>(QStringLiteral("https://a.example.com/p/"));
        // The selected address is an IP with a port, so the listed one with a domain name is taken
        // instead, even though it is plain http.
        QTest::newRow("selected ip, listed domain")
            << QStringList{QStringLiteral("https://10.0.0.1:8443/p/"),
                           QStringLiteral("http://b.example.com/")}
            << QStringLiteral("https://10.0.0.1:8443/p/")
            << std::optional<QString>(QStringLiteral("http://b.example.com/"));
        // A bracketed IPv6 host counts as an IP too. With no domain name in the list the result is
        // empty, not the selected address.
        QTest::newRow("all ip") << QStringList{QStringLiteral("https://10.0.0.1/p/"),
                                               QStringLiteral("http://[::1]:80/")}
                                << QStringLiteral("http://[::1]:80/") << std::optional<QString>();
    }
    void domainFormBaseUrl()
    {
        QFETCH(QStringList, bases);
        QFETCH(QString, selected);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(pellumDomainFormBaseUrl(pellumHistorySession(bases, selected)), expected);
    }
};

QTEST_MAIN(TestPellumAiHistory)
#include "tst_pellum_ai_history.moc"
