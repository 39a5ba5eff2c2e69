/*
 * Drives an AssistantController through the life of its attachment drafts, from choosing files to
 * sending, retrying, removing or dropping them, and through settling what the provider's artifact
 * contract offers. A test builds a DraftsKit, starts a controller coroutine with begin(), then
 * compares the controller's draft list, the calls recorded by the fake access and the lease counts
 * in the activity registry. Switches on the fake take effect only if set before the call that
 * meets them; those that matter at startup go in the kit's setUp callback. To look at an upload
 * halfway, a test holds uploads and waits until one has started.
 */
#include "assistant_draft_artifact_access.h"
#include "assistant_state_test_support.h"
#include "base/activity/activity_registry.h"
#include "fake_assistant_service.h"
#include "fake_clock.h"
#include "state/artifact/artifact_preview_controller.h"
#include "state/assistant/assistant_controller.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::assistant;
using namespace std::chrono_literals;

namespace {

// A controller whose provider offers artifact uploads through DraftArtifactAccess, behind the
// session guard the home page puts around every provider's access.
struct DraftsKit {
    // `setUp` shapes the access and the session before the controller starts with them.
    explicit DraftsKit(const std::function<void(DraftsKit&)>& setUp = {})
        : service(std::make_shared<FakeAssistantService>())
        , store(std::make_shared<JsonAssistantHistoryStore>(assistantTestNamespace()))
        , access(std::make_shared<DraftArtifactAccess>())
    {
        // Runs before the controller exists because startup already asks the access for its
        // contract; a value set after construction would miss that first question.
        if (setUp)
            setUp(*this);
        // The guard holds its own share of the flag and reads it when asked, so a test can end the
        // session by writing false through sessionCurrent without rebuilding anything.
        auto guarded = std::make_shared<SessionGuardedArtifactAccess>(
            access, [current = sessionCurrent] { return *current; });
        // The repository sees only the guarded access. The tests keep the bare one, so they can
        // still read its counters when the session is stale.
        repository = std::make_shared<AssistantRepository>(service, registry, store, 180s, guarded);
        controller = std::make_unique<AssistantController>(registry, assistantTestNamespace().subject(),
                                                           BusinessProviderCode::crm, repository);
        // The history load is over before a test body begins, so what a test observes afterwards
        // comes from its own calls.
        awaitTask(controller->initialization());
        FakeClock::settle();
    }

    // Shuts the controller down while the clock, registry and folders it uses are still alive,
    // since members are destroyed only after this body has run.
    ~DraftsKit()
    {
        // A test may already have reset the controller to see what remains without it.
        if (!controller)
            return;
        // Disposal comes first so that held uploads are cancelled; draining first could wait for
        // an upload nobody releases. Tests that disposed already come through here again, so a
        // second dispose() has to be harmless.
        controller->dispose();
        // An exception leaving a destructor would end the whole test program, so a failed drain
        // becomes a warning.
        try {
            awaitTask(controller->drain());
        } catch (...) {
            qWarning("controller did not drain");
        }
        FakeClock::settle();
    }

    // A file of `size` bytes in the scratch folder, announced with that size.
    LocalFile file(const QString& name, qint64 size)
    {
        // The size goes into both the bytes on disk and the returned record. Tests of mismatches
        // change one of the two afterwards.
        const QString path = files.filePath(name);
        QByteArray bytes(size, '\0');
        // Cycles through a to z, so a file of 30 bytes ends in 'd' (29 % 26 = 3). Files of
        // different sizes get different digests, and a size of 0 gives an empty file.
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char('a' + i % 26);
        assistantWriteFile(path, bytes);
        return LocalFile{.path = path, .name = name, .size = size, .mime = QStringLiteral("text/csv")};
    }

    // Starts a task without waiting for its end. A QCoro task runs at once up to its first
    // suspension, so a call that is refused straight away has its outcome filled in when this
    // returns; otherwise the test waits for `done`. The outcome is shared with the collecting
    // coroutine and so survives whichever side finishes first.
    template <typename T> std::shared_ptr<vandrel::testing::detail::TaskOutcome<T>> begin(QCoro::Task<T> task)
    {
        auto outcome = std::make_shared<vandrel::testing::detail::TaskOutcome<T>>();
        vandrel::testing::detail::collectOutcome(std::move(task), outcome);
        return outcome;
    }

