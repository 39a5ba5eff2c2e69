/*
 * Runs the program's own assistant clients against local services and compares what arrives with
 * what was announced. The Praxen tests send commands through PraxenHubClient and collect the
 * events it emits, then fetch the files named in the answer over HTTP and check their size and
 * digest. The Pellum tests stream an answer through the assistant service and read the stored
 * conversation back through a separate API client. A test function builds its own StandinTestKit,
 * for table-driven tests once per row, so conversations do not carry over. Events must be
 * connected and subscribed before a question is sent.
 */
#include "net/pellum/pellum_ai_v3_api_client.h"
#include "net/praxen/praxen_hub_client.h"
#include "records/artifact/artifact_records.h"
#include "records/artifact/artifact_transfer_records.h"
#include "records/hub/praxen_hub_credential.h"
#include "records/praxen/praxen_chat_wire.h"
#include "standin_test_kit.h"
#include "state/assistant/pellum_ai_assistant_service.h"

#include <QCryptographicHash>
#include <QImage>
#include <QTest>

using namespace vandrel;
using vandrel::testing::awaitTask;
using vandrel::testing::StandinTestKit;
using vandrel::testing::waitFor;

namespace {

// Lowercase hex, the form in which the descriptors, the upload request and its header carry a
// SHA-256.
QString assistantsDigest(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The render type and what the bytes begin with, joined: "pdf %PDF-".
QString assistantsKindOf(const ArtifactDescriptorV1& descriptor, const QByteArray& bytes)
{
    // Goes by the first bytes alone and ignores name and declared type, so a file whose content
    // does not match its descriptor shows up in the comparison. CSV has no signature and falls
    // through to "text"; for JSON an opening brace is enough.
    QString start;
    if (bytes.startsWith("%PDF-"))
        start = QStringLiteral("pdf");
    else if (bytes.startsWith("\x89PNG"))
        start = QStringLiteral("png");
    else if (bytes.mid(4, 4) == "ftyp")
        start = QStringLiteral("movie");
    else if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE")
        start = QStringLiteral("wav");
    else if (bytes.startsWith("PK"))
        start = QStringLiteral("zip");
    else if (bytes.startsWith("{"))
        start = QStringLiteral("json");
    else
        start = QStringLiteral("text");
    // A CSV file gives "spreadsheet text": the descriptor's render type first, then what the bytes
    // look like.
    return artifactEnumNameText(descriptor.renderType) + u' ' + start;
}

} // namespace

// The stand-in assistants as the program's own clients meet them: the CRM assistant's answer
// is chosen by a word of the question and carries files of every kind, each resolving to its
// bytes; the garment tab's Pellum AI service streams its answers, keeps its conversations and
// offers the analysis catalogue.
class TestStandinAssistants : public QObject {
    Q_OBJECT

private:
    // The whole answer to `question`, as the program reads the "message" event, and the texts
    // of the partial steps before it.
    struct PraxenAsked {
        PraxenReplyPayload reply;
        // Each entry is the whole text so far and not the piece added, which is what the prefix
        // checks in the tests rely on.
        QStringList partials;
    };

    // Sends one question and gathers its events until "done". `events` is filled by the caller's
    // connection to eventReceived, so that connection and the subscription must exist before the
    // call. A refused command or a timeout gives an empty PraxenAsked.
    static PraxenAsked askPraxen(PraxenHubClient& client, QList<PraxenHubEvent>& events,
                                 const QString& question, const QString& clientMessageId)
    {
        // Without this, the "done" left from an earlier question would end the wait below at once
        // and the old answer would be read again.
        events.clear();
        Json payload = Json::object();
        payload["conversation_id"] = "conv-assistants";
        payload["text"] = question.toStdString();
        payload["content_format"] = "text";
        payload["client_message_id"] = clientMessageId.toStdString();
        if (!awaitTask(client.request(QStringLiteral("praxen_chat_send"), payload)).ok)
            return {};
        // Waits for "done" and not for "message", so that the list is complete before it is read.
        if (!waitFor([&] { return !events.isEmpty() && events.last().event == QLatin1String("done"); },
                     std::chrono::seconds(20)))
            return {};
        PraxenAsked asked;
        // A delta whose text cannot be read is kept as an empty string. After a non-empty step it
        // breaks the prefix check instead of disappearing.
        for (const PraxenHubEvent& event : events) {
            if (event.event == QLatin1String("message_delta"))
                asked.partials << praxenPartialText(event.data).value_or(QString());
            if (event.event == QLatin1String("message"))
                asked.reply = praxenReplyPayload(event.data).value_or(PraxenReplyPayload{});
        }
        return asked;
    }

