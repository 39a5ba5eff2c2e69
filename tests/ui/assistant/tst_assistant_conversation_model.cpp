/*
 * Checks the list models and the view state behind an assistant conversation. Messages go in
 * through setMessages, either straight from a test or through a real controller over a scripted
 * service, and the tests read back rows, roles and signals. The first group drives the message
 * model and its per-block row model by hand. The second group drives the state, which decides from
 * the last reported scroll distance whether new content asks the list to follow or shows the way
 * back to the end. Spies are attached after the set-up steps, so their counts cover just the step
 * under test.
 */
#include "ui/assistant/assistant_conversation_model.h"
#include "ui/assistant/assistant_conversation_state.h"
#include "ui/markdown/markdown_lite_model.h"

#include "../../state/assistant/assistant_controller_fixture.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::assistant;

namespace {

// Builds a message with the optional fields its role and status call for. An assistant message
// gets a request id made from its own, so "a1" carries "r-a1", and a user message has none. Reply
// metadata is present when the answer is completed, so a pending or failed one has an empty
// optional. A test that later turns a pending message into a completed one has to set replyMeta
// itself.
AssistantMessage modelMessage(const QString& id, AssistantMessageRole role, AssistantMessageStatus status,
                              const QString& text, qint64 at)
{
    return AssistantMessage{.id = id,
                            .conversationId = QStringLiteral("c1"),
                            .role = role,
                            .markdown = text,
                            .status = status,
                            .createdAt = at,
                            .requestId = role == AssistantMessageRole::assistant
                                             ? std::optional<QString>(QStringLiteral("r-") + id)
                                             : std::nullopt,
                            .replyMeta = status == AssistantMessageStatus::completed
                                                 && role == AssistantMessageRole::assistant
                                             ? std::optional<AssistantReplyMeta>(AssistantReplyMeta{})
                                             : std::nullopt};
}

// Reads the ids through data() and index() in row order, so a comparison checks both which
// messages are there and where they stand.
QStringList modelIds(const AssistantConversationModel& model)
{
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.data(model.index(row), AssistantConversationModel::MessageIdRole).toString();
    return ids;
}

// The list's rows as "part:place" for each.
QStringList flatRows(const AssistantConversationRows& rows)
{
    QStringList shape;
    // The place key tells an answer's rows apart: the head uses the message id, blocks add "#0",
    // "#1" and so on, and the tail adds "#end". A question's single row reads "message:q1".
    for (int row = 0; row < rows.rowCount(); ++row)
        shape << rows.data(rows.index(row), AssistantConversationRows::PartRole).toString() + QLatin1Char(':')
                     + rows.data(rows.index(row), AssistantConversationRows::PlaceKeyRole).toString();
    return shape;
}

// Finds a role's number from its name, for roles the tests reach by name instead of through an
// enumerator. An unknown name gives -1, which data() would not answer with real content, so a
// check on the number gives a clearer failure.
int blockRole(const AssistantConversationRows& rows, const char* name)
{
    return rows.roleNames().key(QByteArray(name), -1);
}

// The state over a controller whose first load the test has let finish, with one stored
// conversation of `count` messages made current.
struct StateKit {
    // With a count of zero nothing is stored and the controller starts on an empty history.
    // Otherwise the conversation is written before the controller opens, because the first load
    // has to find it on disk.
    explicit StateKit(int count = 0)
    {
        if (count > 0) {
            const QList<AssistantMessage> messages =
                controllerMessages(QStringLiteral("stored"), count, assistantStateTime(-1000));
            // A separate store writes the file under the test namespace and is gone at the end of
            // this block, before the kit opens its controller.
            JsonAssistantHistoryStore seed(assistantTestNamespace());
            const AssistantStoreResult saved = awaitTask(seed.save({AssistantConversation::withMessages(
                QStringLiteral("stored"), QStringLiteral("旧对话"), assistantStateTime(-2000),
                assistantStateTime(-900), messages)}));
            // A constructor cannot use QVERIFY to end the test, so a failed save is just logged;
            // the row counts checked later would then fail.
            if (!saved.ok)
                qWarning("the stored conversation was not saved");
        }
        // The load has to be over before the state sees the controller, so that tests using this
        // kit start from a settled state and not from the loading one.
        controller = &kit.open();
        state.setController(controller);
    }

