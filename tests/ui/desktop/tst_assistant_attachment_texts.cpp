// What the attachment chips and the document cards say: the size text, a draft's status, the
// document's type label and download status, the card's tone and tap rule, and the chip model's
// rows as the drafts change.
#include "ui/artifact/artifact_view_rules.h"
#include "ui/assistant/assistant_attachment_list_model.h"
#include "ui/assistant/assistant_attachment_texts.h"
#include "ui/assistant/assistant_doc_card_state.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace vandrel;

namespace {

using TextsStatus = AssistantAttachmentDraftStatus;
using TextsFailure = AssistantDocDownloadFailure;
using TextsPhase = AssistantDocDownloadPhase;

// Goes through start() and then copyWith(), so a row can describe any status without running an
// upload. The file name is the id plus ".csv", which the chip rows below rely on.
AssistantAttachmentDraft textsDraft(const QString& id, qint64 size, TextsStatus status, qint64 sent = 0,
                                    std::optional<ArtifactTransportErrorKind> error = std::nullopt,
                                    bool retriable = false)
{
    AssistantAttachmentDraft draft =
        AssistantAttachmentDraft::start(id, QStringLiteral("c1"),
                                        LocalFile{.path = QStringLiteral("/tmp/") + id,
                                                  .name = id + QStringLiteral(".csv"),
                                                  .size = size,
                                                  .mime = QStringLiteral("text/csv")});
    return draft.copyWith({.status = status, .sentBytes = sent, .errorKind = error, .retriable = retriable});
}

// The default of 2048 bytes is the "2.0 KB" in the document status texts.
AssistantDocFileV1 textsDoc(const QString& name, const QString& mime, qint64 size = 2048)
{
    AssistantDocFileV1 file;
    file.docId = QStringLiteral("d1");
    file.name = name;
    file.mime = mime;
    file.size = size;
    return file;
}

} // namespace

// Test columns store their values through Qt's meta-type system. The declaration has to stand
// outside every namespace and before the first addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(vandrel::AssistantAttachmentDraft)
Q_DECLARE_METATYPE(vandrel::AssistantDocDownloadSnapshot)

class TestAssistantAttachmentTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows sit on both sides of each unit limit: 1023 bytes is still plain bytes and shown
    // without a decimal, 1024 is the first KB.
    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << QStringLiteral("0 B");
        QTest::newRow("1023") << qint64(1023) << QStringLiteral("1023 B");
        QTest::newRow("1024") << qint64(1024) << QStringLiteral("1.0 KB");
        // The unit is chosen from the byte count before rounding: 1048575 / 1024 is 1023.999,
        // which prints as 1024.0 KB and does not move up to 1.0 MB.
        QTest::newRow("1048575") << qint64(1048575) << QStringLiteral("1024.0 KB");
        QTest::newRow("1048576") << qint64(1048576) << QStringLiteral("1.0 MB");
        QTest::newRow("1.5 MB") << qint64(1572864) << QStringLiteral("1.5 MB");
        // 5368709120 / 1048576 is 5120. The count doesn't fit in 32 bits, so this row also needs
        // the 64-bit column.
        QTest::newRow("no unit above MB") << qint64(5368709120) << QStringLiteral("5120.0 MB");
    }
    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(formatArtifactBytes(bytes), text);
    }

    void draftStatus_data()
    {
        QTest::addColumn<AssistantAttachmentDraft>("draft");
        QTest::addColumn<QString>("text");
        using Kind = ArtifactTransportErrorKind;
        QTest::newRow("hashing") << textsDraft("a", 100, TextsStatus::hashing) << QStringLiteral("正在校验");
        QTest::newRow("preparing") << textsDraft("a", 100, TextsStatus::preparing)
                                   << QStringLiteral("正在准备");
        // 424 of 1000 bytes is 42.4%, rounded to 42.
        QTest::newRow("uploading 42%")
            << textsDraft("a", 1000, TextsStatus::uploading, 424) << QStringLiteral("上传 42%");
        // 995 of 1000 is 99.5%, which rounds to 100 although five bytes are still to be sent.
        QTest::newRow("uploading rounds up")
            << textsDraft("a", 1000, TextsStatus::uploading, 995) << QStringLiteral("上传 100%");
        // A size of zero gives no share to work out, so the text carries no percentage.
        QTest::newRow("uploading an empty file")
            << textsDraft("a", 0, TextsStatus::uploading) << QStringLiteral("正在上传");
        QTest::newRow("ready") << textsDraft("a", 100, TextsStatus::ready, 100) << QStringLiteral("已就绪");
        QTest::newRow("oversize") << textsDraft("a", 1, TextsStatus::failed, 0, Kind::oversize)
                                  << QStringLiteral("超过当前上传限制");
        // The kind is the same as in the row above; only the size of zero changes the message.
        QTest::newRow("an empty file refused")
            << textsDraft("a", 0, TextsStatus::failed, 0, Kind::oversize) << QStringLiteral("文件为空");
        // The empty-file text needs both a size of zero and the oversize kind. With another kind
        // the general failure text stands, and the retriable flag doesn't alter it.
        QTest::newRow("an empty file failing otherwise")
            << textsDraft("a", 0, TextsStatus::failed, 0, Kind::unavailable, true)
            << QStringLiteral("上传失败");
        QTest::newRow("upgrade") << textsDraft("a", 1, TextsStatus::failed, 0, Kind::upgradeRequired)
                                 << QStringLiteral("当前助手不支持附件");
        QTest::newRow("conflict") << textsDraft("a", 1, TextsStatus::failed, 0, Kind::conflict)
                                  << QStringLiteral("文件已变化，请重新选择");
        QTest::newRow("revoked") << textsDraft("a", 1, TextsStatus::failed, 0, Kind::revoked)
                                 << QStringLiteral("附件已失效");
        // This kind has no wording of its own and shares the text of a failure without a kind.
        QTest::newRow("expired") << textsDraft("a", 1, TextsStatus::failed, 0, Kind::expired)
                                 << QStringLiteral("上传失败");
        QTest::newRow("no kind") << textsDraft("a", 1, TextsStatus::failed) << QStringLiteral("上传失败");
    }
    void draftStatus()
    {
        QFETCH(AssistantAttachmentDraft, draft);
        QFETCH(QString, text);
        QCOMPARE(assistantAttachmentStatusText(draft), text);
    }

    // A usable file extension gives the label; otherwise it comes from the second half of the mime
    // type, and "FILE" is the last resort. The badge is the label cut to four characters, so PLAIN
    // becomes PLAI.
    void docTypeLabel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("badge");
        QTest::newRow("markdown") << "notes.md"
                                  << "text/markdown"
                                  << "MD"
                                  << "MD";
        // The eleven letters after the dot are too many for a label, so "plain" from the mime type
        // is used.
        QTest::newRow("long extension falls back") << "archive.verylongext"
                                                   << "text/plain"
                                                   << "PLAIN"
                                                   << "PLAI";
        // Without an extension the long mime subtype is cut down to the part after its last dot,
        // "sheet".
        QTest::newRow("office sheet") << "report"
                                      << "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
                                      << "SHEET"
                                      << "SHEE";
        // A dot in first place starts a hidden file's name and not an extension, so the mime type
        // decides.
        QTest::newRow("leading dot only") << ".bashrc"
                                          << "application/pdf"
                                          << "PDF"
                                          << "PDF";
        // Nothing follows the dot, so there is no extension to show.
        QTest::newRow("trailing dot") << "report."
                                      << "text/csv"
                                      << "CSV"
                                      << "CSV";
        // "C" can come from "c++" without its signs or from "x-c" without its prefix; the row
        // fixes only the result.
        QTest::newRow("extension with a sign") << "a.c++"
                                               << "text/x-c"
                                               << "C"
                                               << "C";
        // Eight letters are still accepted as an extension, and the empty mime type isn't needed.
        QTest::newRow("eight characters") << "data.abcdefgh"
                                          << ""
                                          << "ABCDEFGH"
                                          << "ABCD";
        // The slash is there but no subtype follows it.
        QTest::newRow("no usable type") << "report"
                                        << "application/"
                                        << "FILE"
                                        << "FILE";
        // With no main type before the slash the mime type is malformed, and its "pdf" is not
        // used.
        QTest::newRow("slash first") << "report"
                                     << "/pdf"
                                     << "FILE"
                                     << "FILE";
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "FILE"
                                 << "FILE";
    }
    void docTypeLabel()
    {
        QFETCH(QString, name);
        QFETCH(QString, mime);
        QFETCH(QString, label);
        QFETCH(QString, badge);
        // The label function and the card are fed the same name and mime type, so label and badge
        // can be compared as one rule.
        QCOMPARE(assistantDocTypeLabel(textsDoc(name, mime)), label);
        AssistantDocCardState card;
        card.setName(name);
        card.setMime(mime);
        QCOMPARE(card.badgeText(), badge);
    }

    // Each row fixes text, tone and tap rule together, because the card shows all three for one
    // snapshot. The size leads the text except in failures, where the reason takes its place.
    void docStatus_data()
    {
        QTest::addColumn<AssistantDocDownloadSnapshot>("snapshot");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tone");
        QTest::addColumn<bool>("tappable");
        QTest::newRow("idle") << AssistantDocDownloadSnapshot{} << "2.0 KB · 点击下载"
                              << "neutral" << true;
        // 1024 of 2048 bytes received is 50%. A running download stays tappable.
        QTest::newRow("downloading 50%") << AssistantDocDownloadSnapshot{.phase = TextsPhase::downloading,
                                                                         .receivedBytes = 1024,
                                                                         .totalBytes = 2048}
                                         << "2.0 KB · 正在下载 50%"
                                         << "progress" << true;
        // Without a total there is no percentage, though bytes have arrived.
        QTest::newRow("downloading, total unknown")
            << AssistantDocDownloadSnapshot{.phase = TextsPhase::downloading, .receivedBytes = 10}
            << "2.0 KB · 正在下载"
            << "progress" << true;
        QTest::newRow("ready") << AssistantDocDownloadSnapshot{.phase = TextsPhase::ready,
                                                               .savedPath = QStringLiteral("/tmp/x")}
                               << "2.0 KB · 已保存，点击打开"
                               << "success" << true;
        // The one state here that can't be tapped: trying again would not grant the right to the
        // file.
        QTest::newRow("untrusted") << AssistantDocDownloadSnapshot{.phase = TextsPhase::failed,
                                                                   .failure = TextsFailure::untrusted}
                                   << "无权下载此文件"
                                   << "error" << false;
        QTest::newRow("offline") << AssistantDocDownloadSnapshot{.phase = TextsPhase::failed,
                                                                 .failure = TextsFailure::offline}
                                 << "当前离线，联网后重试"
                                 << "error" << true;
        // The text offers no retry, yet the card still takes taps.
        QTest::newRow("oversize") << AssistantDocDownloadSnapshot{.phase = TextsPhase::failed,
                                                                  .failure = TextsFailure::oversize}
                                  << "文件超出可下载大小"
                                  << "error" << true;
        QTest::newRow("integrity") << AssistantDocDownloadSnapshot{.phase = TextsPhase::failed,
                                                                   .failure = TextsFailure::integrity}
                                   << "文件校验未通过 · 点击重试"
                                   << "error" << true;
        // A storage failure reads the same as one without a reason in the next row.
        QTest::newRow("storage") << AssistantDocDownloadSnapshot{.phase = TextsPhase::failed,
                                                                 .failure = TextsFailure::storage}
                                 << "下载失败 · 点击重试"
                                 << "error" << true;
        QTest::newRow("failed without a reason")
            << AssistantDocDownloadSnapshot{.phase = TextsPhase::failed} << "下载失败 · 点击重试"
            << "error" << true;
    }
    void docStatus()
    {
        QFETCH(AssistantDocDownloadSnapshot, snapshot);
        QFETCH(QString, text);
        QFETCH(QString, tone);
        QFETCH(bool, tappable);
        // The size comes from the helper's default; the name and mime type play no part in the
        // expected status texts.
        const AssistantDocFileV1 file =
            textsDoc(QStringLiteral("周报.xlsx"), QStringLiteral("application/pdf"));
        QCOMPARE(assistantDocStatusText(file, snapshot), text);
        QCOMPARE(assistantDocTone(snapshot), tone);
        QCOMPARE(assistantDocTappable(snapshot), tappable);

        // The card's state says the same from the names the view hands it.
        AssistantDocCardState card;
        card.setDocId(QStringLiteral("doc-7"));
        card.setName(file.name);
        card.setSize(file.size);
        // Indexed by the enum's number, so the names must stay in the order of the phases; a
        // changed order would give the card the wrong phase.
        const QStringList phases{"idle", "downloading", "ready", "failed"};
        card.setPhase(phases.at(int(snapshot.phase)));
        card.setReceivedBytes(snapshot.receivedBytes);
        // The card takes plain values, so an unknown total is passed as -1.
        card.setTotalBytes(snapshot.totalBytes.value_or(-1));
        card.setFailure(snapshot.failure ? assistantDocDownloadFailureName(*snapshot.failure) : QString());
        QCOMPARE(card.cardKey(), QStringLiteral("assistant-doc-file-card-doc-7"));
        QCOMPARE(card.statusText(), text);
        QCOMPARE(card.tone(), tone);
        QCOMPARE(card.tappable(), tappable);
        // -1 stands for no measurable progress: every phase but downloading, and a download of
        // unknown total. The 50% row gives 0.5.
        QCOMPARE(card.progress(),
                 snapshot.phase == TextsPhase::downloading ? snapshot.progress().value_or(-1.0) : -1.0);
    }

    // Walks one model through a first fill, a change within the same drafts, a removed draft and
    // an empty list. The spies count from the start, so each expected number includes the earlier
    // steps.
    void chipRowsFollowTheDrafts()
    {
        AssistantAttachmentListModel model;
        // Checks the model's signals, indexes and row counts on every change and reports a breach
        // as a failure of this test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        // 512 of 2048 bytes sent is the 25% and the 0.25 expected below.
        model.setDrafts(
            {textsDraft("a", 2048, TextsStatus::uploading, 512), textsDraft("b", 10, TextsStatus::hashing)});
        QCOMPARE(resets.size(), 1);
        // A plain index stays usable only until the next reset. It is read again after the second
        // setDrafts, which must not reset, and fetched anew after the third.
        const QModelIndex first = model.index(0);
        QCOMPARE(first.data(AssistantAttachmentListModel::ChipKeyRole).toString(),
                 QStringLiteral("assistant-attachment-a"));
        QCOMPARE(first.data(AssistantAttachmentListModel::NameRole).toString(), QStringLiteral("a.csv"));
        QCOMPARE(first.data(AssistantAttachmentListModel::DetailRole).toString(),
                 QStringLiteral("2.0 KB · 上传 25%"));
        QCOMPARE(first.data(AssistantAttachmentListModel::ProgressRole).toDouble(), 0.25);
        // While the upload runs, removing the chip means cancelling it; once it has failed the
        // label changes to plain removal.
        QCOMPARE(first.data(AssistantAttachmentListModel::RemoveLabelRole).toString(),
                 QStringLiteral("取消上传"));
        QCOMPARE(first.data(AssistantAttachmentListModel::AccessibleNameRole).toString(),
                 QStringLiteral("a.csv，上传 25%"));
        // Hashing has no measured progress, so the role gives -1 and not 0.
        QCOMPARE(model.index(1).data(AssistantAttachmentListModel::ProgressRole).toDouble(), -1.0);

        // The same drafts further on: only the row that changed, no reset.
        model.setDrafts(
            {textsDraft("a", 2048, TextsStatus::failed, 0, ArtifactTransportErrorKind::unavailable, true),
             textsDraft("b", 10, TextsStatus::hashing)});
        // The ids and their order are unchanged, so the model keeps its rows and a view keeps its
        // delegates.
        QCOMPARE(resets.size(), 1);
        QCOMPARE(changes.size(), 1);
        // The second draft is equal to its earlier value and so must not be announced.
        QCOMPARE(changes.first().at(0).toModelIndex().row(), 0);
        QVERIFY(first.data(AssistantAttachmentListModel::FailedRole).toBool());
        QVERIFY(first.data(AssistantAttachmentListModel::RetriableRole).toBool());
        QCOMPARE(first.data(AssistantAttachmentListModel::RemoveLabelRole).toString(),
                 QStringLiteral("移除附件"));
        // A failure that may not be retried offers no retry.
        model.setDrafts(
            {textsDraft("a", 2048, TextsStatus::failed, 0, ArtifactTransportErrorKind::conflict, false)});
        // Draft "b" is gone, so the list no longer has the same ids and the model resets instead
        // of updating a row.
        QCOMPARE(resets.size(), 2);
        // The flag follows the draft: the same failed status was retriable a step earlier.
        QVERIFY(!model.index(0).data(AssistantAttachmentListModel::RetriableRole).toBool());
        QCOMPARE(model.index(0).data(AssistantAttachmentListModel::DetailRole).toString(),
                 QStringLiteral("2.0 KB · 文件已变化，请重新选择"));
        // An empty list clears the earlier rows.
        model.setDrafts({});
        QCOMPARE(model.count(), 0);
    }
};

// The test classes are declared in this source file, so their moc output has to be included at its
// end.
QTEST_MAIN(TestAssistantAttachmentTexts)
#include "tst_assistant_attachment_texts.moc"