    // Asks for access to one artifact for "download" or "preview". Nothing is returned when the
    // command is refused; an accepted command may still report a state other than "ready", which
    // the caller has to check. The conversation id must stay the one askPraxen uses.
    static std::optional<Json> resolve(PraxenHubClient& client, const QString& artifactId,
                                       const char* purpose)
    {
        Json payload = Json::object();
        payload["conversation_id"] = "conv-assistants";
        payload["artifact_id"] = artifactId.toStdString();
        payload["purpose"] = purpose;
        const PraxenHubCommandResult result =
            awaitTask(client.request(QStringLiteral("praxen_artifact_resolve"), payload));
        return result.ok ? std::optional<Json>(result.data) : std::nullopt;
    }

    // The port is read from the kit because the system chooses a new one for each kit. The session
    // id is left to the caller, since one test needs an id the service accepts and another an id
    // it refuses.
    static PellumBusinessSession pellumSession(const StandinTestKit& kit, const QString& sessionId)
    {
        const QString gateway =
            QStringLiteral("https://localhost:%1/pellum/api.do").arg(QUrl(kit.origin()).port());
        return PellumBusinessSession::create(sessionId, QStringLiteral("2001"), QStringLiteral("林晓"), 1,
                                             QStringLiteral("T3001"), {gateway}, gateway);
    }

private Q_SLOTS:
    // Each word gives its answer: the files it carries (name and kind of their bytes, which match
    // their descriptor's size and digest and resolve for preview unless the type has none), the
    // document cards, and the markdown the rich answer holds.
    void praxenAnswerFollowsAWord_data()
    {
        // An entry of `files` is the name, the render type and the kind found in the bytes, as in
        // "面料展示.mov video movie". Files and documents are compared as whole lists, so their order
        // counts, while the markdown pieces may appear anywhere in the text.
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("documents");
        QTest::addColumn<QStringList>("markdown");
        QTest::newRow("plain") << "夏季面料怎么选" << QStringList{"夏季面料对比.csv spreadsheet text"}
                               << QStringList{} << QStringList{"附表列出三种面料的克重。"};
        // This row expects no files. Its pieces cover a heading, bold text, code, a list, a table
        // and a link, and the last one spans a line break to show that the list follows its
        // sentence directly.
        QTest::newRow("rich markdown") << "请详细分析本周销售" << QStringList{} << QStringList{}
                                       << QStringList{"## 销售概览",
                                                      "**12,480 米**",
                                                      "`+8.6%`",
                                                      "- 天丝",
                                                      "| 面料 | 销量（米） | 环比 |",
                                                      "```sql",
                                                      "[销售看板](https://crm.example.com/dashboard)",
                                                      "### 数据说明",
                                                      "你可以这样问我\n- 亚麻下周要补多少货？"};
        QTest::newRow("report") << "出一份本周报告"
                                << QStringList{"面料销售报告.pdf pdf pdf", "销售摘要.txt text text",
                                               "销售数据.json text json"}
                                << QStringList{} << QStringList{"本周销售报告已生成"};
        QTest::newRow("media") << "发我面料素材"
                               << QStringList{"面料色卡.png image png", "面料展示.mov video movie",
                                              "讲解录音.wav audio wav"}
                               << QStringList{} << QStringList{"展示视频"};
        // The archive is an artifact of render type "unsupported", so this row covers a file the
        // program has no view for beside one it can show.
        QTest::newRow("archive") << "把资料打包给我"
                                 << QStringList{"面料资料.zip unsupported zip",
                                                "库存明细.csv spreadsheet text"}
                                 << QStringList{} << QStringList{"资料已打包"};
        // Documents arrive in assistantFiles with an address of their own and are fetched
        // directly, without the resolve step that artifacts need.
        QTest::newRow("documents") << "生成季度文档" << QStringList{}
                                   << QStringList{"季度经营报告.pdf application/pdf", "客户清单.csv text/csv"}
                                   << QStringList{"可下载查看"};
    }

