/*
 * Checks the rule functions behind the assistant's views without making a window: name keys, row
 * contents, labels, the follow decision and the layout numbers. Many tests are table driven:
 * QtTest runs the function ending in _data first, then the test function once for each row it
 * added. The tables for answer rows and unshown files don't carry their messages in the row:
 * rulesCase puts each in a list that lives as long as the process, and the row holds its index, by
 * which the test reads it back. The small builders fix ids and times, so expected strings can be
 * written out whole.
 */
#include "ui/assistant/assistant_view_rules.h"

#include <QDateTime>
#include <QTimeZone>
#include <QtTest>

using namespace vandrel;

namespace {

// The label function counts time in microseconds, while QDateTime gives milliseconds since the
// epoch, hence the factor 1000: one second after the epoch is 1000 ms here and becomes 1000000.
qint64 rulesMicros(const QDateTime& utc) { return utc.toMSecsSinceEpoch() * 1000; }

// The name is built from the id, so x1 becomes x1.xlsx. Tests tell artifacts apart by the id,
// which is also what the message fingerprint lists.
ArtifactDescriptorV1 rulesArtifact(const QString& id)
{
    return ArtifactDescriptorV1{.artifactId = id,
                                .name = id + QStringLiteral(".xlsx"),
                                .mime = QStringLiteral("text/csv"),
                                .size = 1200};
}

AssistantDocFileV1 rulesDocument(const QString& id)
{
    return AssistantDocFileV1{.docId = id,
                              .name = id + QStringLiteral(".docx"),
                              .mime = QStringLiteral("application/msword"),
                              .size = 3400};
}

// The ids a1 and r1 are fixed because the fingerprint test spells them out. Leaving out the
// metadata is a case of its own: a completed answer without it gets the result key ending in
// "missing", so tests that want an ordinary answer must pass rulesMeta.
AssistantMessage rulesAnswer(AssistantMessageStatus status, const QString& text,
                             std::optional<AssistantReplyMeta> meta = std::nullopt)
{
    return AssistantMessage{.id = QStringLiteral("a1"),
                            .conversationId = QStringLiteral("c1"),
                            .role = AssistantMessageRole::assistant,
                            .markdown = text,
                            .status = status,
                            .createdAt = 1,
                            .requestId = QStringLiteral("r1"),
                            .replyMeta = meta};
}

// The data time stays 0 here. The test that strips the demo header sets its own afterwards, since
// there the time has to agree with the label in the text.
AssistantReplyMeta rulesMeta(AssistantResultState state, bool mock = false, QStringList sources = {})
{
    return AssistantReplyMeta{.resultState = state, .isMock = mock, .dataAsOf = 0, .sourceLabels = sources};
}

// The messages of a data table, passed to the test function by their place here.
QList<AssistantMessage>& rulesCases()
{
    // A function-local static is made on first use and shared by the tables that store messages.
    // Nothing clears it, so an index handed out for one table stays valid while later tables add
    // more.
    static QList<AssistantMessage> cases;
    return cases;
}

// Returns the place of the message just added, so the first call gives 0 and the next 1. The size
// is read after the append, hence the minus one.
int rulesCase(const AssistantMessage& message)
{
    rulesCases().append(message);
    return int(rulesCases().size() - 1);
}

} // namespace