    // A draft lease stands for the draft list as a whole: three drafts hold one lease. It lasts
    // while drafts remain, failed ones included, whereas a transfer lease ends with the upload.
    int openDraftLeases() const { return registry.snapshot().draftCount; }
    int openTransferLeases() const { return registry.snapshot().transferCount; }

    // Declaration order matters from here on: members are built top down and destroyed bottom up.
    // The clock must exist before the scope that refers to it.
    FakeClock clock{QDateTime(QDate(2026, 3, 14), QTime(2, 0), Qt::UTC)};
    ScopedClock clockScope{clock};
    // Stands before the store, so the scratch root is in place when the store is built.
    AssistantScratchRoot root;
    QTemporaryDir files;
    // Outlives the repository and the controller, which are both handed this registry.
    ActivityRegistry registry;
    std::shared_ptr<bool> sessionCurrent = std::make_shared<bool>(true);
    std::shared_ptr<FakeAssistantService> service;
    std::shared_ptr<JsonAssistantHistoryStore> store;
    std::shared_ptr<DraftArtifactAccess> access;
    std::shared_ptr<AssistantRepository> repository;
    // Declared last so that it is destroyed first, before the objects it works with.
    std::unique_ptr<AssistantController> controller;
};

// Computes the expected digest from the file on disk, independently of the controller, as 64
// lowercase hex digits.
QString draftsSha256Of(const QString& path)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(assistantFileBytes(path), QCryptographicHash::Sha256).toHex());
}

} // namespace

// Lets the enum be a test data column. It has to stand at global scope and before the first
// addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(vandrel::ArtifactTransportErrorKind)

