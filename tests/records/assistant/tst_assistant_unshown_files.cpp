// An answer's files that the program refuses (a name no disk may take, a bad record) or that
// pass the three an answer holds are dropped, but never silently: every decoder of an answer,
// live or from a history, counts them, so the answer can say that some files are missing. The
// count rides with the message through the history file.
#include "assistant_record_samples.h"
#include "records/assistant/dovetta_ai_records.h"
#include "records/assistant/pellum_ai_history.h"
#include "records/assistant/pellum_ai_stream.h"
#include "records/praxen/praxen_chat_wire.h"
#include "scoped_im_url_allow_lists.h"
#include "test_metatypes.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// What an answer kept of its lists.
struct Kept {
    // Becomes -1 when the decoder made no answer at all. A list size can't be negative, so such a
    // row never looks like an answer with empty lists, which is 0, 0, 0.
    qsizetype artifacts = 0;
    qsizetype documents = 0;
    int unshown = 0;

    // Compares all three counts, so a row fails when a file is dropped without being counted as
    // well as when the wrong number is kept.
    friend bool operator==(const Kept&, const Kept&) = default;
};

// QCOMPARE finds this by argument-dependent lookup, so it has to stay in the namespace of Kept.
// The caller frees the returned text with delete[], which is why it comes from QTest::toString and
// not from a local buffer.
char* toString(const Kept& kept)
{
    return QTest::toString(QStringLiteral("%1 artifacts, %2 documents, %3 unshown")
                               .arg(kept.artifacts)
                               .arg(kept.documents)
                               .arg(kept.unshown));
}

// Serves the decoders that yield a whole message; the ones that yield a payload or a reply build
// their Kept in decodeWith.
Kept keptOf(const AssistantMessage& message)
{
    return Kept{message.artifacts.size(), message.assistantFiles.size(), message.unshownFiles};
}

// Starts from the sample that the good rows show to be accepted and changes nothing but the name,
// so a drop can be put down to the name alone.
Json artifactNamed(const std::string& id, const std::string& name)
{
    Json artifact = assistantSampleArtifactJson(id);
    artifact["name"] = name;
    return artifact;
}

// The same for documents: doc_3 in the rows below is the unchanged sample and is kept, so the name
// decides here too.
Json documentNamed(const std::string& id, const std::string& name)
{
    Json document = assistantSampleDocJson(id);
    document["name"] = name;
    return document;
}