// Each slot is one test, and a slot with the same name plus _data supplies its rows. QFETCH looks
// a column up by the name given to addColumn and needs the same type, so a column must be renamed
// or retyped in both functions.
class TestAssistantViewRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The keys are object names by which the scene tests find items, so the exact spelling
    // matters: a changed prefix would make those lookups return nothing.
    void keysNameTheirParts()
    {
        QCOMPARE(assistantMessageKey(QStringLiteral("m1")), QStringLiteral("assistant-message-m1"));
        QCOMPARE(assistantUserBubbleKey(QStringLiteral("m1")), QStringLiteral("assistant-user-bubble-m1"));
        QCOMPARE(assistantFailureCardKey(QStringLiteral("m1")), QStringLiteral("assistant-failure-card-m1"));
        QCOMPARE(assistantResultStateKey(AssistantResultState::insufficient),
                 QStringLiteral("assistant-result-insufficient"));
        QCOMPARE(assistantPromptCardKey(QStringLiteral("p")), QStringLiteral("assistant-prompt-p"));
        QCOMPARE(assistantPromptContentPaddingKey(QStringLiteral("p")),
                 QStringLiteral("assistant-prompt-content-padding-p"));
        QCOMPARE(assistantPromptDescriptionKey(QStringLiteral("p")),
                 QStringLiteral("assistant-prompt-description-p"));
    }

    // The expected labels are the UTC times moved on by eight hours and written to the minute.
    void dataAsOfLabelIsBeijingTime_data()
    {
        QTest::addColumn<QDateTime>("utc");
        QTest::addColumn<QString>("label");
        // The seconds are dropped and not rounded: 01:07:59 UTC is 09:07:59 in Beijing and reads
        // 09:07, not 09:08.
        QTest::newRow("morning") << QDateTime(QDate(2024, 3, 5), QTime(1, 7, 59), Qt::UTC)
                                 << QStringLiteral("2024-03-05 09:07（北京时间）");
        // 16:30 plus eight hours is 00:30 of the next day, which here also changes the month and
        // the year, so the shift has to come before the date is written.
        QTest::newRow("crosses the day and the year")
            << QDateTime(QDate(2023, 12, 31), QTime(16, 30), Qt::UTC)
            << QStringLiteral("2024-01-01 00:30（北京时间）");
        // A year below 1000 is written with the digits it has, 999 and not 0999.
        QTest::newRow("year not padded") << QDateTime(QDate(999, 6, 1), QTime(0, 0), Qt::UTC)
                                         << QStringLiteral("999-06-01 08:00（北京时间）");
    }
    void dataAsOfLabelIsBeijingTime()
    {
        QFETCH(QDateTime, utc);
        QFETCH(QString, label);
        QCOMPARE(assistantDataAsOfLabel(rulesMicros(utc)), label);
    }

    void demoPrefixIsStrippedOnlyWhenExact_data()
    {
        // 01:07 UTC is 09:07 in Beijing, the very label written in the prefix below. The strip
        // depends on this match, so the two must be changed together.
        const qint64 asOf = rulesMicros(QDateTime(QDate(2024, 3, 5), QTime(1, 7), Qt::UTC));
        const QString prefix =
            QStringLiteral("> **演示数据 · 非真实经营数据**\n> 数据截止：2024-03-05 09:07（北京时间）\n\n");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("mock");
        QTest::addColumn<qint64>("asOf");
        QTest::addColumn<QString>("shown");
        QTest::newRow("exact prefix")
            << prefix + QStringLiteral("本周销量上升") << true << asOf << QStringLiteral("本周销量上升");
        // One hour more, 3600 seconds times 1000000 microseconds, makes the expected label 10:07
        // while the text still says 09:07. The header then doesn't belong to this metadata and is
        // left in place.
        QTest::newRow("another label stays") << prefix + QStringLiteral("本周") << true
                                             << asOf + 3600LL * 1000000 << prefix + QStringLiteral("本周");
        QTest::newRow("not a mock") << prefix + QStringLiteral("本周") << false << asOf
                                    << prefix + QStringLiteral("本周");
        // The header ends in two line breaks, and chopped(1) takes one away. A nearly complete
        // header counts as ordinary text, so nothing of it is removed.
        QTest::newRow("one line break short") << prefix.chopped(1) + QStringLiteral("本周") << true << asOf
                                              << prefix.chopped(1) + QStringLiteral("本周");
        // Text made of the header alone leaves an empty string, which the row rules then treat
        // like an answer without text.
        QTest::newRow("only the prefix") << prefix << true << asOf << QString();
    }
    void demoPrefixIsStrippedOnlyWhenExact()
    {
        QFETCH(QString, text);
        QFETCH(bool, mock);
        QFETCH(qint64, asOf);
        QFETCH(QString, shown);
        AssistantReplyMeta meta = rulesMeta(AssistantResultState::success, mock);
        meta.dataAsOf = asOf;
        QCOMPARE(stripKnownAssistantMetadataPrefix(text, meta), shown);
        // Without metadata there is nothing to compare the header with, so the text must come back
        // unchanged for each row of the table, the one with the exact header included.
        QCOMPARE(stripKnownAssistantMetadataPrefix(text, std::nullopt), text);
    }

    // One row for each outcome an answer can have. Some columns count only under a condition: the
    // text is compared only when it is shown, and cardsLeadGap only when there are cards, so the
    // values given in the other rows are placeholders.
    void answerRows_data()
    {
        QTest::addColumn<int>("message");
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("resultKey");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("searchOff");
        QTest::addColumn<bool>("noticeTextGap");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("showText");
        QTest::addColumn<int>("cards");
        QTest::addColumn<bool>("documents");
        QTest::addColumn<bool>("cardsLeadGap");

        QTest::newRow("pending") << rulesCase(rulesAnswer(AssistantMessageStatus::pending, QString()))
                                 << "pending"
                                 << ""
                                 << "" << false << false << "正在分析…" << true << 0 << false << false;
        QTest::newRow("failed with its text")
            << rulesCase(rulesAnswer(AssistantMessageStatus::failed, QStringLiteral("回答超时，请重试")))
            << "failed"
            << ""
            << "" << false << false << "回答超时，请重试" << true << 0 << false << false;
        // Text of blanks only counts as no text, so the two spaces give way to the general failure
        // line and don't leave the card empty.
        QTest::newRow("failed without text")
            << rulesCase(rulesAnswer(AssistantMessageStatus::failed, QStringLiteral("  "))) << "failed"
            << ""
            << "" << false << false << "回答失败，请稍后再试" << true << 0 << false << false;
        QTest::newRow("success with text")
            << rulesCase(rulesAnswer(AssistantMessageStatus::completed, QStringLiteral("销量上升"),
                                     rulesMeta(AssistantResultState::success)))
            << "completed"
            << "assistant-result-success"
            << "" << false << false << "销量上升" << true << 0 << false << true;
        // A success that has neither text nor cards would show nothing, so it gets the notice for
        // missing content. The blank text itself stays hidden.
        QTest::newRow("success with nothing")
            << rulesCase(rulesAnswer(AssistantMessageStatus::completed, QStringLiteral(" \n"),
                                     rulesMeta(AssistantResultState::success)))
            << "completed"
            << "assistant-result-success"
            << "回答内容暂不可用，请稍后再试" << false << false << " \n"
            << false << 0 << false << false;
        // An empty result carries both the notice and the answer's own text, so a gap is asked for
        // between them. Only the empty result sets the search-off mark in this table.
        QTest::newRow("empty result with text")
            << rulesCase(rulesAnswer(AssistantMessageStatus::completed, QStringLiteral("换个条件试试"),
                                     rulesMeta(AssistantResultState::empty)))
            << "completed"
            << "assistant-result-empty"
            << "暂无符合条件的结果" << true << true << "换个条件试试" << true << 0 << false << true;
        // The same notice without text below it needs no gap.
        QTest::newRow("empty result alone") << rulesCase(
            rulesAnswer(AssistantMessageStatus::completed, QString(), rulesMeta(AssistantResultState::empty)))
                                            << "completed"
                                            << "assistant-result-empty"
                                            << "暂无符合条件的结果" << true << false << "" << false << 0
                                            << false << true;
        QTest::newRow("insufficient")
            << rulesCase(rulesAnswer(AssistantMessageStatus::completed, QStringLiteral("x"),
                                     rulesMeta(AssistantResultState::insufficient)))
            << "completed"
            << "assistant-result-insufficient"
            << "数据不足，暂时无法完成分析" << false << true << "x" << true << 0 << false << true;
        QTest::newRow("unavailable") << rulesCase(rulesAnswer(AssistantMessageStatus::completed, QString(),
                                                              rulesMeta(AssistantResultState::unavailable)))
                                     << "completed"
                                     << "assistant-result-unavailable"
                                     << "数据暂不可用，请稍后再试" << false << false << "" << false << 0
                                     << false << true;
        // Without metadata the result can't be confirmed, so a notice says so and the text is kept
        // whole. The demo header stays too, as there is no metadata that would show it is a demo.
        QTest::newRow("no metadata keeps its text")
            << rulesCase(rulesAnswer(AssistantMessageStatus::completed,
                                     QStringLiteral("> **演示数据 · 非真实经营数据**\n正文")))
            << "completed"
            << "assistant-result-missing"
            << "回答信息不完整，暂时无法确认结果状态" << false << true
            << "> **演示数据 · 非真实经营数据**\n正文" << true << 0 << false << true;

        // Cards count as content: the same blank success that got a notice above gets none here.
        // With neither notice nor text over them, the cards also need no leading gap.
        AssistantMessage blankWithArtifacts =
            rulesAnswer(AssistantMessageStatus::completed, QStringLiteral("   "),
                        rulesMeta(AssistantResultState::success));
        blankWithArtifacts.artifacts = {rulesArtifact(QStringLiteral("x1")),
                                        rulesArtifact(QStringLiteral("x2"))};
        QTest::newRow("blank success with artifacts: cards, no notice, no gap")
            << rulesCase(blankWithArtifacts) << "completed"
            << "assistant-result-success"
            << "" << false << false << "   " << false << 2 << false << false;

        // One artifact and two documents give two cards, not three, and both are document cards:
        // once an answer has documents, its artifacts are not shown beside them.
        AssistantMessage documents = rulesAnswer(AssistantMessageStatus::completed, QStringLiteral("见附件"),
                                                 rulesMeta(AssistantResultState::success));
        documents.artifacts = {rulesArtifact(QStringLiteral("x1"))};
        documents.assistantFiles = {rulesDocument(QStringLiteral("d1")), rulesDocument(QStringLiteral("d2"))};
        QTest::newRow("documents replace artifacts")
            << rulesCase(documents) << "completed"
            << "assistant-result-success"
            << "" << false << false << "见附件" << true << 2 << true << true;
    }
    void answerRows()
    {
        QFETCH(int, message);
        QFETCH(QString, form);
        QFETCH(QString, resultKey);
        QFETCH(QString, notice);
        QFETCH(bool, searchOff);
        QFETCH(bool, noticeTextGap);
        QFETCH(QString, text);
        QFETCH(bool, showText);
        QFETCH(int, cards);
        QFETCH(bool, documents);
        QFETCH(bool, cardsLeadGap);

        // The column holds an index into the list filled by answerRows_data, not a message, so
        // this works only with the indices that rulesCase returned.
        const AssistantRowView row = assistantRowViewOf(rulesCases().at(message));
        QCOMPARE(assistantRowFormName(row.form), form);
        QCOMPARE(row.resultKey, resultKey);
        // There is no column for whether the notice shows: it must show exactly when its expected
        // text is not empty.
        QCOMPARE(row.showNotice, !notice.isEmpty());
        QCOMPARE(row.noticeText, notice);
        QCOMPARE(row.noticeSearchOff, searchOff);
        QCOMPARE(row.noticeTextGap, noticeTextGap);
        // For hidden text the content of the field is of no interest, only that it is hidden.
        if (showText)
            QCOMPARE(row.text, text);
        QCOMPARE(row.showText, showText);
        QCOMPARE(row.cards.size(), cards);
        // The documents column speaks for each card of the row, as a row in this table has cards
        // of one kind. A row without cards skips the loop.
        for (const AssistantFileCardView& card : row.cards)
            QCOMPARE(card.document, documents);
        if (cards > 0)
            QCOMPARE(row.cardsLeadGap, cardsLeadGap);
    }

    // Files an answer named but could not show are told under it, whatever else it shows; only
    // a completed answer says so, and an answer that shows nothing else is not called empty.
    void unshownFilesLine_data()
    {
        QTest::addColumn<int>("message");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("notice");

        // The metadata says success and stays the same throughout, so the rows differ only in
        // status, text and number of unshown files.
        const auto answer = [](AssistantMessageStatus status, const QString& text, int unshown) {
            AssistantMessage message = rulesAnswer(status, text, rulesMeta(AssistantResultState::success));
            message.unshownFiles = unshown;
            return message;
        };
        QTest::newRow("text and two missing")
            << rulesCase(answer(AssistantMessageStatus::completed, QStringLiteral("见附件"), 2))
            << "有 2 个文件无法显示"
            << "";
        // Compare with "none missing" below: the same empty success gets the notice there, while
        // one unshown file is enough to keep it away here.
        QTest::newRow("nothing else to show")
            << rulesCase(answer(AssistantMessageStatus::completed, QString(), 1)) << "有 1 个文件无法显示"
            << "";
        AssistantMessage withCards = answer(AssistantMessageStatus::completed, QString(), 3);
        withCards.artifacts = {rulesArtifact(QStringLiteral("x1"))};
        QTest::newRow("beside the cards it shows") << rulesCase(withCards) << "有 3 个文件无法显示"
                                                   << "";
        QTest::newRow("none missing")
            << rulesCase(answer(AssistantMessageStatus::completed, QString(), 0)) << ""
            << "回答内容暂不可用，请稍后再试";
        // The count of 2 is set in the pending and failed messages as well, to show that the
        // status alone silences the line.
        QTest::newRow("pending") << rulesCase(answer(AssistantMessageStatus::pending, QString(), 2)) << ""
                                 << "";
        QTest::newRow("failed") << rulesCase(answer(AssistantMessageStatus::failed, QString(), 2)) << ""
                                << "";
    }
    void unshownFilesLine()
    {
        QFETCH(int, message);
        QFETCH(QString, line);
        QFETCH(QString, notice);
        const AssistantRowView row = assistantRowViewOf(rulesCases().at(message));
        QCOMPARE(row.unshownFilesText, line);
        QCOMPARE(row.noticeText, notice);
    }

    // The status travels as an int and is cast back in the test. Retry is offered only in the row
    // that both failed and says it is retriable: a failure without metadata gets none.
    void answerLabelsAndRetry_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("failure"); // -1 none, else whether it is retriable
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("retry");
        QTest::newRow("pending") << int(AssistantMessageStatus::pending) << -1 << "VandrelAI 正在分析"
                                 << false;
        QTest::newRow("completed") << int(AssistantMessageStatus::completed) << -1 << "VandrelAI 回答"
                                   << false;
        QTest::newRow("failed, retriable")
            << int(AssistantMessageStatus::failed) << 1 << "VandrelAI 回答失败" << true;
        QTest::newRow("failed, not retriable")
            << int(AssistantMessageStatus::failed) << 0 << "VandrelAI 回答失败" << false;
        QTest::newRow("failed without metadata")
            << int(AssistantMessageStatus::failed) << -1 << "VandrelAI 回答失败" << false;
    }
    void answerLabelsAndRetry()
    {
        QFETCH(int, status);
        QFETCH(int, failure);
        QFETCH(QString, label);
        QFETCH(bool, retry);
        AssistantMessage message = rulesAnswer(AssistantMessageStatus(status), QStringLiteral("t"));
        // A value of -1 leaves the failure metadata unset, 0 sets it as not retriable and 1 as
        // retriable.
        if (failure >= 0)
            message.failureMeta = AssistantFailureMeta{AssistantErrorKind::timeout, failure == 1};
        const AssistantRowView row = assistantRowViewOf(message);
        QCOMPARE(row.accessibleLabel, label);
        QCOMPARE(row.retryOffered, retry);
    }

    void demoPanelJoinsItsSources_data()
    {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("label");
        // Each source is trimmed before it is judged and joined, so the three entries give two
        // names, and the blank one leaves no doubled separator behind.
        QTest::newRow("two sources, blanks dropped")
            << QStringList{QStringLiteral(" 销售单 "), QStringLiteral("  "), QStringLiteral("库存")}
            << QStringLiteral("销售单 · 库存")
            << QStringLiteral("演示数据 · 非真实经营数据；数据来源：销售单 · 库存");
        // When nothing is left after trimming, the label ends after the demo notice and names no
        // sources.
        QTest::newRow("only blanks") << QStringList{QStringLiteral(" "), QString()} << QString()
                                     << QStringLiteral("演示数据 · 非真实经营数据");
        QTest::newRow("none") << QStringList() << QString() << QStringLiteral("演示数据 · 非真实经营数据");
    }
    void demoPanelJoinsItsSources()
    {
        QFETCH(QStringList, sources);
        QFETCH(QString, shown);
        QFETCH(QString, label);
        const AssistantRowView row =
            assistantRowViewOf(rulesAnswer(AssistantMessageStatus::completed, QStringLiteral("t"),
                                           rulesMeta(AssistantResultState::success, true, sources)));
        QVERIFY(row.showDemo);
        QCOMPARE(row.demoSources, shown);
        QCOMPARE(row.demoAccessibleLabel, label);
        // The same sources on an answer that is not a mock bring up no panel: the mock mark
        // decides, not the presence of sources.
        const AssistantRowView real =
            assistantRowViewOf(rulesAnswer(AssistantMessageStatus::completed, QStringLiteral("t"),
                                           rulesMeta(AssistantResultState::success, false, sources)));
        QVERIFY(!real.showDemo);
    }

    // A question follows other rules than an answer: its artifact is shown although it also has a
    // document, where an answer would show the document in its place.
    void questionShowsItsTextAndEveryArtifact()
    {
        AssistantMessage question{.id = QStringLiteral("q1"),
                                  .role = AssistantMessageRole::user,
                                  .markdown = QStringLiteral("  "),
                                  .artifacts = {rulesArtifact(QStringLiteral("x1"))},
                                  .assistantFiles = {rulesDocument(QStringLiteral("d1"))}};
        AssistantRowView row = assistantRowViewOf(question);
        QCOMPARE(row.form, AssistantRowForm::question);
        QVERIFY(!row.showText);
        QCOMPARE(row.cards.size(), 1);
        QVERIFY(!row.cards.first().document);
        // The trailing blank is kept in what is shown. Blanks are only looked at to decide whether
        // there is any text.
        question.markdown = QStringLiteral("看看这份表 ");
        row = assistantRowViewOf(question);
        QVERIFY(row.showText);
        QCOMPARE(row.text, QStringLiteral("看看这份表 "));
    }

    // The fingerprint is compared to tell whether new content came. Its parts are the id, the
    // status, the request id, the text's length, the result state and the artifact ids, with a bar
    // between messages.
    void fingerprintSeesWhatCountsAsNewContent()
    {
        AssistantMessage answer = rulesAnswer(AssistantMessageStatus::completed, QStringLiteral("四个字符"),
                                              rulesMeta(AssistantResultState::success));
        answer.artifacts = {rulesArtifact(QStringLiteral("x1")), rulesArtifact(QStringLiteral("x2"))};
        const QString base = assistantMessageFingerprint({answer});
        QCOMPARE(base, QStringLiteral("a1:completed:r1:4:success:x1,x2"));

        // The other text also has four characters, so the fingerprint stays the same. It doesn't
        // see a change of wording at equal length, nor failure metadata or documents.
        AssistantMessage sameLength = answer;
        sameLength.markdown = QStringLiteral("另外四字");
        sameLength.failureMeta = AssistantFailureMeta{AssistantErrorKind::timeout, true};
        sameLength.assistantFiles = {rulesDocument(QStringLiteral("d1"))};
        QCOMPARE(assistantMessageFingerprint({sameLength}), base);

        // A missing request id leaves its field empty and missing metadata is written as a tilde,
        // so the number of fields stays the same.
        AssistantMessage noMeta = answer;
        noMeta.replyMeta.reset();
        noMeta.requestId.reset();
        QCOMPARE(assistantMessageFingerprint({noMeta}), QStringLiteral("a1:completed::4:~:x1,x2"));

        AssistantMessage question{.id = QStringLiteral("q1"), .markdown = QStringLiteral("问")};
        QCOMPARE(assistantMessageFingerprint({question, answer}),
                 QStringLiteral("q1:completed::1:~:|") + base);
        QCOMPARE(assistantMessageFingerprint({}), QString());
    }

    // The rows follow two conditions. The list follows when loading ends, or when new content
    // comes near the end without a switch of conversation. The button shows when new content comes
    // away from the end, again without a switch.
    void followDecisions_data()
    {
        QTest::addColumn<bool>("conversationChanged");
        QTest::addColumn<bool>("contentChanged");
        QTest::addColumn<bool>("loadingFinished");
        QTest::addColumn<bool>("near");
        QTest::addColumn<bool>("button");
        QTest::addColumn<bool>("follow");
        QTest::newRow("new content at the end follows") << false << true << false << true << false << true;
        QTest::newRow("new content away shows the button")
            << false << true << false << false << true << false;
        QTest::newRow("load end follows even away") << false << false << true << false << false << true;
        // Both can be true at once: the load's end brings the list down while the content that
        // came in meanwhile still raises the button.
        QTest::newRow("load end with content away follows and shows")
            << false << true << true << false << true << true;
        QTest::newRow("a switch does not move") << true << true << false << true << false << false;
        QTest::newRow("a switch away does not show the button")
            << true << true << false << false << false << false;
        QTest::newRow("a switch whose load ends follows") << true << true << true << false << false << true;
        QTest::newRow("nothing new") << false << false << false << false << false << false;
    }
    void followDecisions()
    {
        QFETCH(bool, conversationChanged);
        QFETCH(bool, contentChanged);
        QFETCH(bool, loadingFinished);
        QFETCH(bool, near);
        QFETCH(bool, button);
        QFETCH(bool, follow);
        const AssistantFollowDecision decision =
            decideAssistantFollow(conversationChanged, contentChanged, loadingFinished, near);
        QCOMPARE(decision.showBackToBottom, button);
        QCOMPARE(decision.follow, follow);
        // Refresh has no column because it is the opposite of follow in each row.
        QCOMPARE(decision.refresh, !follow);
    }

    void nearBottomAndCatchUp()
    {
        // With false as the first argument the distance doesn't matter, and even 5000 counts as
        // near the bottom. With true the limit is 80, itself no longer near.
        QVERIFY(assistantNearBottom(false, 5000));
        QVERIFY(assistantNearBottom(true, 79.9));
        QVERIFY(!assistantNearBottom(true, 80));
        // A catch-up covers distances above 0.5 and below 240. At 0.5 the list counts as being at
        // its end, and from 240 on the distance is too great to be corrected this way.
        QVERIFY(!assistantNeedsCatchUp(0.5));
        QVERIFY(assistantNeedsCatchUp(0.6));
        QVERIFY(assistantNeedsCatchUp(239.9));
        QVERIFY(!assistantNeedsCatchUp(240));
    }

    void catalogLayout_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("prompts");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("grid");
        QTest::addColumn<double>("hero");
        QTest::addColumn<bool>("heroShown");
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("introY");
        QTest::addColumn<double>("gridY");
        // Seven prompts in three columns make three rows: 3 * 92 + 2 * 12 = 300. The hero's 140, a
        // gap of 20, the intro's 140 and the grid make 600, and half of the remaining 100 is the
        // top. The intro starts at 50 + 140 + 20 = 210 and the grid 140 below it.
        QTest::newRow("seven prompts in 1040 by 700")
            << 1040.0 << 700.0 << 7 << 3 << 300.0 << 140.0 << true << 50.0 << 210.0 << 350.0;
        // The hero takes what is left: 300 less two margins of 12, the 160 for gap and intro, and
        // no grid, which is 116.
        QTest::newRow("no prompts") << 1040.0 << 300.0 << 0 << 3 << 0.0 << 116.0 << true << 12.0 << 148.0
                                    << 288.0;
        // Here 616 would be left for the hero, but it stops at 140 and the rest goes half above
        // and half below: (800 - 300) / 2 = 250.
        QTest::newRow("no prompts, tall: hero capped")
            << 1040.0 << 800.0 << 0 << 3 << 0.0 << 140.0 << true << 250.0 << 410.0 << 550.0;
        // Only 36 is left for the hero, which is still reported but not shown. Its gap goes with
        // it, so intro and grid are centred alone: (520 - 440) / 2 = 40.
        QTest::newRow("too low for the hero: centred without it")
            << 1040.0 << 520.0 << 7 << 3 << 300.0 << 36.0 << false << 40.0 << 40.0 << 180.0;
        // Intro and grid need 440 of a height of 300. Neither the hero's height nor the top may go
        // below 0, so the content starts at the top and runs past the lower edge.
        QTest::newRow("too low for anything: from the top")
            << 1040.0 << 300.0 << 7 << 3 << 300.0 << 0.0 << false << 0.0 << 0.0 << 140.0;
        // One pixel less turns three rows into four, 404 high, and the hero shrinks to 700 - 24 -
        // 160 - 404 = 112, which is still enough to show it.
        QTest::newRow("599 wide: two columns")
            << 599.0 << 700.0 << 7 << 2 << 4 * 92.0 + 3 * 12 << 112.0 << true << 12.0 << 144.0 << 284.0;
        QTest::newRow("600 wide: three columns")
            << 600.0 << 700.0 << 7 << 3 << 300.0 << 140.0 << true << 50.0 << 210.0 << 350.0;
        QTest::newRow("399 wide: one column")
            << 399.0 << 700.0 << 2 << 1 << 196.0 << 140.0 << true << 102.0 << 262.0 << 402.0;
    }
    void catalogLayout()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(int, prompts);
        QFETCH(int, columns);
        QFETCH(double, grid);
        QFETCH(double, hero);
        QFETCH(bool, heroShown);
        QFETCH(double, top);
        QFETCH(double, introY);
        QFETCH(double, gridY);
        const AssistantCatalogLayout layout = assistantCatalogLayout(width, height, prompts);
        QCOMPARE(layout.columns, columns);
        QCOMPARE(layout.gridHeight, grid);
        QCOMPARE(layout.heroHeight, hero);
        QCOMPARE(layout.heroShown, heroShown);
        QCOMPARE(layout.top, top);
        QCOMPARE(layout.introY, introY);
        QCOMPARE(layout.gridY, gridY);
        // The content ends where the grid ends, so this is derived from the two columns and not
        // listed again.
        QCOMPARE(layout.contentHeight, gridY + grid);
    }

    // A maxColumns of 0 stands for no limit given, since the column can't hold an optional. The
    // rows come in pairs one pixel apart, because a width on the limit already has the larger
    // number of columns.
    void promptGridColumns_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("maxColumns");
        QTest::addColumn<bool>("widePrimary");
        QTest::addColumn<int>("columns");
        QTest::newRow("catalogue grid at 600") << 600.0 << 3 << false << 3;
        QTest::newRow("catalogue grid at 599") << 599.0 << 3 << false << 2;
        QTest::newRow("catalogue grid at 400") << 400.0 << 3 << false << 2;
        QTest::newRow("catalogue grid at 399") << 399.0 << 3 << false << 1;
        // Without a given limit the steps are at 520 and 720, and only the primary tier goes on to
        // three columns.
        QTest::newRow("primary tier at 720") << 720.0 << 0 << true << 3;
        QTest::newRow("more tier at 720") << 720.0 << 0 << false << 2;
        QTest::newRow("primary tier at 719") << 719.0 << 0 << true << 2;
        QTest::newRow("more tier at 719") << 719.0 << 0 << false << 2;
        QTest::newRow("primary tier at 520") << 520.0 << 0 << true << 2;
        QTest::newRow("primary tier at 519") << 519.0 << 0 << true << 1;
        QTest::newRow("more tier at 519") << 519.0 << 0 << false << 1;
    }
    void promptGridColumns()
    {
        QFETCH(double, width);
        QFETCH(int, maxColumns);
        QFETCH(bool, widePrimary);
        QFETCH(int, columns);
        QCOMPARE(assistantPromptGridColumns(
                     width, maxColumns > 0 ? std::optional<int>(maxColumns) : std::nullopt, widePrimary),
                 columns);
    }

    void promptCardWidth()
    {
        // The gaps of 12 between the columns come off first: 1040 - 2 * 12 = 1016 over three
        // cards, and 500 - 12 = 488 over two gives 244. A single column has no gap and keeps the
        // full width.
        QCOMPARE(assistantPromptCardWidth(1040, 3), (1040 - 24) / 3.0);
        QCOMPARE(assistantPromptCardWidth(500, 2), 244.0);
        QCOMPARE(assistantPromptCardWidth(399, 1), 399.0);
    }
};

// The class is declared in this source file, so its moc output has to be included after it for the
// signals and slots to link.
QTEST_MAIN(TestAssistantViewRules)
#include "tst_assistant_view_rules.moc"