class TestAssistantControllerDrafts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The artifact pane asks the controller afresh on every use, and asks nothing of one that is gone.
    void theArtifactPaneSourceFollowsTheController()
    {
        DraftsKit kit;
        // The source is kept beyond the controller's end below, so it must notice that the object
        // behind the pointer is gone.
        const AssistantArtifactSource source = assistantArtifactSourceOf(kit.controller.get());
        QVERIFY(kit.controller->canPresentManagedArtifacts());
        QVERIFY(source.canPresentManagedArtifacts());
        QCOMPARE(source.artifactAccess(), kit.controller->artifactAccess());
        QCOMPARE(source.providerCode(), BusinessProviderCode::crm);
        QCOMPARE(source.principalNamespace(), assistantTestNamespace().subject());
        // Changes the conversation after the source was made: an id copied at creation would now
        // differ from the controller's.
        kit.controller->newConversation();
        QVERIFY(!kit.controller->currentConversationId().isEmpty());
        QCOMPARE(source.currentConversationId(), kit.controller->currentConversationId());

        // Disposed and drained before the reset, so no running coroutine is left with a destroyed
        // controller.
        kit.controller->dispose();
        awaitTask(kit.controller->drain());
        kit.controller.reset();
        // Without a controller the answers fall back to false, null and empty.
        QVERIFY(!source.canPresentManagedArtifacts());
        QVERIFY(!source.artifactAccess());
        QVERIFY(source.currentConversationId().isEmpty());
    }

    void threeFilesUploadAndGoWithTheQuestionTheFourthIsNotTaken()
    {
        DraftsKit kit;
        AssistantController& controller = *kit.controller;
        QVERIFY(controller.canOfferAttachmentUpload());
        const QList<LocalFile> chosen{
            kit.file(QStringLiteral("a.csv"), 10), kit.file(QStringLiteral("b.csv"), 20),
            kit.file(QStringLiteral("c.csv"), 30), kit.file(QStringLiteral("d.csv"), 40)};

        // Not awaited yet: the checks that follow see the state at the task's first suspension,
        // before the uploads are finished.
        auto added = kit.begin(controller.addAttachments(chosen));
        // Every taken file is a draft at once; the fourth found no slot.
        QCOMPARE(controller.currentDraftAttachments().size(), 3);
        QCOMPARE(controller.remainingAttachmentSlots(), 0);
        // One lease covers all three drafts.
        QCOMPARE(kit.openDraftLeases(), 1);
        QVERIFY(controller.sendingDisabled());
        QVERIFY(waitFor([&added] { return added->done; }));
        // The result counts the files taken, 3 of the 4 offered.
        QCOMPARE(added->value, std::optional<int>(3));

        // Read again after the uploads, since the earlier list would not show the final statuses.
        const QList<AssistantAttachmentDraft> drafts = controller.currentDraftAttachments();
        QStringList draftIds;
        for (int i = 0; i < 3; ++i) {
            const AssistantAttachmentDraft& draft = drafts.at(i);
            // Drafts keep the order of choice, which lets one index compare the draft, the file
            // and the recorded calls.
            QCOMPARE(draft.file, chosen.at(i));
            QCOMPARE(draft.status, AssistantAttachmentDraftStatus::ready);
            QCOMPARE(draft.sentBytes, chosen.at(i).size);
            QVERIFY(draft.descriptor);
            // The prefix is followed by 24 characters of the URL-safe Base64 alphabet, with no
            // padding.
            QVERIFY(
                QRegularExpression(QStringLiteral("^draft_[A-Za-z0-9_-]{24}$")).match(draft.id).hasMatch());
            draftIds.append(draft.id);

            const ArtifactUploadPrepareRequestV1& prepare = kit.access->prepared.at(i);
            // The upload is bound to the conversation it was chosen in, not to the provider as a
            // whole.
            QCOMPARE(prepare.scope, ArtifactScope::conversation(controller.currentConversationId()));
            QVERIFY(QRegularExpression(QStringLiteral("^upload_[A-Za-z0-9_-]{24}$"))
                        .match(prepare.clientUploadId)
                        .hasMatch());
            QCOMPARE(prepare.name, chosen.at(i).name);
            QCOMPARE(prepare.declaredMime, QStringLiteral("text/csv"));
            QCOMPARE(prepare.expectedSize, chosen.at(i).size);
            // The digest is announced before any bytes go out, so it must already match the file.
            QCOMPARE(prepare.expectedSha256, draftsSha256Of(chosen.at(i).path));
            QCOMPARE(kit.access->uploadedBodies.at(i), assistantFileBytes(chosen.at(i).path));
            // The fake numbers its sessions from 1 while the loop counts from 0: the first file is
            // finalized under us_1.
            QCOMPARE(kit.access->finalized.at(i).uploadSessionId, QStringLiteral("us_%1").arg(i + 1));
        }
        // A set drops duplicates, so a size of 3 proves the ids distinct.
        QCOMPARE(QSet<QString>(draftIds.begin(), draftIds.end()).size(), 3);
        QCOMPARE(kit.openTransferLeases(), 0);

        // With no slot left the call ends without suspending, hence no wait. It leaves no failed
        // draft and asks the access for nothing, so the prepared count stays at 3.
        auto fourth = kit.begin(controller.addAttachment(chosen.at(3)));
        QVERIFY(fourth->done);
        QCOMPARE(fourth->value, std::optional<bool>(false));
        QCOMPARE(kit.access->prepared.size(), 3);

        QVERIFY(!controller.sendingDisabled());
        // An empty question may be sent because ready attachments go with it.
        auto sent = kit.begin(controller.send(QString()));
        QVERIFY(waitFor([&sent] { return sent->done; }));
        QCOMPARE(sent->value, std::optional<bool>(true));
        const AssistantRequest request = kit.service->requests().first();
        // The ids follow the order of the drafts, so the service sees the files as the user
        // arranged them.
        QCOMPARE(request.inputArtifactIds,
                 QStringList(
                     {QStringLiteral("art_us_1"), QStringLiteral("art_us_2"), QStringLiteral("art_us_3")}));
        QCOMPARE(controller.currentMessages().first().artifacts.size(), 3);
        // Titled by the first attachment, since the question has no text.
        QCOMPARE(controller.currentConversation().title, QStringLiteral("a.csv"));
        // Sending uses up the drafts and gives back their lease.
        QVERIFY(controller.currentDraftAttachments().isEmpty());
        QCOMPARE(kit.openDraftLeases(), 0);
    }

    void aQuestionWaitsUntilEveryDraftIsReady()
    {
        DraftsKit kit;
        AssistantController& controller = *kit.controller;
        // Must be set before the file is added, or the upload could run through before it is
        // observed.
        kit.access->holdUploads = true;
        auto added = kit.begin(controller.addAttachment(kit.file(QStringLiteral("big.csv"), 64)));
        // Adding suspends before the upload begins, so progress is meaningful only once the access
        // reports a start.
        QVERIFY(waitFor([&kit] { return kit.access->uploadsStarted == 1; }));

        const AssistantAttachmentDraft uploading = controller.currentDraftAttachments().first();
        QCOMPARE(uploading.status, AssistantAttachmentDraftStatus::uploading);
        // The held upload has reported half the file: 32 of 64 bytes, which makes the progress
        // 0.5.
        QCOMPARE(uploading.sentBytes, 32);
        QCOMPARE(uploading.progress(), std::optional<double>(0.5));
        QCOMPARE(kit.openTransferLeases(), 1);
        QVERIFY(controller.sendingDisabled());
        // The controller itself refuses the question, not just the disabled button: the call
        // returns false at once and the service receives nothing.
        auto refused = kit.begin(controller.send(QStringLiteral("看看这个文件")));
        QCOMPARE(refused->value, std::optional<bool>(false));
        QVERIFY(kit.service->requests().isEmpty());

        kit.access->releaseUploads();
        QVERIFY(waitFor([&added] { return added->done; }));
        QCOMPARE(added->value, std::optional<bool>(true));
        QCOMPARE(kit.openTransferLeases(), 0);
        // The same text goes through now, which shows that the unfinished upload alone held it
        // back.
        auto sent = kit.begin(controller.send(QStringLiteral("看看这个文件")));
        QVERIFY(waitFor([&sent] { return sent->done; }));
        QCOMPARE(sent->value, std::optional<bool>(true));
        QCOMPARE(kit.service->requests().first().inputArtifactIds, QStringList{QStringLiteral("art_us_1")});
    }

    // The `prepares` column tells where a failure arises: 0 means before the access was asked to
    // prepare an upload, 1 means during or after that request.
    void failedUploadsBecomeFailedDrafts_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<ArtifactTransportErrorKind>("kind");
        QTest::addColumn<bool>("retriable");
        QTest::addColumn<int>("prepares");

        // An empty file is reported under the same kind as one that is too large.
        QTest::newRow("empty file") << "empty" << ArtifactTransportErrorKind::oversize << false << 0;
        QTest::newRow("over 100 MiB") << "huge" << ArtifactTransportErrorKind::oversize << false << 0;
        QTest::newRow("over the contract's limit")
            << "contract" << ArtifactTransportErrorKind::oversize << false << 0;
        QTest::newRow("changed on disk") << "changed" << ArtifactTransportErrorKind::conflict << false << 0;
        QTest::newRow("gone from disk") << "gone" << ArtifactTransportErrorKind::conflict << false << 0;
        // The only retriable row: kind and flag are those carried by the exception from the
        // access.
        QTest::newRow("service refuses") << "refused" << ArtifactTransportErrorKind::expired << true << 1;
        QTest::newRow("another digest comes back")
            << "digest" << ArtifactTransportErrorKind::conflict << false << 1;
        QTest::newRow("another name comes back")
            << "name" << ArtifactTransportErrorKind::conflict << false << 1;
        QTest::newRow("a name the service cannot take")
            << "badname" << ArtifactTransportErrorKind::conflict << false << 0;
    }

    void failedUploadsBecomeFailedDrafts()
    {
        QFETCH(QString, how);
        QFETCH(ArtifactTransportErrorKind, kind);
        QFETCH(bool, retriable);
        QFETCH(int, prepares);

        DraftsKit kit;
        // A valid file of 12 bytes to start from; each branch below spoils one thing about it.
        LocalFile file = kit.file(QStringLiteral("sales.csv"), 12);
        // "huge" only announces 104857601 bytes, one more than 100 * 1024 * 1024, so no such file
        // is written. "contract" sets a limit of 11 for the 12 bytes. "changed" and "gone" alter
        // the disk after the record was made.
        if (how == QLatin1String("empty"))
            file = kit.file(QStringLiteral("empty.csv"), 0);
        else if (how == QLatin1String("huge"))
            file.size = 104857601;
        else if (how == QLatin1String("contract"))
            kit.access->contractValue = ArtifactContractSnapshot::create(2, 11);
        else if (how == QLatin1String("changed"))
            assistantWriteFile(file.path, "longer than it was when chosen");
        else if (how == QLatin1String("gone"))
            QFile::remove(file.path);
        else if (how == QLatin1String("refused"))
            kit.access->prepareFailure = ArtifactAccessException(ArtifactTransportErrorKind::expired, true);
        else if (how == QLatin1String("digest"))
            kit.access->tamperDescriptor = [](ArtifactDescriptorV1& d) { d.sha256 = QString(64, u'0'); };
        else if (how == QLatin1String("name"))
            kit.access->tamperDescriptor = [](ArtifactDescriptorV1& d) {
                // The digest and the rest of the descriptor still match, so the name alone causes
                // the conflict.
                d.name = QStringLiteral("other.csv");
            };
        else if (how == QLatin1String("badname"))
            file.name = QStringLiteral("a/b.csv");

        auto added = kit.begin(kit.controller->addAttachment(file));
        QVERIFY(waitFor([&added] { return added->done; }));
        // The result is false here just as for a file that found no slot; only the draft list
        // tells the two apart, holding a failed draft in this case.
        QCOMPARE(added->value, std::optional<bool>(false));
        const QList<AssistantAttachmentDraft> drafts = kit.controller->currentDraftAttachments();
        QCOMPARE(drafts.size(), 1);
        QCOMPARE(drafts.first().status, AssistantAttachmentDraftStatus::failed);
        QCOMPARE(drafts.first().errorKind, std::optional<ArtifactTransportErrorKind>(kind));
        QCOMPARE(drafts.first().retriable, retriable);
        // A descriptor that does not match the file is not kept, even though the upload itself
        // went through.
        QVERIFY(!drafts.first().descriptor);
        QCOMPARE(kit.access->prepared.size(), prepares);
        // A failed draft still holds back the question and the software update.
        QVERIFY(kit.controller->sendingDisabled());
        QCOMPARE(kit.openDraftLeases(), 1);
        QCOMPARE(kit.openTransferLeases(), 0);
    }

    // A retry keeps the draft's identity for the user but is a new upload for the service.
    void retryUploadsAgainUnderTheSameDraft()
    {
        DraftsKit kit;
        AssistantController& controller = *kit.controller;
        // The test does not clear this failure, and the retry succeeds: it applies to a single
        // prepare call.
        kit.access->prepareFailure = ArtifactAccessException(ArtifactTransportErrorKind::unavailable, true);
        auto first = kit.begin(controller.addAttachment(kit.file(QStringLiteral("stock.csv"), 9)));
        QVERIFY(waitFor([&first] { return first->done; }));
        const AssistantAttachmentDraft failed = controller.currentDraftAttachments().first();
        QCOMPARE(failed.status, AssistantAttachmentDraftStatus::failed);

        // An unknown id is turned down at once and leaves the failed draft as it was.
        auto unknown = kit.begin(controller.retryAttachment(QStringLiteral("draft_unknown")));
        QCOMPARE(unknown->value, std::optional<bool>(false));

        auto retried = kit.begin(controller.retryAttachment(failed.id));
        QVERIFY(waitFor([&retried] { return retried->done; }));
        QCOMPARE(retried->value, std::optional<bool>(true));
        const AssistantAttachmentDraft ready = controller.currentDraftAttachments().first();
        QCOMPARE(ready.id, failed.id);
        QCOMPARE(ready.status, AssistantAttachmentDraftStatus::ready);
        // The old error must go, or a ready draft would still read as failed.
        QVERIFY(!ready.errorKind);
        QCOMPARE(kit.access->prepared.size(), 2);
        // Both attempts were recorded, each with its own upload id, so the second cannot be taken
        // for a repeat of the first.
        QVERIFY(kit.access->prepared.at(0).clientUploadId != kit.access->prepared.at(1).clientUploadId);

        // A ready draft is not retried.
        auto again = kit.begin(controller.retryAttachment(ready.id));
        QCOMPARE(again->value, std::optional<bool>(false));
    }

    void removingAnUploadingDraftCancelsItAndDiscardsItsSession()
    {
        DraftsKit kit;
        AssistantController& controller = *kit.controller;
        kit.access->holdUploads = true;
        auto added = kit.begin(controller.addAttachment(kit.file(QStringLiteral("q1.csv"), 40)));
        QVERIFY(waitFor([&kit] { return kit.access->uploadsStarted == 1; }));
        const QString draftId = controller.currentDraftAttachments().first().id;
        int changes = 0;
        // Connected after the upload has started, so the count holds only what the removal causes.
        connect(&controller, &AssistantController::changed, this, [&changes] { ++changes; });

        auto removed = kit.begin(controller.removeAttachment(draftId));
        // The draft vanishes before the removal suspends: the user does not wait for the service.
        QVERIFY(controller.currentDraftAttachments().isEmpty());
        QVERIFY(changes > 0);
        // Two tasks must end: the removal, and the add whose upload it stopped.
        QVERIFY(waitFor([&removed, &added] { return removed->done && added->done; }));
        // Stopping the transfer is not enough; the session already prepared at the service has to
        // be discarded as well.
        QCOMPARE(kit.access->uploadsCancelled, 1);
        QCOMPARE(kit.access->discards, 1);
        QCOMPARE(added->value, std::optional<bool>(false));
        // The stopped upload did not bring the draft back as failed, nor finalize.
        QVERIFY(controller.currentDraftAttachments().isEmpty());
        QVERIFY(kit.access->finalized.isEmpty());
        QCOMPARE(kit.openDraftLeases(), 0);
        QCOMPARE(kit.openTransferLeases(), 0);
        QVERIFY(!controller.sendingDisabled());
    }

    // Drafts belong to one conversation, so switching away has the same effect as removing them.
    void leavingTheConversationDropsItsDraftsAndTheirUploads()
    {
        DraftsKit kit;
        AssistantController& controller = *kit.controller;
        kit.access->holdUploads = true;
        const QString first = controller.currentConversationId();
        auto added = kit.begin(controller.addAttachment(kit.file(QStringLiteral("q2.csv"), 40)));
        QVERIFY(waitFor([&kit] { return kit.access->uploadsStarted == 1; }));

        controller.newConversation();
        QVERIFY(controller.currentConversationId() != first);
        // Checked without a wait: the new conversation starts with no drafts while the old upload
        // is still being stopped.
        QVERIFY(controller.currentDraftAttachments().isEmpty());
        QVERIFY(waitFor([&added] { return added->done; }));
        QCOMPARE(added->value, std::optional<bool>(false));
        QCOMPARE(kit.access->uploadsCancelled, 1);
        // newConversation() gives no task to await, and the discard may come after the add has
        // ended, so it gets its own wait.
        QVERIFY(waitFor([&kit] { return kit.access->discards == 1; }));
        QCOMPARE(kit.openDraftLeases(), 0);
    }

    // Disposal does not destroy the controller, so the reference stays valid and later calls must
    // be refused quietly.
    void aResultAfterDisposalIsDropped()
    {
        DraftsKit kit;
        AssistantController& controller = *kit.controller;
        kit.access->holdUploads = true;
        auto added = kit.begin(controller.addAttachment(kit.file(QStringLiteral("q3.csv"), 40)));
        QVERIFY(waitFor([&kit] { return kit.access->uploadsStarted == 1; }));

        controller.dispose();
        // The lease is given back at once, without waiting for the held upload to end.
        QCOMPARE(kit.openDraftLeases(), 0);
        // The uploads are not released here, so the add can finish only because disposal stopped
        // it.
        QVERIFY(waitFor([&added] { return added->done; }));
        QCOMPARE(added->value, std::optional<bool>(false));
        QVERIFY(kit.access->finalized.isEmpty());
        QVERIFY(controller.currentDraftAttachments().isEmpty());
        auto refused = kit.begin(controller.addAttachment(kit.file(QStringLiteral("q4.csv"), 4)));
        QCOMPARE(refused->value, std::optional<bool>(false));
        // The plural form reports a refusal as 0 files taken, where the single form returns false.
        auto none = kit.begin(controller.addAttachments({kit.file(QStringLiteral("q5.csv"), 4)}));
        QCOMPARE(none->value, std::optional<int>(0));
    }

    void uploadsAreOfferedOnlyWithAFullContractAndACurrentSession()
    {
        DraftsKit kit;
        AssistantController& controller = *kit.controller;
        // The contract here has no upload limit. Showing artifacts works without one, but offering
        // uploads does not.
        kit.access->contractValue = ArtifactContractSnapshot::create(2, std::nullopt);
        QVERIFY(!controller.canOfferAttachmentUpload());
        QVERIFY(controller.canPresentManagedArtifacts());
        auto none = kit.begin(controller.addAttachments({kit.file(QStringLiteral("x.csv"), 4)}));
        QCOMPARE(none->value, std::optional<int>(0));
        QVERIFY(controller.currentDraftAttachments().isEmpty());
        QCOMPARE(kit.openDraftLeases(), 0);

        // A full contract again, so that the stale session is the one thing left to object to.
        kit.access->contractValue = ArtifactContractSnapshot::create(2, 104857600);
        *kit.sessionCurrent = false;
        // A stale session is an error, not a plain "no": the guard's exception reaches the caller.
        QVERIFY_THROWS_EXCEPTION(ArtifactAccessException, controller.canOfferAttachmentUpload());
        // The coroutine ends with the exception instead of a count. begin() keeps it in `error`,
        // and rethrowing it lets the test check its type.
        auto stale = kit.begin(controller.addAttachments({kit.file(QStringLiteral("y.csv"), 4)}));
        QVERIFY(stale->done);
        QVERIFY(stale->error);
        QVERIFY_THROWS_EXCEPTION(ArtifactAccessException, std::rethrow_exception(stale->error));
        QVERIFY(controller.currentDraftAttachments().isEmpty());
    }

    // The provider's contract is settled when the controller starts, not by a first upload or
    // preview (which nothing could start while the contract offered nothing).
    void theContractIsSettledWhenTheControllerStarts_data()
    {
        QTest::addColumn<bool>("negotiates");
        QTest::addColumn<bool>("disposeFirst");
        // These rows cover an accepted contract, one that does not arrive, and one that arrives
        // too late to matter.
        QTest::newRow("negotiated") << true << false;
        QTest::newRow("negotiation failed") << false << false;
        QTest::newRow("disposed while negotiating") << true << true;
    }

    void theContractIsSettledWhenTheControllerStarts()
    {
        QFETCH(bool, negotiates);
        QFETCH(bool, disposeFirst);

        // The contract starts empty and its negotiation is held, so the controller comes up with
        // nothing to offer. In the failing row `negotiated` stays unset, and the release ends
        // without a contract.
        DraftsKit kit([negotiates](DraftsKit& self) {
            self.access->contractValue = ArtifactContractSnapshot::empty();
            self.access->holdNegotiation = true;
            if (negotiates)
                self.access->negotiated = ArtifactContractSnapshot::create(3, 104857600);
        });
        AssistantController& controller = *kit.controller;
        // Once on start and once more after the history loaded, both waiting on the one answer.
        QCOMPARE(kit.access->prepares, 2);
        QVERIFY(!controller.canPresentManagedArtifacts());
        QVERIFY(!controller.canOfferAttachmentUpload());

        // The spies are attached after startup and so count only what the release brings about.
        QSignalSpy contractSpy(&controller, &AssistantController::artifactContractChanged);
        QSignalSpy changedSpy(&controller, &AssistantController::changed);
        if (disposeFirst)
            controller.dispose();
        kit.access->releaseNegotiation();
        FakeClock::settle();

        // A signal is due only if there is a contract and the controller is still alive to take
        // it.
        const bool offered = negotiates && !disposeFirst;
        QCOMPARE(contractSpy.count(), offered ? 1 : 0);
        QCOMPARE(changedSpy.count(), offered ? 1 : 0);
        if (disposeFirst)
            return;
        QCOMPARE(controller.canPresentManagedArtifacts(), negotiates);
        QCOMPARE(controller.canOfferAttachmentUpload(), negotiates);
        // Still 2: the answer did not set off another request.
        QCOMPARE(kit.access->prepares, 2);
    }

    void aStaleSessionIsNotAskedForItsContract()
    {
        DraftsKit stale([](DraftsKit& self) {
            self.access->contractValue = ArtifactContractSnapshot::empty();
            self.access->negotiated = ArtifactContractSnapshot::create(3, 104857600);
            *self.sessionCurrent = false;
        });
        // Counted on the access behind the guard, so 0 shows that no request got through.
        QCOMPARE(stale.access->prepares, 0);
        *stale.sessionCurrent = true;
        // With the session current again the guard no longer objects; the answer is false because
        // the contract is still empty.
        QVERIFY(!stale.controller->canPresentManagedArtifacts());
    }
};

// Supplies main() and runs the private slots as tests. The moc include after it is needed because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestAssistantControllerDrafts)
#include "tst_assistant_controller_drafts.moc"
