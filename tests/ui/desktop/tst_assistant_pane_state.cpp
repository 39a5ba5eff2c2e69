// The assistant pane's state over a real controller: when a question may go and what goes,
// stopping, the text cleared on every conversation change, the draft lease, the quick-start
// chips, and attaching by picker and by drop with the gates' notices (count, size, contract).
#include "assistant_pane_test_support.h"
#include "ui/assistant/assistant_attachment_staging.h"
#include "ui/assistant/assistant_pane_state.h"
#include "ui/composer/inline_image_controller.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::pane;

namespace {

struct PaneStateKit : vandrel::testing::pane::PaneKit {
    explicit PaneStateKit(bool uploads = true)
        : vandrel::testing::pane::PaneKit(uploads)
    {
        state.setRegistry(&registry);
        state.setInputs(&inputs);
    }

    void type(const QString& text) { state.textController()->replaceText(text); }
    QList<QString> notices() const
    {
        QList<QString> shown;
        for (const QList<QVariant>& one : noticeSpy)
            shown << one.at(0).toString();
        return shown;
    }

    AssistantPaneState state;
    QSignalSpy noticeSpy{&state, &AssistantPaneState::noticeShown};
};

// A picker that answers `files` split by the size gate, or fails.
AssistantPaneState::FilePicker paneFilePicker(QList<LocalFile> files, bool fail, int* calls)
{
    return [files, fail, calls]() -> QCoro::Task<ImFilePickResult> {
        ++*calls;
        if (fail)
            throw std::runtime_error("no file dialog");
        co_return gateImFiles(files);
    };
}

} // namespace

