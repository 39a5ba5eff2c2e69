/*
 * Follows an attachment draft from its start in hashing through the later statuses, checking what
 * it reports about progress, being busy and being sendable. Drafts are not modified in place: each
 * test starts one through draftOfSize and derives the state it needs with copyWith and a patch.
 * The last test pins the patch rules that the others rely on.
 */
#include "assistant_record_samples.h"
#include "records/assistant/assistant_attachment_draft.h"

#include <QTest>

using namespace vandrel;

// Lets the enum travel through addColumn and QFETCH. The macro belongs at global scope, hence the
// qualified name.
Q_DECLARE_METATYPE(vandrel::AssistantAttachmentDraftStatus)

namespace {

// Size is the only input that varies, because progress depends on it. The path is just a value; no
// test here creates that file.
AssistantAttachmentDraft draftOfSize(qint64 size)
{
    return AssistantAttachmentDraft::start(QStringLiteral("draft_a"), QStringLiteral("c_1"),
                                           LocalFile{.path = QStringLiteral("/tmp/report.xlsx"),
                                                     .name = QStringLiteral("report.xlsx"),
                                                     .size = size});
}

} // namespace

class TestAssistantAttachmentDraft : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsHashingWithNothingSent()
    {
        const AssistantAttachmentDraft draft = draftOfSize(10);
        QCOMPARE(draft.status, AssistantAttachmentDraftStatus::hashing);
        QCOMPARE(draft.sentBytes, 0);
        QVERIFY(!draft.descriptor);
        QVERIFY(!draft.errorKind);
        QVERIFY(!draft.retriable);
        QVERIFY(draft.isBusy());
        QVERIFY(!draft.isSendable());
    }

    // Progress exists only for an uploading draft with a size above zero. It is sent divided by
    // size, capped at 1.0.
    void progressOnlyWhileUploading_data()
    {
        QTest::addColumn<AssistantAttachmentDraftStatus>("status");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<double>("expected"); // -1: no progress

        // 5 of 10 bytes gives 0.5, and 15 of 10 would give 1.5 but is reported as 1.0.
        QTest::newRow("half") << AssistantAttachmentDraftStatus::uploading << qint64(10) << qint64(5) << 0.5;
        QTest::newRow("past the end is whole")
            << AssistantAttachmentDraftStatus::uploading << qint64(10) << qint64(15) << 1.0;
        QTest::newRow("nothing sent")
            << AssistantAttachmentDraftStatus::uploading << qint64(10) << qint64(0) << 0.0;
        // With size 0 there is nothing to divide by, so no progress is given, unlike the row
        // above, where 0 of 10 is a real 0.0.
        QTest::newRow("empty file") << AssistantAttachmentDraftStatus::uploading << qint64(0) << qint64(0)
                                    << -1.0;
        QTest::newRow("preparing") << AssistantAttachmentDraftStatus::preparing << qint64(10) << qint64(5)
                                   << -1.0;
        // Even with all bytes sent, a ready draft has no progress, so completion must be read from
        // the status.
        QTest::newRow("ready") << AssistantAttachmentDraftStatus::ready << qint64(10) << qint64(10) << -1.0;
    }

    void progressOnlyWhileUploading()
    {
        QFETCH(AssistantAttachmentDraftStatus, status);
        QFETCH(qint64, size);
        QFETCH(qint64, sent);
        QFETCH(double, expected);
        const AssistantAttachmentDraft draft =
            draftOfSize(size).copyWith(AssistantAttachmentDraftPatch{.status = status, .sentBytes = sent});
        const std::optional<double> progress = draft.progress();
        // The column cannot hold an absent value, so a negative number stands for it.
        if (expected < 0) {
            QVERIFY(!progress);
        } else {
            // QVERIFY returns from the test on failure, which keeps the next line from
            // dereferencing an empty optional.
            QVERIFY(progress);
            QCOMPARE(*progress, expected);
        }
    }

    // Busy covers the three working statuses and ends with either outcome, ready or failed.
    void busyStates_data()
    {
        QTest::addColumn<AssistantAttachmentDraftStatus>("status");
        QTest::addColumn<bool>("busy");
        QTest::newRow("hashing") << AssistantAttachmentDraftStatus::hashing << true;
        QTest::newRow("preparing") << AssistantAttachmentDraftStatus::preparing << true;
        QTest::newRow("uploading") << AssistantAttachmentDraftStatus::uploading << true;
        QTest::newRow("ready") << AssistantAttachmentDraftStatus::ready << false;
        QTest::newRow("failed") << AssistantAttachmentDraftStatus::failed << false;
    }

    void busyStates()
    {
        QFETCH(AssistantAttachmentDraftStatus, status);
        QFETCH(bool, busy);
        QCOMPARE(draftOfSize(3).copyWith(AssistantAttachmentDraftPatch{.status = status}).isBusy(), busy);
    }

    // A patch distinguishes a field that is left out, which keeps its value, from one that is
    // given but empty, which clears it.
    void copyWithKeepsWhatIsNotGivenAndClearsWhatIsGivenAbsent()
    {
        const ArtifactDescriptorV1 descriptor = ArtifactDescriptorV1::fromJson(assistantSampleArtifactJson());
        // The size matches the 2048 bytes of the sample descriptor, so the draft looks like a
        // finished upload.
        const AssistantAttachmentDraft ready = draftOfSize(2048).copyWith(AssistantAttachmentDraftPatch{
            .status = AssistantAttachmentDraftStatus::ready, .sentBytes = 2048, .descriptor = descriptor});
        QVERIFY(ready.isSendable());

        // Neither descriptor nor sentBytes is given, so both must survive the change to failed.
        const AssistantAttachmentDraft failed =
            ready.copyWith(AssistantAttachmentDraftPatch{.status = AssistantAttachmentDraftStatus::failed,
                                                         .errorKind = ArtifactTransportErrorKind::unavailable,
                                                         .retriable = true});
        QCOMPARE(failed.descriptor, std::optional<ArtifactDescriptorV1>(descriptor));
        QCOMPARE(failed.sentBytes, 2048);
        QCOMPARE(failed.errorKind,
                 std::optional<ArtifactTransportErrorKind>(ArtifactTransportErrorKind::unavailable));
        QVERIFY(failed.retriable);
        QCOMPARE(failed.id, ready.id);
        QCOMPARE(failed.file, ready.file);

        // The typed empty optionals count as given and erase the values. Omitting these two fields
        // would have kept them.
        const AssistantAttachmentDraft cleared = failed.copyWith(
            AssistantAttachmentDraftPatch{.descriptor = std::optional<ArtifactDescriptorV1>(),
                                          .errorKind = std::optional<ArtifactTransportErrorKind>()});
        QVERIFY(!cleared.descriptor);
        QVERIFY(!cleared.errorKind);
        // copyWith does not infer anything: clearing the error kind leaves the status at failed
        // and retriable at true.
        QCOMPARE(cleared.status, AssistantAttachmentDraftStatus::failed);
        QVERIFY(cleared.retriable);
    }
};

// The slots are defined inside the class in this .cpp file, so the moc output is included below
// it.
QTEST_MAIN(TestAssistantAttachmentDraft)
#include "tst_assistant_attachment_draft.moc"