    void praxenAnswerFollowsAWord()
    {
        QFETCH(QString, question);
        QFETCH(QStringList, files);
        QFETCH(QStringList, documents);
        QFETCH(QStringList, markdown);
        StandinTestKit kit;
        // The hub listens on a port of its own, apart from the HTTP origin of the kit.
        PraxenHubClient client(PraxenHubCredential::create(
            QStringLiteral("wss://127.0.0.1:%1/ws").arg(kit.services->praxenPort()),
            QStringLiteral("vandrel-desktop"), QStringLiteral("standin-praxen-hub-1"),
            QStringLiteral("instance-1"), QStringLiteral("1001")));
        QList<PraxenHubEvent> events;
        // Connected before the subscription is requested, so no event can arrive without a
        // receiver.
        connect(&client, &PraxenHubClient::eventReceived, this,
                [&events](const PraxenHubEvent& event) { events.append(event); });
        awaitTask(client.ensureEventSubscription());

        const PraxenAsked asked = askPraxen(client, events, question, QStringLiteral("msg:1"));
        for (const QString& part : markdown)
            QVERIFY2(asked.reply.text.contains(part), qPrintable(part));
        // The text grows step by step before the whole answer comes.
        QVERIFY(asked.partials.size() >= 3);
        // Each step must begin with the whole step before it, so text may be added but not
        // rewritten. The minimum of three steps above keeps this loop from passing on an empty
        // list.
        for (qsizetype i = 1; i < asked.partials.size(); ++i)
            QVERIFY(asked.partials.at(i).startsWith(asked.partials.at(i - 1)));

        QStringList seenFiles;
        for (const ArtifactDescriptorV1& artifact : asked.reply.artifacts) {
            const std::optional<Json> download = resolve(client, artifact.artifactId, "download");
            QVERIFY(download);
            // A failed fetch gives empty bytes, so it shows up in the size check on the next line.
            const QByteArray bytes = kit.fetch(QUrl(QString::fromStdString(download->at("access_url"))));
            QCOMPARE(bytes.size(), artifact.size);
            QCOMPARE(assistantsDigest(bytes), artifact.sha256);
            seenFiles << artifact.name + u' ' + assistantsKindOf(artifact, bytes);
            const std::optional<Json> preview = resolve(client, artifact.artifactId, "preview");
            QVERIFY(preview);
            // Compared in both directions: a type with a preview must be ready, and one without
            // must not claim to be.
            QCOMPARE(preview->at("state").get<std::string>() == "ready", artifact.canPreview());
            // The signature covers only the first bytes, so the image is decoded as well to show
            // that the rest is a picture.
            if (artifact.renderType == ArtifactRenderType::image)
                QVERIFY(!QImage::fromData(bytes).isNull());
        }
        QCOMPARE(seenFiles, files);

        QStringList seenDocuments;
        for (const AssistantDocFileV1& document : asked.reply.assistantFiles) {
            const QByteArray bytes = kit.fetch(document.url);
            QCOMPARE(bytes.size(), document.size);
            QCOMPARE(assistantsDigest(bytes), document.sha256);
            seenDocuments << document.name + u' ' + document.mime;
        }
        // This also checks the rows without documents, where both lists must be empty.
        QCOMPARE(seenDocuments, documents);
        awaitTask(client.close());
    }

    // The same client message id again is the same question: the answer comes again and the
    // conversation keeps one question and one answer; the id with another text is refused.
    void praxenResentQuestionIsAnsweredOnce()
    {
        StandinTestKit kit;
        PraxenHubClient client(PraxenHubCredential::create(
            QStringLiteral("wss://127.0.0.1:%1/ws").arg(kit.services->praxenPort()),
            QStringLiteral("vandrel-desktop"), QStringLiteral("standin-praxen-hub-1"),
            QStringLiteral("instance-1"), QStringLiteral("1001")));
        QList<PraxenHubEvent> events;
        connect(&client, &PraxenHubClient::eventReceived, this,
                [&events](const PraxenHubEvent& event) { events.append(event); });
        awaitTask(client.ensureEventSubscription());
        const PraxenAsked first =
            askPraxen(client, events, QStringLiteral("出一份本周报告"), QStringLiteral("msg:7"));
        // askPraxen clears the events first, so this answer can come only from the second sending
        // and not from what the first one left behind.
        const PraxenAsked again =
            askPraxen(client, events, QStringLiteral("出一份本周报告"), QStringLiteral("msg:7"));
        QCOMPARE(again.reply.text, first.reply.text);
        QCOMPARE(again.reply.artifacts, first.reply.artifacts);
        Json history = Json::object();
        history["conversation_id"] = "conv-assistants";
        const PraxenHubCommandResult kept =
            awaitTask(client.request(QStringLiteral("praxen_chat_history"), history));
        // Two sendings would leave four messages if the second had been stored as a new question.
        QCOMPARE(kept.data.at("messages").size(), std::size_t(2));
        // Built by hand instead of through askPraxen, which returns the same empty result for a
        // refusal and for a timeout. Here the refusal itself is what matters.
        Json other = Json::object();
        other["conversation_id"] = "conv-assistants";
        other["text"] = "另一个问题";
        other["content_format"] = "text";
        other["client_message_id"] = "msg:7";
        QVERIFY(!awaitTask(client.request(QStringLiteral("praxen_chat_send"), other)).ok);
        awaitTask(client.close());
    }