// The answer each decoder makes of `text` with these lists (null: no such key); -1 in every
// count when it makes none.
Kept decodeWith(const QString& decoder, const Json& artifacts, const Json& documents,
                const std::string& text = "见附件")
{
    // Takes the holder by value and returns the changed copy. Null leaves the key out, while an
    // empty array is still written as a key, so a row can tell "no list sent" from "an empty list
    // sent".
    const auto withLists = [&artifacts, &documents](Json holder) {
        if (!artifacts.is_null())
            holder["artifacts"] = artifacts;
        if (!documents.is_null())
            holder["assistant_files"] = documents;
        return holder;
    };
    // Here the lists sit beside the content inside the "message" object, not at the top level of
    // the reply.
    if (decoder == u"praxen answer") {
        const std::optional<PraxenReplyPayload> payload =
            praxenReplyPayload(Json{{"message", withLists(Json{{"content", text}})}});
        return payload
                   ? Kept{payload->artifacts.size(), payload->assistantFiles.size(), payload->unshownFiles}
                   : Kept{-1, -1, -1};
    }
    if (decoder == u"praxen history") {
        // The history record carries its lists at its own top level, and the conversation id is
        // handed in separately because the record has none.
        const std::optional<AssistantMessage> message =
            praxenMessageFromWire(withLists(Json{{"id", "m1"},
                                                 {"occurredAt", "2026-03-14T02:00:00Z"},
                                                 {"direction", "outbound"},
                                                 {"content", text}}),
                                  QStringLiteral("c1"));
        return message ? keptOf(*message) : Kept{-1, -1, -1};
    }
    if (decoder == u"pellum answer") {
        PellumStreamAnswer answer;
        answer.readLine("data: " + QByteArray::fromStdString(withLists(Json{{"type", "meta"}}).dump()));
        answer.readLine("data: "
                        + QByteArray::fromStdString(Json{{"type", "text_delta"}, {"content", text}}.dump()));
        answer.readLine(R"(data: {"type":"done"})");
        try {
            // finish() builds the reply from what the three lines left in the object, so it must
            // come last. It throws when there is nothing to deliver, and that becomes the -1
            // result.
            const AssistantReply reply = answer.finish(QStringLiteral("m1"), 7);
            return Kept{reply.artifacts.size(), reply.assistantFiles.size(), reply.unshownFiles};
        } catch (const AssistantException&) {
            return Kept{-1, -1, -1};
        }
    }
    if (decoder == u"pellum history") {
        const std::optional<QList<AssistantMessage>> messages = decodePellumConversationMessages(
            Json{{"messages", Json::array({withLists(Json{{"id", "m1"},
                                                          {"role", "assistant"},
                                                          {"created_at", "2026-03-14T02:00:00Z"},
                                                          {"content", text}})})}},
            QStringLiteral("c1"));
        // A record the decoder leaves out gives an empty list rather than a failure, so the size
        // is checked before front() is read.
        return messages && messages->size() == 1 ? keptOf(messages->front()) : Kept{-1, -1, -1};
    }
    // These two decoders report a refusal by throwing, not by an empty optional, so one try covers
    // both. A name that matches neither passes through it to the history file below.
    try {
        if (decoder == u"dovetta answer") {
            const DovettaReplyEvent event =
                readDovettaReplyEvent(withLists(Json{{"text", text}, {"contextToken", "c1:m1"}}), 7);
            // The document count is a fixed 0, not read from the reply. The rows with documents
            // therefore leave this decoder out.
            return Kept{event.reply.artifacts.size(), 0, event.reply.unshownFiles};
        }
        if (decoder == u"dovetta history") {
            // createdAt is in epoch milliseconds: 1773453600000 is 2026-03-14T02:00:00Z, the same
            // moment the other history records write as text.
            const AssistantMessage message = readDovettaMessage(
                withLists(
                    Json{{"id", "m1"}, {"role", "assistant"}, {"createdAt", 1773453600000}, {"text", text}}),
                QStringLiteral("c1"));
            return keptOf(message);
        }
    } catch (const std::exception&) {
        return Kept{-1, -1, -1};
    }
    // The history file: its own lists are lenient too.
    AssistantMessage stored = assistantSampleMessage(QStringLiteral("c1"), QStringLiteral("m1"),
                                                     AssistantMessageRole::assistant, assistantSampleTime());
    // Ignores `text`: the stored sample keeps its own. That is why the rows with empty text don't
    // use this path. The lists are laid over the JSON of a complete message, so nothing but them
    // differs from a valid record. A misspelled decoder name would also end here.
    return keptOf(AssistantMessage::fromJson(withLists(stored.toJson())));
}

} // namespace