    // Declared before the state on purpose: members are destroyed in reverse order, so the state
    // goes first, while the controller it points to is still alive.
    ControllerKit kit;
    // Points at the controller that open() handed out by reference; this struct does not delete
    // it.
    AssistantController* controller = nullptr;
    AssistantConversationState state;
};

} // namespace

// The slots share no members and there is no per-test set-up, so each builds its own model or kit
// and can be run alone. Slots ending in _data supply the rows for the slot of the same name.
class TestAssistantConversationModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keyedUpdatesKeepRowsAndNameChangedRoles()
    {
        AssistantConversationModel model;
        // The tester listens to the model's signals and checks them against the item model
        // contract during every later change. In QtTest mode a broken rule fails the running test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto question =
            modelMessage(QStringLiteral("q1"), AssistantMessageRole::user, AssistantMessageStatus::completed,
                         QStringLiteral("本周销量？"), 1);
        const auto pending = modelMessage(QStringLiteral("a1"), AssistantMessageRole::assistant,
                                          AssistantMessageStatus::pending, {}, 2);
        model.setMessages({question, pending});
        QCOMPARE(modelIds(model), (QStringList{QStringLiteral("q1"), QStringLiteral("a1")}));
        QCOMPARE(model.data(model.index(1), AssistantConversationModel::FormRole).toString(),
                 QStringLiteral("pending"));
        // The row key is the message id behind a prefix, so it stays the same while the answer
        // goes from pending to completed.
        QCOMPARE(model.data(model.index(1), AssistantConversationModel::RowKeyRole).toString(),
                 QStringLiteral("assistant-message-a1"));

        // Attached after the first setMessages, so the insertion of the two starting rows is not
        // counted below.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        // The answer arrives: one row changes, the question is not touched.
        auto answer = modelMessage(QStringLiteral("a1"), AssistantMessageRole::assistant,
                                   AssistantMessageStatus::completed, QStringLiteral("上升了 12%"), 2);
        // The whole list is handed over again, with the same ids. The model has to match rows by
        // id and compare contents, as a reset or a remove and insert would make the view rebuild
        // the answer.
        model.setMessages({question, answer});
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(removed.size(), 0);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
        QCOMPARE(changed.first().at(1).toModelIndex().row(), 1);
        // The third argument of dataChanged lists the changed roles. An empty list would mean that
        // anything may have changed, so the test asks for the roles by name and also checks that
        // the two identity roles are absent.
        const auto roles = changed.first().at(2).value<QList<int>>();
        QVERIFY(roles.contains(AssistantConversationModel::FormRole));
        QVERIFY(roles.contains(AssistantConversationModel::TextRole));
        QVERIFY(!roles.contains(AssistantConversationModel::MessageIdRole));
        QVERIFY(!roles.contains(AssistantConversationModel::RowKeyRole));

        // The text grows: only the text is announced.
        changed.clear();
        answer.markdown += QStringLiteral("，主要来自外套");
        model.setMessages({question, answer});
        QCOMPARE(changed.size(), 1);
        // An exact comparison, unlike the contains checks above: status and metadata are the same
        // as before, so a second role here would make delegates re-evaluate for nothing.
        QCOMPARE(changed.first().at(2).value<QList<int>>(), QList<int>{AssistantConversationModel::TextRole});

        // Nothing changed: nothing announced.
        changed.clear();
        model.setMessages({question, answer});
        QCOMPARE(changed.size(), 0);

        // A new turn below, then a conversation switch that replaces every row.
        const auto next = modelMessage(QStringLiteral("q2"), AssistantMessageRole::user,
                                       AssistantMessageStatus::completed, QStringLiteral("再看库存"), 3);
        model.setMessages({question, answer, next});
        QCOMPARE(inserted.size(), 1);
        // Argument 1 of rowsInserted is the first new row: two messages stood at rows 0 and 1, so
        // the third arrives at row 2.
        QCOMPARE(inserted.first().at(1).toInt(), 2);
        model.setMessages({modelMessage(QStringLiteral("z1"), AssistantMessageRole::user,
                                        AssistantMessageStatus::completed, QStringLiteral("别的"), 9)});
        QCOMPARE(modelIds(model), QStringList{QStringLiteral("z1")});
        QCOMPARE(model.rowOf(QStringLiteral("z1")), 0);
        // The index from id to row has to drop replaced messages too; a stale entry would send a
        // caller to the row that z1 now holds.
        QCOMPARE(model.rowOf(QStringLiteral("q1")), -1);
    }

    // The list draws a question as one row and an answer as its head, one row per block of the
    // text it shows (completed, or streamed so far) and its tail.
    void answersBecomeARowPerBlock_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("shape");
        const auto ok = int(AssistantMessageStatus::completed);
        // Four blocks come out of this text: the heading, two list items and the fenced code. With
        // head and tail that makes six rows. Each list item is a block of its own, not one block
        // for the list.
        QTest::newRow("completed text")
            << ok << QStringLiteral("## 结论\n- 外套\n- 针织\n\n```\nx\n```")
            << QStringList{QStringLiteral("head:a1"),    QStringLiteral("block:a1#0"),
                           QStringLiteral("block:a1#1"), QStringLiteral("block:a1#2"),
                           QStringLiteral("block:a1#3"), QStringLiteral("tail:a1#end")};
        // Without text there are no block rows, but head and tail still stand, so the answer has a
        // place in the list before its first words arrive.
        QTest::newRow("pending, nothing streamed")
            << int(AssistantMessageStatus::pending) << QString()
            << QStringList{QStringLiteral("head:a1"), QStringLiteral("tail:a1#end")};
        QTest::newRow("completed, no text")
            << ok << QString() << QStringList{QStringLiteral("head:a1"), QStringLiteral("tail:a1#end")};
    }

    void answersBecomeARowPerBlock()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(QStringList, shape);
        AssistantConversationModel model;
        // The row model belongs to the message model and is changed through it: the test calls
        // setMessages on the one and reads the other.
        AssistantConversationRows& rows = *model.blockRows();
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setMessages({modelMessage(QStringLiteral("q1"), AssistantMessageRole::user,
                                        AssistantMessageStatus::completed, QStringLiteral("本周？"), 1),
                           modelMessage(QStringLiteral("a1"), AssistantMessageRole::assistant,
                                        AssistantMessageStatus(status), text, 2)});
        // The question always takes row 0 here, so the answer's rows begin at 1.
        QCOMPARE(flatRows(rows), QStringList{QStringLiteral("message:q1")} + shape);
        QCOMPARE(rows.rowOf(QStringLiteral("a1")), 1);
        // Since the question takes one row, the tail's row equals the number of the answer's rows.
        // For the completed text that is 6: head at 1, blocks at 2 to 5, tail at 6.
        QCOMPARE(rows.rowOf(QStringLiteral("a1#end")), int(shape.size()));
        QCOMPARE(rows.rowOf(QStringLiteral("gone")), -1);
        // An unknown message gives -1 even with a block number behind it. The fallback to the
        // answer's head, checked next, applies when the message itself exists.
        QCOMPARE(rows.rowOf(QStringLiteral("gone#2")), -1);
        // A place the answer no longer has stands for the answer.
        QCOMPARE(rows.rowOf(QStringLiteral("a1#999")), 1);
    }

    // An answer that streams keeps the rows of the blocks it had (their views stay) and adds the
    // new ones; arriving whole, its rows stay and only what changed is told.
    void aStreamingAnswerKeepsItsBlockRows()
    {
        AssistantConversationModel model;
        AssistantConversationRows& rows = *model.blockRows();
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto question = modelMessage(QStringLiteral("q1"), AssistantMessageRole::user,
                                           AssistantMessageStatus::completed, QStringLiteral("要点？"), 1);
        auto answer = modelMessage(QStringLiteral("a1"), AssistantMessageRole::assistant,
                                   AssistantMessageStatus::pending, {}, 2);
        model.setMessages({question, answer});
        QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
        QString text;
        // Each round hands over the whole text so far with one more item, as a stream would.
        // Earlier items keep their block numbers, so the rows already there can stay and one more
        // goes in before the tail.
        for (int i = 0; i < 30; ++i) {
            text += QStringLiteral("- 第%1项\n").arg(i);
            answer.markdown = text;
            model.setMessages({question, answer});
        }
        // Checked after all thirty rounds, so a single removal or reset in any of them fails the
        // test.
        QCOMPARE(removed.size(), 0);
        QCOMPARE(reset.size(), 0);
        // One row for the question, one for the head, thirty for the items and one for the tail:
        // 33.
        QCOMPARE(rows.rowCount(), 1 + 1 + 30 + 1);
        const int plain = blockRole(rows, "plainText");
        QVERIFY(plain > 0);
        // Row 0 is the question and row 1 the head, so item n stands at row n + 2: item 0 at row 2
        // and item 29 at row 31. The list marker is not part of the plain text.
        QCOMPARE(rows.data(rows.index(2), plain).toString(), QStringLiteral("第0项"));
        QCOMPARE(rows.data(rows.index(31), plain).toString(), QStringLiteral("第29项"));
        QCOMPARE(rows.data(rows.index(2), AssistantConversationRows::OffersQuickPromptsRole).toBool(), false);

        // Forgets the insertions made while the text grew, so the next check covers the completion
        // alone.
        inserted.clear();
        answer.status = AssistantMessageStatus::completed;
        // Set by hand because the message was built as pending, without metadata.
        answer.replyMeta = AssistantReplyMeta{};
        answer.markdown = text;
        model.setMessages({question, answer});
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(removed.size(), 0);
        QCOMPARE(rows.rowCount(), 33);
        // The block rows answer with the message's state as well as their own text, so completion
        // has to reach them although their text did not change.
        QCOMPARE(rows.data(rows.index(2), AssistantConversationRows::OffersQuickPromptsRole).toBool(), true);
        QCOMPARE(rows.data(rows.index(2), AssistantConversationModel::FormRole).toString(),
                 QStringLiteral("completed"));
    }

    // A long answer's rows stop at the lines the view lays out; its tail says so, and the text
    // model it names copies the whole text. A link's press restyles the row that shows it alone.
    void aLongAnswerIsCutAndItsLinksRestyleOneRow()
    {
        // The link stands in a paragraph ahead of the list, which puts it in the first block, far
        // from where the cut falls.
        QString markdown = QStringLiteral("[门店](https://example.com/s) 的清单：\n");
        for (int i = 0; i < 3000; ++i)
            markdown += QStringLiteral("- 第%1项\n").arg(i);
        AssistantConversationModel model;
        AssistantConversationRows& rows = *model.blockRows();
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setMessages({modelMessage(QStringLiteral("a1"), AssistantMessageRole::assistant,
                                        AssistantMessageStatus::completed, markdown, 1)});
        MarkdownLiteModel* document = rows.documentOf(QStringLiteral("a1"));
        QVERIFY(document);
        // There is no question in this list, so the head is row 0, the blocks follow from row 1
        // and the tail is last. The blocks counted are those the document kept after the cut, not
        // the 3000 items put in.
        QCOMPARE(rows.rowCount(), 1 + document->rowCount() + 1);
        QVERIFY(document->rowCount() <= AssistantConversationRows::kAnswerMaxLines);
        const QModelIndex tail = rows.index(rows.rowCount() - 1);
        QCOMPARE(rows.data(tail, AssistantConversationRows::CutRole).toBool(), true);
        // The tail hands out the very object that documentOf returned, so a view can reach the
        // text model from the row alone.
        QCOMPARE(rows.data(tail, AssistantConversationRows::DocumentRole).value<QObject*>(), document);

        // One link went in, so one descriptor comes out; the list items add none.
        const QList<MarkdownLinkDescriptor> links = document->interactiveDescriptors();
        QCOMPARE(links.size(), 1);
        const int html = blockRole(rows, "html");
        const QString before = rows.data(rows.index(1), html).toString();
        QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
        // The press is set on the text model, not on the rows. The row model has to pick up that
        // change and translate it from block 0 to its own row 1, past the head.
        document->setPressed(document->hrefOf(links.first()));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
        QCOMPARE(changed.first().at(1).toModelIndex().row(), 1);
        // The signal alone is not enough: the row's HTML has to differ as well, or the view would
        // redraw the same look.
        QVERIFY(rows.data(rows.index(1), html).toString() != before);

        // The answer leaves: its rows and its text model go.
        QPointer<MarkdownLiteModel> gone = document;
        // An empty list removes the last answer. documentOf has to stop returning its text model
        // at once, while the object itself may be deleted later.
        model.setMessages({});
        QCOMPARE(rows.rowCount(), 0);
        QVERIFY(!rows.documentOf(QStringLiteral("a1")));
        // Runs the event loop while it waits, so a deferred deletion also counts. The QPointer
        // turns null when the object is destroyed.
        QTRY_VERIFY(!gone);
    }

    // The id is the key of a row, so two messages with one id cannot both have one. The first is
    // kept with its own text and the second is dropped, not merged into it.
    void repeatedIdsKeepTheFirstMessage()
    {
        AssistantConversationModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto first = modelMessage(QStringLiteral("m"), AssistantMessageRole::user,
                                        AssistantMessageStatus::completed, QStringLiteral("一"), 1);
        const auto copy = modelMessage(QStringLiteral("m"), AssistantMessageRole::user,
                                       AssistantMessageStatus::completed, QStringLiteral("二"), 2);
        model.setMessages({first, copy});
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.data(model.index(0), AssistantConversationModel::TextRole).toString(),
                 QStringLiteral("一"));
    }

    void cardsCarryWhatTheirDelegateNeeds()
    {
        AssistantConversationModel model;
        auto answer = modelMessage(QStringLiteral("a1"), AssistantMessageRole::assistant,
                                   AssistantMessageStatus::completed, QStringLiteral("见表"), 1);
        answer.artifacts = {ArtifactDescriptorV1{.artifactId = QStringLiteral("x1"),
                                                 .name = QStringLiteral("周报.csv"),
                                                 .mime = QStringLiteral("text/csv"),
                                                 .size = 2048}};
        model.setMessages({answer});
        // Cards are given as a list of maps, one for each artifact, so a delegate reads plain
        // values by key. The message id is added to each map because the artifact's descriptor
        // does not hold it.
        const QVariantList cards = model.data(model.index(0), AssistantConversationModel::CardsRole).toList();
        QCOMPARE(cards.size(), 1);
        const QVariantMap card = cards.first().toMap();
        QCOMPARE(card.value(QStringLiteral("id")).toString(), QStringLiteral("x1"));
        QCOMPARE(card.value(QStringLiteral("name")).toString(), QStringLiteral("周报.csv"));
        // A CSV file is not marked as a document, so the flag is present and false.
        QCOMPARE(card.value(QStringLiteral("document")).toBool(), false);
        QCOMPARE(card.value(QStringLiteral("messageId")).toString(), QStringLiteral("a1"));
        QCOMPARE(card.value(QStringLiteral("size")).toLongLong(), 2048);
    }

    // A question sent while the reader is at the end follows; one sent while they read higher
    // up shows the button instead; the answer's arrival decides the same way.
    void newContentFollowsOnlyAtTheEnd()
    {
        // The kit's state reports to two spies: a follow request asks the list to move to the end,
        // a refresh request leaves its place alone.
        StateKit kit;
        QAbstractItemModelTester tester(kit.state.messages(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy follows(&kit.state, &AssistantConversationState::followRequested);
        QSignalSpy refreshes(&kit.state, &AssistantConversationState::refreshRequested);
        // Queued before the send, so the service holds the reply back and the pending stage can be
        // looked at for as long as the test needs.
        kit.kit.service->enqueueHang();

        // The number is the distance from the end. Here 20 counts as being at the end, and the
        // streaming test below pins the border: 79 still does, 80 no longer.
        kit.state.setScrollMetrics(true, 20);
        auto sent = kit.kit.begin(kit.controller->send(QStringLiteral("本周销量？")));
        QVERIFY(follows.size() > 0);
        QVERIFY(!kit.state.showBackToBottom());
        QCOMPARE(kit.state.messages()->rowCount(), 2);
        QCOMPARE(
            kit.state.messages()->data(kit.state.messages()->index(1), AssistantConversationModel::FormRole),
            QVariant(QStringLiteral("pending")));
        QVERIFY(kit.state.sendingDisabled());

        follows.clear();
        refreshes.clear();
        kit.state.setScrollMetrics(true, 80);
        // The reply has to carry the id of the request it answers, so the id is read from the
        // service's record of the request just sent.
        const QString requestId = kit.kit.service->requests().last().clientMessageId;
        QVERIFY(kit.kit.service->releaseReply(
            requestId,
            AssistantReply::create(requestId, QStringLiteral("上升"), AssistantResultState::success, 0)));
        kit.kit.settleFiles();
        QVERIFY(sent->done);
        // The distance of 80 was reported before the reply came, and that last report decides: no
        // follow, a refresh and the button.
        QCOMPARE(follows.size(), 0);
        QVERIFY(refreshes.size() > 0);
        QVERIFY(kit.state.showBackToBottom());
        QCOMPARE(
            kit.state.messages()->data(kit.state.messages()->index(1), AssistantConversationModel::FormRole),
            QVariant(QStringLiteral("completed")));

        // The reader scrolls back to the end: the button goes.
        kit.state.setScrollMetrics(true, 0);
        // Reporting a distance and telling the state of a scroll are two calls, made in this
        // order: scrolled() judges by the distance last reported.
        kit.state.scrolled();
        QVERIFY(!kit.state.showBackToBottom());
        // Away again without new content: the scroll alone shows it.
        kit.state.setScrollMetrics(true, 500);
        kit.state.scrolled();
        QVERIFY(kit.state.showBackToBottom());
        // A jump hides the button by itself. The last reported distance is still 500 here, so the
        // state cannot be waiting for a new report.
        kit.state.jumpedToBottom();
        QVERIFY(!kit.state.showBackToBottom());
    }

    void aStreamingAnswerGrowsItsRowAndFollowsOnlyAtTheEnd()
    {
        StateKit kit;
        AssistantConversationModel* model = kit.state.messages();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        kit.kit.service->enqueueHang();
        kit.state.setScrollMetrics(true, 0);
        auto sent = kit.kit.begin(kit.controller->send(QStringLiteral("本周销量？")));
        const QString requestId = kit.kit.service->requests().last().clientMessageId;
        // The answer's row exists from the moment of sending, with an empty streamed text; the
        // pieces below fill this row and do not add one.
        QCOMPARE(model->data(model->index(1), AssistantConversationModel::StreamedTextRole).toString(),
                 QString());

        // The send has already put in the question and the pending answer, so from here an
        // insertion would be a fault of the streaming.
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        QSignalSpy follows(&kit.state, &AssistantConversationState::followRequested);
        QSignalSpy refreshes(&kit.state, &AssistantConversationState::refreshRequested);

        // Near the end, each piece changes the answer's row alone and the list follows it.
        kit.kit.service->streamPartial(requestId, QStringLiteral("## 结论\n销售额"));
        // Each piece is the whole text so far, not the part added. The row shows the last one as
        // it is, so appending the pieces would repeat the heading.
        kit.kit.service->streamPartial(requestId, QStringLiteral("## 结论\n销售额上升"));
        QCOMPARE(changed.size(), 2);
        for (const QList<QVariant>& change : std::as_const(changed)) {
            QCOMPARE(change.at(0).toModelIndex().row(), 1);
            QCOMPARE(change.at(1).toModelIndex().row(), 1);
            // The status stays pending and the final text is still unset, so the streamed text is
            // the one role to announce.
            QCOMPARE(change.at(2).value<QList<int>>(),
                     QList<int>{AssistantConversationModel::StreamedTextRole});
        }
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(follows.size(), 2);
        QVERIFY(!kit.state.showBackToBottom());
        QCOMPARE(model->data(model->index(1), AssistantConversationModel::FormRole).toString(),
                 QStringLiteral("pending"));
        QCOMPARE(model->data(model->index(1), AssistantConversationModel::StreamedTextRole).toString(),
                 QStringLiteral("## 结论\n销售额上升"));

        // Scrolled away, the list stays where the reader left it and offers the way back.
        follows.clear();
        refreshes.clear();
        kit.state.setScrollMetrics(true, 80);
        kit.kit.service->streamPartial(requestId, QStringLiteral("## 结论\n销售额上升 12%"));
        QCOMPARE(follows.size(), 0);
        // Even away from the end the piece is shown at once and asks for one refresh, so the list
        // can take in the taller row without moving to it.
        QCOMPARE(refreshes.size(), 1);
        QVERIFY(kit.state.showBackToBottom());

        // Back at the end, the next piece is followed again.
        kit.state.setScrollMetrics(true, 79);
        kit.state.scrolled();
        QVERIFY(!kit.state.showBackToBottom());
        kit.kit.service->streamPartial(requestId, QStringLiteral("## 结论\n销售额上升 12%，外套"));
        QCOMPARE(follows.size(), 1);

        // A stop keeps what had come over the failure card.
        QCOMPARE(awaitTask(kit.controller->stopCurrentResponse()), true);
        // The send is a task of its own and may finish after the stop has returned, so the test
        // waits for it before it reads the row.
        QVERIFY(waitFor([&sent] { return sent->done; }));
        kit.kit.settleFiles();
        QCOMPARE(model->data(model->index(1), AssistantConversationModel::FormRole).toString(),
                 QStringLiteral("failed"));
        QCOMPARE(model->data(model->index(1), AssistantConversationModel::TextRole).toString(),
                 QStringLiteral("已停止生成"));
        QCOMPARE(model->data(model->index(1), AssistantConversationModel::StreamedTextRole).toString(),
                 QStringLiteral("## 结论\n销售额上升 12%，外套"));
    }

    void aSwitchDoesNotMoveTheList()
    {
        // Six stored messages give the switch something to bring in; the new conversation then
        // empties the list first, so the rows counted below come from the selection.
        StateKit kit(6);
        kit.controller->newConversation();
        QCOMPARE(kit.state.messages()->rowCount(), 0);
        QSignalSpy follows(&kit.state, &AssistantConversationState::followRequested);
        QSignalSpy refreshes(&kit.state, &AssistantConversationState::refreshRequested);
        // Far from the end, a new answer would bring up the button. A switch changes the rows too,
        // but must not be taken for new content.
        kit.state.setScrollMetrics(true, 900);
        QVERIFY(kit.controller->selectConversation(QStringLiteral("stored")));
        kit.kit.settleFiles();
        QCOMPARE(kit.state.conversationId(), QStringLiteral("stored"));
        QCOMPARE(kit.state.messages()->rowCount(), 6);
        QCOMPARE(follows.size(), 0);
        QVERIFY(refreshes.size() > 0);
        // Right after the switch the reported distance still belongs to the old list, so the
        // button waits until refreshBackToBottom is called.
        QVERIFY(!kit.state.showBackToBottom());
        // After the frame the button tells where the list stands.
        kit.state.refreshBackToBottom();
        QVERIFY(kit.state.showBackToBottom());
    }

    void theEndOfTheHistoryLoadAlwaysFollows()
    {
        // The kit is put together by hand instead of with open(), because the state has to be seen
        // while the first load is still held.
        ControllerKit kit;
        // The gate goes into the store before the controller is made, so the load cannot get past
        // it before the checks below.
        kit.store->loadGate = std::make_shared<AssistantRaceGate>();
        kit.repository = std::make_shared<AssistantRepository>(kit.service, kit.registry, kit.store,
                                                               std::chrono::seconds(180), nullptr);
        kit.controller = std::make_unique<AssistantController>(
            kit.registry, assistantTestNamespace().subject(), BusinessProviderCode::pellum, kit.repository);
        // Declared after the kit, so it is destroyed before the controller it was given.
        AssistantConversationState state;
        state.setController(kit.controller.get());
        QVERIFY(state.showHistorySkeleton());
        QVERIFY(state.sendingDisabled());
        QSignalSpy follows(&state, &AssistantConversationState::followRequested);
        // 5000 is far beyond the distance that counts as the end, which shows that the end of the
        // load follows without regard to it.
        state.setScrollMetrics(true, 5000);
        // The gate has to open before the initialization is awaited, since that waits for the load
        // held behind it.
        kit.store->loadGate->end(AssistantRaceEnd::workEnded);
        awaitTask(kit.controller->initialization());
        kit.settleFiles();
        QVERIFY(!state.showHistorySkeleton());
        QVERIFY(follows.size() > 0);
    }

    void aNewControllerClearsTheButtonAndRetriesGoToIt()
    {
        StateKit kit;
        kit.state.setScrollMetrics(true, 500);
        kit.state.scrolled();
        QVERIFY(kit.state.showBackToBottom());
        QSignalSpy controllers(&kit.state, &AssistantConversationState::controllerChanged);
        // Taking the controller away empties the list and turns sending off, so nothing of the old
        // conversation stays on show. The change is told once.
        kit.state.setController(nullptr);
        QVERIFY(!kit.state.showBackToBottom());
        QCOMPARE(controllers.size(), 1);
        QCOMPARE(kit.state.messages()->rowCount(), 0);
        QVERIFY(kit.state.sendingDisabled());
        // Without a controller the actions do nothing.
        kit.state.sendQuickPrompt(QStringLiteral("问"));
        kit.state.retry(QStringLiteral("x"));
        // Gives back the same controller through the other setter; the state has to connect to it
        // again, which the failed send below relies on.
        kit.state.setControllerObject(kit.controller);
        QCOMPARE(kit.state.controller(), kit.controller);

        // A failed retriable answer is retried through the state.
        kit.kit.service->enqueueFailure(AssistantException(AssistantErrorKind::timeout, true));
        auto sent = kit.kit.begin(kit.controller->send(QStringLiteral("本周销量？")));
        QVERIFY(sent->done);
        const auto failed = kit.state.messages()->index(1);
        QCOMPARE(kit.state.messages()->data(failed, AssistantConversationModel::FormRole),
                 QVariant(QStringLiteral("failed")));
        QCOMPARE(kit.state.messages()->data(failed, AssistantConversationModel::TextRole),
                 QVariant(QStringLiteral("回答超时，请重试")));
        QVERIFY(kit.state.messages()->data(failed, AssistantConversationModel::RetryOfferedRole).toBool());
        const int before = int(kit.kit.service->requests().size());
        // The retry is asked for by the answer's message id, not by the question's. The state
        // passes it on, and one more request reaches the service.
        kit.state.retry(
            kit.state.messages()->data(failed, AssistantConversationModel::MessageIdRole).toString());
        kit.kit.settleFiles();
        QCOMPARE(int(kit.kit.service->requests().size()), before + 1);
        // The index still names row 1: the retried answer takes the place of the failed one and
        // does not go below it.
        QCOMPARE(kit.state.messages()->data(failed, AssistantConversationModel::FormRole),
                 QVariant(QStringLiteral("completed")));
    }

    void aHistoryThatCannotBeReadIsNoticed()
    {
        ControllerKit kit;
        // Written before the controller opens, so the first load meets JSON that ends in the
        // middle of a string.
        QVERIFY(assistantWriteFile(kit.store->filePath(), QByteArrayLiteral("{\"broken")));
        AssistantConversationState state;
        state.setController(&kit.open());
        QCOMPARE(state.persistenceNotice(), QStringLiteral("历史暂不可用，仍可继续提问"));
        // A load that fails is still a finished load: the skeleton goes and sending is allowed,
        // with the notice as the one sign of the trouble.
        QVERIFY(!state.showHistorySkeleton());
        QVERIFY(!state.sendingDisabled());
    }

    void quickPromptsAndSuggestionsSend()
    {
        StateKit kit;
        kit.kit.service->enqueueHang();
        // The first argument names the suggestion and the second is the text that is sent, as the
        // recorded request shows. The held reply keeps sending off for the second half of the
        // test.
        kit.state.sendPrompt(QStringLiteral("inventory_risk"), QStringLiteral("检查库存风险"));
        kit.kit.settleFiles();
        QCOMPARE(kit.kit.service->requests().size(), 1);
        QCOMPARE(kit.kit.service->requests().first().text, QStringLiteral("检查库存风险"));
        // While the answer is awaited sending is off: a quick prompt sends nothing.
        QVERIFY(kit.state.sendingDisabled());
        kit.state.sendQuickPrompt(QStringLiteral("再细一点"));
        kit.kit.settleFiles();
        // Still one request and two rows: the prompt was dropped, not queued for later and not
        // shown as a question.
        QCOMPARE(kit.kit.service->requests().size(), 1);
        QCOMPARE(kit.state.messages()->rowCount(), 2);
    }
};

// Supplies main() and runs the private slots as tests. The moc include below is needed because the
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestAssistantConversationModel)
#include "tst_assistant_conversation_model.moc"