    // A user's file goes up as an artifact: prepared, its bytes written where the answer says,
    // finalized into a descriptor of exactly those bytes.
    void praxenTakesUploads()
    {
        StandinTestKit kit;
        PraxenHubClient client(PraxenHubCredential::create(
            QStringLiteral("wss://127.0.0.1:%1/ws").arg(kit.services->praxenPort()),
            QStringLiteral("vandrel-desktop"), QStringLiteral("standin-praxen-hub-1"),
            QStringLiteral("instance-1"), QStringLiteral("1001")));
        // The size counts UTF-8 bytes: the six Chinese characters take three each and the seven
        // others one, which makes 25.
        const QByteArray bytes = "面料,克重\n亚麻,160\n";
        Json prepare = Json::object();
        prepare["conversation_id"] = "conv-upload";
        prepare["client_upload_id"] = "upload-1";
        prepare["name"] = "面料.csv";
        prepare["declared_mime"] = "text/csv";
        // Size and digest are announced before any byte is sent, so the upload can be held against
        // them afterwards.
        prepare["expected_size"] = bytes.size();
        prepare["expected_sha256"] = assistantsDigest(bytes).toStdString();
        const PraxenHubCommandResult prepared =
            awaitTask(client.request(QStringLiteral("praxen_artifact_upload_prepare"), prepare));
        QVERIFY(prepared.ok);
        const ArtifactUploadPrepareResponseV1 answer =
            ArtifactUploadPrepareResponseV1::fromJson(prepared.data);
        // The bytes go by plain HTTP PUT to the address in the answer and not through the hub
        // connection, hence a network manager of its own.
        QNetworkAccessManager network;
        QNetworkRequest put(answer.writeUrl);
        put.setRawHeader("content-type", "text/csv");
        put.setRawHeader("X-Artifact-SHA256", assistantsDigest(bytes).toLatin1());
        QNetworkReply* written = network.put(put, bytes);
        QVERIFY(waitFor([written] { return written->isFinished(); }));
        // The status has to be read before the reply is deleted below.
        QCOMPARE(written->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 204);
        delete written;
        Json finalize = Json::object();
        finalize["conversation_id"] = "conv-upload";
        // Finalizing uses the session id the service handed out, not the client_upload_id chosen
        // for the prepare step.
        finalize["upload_session_id"] = answer.uploadSessionId.toStdString();
        const PraxenHubCommandResult finalized =
            awaitTask(client.request(QStringLiteral("praxen_artifact_upload_finalize"), finalize));
        QVERIFY(finalized.ok);
        // The descriptor comes from the service, so matching size and digest show that it received
        // the same bytes that were sent.
        const ArtifactDescriptorV1 descriptor = ArtifactDescriptorV1::fromJson(finalized.data);
        QCOMPARE(descriptor.size, bytes.size());
        QCOMPARE(descriptor.sha256, assistantsDigest(bytes));
        awaitTask(client.close());
    }