// Qt Test runs each slot once per row of the _data slot that bears its name plus "_data", and
// slots without one just once. Column names and types there must match the QFETCH lines, and the
// values of a row must follow the order of the columns.
class TestAssistantUnshownFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodersCountWhatTheyDrop_data()
    {
        QTest::addColumn<QString>("decoder");
        QTest::addColumn<Json>("artifacts");
        QTest::addColumn<Json>("documents");
        QTest::addColumn<Kept>("expected");

        const Json good = Json::array({assistantSampleArtifactJson("art_1")});
        // Names the rules refuse: a path, a control character, a name no Windows disk takes.
        const Json refusedAndGood =
            Json::array({artifactNamed("art_0", "../报价单.xlsx"), assistantSampleArtifactJson("art_1"),
                         artifactNamed("art_2", "a\u0001b.png")});
        // One more than an answer holds, all with acceptable names and different ids, so the limit
        // is the sole reason to drop one: three kept, one counted.
        const Json fourGood =
            Json::array({assistantSampleArtifactJson("a1"), assistantSampleArtifactJson("a2"),
                         assistantSampleArtifactJson("a3"), assistantSampleArtifactJson("a4")});
        // Windows reserves CON as a device name even with an extension, and does not allow a
        // question mark in a file name.
        const Json refusedDocuments =
            Json::array({documentNamed("doc_1", "CON.xlsx"), documentNamed("doc_2", "报表?.xlsx")});

        const QStringList artifactDecoders{
            QStringLiteral("praxen answer"),  QStringLiteral("praxen history"),
            QStringLiteral("pellum answer"),  QStringLiteral("pellum history"),
            QStringLiteral("dovetta answer"), QStringLiteral("dovetta history"),
            QStringLiteral("history file")};
        // Returns a pointer because a plain auto return would try to copy the QTestData, which
        // can't be copied. Callers dereference it and stream the values in. The decoder name in
        // the tag shows which decoder failed.
        const auto row = [](const QString& decoder, const char* what) {
            return &QTest::newRow(qPrintable(decoder + QStringLiteral(": ") + QString::fromUtf8(what)));
        };
        // Documents stay null in these rows, so their key is absent and the counts come from
        // artifacts alone. With refusedAndGood, two of three names are refused, which gives 1 kept
        // and 2 unshown.
        for (const QString& decoder : artifactDecoders) {
            *row(decoder, "nothing dropped") << decoder << good << Json() << Kept{1, 0, 0};
            *row(decoder, "artifacts refused by their names")
                << decoder << refusedAndGood << Json() << Kept{1, 0, 2};
            *row(decoder, "past three") << decoder << fourGood << Json() << Kept{3, 0, 1};
            // A value that is no list names no file.
            *row(decoder, "no list") << decoder << Json("art_1") << Json() << Kept{0, 0, 0};
        }

        // Two refused documents around a good one give 0, 1, 2. When a document replaces the
        // artifacts, the history file still keeps the good artifact beside it, hence the 1 there,
        // yet its count stays 0 like the others. With all documents refused, two artifacts and two
        // documents add up to 4.
        for (const QString& decoder : {QStringLiteral("praxen answer"), QStringLiteral("praxen history"),
                                       QStringLiteral("history file")}) {
            *row(decoder, "documents refused by their names")
                << decoder << Json()
                << Json::array({refusedDocuments[0], assistantSampleDocJson("doc_3"), refusedDocuments[1]})
                << Kept{0, 1, 2};
            // Documents replace artifacts: the artifacts they replace are not missing.
            *row(decoder, "documents replace refused artifacts")
                << decoder << refusedAndGood << Json::array({assistantSampleDocJson("doc_3")})
                << Kept{decoder == u"history file" ? 1 : 0, 1, 0};
            // With every document refused the artifacts show, and the documents are missing.
            *row(decoder, "every document refused")
                << decoder << refusedAndGood << refusedDocuments << Kept{1, 0, 4};
        }
    }

    void decodersCountWhatTheyDrop()
    {
        QFETCH(QString, decoder);
        QFETCH(Json, artifacts);
        QFETCH(Json, documents);
        QFETCH(Kept, expected);
        // Must be alive while decodeWith runs, because the rows with good documents are decoded
        // under the domains it is given; it lasts until the slot returns.
        ScopedImUrlAllowLists domains(assistantSampleDocDomains());
        QCOMPARE(decodeWith(decoder, artifacts, documents), expected);
    }

    // An answer of files alone, every one refused, still comes, to say so; one that names no file
    // and says nothing does not.
    void anAnswerOfRefusedFilesAloneStillComes_data()
    {
        QTest::addColumn<QString>("decoder");
        QTest::addColumn<Json>("artifacts");
        QTest::addColumn<Kept>("expected");
        // The slash makes the name a path, so the single entry is refused and nothing is left to
        // show.
        const Json refused = Json::array({artifactNamed("art_0", "a/b.png")});
        for (const char* decoder : {"praxen answer", "praxen history", "pellum answer", "pellum history",
                                    "dovetta answer", "dovetta history"}) {
            const QString name = QString::fromLatin1(decoder);
            QTest::newRow(qPrintable(name + QStringLiteral(": refused alone")))
                << name << refused << Kept{0, 0, 1};
            // The key is present but its list is empty, so no file was named. With no text either
            // there is no answer, which decodeWith reports as -1.
            QTest::newRow(qPrintable(name + QStringLiteral(": nothing at all")))
                << name << Json::array() << Kept{-1, -1, -1};
        }
    }

    void anAnswerOfRefusedFilesAloneStillComes()
    {
        QFETCH(QString, decoder);
        QFETCH(Json, artifacts);
        QFETCH(Kept, expected);
        // Empty text and no documents leave the refused artifact as the sole reason for an answer
        // to exist.
        QCOMPARE(decodeWith(decoder, artifacts, Json(), ""), expected);
    }

    void aReplyOfUnshownFilesAloneIsAReply()
    {
        // A markdown of one space counts as no text and the lists are empty, so the last argument
        // decides: 2 makes a reply, while 0 in the same call below throws FormatError.
        const AssistantReply reply = AssistantReply::create(QStringLiteral("m1"), QStringLiteral(" "),
                                                            AssistantResultState::success, 7, {}, {}, {}, 2);
        QCOMPARE(reply.unshownFiles, 2);
        QVERIFY_THROWS_EXCEPTION(FormatError,
                                 AssistantReply::create(QStringLiteral("m1"), QStringLiteral(" "),
                                                        AssistantResultState::success, 7, {}, {}, {}, 0));
    }

    // Pellum's events may bring the list so far again: a refused entry is one file however often
    // it comes, two refused entries are two.
    void pellumCountsEachRefusedEntryOnce()
    {
        // Over the three events this entry comes three times and the other refused one once.
        // Adding up refusals per event would give 4; the right count is 2. The good sample comes
        // twice and must be kept once.
        const Json refused = artifactNamed("art_0", "a/b.png");
        const Json other = artifactNamed("art_9", "c\\d.png");
        PellumStreamAnswer answer;
        for (const Json& list :
             {Json::array({refused}), Json::array({refused, assistantSampleArtifactJson()}),
              Json::array({refused, other, assistantSampleArtifactJson()})})
            answer.readLine("data: "
                            + QByteArray::fromStdString(Json{{"type", "meta"}, {"artifacts", list}}.dump()));
        answer.readLine(R"(data: {"type":"text_delta","content":"见附件"})");
        answer.readLine(R"(data: {"type":"done"})");
        const AssistantReply reply = answer.finish(QStringLiteral("m1"), 7);
        QCOMPARE(reply.artifacts.size(), 1);
        QCOMPARE(reply.unshownFiles, 2);
    }

    void historyFileKeepsTheCount_data()
    {
        QTest::addColumn<Json>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("absent") << Json() << 0;
        QTest::newRow("two") << Json(2) << 2;
        // Only the notice hangs on it: a value it cannot read is no reason to lose the message.
        QTest::newRow("negative") << Json(-3) << 0;
        QTest::newRow("text") << Json("2") << 0;
        QTest::newRow("fraction") << Json(2.5) << 0;
        // 2 to the power of 40 does not fit a 32-bit int. It is cut to the maximum, not wrapped
        // and not read as 0, since a large count still means that files are missing.
        QTest::newRow("huge") << Json(std::int64_t(1) << 40) << AssistantMessage::kMaxUnshownFiles;
    }

    void historyFileKeepsTheCount()
    {
        QFETCH(Json, stored);
        QFETCH(int, expected);
        Json object = assistantSampleMessage(QStringLiteral("c1"), QStringLiteral("m1"),
                                             AssistantMessageRole::assistant, assistantSampleTime())
                          .toJson();
        // A null row leaves the key out altogether, which stands for a record that has no count.
        if (!stored.is_null())
            object["unshown_files"] = stored;
        const AssistantMessage message = AssistantMessage::fromJson(object);
        QCOMPARE(message.unshownFiles, expected);
        // Written back only when there is something to say.
        const Json written = message.toJson();
        // The unreadable values were read as 0, so they vanish from the file on the next write
        // instead of being carried along.
        QCOMPARE(written.contains("unshown_files"), expected > 0);
        // Reading back must give an equal message, for the cut-down maximum as well as for a
        // missing key.
        QCOMPARE(AssistantMessage::fromJson(written), message);
    }

    // A patch sets the count; one that leaves it out keeps it.
    void patchSetsTheCount()
    {
        AssistantMessage message = assistantSampleMessage(
            QStringLiteral("c1"), QStringLiteral("m1"), AssistantMessageRole::assistant,
            assistantSampleTime(), AssistantMessageStatus::pending);
        message = message.copyWith(
            AssistantMessagePatch{.status = AssistantMessageStatus::completed, .unshownFiles = 2});
        QCOMPARE(message.unshownFiles, 2);
        // The member left out of the initializer must mean "leave as it is". If it meant 0, a
        // later change of status would wipe the notice.
        message = message.copyWith(AssistantMessagePatch{.status = AssistantMessageStatus::completed});
        QCOMPARE(message.unshownFiles, 2);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included after it;
// otherwise its meta-object would be missing at link time.
QTEST_MAIN(TestAssistantUnshownFiles)
#include "tst_assistant_unshown_files.moc"