class TestAssistantPaneState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aQuestionGoesTrimmedAndTheComposerEmpties()
    {
        PaneStateKit kit;
        QVERIFY(kit.state.showsNewConversation());
        QCOMPARE(kit.state.hintText(), QStringLiteral("向VandrelAI提问…"));
        // Blank text is no question: nothing goes, the text stays as typed.
        kit.type(QStringLiteral("  \n "));
        QVERIFY(!kit.state.canSend());
        kit.state.sendDraft();
        QVERIFY(kit.service->requests().isEmpty());
        QCOMPARE(kit.state.textController()->text(), QStringLiteral("  \n "));

        kit.type(QStringLiteral("  夏季面料怎么选？\n"));
        QVERIFY(kit.state.canSend());
        QVERIFY(kit.state.holdsDraftLease());
        kit.state.sendDraft();
        // The composer empties at once; the request runs once the question is saved.
        QCOMPARE(kit.state.textController()->text(), QString());
        QVERIFY(waitFor([&kit] { return kit.service->requests().size() == 1; }));
        QCOMPARE(kit.service->requests().first().text, QStringLiteral("夏季面料怎么选？"));
        QVERIFY(waitFor([&kit] { return kit.state.messages().size() == 2 && !kit.state.sending(); }));
        QCOMPARE(kit.state.textController()->text(), QString());
        QVERIFY(!kit.state.holdsDraftLease());
        QVERIFY(!kit.state.showsNewConversation());
        QCOMPARE(kit.state.title(), QStringLiteral("夏季面料怎么选？"));
        QCOMPARE(kit.state.messages().size(), 2);
        QCOMPARE(kit.state.messages().last().toMap().value(QStringLiteral("role")).toString(),
                 QStringLiteral("assistant"));
    }

    void whileAReplyRunsTheButtonStopsItAndNothingElseGoes()
    {
        PaneStateKit kit;
        kit.service->enqueueHang();
        kit.type(QStringLiteral("第一个问题"));
        kit.state.sendDraft();
        kit.settle();
        QVERIFY(kit.state.sending());
        QVERIFY(!kit.state.attachmentActionsEnabled());
        QVERIFY(!kit.state.attachEnabled());
        // The composer stays editable, but nothing goes while the reply runs.
        QVERIFY(!kit.state.inputLocked());
        kit.type(QStringLiteral("第二个问题"));
        QVERIFY(!kit.state.canSend());
        kit.state.sendDraft();
        QCOMPARE(kit.service->requests().size(), 1);
        QCOMPARE(kit.state.textController()->text(), QStringLiteral("第二个问题"));

        kit.state.stop();
        kit.settle();
        QCOMPARE(kit.service->cancelledIds().size(), 1);
        QVERIFY(!kit.state.sending());
        QVERIFY(kit.state.canSend());
    }

    void anotherConversationDropsTheUnsentTextAndItsLease()
    {
        PaneStateKit kit;
        kit.type(QStringLiteral("还没发出的话"));
        QVERIFY(kit.state.holdsDraftLease());
        QCOMPARE(kit.registry.snapshot().draftCount, 1);
        kit.controller->newConversation();
        QCOMPARE(kit.state.textController()->text(), QString());
        QVERIFY(!kit.state.holdsDraftLease());
        QCOMPARE(kit.registry.snapshot().draftCount, 0);
        // Without a registry no lease is ever held.
        kit.state.setRegistry(nullptr);
        kit.type(QStringLiteral("再写一句"));
        QVERIFY(!kit.state.holdsDraftLease());
        QCOMPARE(kit.registry.snapshot().draftCount, 0);
    }

    // The views of the last three conversations shown are kept, the least recently shown let
    // go first, each kept in its row while others come and go; a new conversation not yet asked
    // anything keeps no view. Positions stay with their conversations.
    void keptViewsFollowTheConversationsShown()
    {
        PaneStateKit kit;
        AssistantKeptConversations* kept = kit.state.keptConversations();
        QAbstractItemModelTester tester(kept, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto ask = [&kit](const QString& question) {
            kit.controller->newConversation();
            kit.type(question);
            kit.state.sendDraft();
            QVERIFY(waitFor([&kit] { return kit.state.messages().size() == 2 && !kit.state.sending(); }));
        };
        QStringList ids;
        for (const QString& question : {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}) {
            ask(question);
            ids.append(kit.controller->currentConversationId());
        }
        QCOMPARE(kept->ids(), ids);
        QCOMPARE(kit.state.currentConversationId(), ids[2]);
        // A new conversation shows the landing: nothing is kept for it.
        kit.controller->newConversation();
        QCOMPARE(kept->ids(), ids);
        QVERIFY(!kept->ids().contains(kit.controller->currentConversationId()));

        // Back in the first, it becomes the most recent: a fourth lets the second go, and the
        // others keep their rows.
        QVERIFY(kit.controller->selectConversation(ids[0]));
        QSignalSpy removed(kept, &QAbstractItemModel::rowsRemoved);
        ask(QStringLiteral("四"));
        const QString fourth = kit.controller->currentConversationId();
        QCOMPARE(kept->ids(), (QStringList{ids[0], ids[2], fourth}));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().at(1).toInt(), 1);

        // Positions are the conversations' own, whichever shows.
        kit.state.rememberPosition(ids[0], false, QStringLiteral("m-7"), 42);
        kit.state.rememberPosition(fourth, true, QStringLiteral("m-9"), 10);
        QCOMPARE(kit.state.savedPosition(ids[0]),
                 (QVariantMap{{QStringLiteral("atEnd"), false},
                              {QStringLiteral("messageId"), QStringLiteral("m-7")},
                              {QStringLiteral("offset"), 42.0}}));
        QCOMPARE(kit.state.savedPosition(fourth), (QVariantMap{{QStringLiteral("atEnd"), true},
                                                               {QStringLiteral("messageId"), QString()},
                                                               {QStringLiteral("offset"), 0.0}}));
        QVERIFY(kit.state.savedPosition(ids[1]).isEmpty());

        // An archived conversation lets its view and its position go.
        awaitTask(kit.controller->archiveConversation(ids[0]));
        kit.settle();
        QVERIFY(!kept->ids().contains(ids[0]));
        QVERIFY(kit.state.savedPosition(ids[0]).isEmpty());
    }

    void quickStarts_data()
    {
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("show");
        QTest::addColumn<int>("chips");
        QTest::newRow("seven built-in") << 0 << true << 7;
        QTest::newRow("twelve, the first ten") << 5 << true << 10;
        QTest::newRow("turned off") << 0 << false << 0;
        QTest::newRow("no prompts") << -1 << true << 0;
    }
    void quickStarts()
    {
        QFETCH(int, extra);
        QFETCH(bool, show);
        QFETCH(int, chips);
        PaneStateKit kit;
        DesktopShellInputs::Values given = kit.values();
        given.prompts = extra < 0 ? QList<AssistantPrompt>() : paneTestPrompts(extra);
        given.showQuickStarts = show;
        kit.inputs.setValues(given);
        const QVariantList shown = kit.state.quickStarts();
        QCOMPARE(shown.size(), chips);
        if (chips == 0)
            return;
        const QVariantMap first = shown.first().toMap();
        QCOMPARE(first.value(QStringLiteral("key")).toString(),
                 QStringLiteral("desktop-new-conversation-quick-prompt-weekly_assortment_adjustment"));
        // The built-in prompts speak the desktop's wording, others their own question.
        QCOMPARE(first.value(QStringLiteral("text")).toString(),
                 QStringLiteral("结合最近一周的销售、库存和门店表现，分析当前货盘结构并给出具体调整建议"));
        if (extra > 0)
            QCOMPARE(shown.last().toMap().value(QStringLiteral("text")).toString(),
                     QStringLiteral("自定义问题 2"));
    }

    void aChipSendsItsQuestionAndLeavesTheTextAlone()
    {
        PaneStateKit kit;
        kit.type(QStringLiteral("草稿"));
        kit.state.sendQuickStart(QStringLiteral("inventory_risk"));
        QVERIFY(waitFor([&] { return kit.service->requests().size() == 1; }));
        QCOMPARE(kit.service->requests().first().text,
                 QStringLiteral("检查当前缺货和库存积压风险，按影响程度排序并给出可执行的处理方案"));
        QCOMPARE(kit.state.textController()->text(), QStringLiteral("草稿"));
        // An id the inputs do not hold sends nothing, once sending is possible again.
        QVERIFY(waitFor([&kit] { return !kit.state.sendingDisabled(); }));
        kit.state.sendQuickStart(QStringLiteral("unknown"));
        kit.settle();
        QCOMPARE(kit.service->requests().size(), 1);
    }

    void staging_data()
    {
        QTest::addColumn<int>("present");
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<int>("added");
        QTest::addColumn<QString>("notice");
        const qint64 limit = 104857600;
        QTest::newRow("two present, three dropped")
            << 2 << QList<qint64>{10, 20, 30} << 1 << QStringLiteral("每条消息最多添加 3 个文件");
        QTest::newRow("150 MiB and a small one")
            << 0 << QList<qint64>{150 * 1048576, 10} << 1 << QStringLiteral("文件超过 100MB 限制");
        QTest::newRow("exactly the limit") << 0 << QList<qint64>{limit} << 1 << QString();
        QTest::newRow("one byte over")
            << 0 << QList<qint64>{limit + 1} << 0 << QStringLiteral("文件超过 100MB 限制");
        QTest::newRow("oversize wins over slots")
            << 2 << QList<qint64>{limit + 1, 10, 20} << 1 << QStringLiteral("文件超过 100MB 限制");
        QTest::newRow("fits") << 1 << QList<qint64>{10, 20} << 2 << QString();
    }
    void staging()
    {
        QFETCH(int, present);
        QFETCH(QList<qint64>, sizes);
        QFETCH(int, added);
        QFETCH(QString, notice);
        PaneStateKit kit;
        // Drafts already present hold their slots while their uploads wait.
        kit.access->holdUploads = true;
        QList<LocalFile> existing;
        for (int i = 0; i < present; ++i)
            existing << kit.file(QStringLiteral("present-%1.csv").arg(i), 8);
        if (!existing.isEmpty())
            QCOMPARE(stageAssistantAttachments(*kit.controller, existing), std::nullopt);
        QList<LocalFile> dropped;
        for (int i = 0; i < sizes.size(); ++i)
            dropped << kit.file(QStringLiteral("dropped-%1.csv").arg(i), 16, sizes[i]);
        const std::optional<QString> answered = stageAssistantAttachments(*kit.controller, dropped);
        QCOMPARE(answered.value_or(QString()), notice);
        const QList<AssistantAttachmentDraft> drafts = kit.controller->currentDraftAttachments();
        QCOMPARE(drafts.size(), present + added);
        // The files taken are the first accepted ones, in their order.
        for (int i = 0; i < added; ++i)
            QVERIFY(drafts[present + i].file.size <= 104857600);
        QCOMPARE(kit.state.attachments()->count(), present + added);
        QCOMPARE(kit.state.attachEnabled(), present + added < 3);
        kit.access->releaseUploads();
        kit.settle();
    }

    void withoutAnUploadLimitNothingIsOfferedAndThePickerStaysShut()
    {
        PaneStateKit kit(false);
        QVERIFY(!kit.state.attachOffered());
        QCOMPARE(stageAssistantAttachments(*kit.controller, {kit.file(QStringLiteral("a.csv"), 4)}),
                 std::optional<QString>(QStringLiteral("当前助手暂不支持附件")));
        int calls = 0;
        const std::optional<QString> notice = awaitTask(pickAssistantAttachments(
            QPointer<AssistantController>(kit.controller.get()), paneFilePicker({}, false, &calls)));
        QCOMPARE(notice, std::optional<QString>(QStringLiteral("当前助手暂不支持附件")));
        QCOMPARE(calls, 0);
        QVERIFY(kit.controller->currentDraftAttachments().isEmpty());
    }

    void pickingShowsTheGatesNotices()
    {
        PaneStateKit kit;
        int calls = 0;
        // A cancelled picker: no notice, nothing added.
        kit.state.setFilePicker(paneFilePicker({}, false, &calls));
        kit.state.pickAttachments(nullptr);
        kit.settle();
        QCOMPARE(calls, 1);
        QVERIFY(kit.notices().isEmpty());
        QVERIFY(kit.controller->currentDraftAttachments().isEmpty());
        // A failing picker.
        kit.state.setFilePicker(paneFilePicker({}, true, &calls));
        kit.state.pickAttachments(nullptr);
        kit.settle();
        QCOMPARE(kit.notices(), QList<QString>{QStringLiteral("无法打开文件选择器，请重试")});
        // Picked files, one too large: the refused ones are staged too, so the notice says so.
        kit.state.setFilePicker(paneFilePicker(
            {kit.file(QStringLiteral("big.mov"), 8, 200 * 1048576), kit.file(QStringLiteral("ok.csv"), 8)},
            false, &calls));
        kit.state.pickAttachments(nullptr);
        kit.settle();
        QCOMPARE(kit.notices().last(), QStringLiteral("文件超过 100MB 限制"));
        QCOMPARE(kit.controller->currentDraftAttachments().size(), 1);
        QCOMPARE(kit.controller->currentDraftAttachments().first().file.name, QStringLiteral("ok.csv"));
    }

    void droppedFilesAreMeasuredOnDiskAndUnreadableOnesSkipped()
    {
        PaneStateKit kit;
        const LocalFile real = kit.file(QStringLiteral("报表.csv"), 12);
        kit.state.setDragOver(true);
        kit.state.dropUrls(
            {QUrl::fromLocalFile(real.path), QUrl::fromLocalFile(kit.files.filePath("gone.csv")),
             QUrl(QStringLiteral("https://example.test/x.csv")), QUrl::fromLocalFile(kit.files.path())});
        QVERIFY(!kit.state.dragOver());
        QVERIFY(waitFor([&kit] { return kit.controller->currentDraftAttachments().size() == 1; }));
        const LocalFile staged = kit.controller->currentDraftAttachments().first().file;
        QCOMPARE(staged.name, QStringLiteral("报表.csv"));
        QCOMPARE(staged.size, 12);
        QCOMPARE(staged.mime, mimeOfName(QStringLiteral("报表.csv")));
        QVERIFY(kit.notices().isEmpty());
        kit.settle();
        // Once uploaded the attachment alone is a question.
        QVERIFY(waitFor([&kit] { return kit.state.readyAttachmentCount() == 1; }));
        QVERIFY(kit.state.canSend());
        kit.state.sendDraft();
        QVERIFY(waitFor([&] { return kit.service->requests().size() == 1; }));
        QCOMPARE(kit.service->requests().first().inputArtifactIds.size(), 1);
        QCOMPARE(kit.state.attachments()->count(), 0);
    }

    void aFourthDropFindsNoSlot()
    {
        PaneStateKit kit;
        kit.access->holdUploads = true;
        kit.state.stageFiles({kit.file(QStringLiteral("a.csv"), 4), kit.file(QStringLiteral("b.csv"), 4),
                              kit.file(QStringLiteral("c.csv"), 4)});
        QVERIFY(!kit.state.attachEnabled());
        kit.state.stageFiles({kit.file(QStringLiteral("d.csv"), 4)});
        QCOMPARE(kit.notices(), QList<QString>{QStringLiteral("每条消息最多添加 3 个文件")});
        QCOMPARE(kit.controller->currentDraftAttachments().size(), 3);
        // Busy drafts hold the question back; removing one cancels its upload.
        QVERIFY(!kit.state.canSend());
        const QString first = kit.controller->currentDraftAttachments().first().id;
        kit.state.removeAttachment(first);
        kit.settle();
        QCOMPARE(kit.controller->currentDraftAttachments().size(), 2);
        QVERIFY(kit.state.attachEnabled());
        kit.access->releaseUploads();
        kit.settle();
    }
};

QTEST_MAIN(TestAssistantPaneState)
#include "tst_assistant_pane_state.moc"