    // The garment tab's assistant: the answer streams in pieces the program shows as they come;
    // a question about "数据" brings a query table; the conversation is then in the history;
    // the catalogue has its questions, three of them first.
    void pellumAnswersStreamAndAreKept()
    {
        StandinTestKit kit;
        // The service accepts this session id; the next test sends a different one and is refused.
        const PellumBusinessSession session = pellumSession(kit, QStringLiteral("standin-uc-session"));
        PellumAiAssistantService service(session,
                                         {.chatEndpoint = QUrl(kit.origin() + QStringLiteral("/api/chat"))});
        QStringList partials;
        // Connected before respond is called, because the partial texts arrive while the call is
        // still waiting.
        connect(service.partialReplies(), &AssistantPartialReplies::partialText, this,
                [&partials](const QString&, const QString& text) { partials << text; });
        const AssistantReply reply =
            awaitTask(service.respond(AssistantRequest{.clientMessageId = QStringLiteral("c-1"),
                                                       .conversationId = QStringLiteral("p-conv-1"),
                                                       .text = QStringLiteral("本周销售数据")}),
                      std::chrono::seconds(30));
        // The answer opens by quoting the question, which shows that the text arrived intact,
        // Chinese characters included.
        QVERIFY(reply.markdown.startsWith(QStringLiteral("关于「本周销售数据」")));
        QVERIFY(reply.markdown.contains(QStringLiteral("| 款式 | 销量（件） | 金额 |")));
        QVERIFY(reply.markdown.contains(QStringLiteral("| 亚麻衬衫 | 1240 | 86800.50 |")));
        QVERIFY(partials.size() >= 3);
        // Stricter than the Praxen check: a step must extend the previous one and also differ from
        // it, so a repeated text fails.
        for (qsizetype i = 1; i < partials.size(); ++i)
            QVERIFY(partials.at(i).startsWith(partials.at(i - 1)) && partials.at(i) != partials.at(i - 1));

        // A separate client reads the history, so the checks below see what the service stored and
        // not what the assistant service holds in memory.
        const PellumAiV3ApiClient history(kit.origin());
        const std::optional<QList<PellumRemoteConversationSummary>> listed =
            awaitTask(history.listConversations(session));
        QVERIFY(listed);
        QStringList ids;
        for (const PellumRemoteConversationSummary& summary : *listed)
            ids << summary.conversationId;
        // The conversation just held comes first, followed by one the service already had.
        QCOMPARE(ids, QStringList({"p-conv-1", "pellum-conv-earlier"}));
        const std::optional<QList<AssistantMessage>> messages =
            awaitTask(history.fetchConversationMessages(session, QStringLiteral("p-conv-1")));
        QVERIFY(messages);
        // One question and one answer. The table is looked for at index 1, so the question must
        // come before the answer.
        QCOMPARE(messages->size(), 2);
        QVERIFY(messages->at(1).markdown.contains(QStringLiteral("| 亚麻衬衫 |")));

        const std::optional<QList<AssistantPrompt>> prompts = awaitTask(history.fetchTemplates(session));
        QVERIFY(prompts);
        // Five prompts in total, of which index 3 is already in the second tier, so the order of
        // the catalogue matters as well as its length.
        QCOMPARE(prompts->size(), 5);
        QCOMPARE(prompts->at(0).tier, AssistantPromptTier::primary);
        QCOMPARE(prompts->at(3).tier, AssistantPromptTier::more);

        const Json recorded = kit.control("GET", QStringLiteral("assistant/state")).at("pellum_requests");
        // The chat request is the first one recorded because respond ran before the history calls.
        // Asking for history earlier in this test could move it to another index.
        QCOMPARE(recorded.at(0).at("path").get<std::string>(), std::string("/api/chat"));
        QCOMPARE(recorded.at(0).at("question").get<std::string>(), std::string("本周销售数据"));
        // The number matches the 1 that pellumSession puts into the session.
        QCOMPARE(recorded.at(0).at("epid").get<int>(), 1);
    }

    // A session the user centre did not hand out is refused as an expired one, every call alike.
    void pellumRefusesForeignSessions()
    {
        StandinTestKit kit;
        const PellumBusinessSession session = pellumSession(kit, QStringLiteral("someone-elses-session"));
        PellumAiAssistantService service(session,
                                         {.chatEndpoint = QUrl(kit.origin() + QStringLiteral("/api/chat"))});
        try {
            awaitTask(service.respond(AssistantRequest{.clientMessageId = QStringLiteral("c-2"),
                                                       .conversationId = QStringLiteral("p-conv-2"),
                                                       .text = QStringLiteral("你好")}));
            // Reached only if respond returns normally. A failure of another exception type is not
            // caught here and fails the test as well.
            QFAIL("a foreign session was answered");
        } catch (const AssistantException& failure) {
            QCOMPARE(failure.kind(), AssistantErrorKind::unauthenticated);
        }
        const PellumAiV3ApiClient history(kit.origin());
        // The history client reports a refusal as an absent result and not as an exception, so
        // these two calls need no try block.
        QVERIFY(!awaitTask(history.fetchTemplates(session)));
        QVERIFY(!awaitTask(history.listConversations(session)));
    }
};

QTEST_MAIN(TestStandinAssistants)
#include "tst_standin_assistants.moc"
