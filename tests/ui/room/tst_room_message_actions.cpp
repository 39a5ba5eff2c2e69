// The rules of a message's actions: which entries each menu offers in which state and order,
// the recall label, what "复制" copies and the one-line summary of a row, and where the touch
// panel stands on the screen.
#include "test_wait.h"
#include "ui/room/room_message_actions.h"
#include "ui/room/room_message_clipboard.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace vandrel;
using vandrel::testing::awaitTask;

// Declared once for the folder's unity build, whichever test file comes first.
#ifndef VANDREL_TEST_ROOM_CHAT_ROW_METATYPE
#define VANDREL_TEST_ROOM_CHAT_ROW_METATYPE
// Checks the plain functions behind a message's menu without a window: rows and menu inputs go in;
// entries, labels, copied text and panel positions come out. Small helpers build an ordinary text
// or file row and the usual inputs, and a case changes a copy of them through a lambda, so it
// spells out only what differs. Where a test has a _data function, Qt Test runs the test once per
// row and QFETCH reads the columns back by name and type. The custom types are declared as
// metatypes so that they can be such columns.
Q_DECLARE_METATYPE(vandrel::RoomChatRow)
#endif
Q_DECLARE_METATYPE(vandrel::RoomMessageMenuInputs)
Q_DECLARE_METATYPE(vandrel::RoomMessageMenuGeometry)

namespace {

// A text message of someone with both a seq and a msgId, so cases about an unsent message have to
// clear them. The other row helpers start from this one.
RoomChatRow actionsText(const QString& text = QStringLiteral("今天下午发样"))
{
    RoomChatRow row;
    row.seq = 12;
    row.msgId = 120;
    row.text = text;
    row.msgType = QStringLiteral("text");
    row.senderPrincipal = QStringLiteral("staff:7");
    return row;
}

// Only a MIME type that starts with "audio/" gets the kind "voice"; for the rest the kind stays
// unset. The duration is left out unless given, which the voice case without a length relies on.
ImFileMeta actionsMeta(const QString& name, const QString& mime,
                       std::optional<qint64> durationMs = std::nullopt)
{
    return ImFileMeta{.docId = QStringLiteral("d1"),
                      .url = QStringLiteral("https://files.example/d1"),
                      .name = name,
                      .size = 2048,
                      .mime = mime,
                      .kind = mime.startsWith(QLatin1String("audio/"))
                                  ? std::optional(QStringLiteral("voice"))
                                  : std::nullopt,
                      .durationMs = durationMs};
}

// Starts from the text row with its text emptied, so a name in the copied text or the summary can
// only come from the file. Both the meta and the media kind may be missing.
RoomChatRow actionsFile(std::optional<ImFileMeta> meta, std::optional<ImMediaPresentationKind> kind)
{
    RoomChatRow row = actionsText(QString());
    row.msgType = QStringLiteral("file");
    row.fileMeta = std::move(meta);
    row.mediaKind = kind;
    return row;
}

// Takes the row by value and changes that copy, so the rows shared by many cases stay as they were
// built.
RoomChatRow actionsWith(RoomChatRow row, const std::function<void(RoomChatRow&)>& change)
{
    change(row);
    return row;
}

// Everything is wired by default, with the recall offered as well; a case takes away what it is
// about. The change may be left out, and the test before the call is needed because calling an
// empty std::function throws.
RoomMessageMenuInputs actionsInputs(const std::function<void(RoomMessageMenuInputs&)>& change = {})
{
    RoomMessageMenuInputs inputs;
    inputs.embedded = true;
    inputs.forwardingWired = true;
    inputs.hasFileCache = true;
    inputs.recall = RoomRecallMenuState{.label = QStringLiteral("撤回"), .inFlight = false};
    if (change)
        change(inputs);
    return inputs;
}

// Keeps the order of the entries, so comparing the result with a list checks the order together
// with the set.
QStringList actionIds(const QList<RoomMessageMenuAction>& actions)
{
    QStringList ids;
    for (const RoomMessageMenuAction& action : actions)
        ids.append(action.id);
    return ids;
}

QStringList actionLabels(const QList<RoomMessageMenuAction>& actions)
{
    QStringList labels;
    for (const RoomMessageMenuAction& action : actions)
        labels.append(action.label);
    return labels;
}

// Returns a pointer into the caller's list, or null if no entry has the id. The list must outlive
// the pointer, so callers keep it in a variable of their own.
const RoomMessageMenuAction* actionOf(const QList<RoomMessageMenuAction>& actions, const QString& id)
{
    for (const RoomMessageMenuAction& action : actions) {
        if (action.id == id)
            return &action;
    }
    return nullptr;
}

} // namespace

class TstRoomMessageActions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the exact ids for the desktop and the touch menu, in order. The text reader
    // is on the desktop side only, and file and transcript entries stand at different places in
    // the two menus.
    void menuEntries_data()
    {
        QTest::addColumn<RoomChatRow>("row");
        QTest::addColumn<RoomMessageMenuInputs>("inputs");
        QTest::addColumn<QStringList>("desktop");
        QTest::addColumn<QStringList>("mobile");

        const RoomChatRow text = actionsText();
        const RoomChatRow file =
            actionsFile(actionsMeta(QStringLiteral("报价单.xlsx"), QStringLiteral("application/x")),
                        ImMediaPresentationKind::file);
        const RoomChatRow voice =
            actionsFile(actionsMeta(QStringLiteral("v.m4a"), QStringLiteral("audio/mp4"), 5000),
                        ImMediaPresentationKind::voice);
        // Shared inputs for a voice message whose text can be shown, without a recall, so the
        // expected lists end with the ordinary entries.
        const auto voiceInputs = actionsInputs([](RoomMessageMenuInputs& inputs) {
            inputs.voiceTranscriptOffered = true;
            inputs.recall.reset();
        });

        QTest::newRow("my text, everything wired")
            << text << actionsInputs()
            << QStringList{"copy", "large-text-reader", "forward", "reply", "multi-select", "recall"}
            << QStringList{"copy", "forward", "reply", "multi-select", "recall"};
        // Without forwarding the multiple selection goes too, not just the forward entry. The
        // recall stays, as it does not depend on it.
        QTest::newRow("forwarding not wired")
            << text << actionsInputs([](RoomMessageMenuInputs& inputs) { inputs.forwardingWired = false; })
            << QStringList{"copy", "large-text-reader", "reply", "recall"}
            << QStringList{"copy", "reply", "recall"};
        // An unset recall drops the entry altogether; a recall that is merely in flight is another
        // case, tested with the labels.
        QTest::newRow("no recall offered")
            << text << actionsInputs([](RoomMessageMenuInputs& inputs) { inputs.recall.reset(); })
            << QStringList{"copy", "large-text-reader", "forward", "reply", "multi-select"}
            << QStringList{"copy", "forward", "reply", "multi-select"};
        // The row still has its seq and msgId here, so it is the failed state that leaves nothing
        // but copying, even with forwarding wired.
        QTest::newRow("failed text") << actionsWith(text, [](RoomChatRow& row) {
            row.state = RoomRowState::failed;
        }) << actionsInputs([](RoomMessageMenuInputs& inputs) {
            inputs.recall.reset();
        }) << QStringList{"copy"} << QStringList{"copy"};
        // An unsent message has no seq and no msgId for a reply or a forward to point at; its text
        // can still be copied.
        QTest::newRow("pending text without seq") << actionsWith(text, [](RoomChatRow& row) {
            row.state = RoomRowState::pending;
            row.seq.reset();
            row.msgId.reset();
        }) << actionsInputs([](RoomMessageMenuInputs& inputs) {
            inputs.recall.reset();
        }) << QStringList{"copy"} << QStringList{"copy"};
        // The inputs still offer a recall and forwarding, so the empty lists show that a recalled
        // row wins over whatever the inputs allow.
        QTest::newRow("recalled row opens nothing")
            << actionsWith(text, [](RoomChatRow& row) { row.recall = ImRecallInfo{.targetMessageId = 120}; })
            << actionsInputs() << QStringList{} << QStringList{};
        // A short text that quotes another message loses the desktop reader and keeps the rest.
        // The touch list is the same as for a plain text.
        QTest::newRow("quoting text: no reader")
            << actionsWith(text, [](RoomChatRow& row) { row.reply = ImReplyRef{.msgId = 90, .roomSeq = 9}; })
            << actionsInputs([](RoomMessageMenuInputs& inputs) { inputs.recall.reset(); })
            << QStringList{"copy", "forward", "reply", "multi-select"}
            << QStringList{"copy", "forward", "reply", "multi-select"};
        // Only the reader shows the rest of a text the row cuts: a long reply offers it.
        QTest::newRow("quoting a text the row cuts: the reader")
            << actionsWith(actionsText(QString(12000, u'长')),
                           [](RoomChatRow& row) { row.reply = ImReplyRef{.msgId = 90, .roomSeq = 9}; })
            << actionsInputs([](RoomMessageMenuInputs& inputs) { inputs.recall.reset(); })
            << QStringList{"copy", "large-text-reader", "forward", "reply", "multi-select"}
            << QStringList{"copy", "forward", "reply", "multi-select"};
        // The reader has no minimum length: a single character offers it just as a long text does.
        QTest::newRow("one character still reads")
            << actionsText(QStringLiteral("好"))
            << actionsInputs([](RoomMessageMenuInputs& inputs) { inputs.recall.reset(); })
            << QStringList{"copy", "large-text-reader", "forward", "reply", "multi-select"}
            << QStringList{"copy", "forward", "reply", "multi-select"};
        // Only the reader depends on being embedded; forwarding, reply and selection stay in both
        // menus.
        QTest::newRow("not embedded: no reader") << text << actionsInputs([](RoomMessageMenuInputs& inputs) {
            inputs.embedded = false;
            inputs.recall.reset();
        }) << QStringList{"copy", "forward", "reply", "multi-select"}
                                                 << QStringList{"copy", "forward", "reply", "multi-select"};
        // The text is not empty, yet an agent's message gets no reader from its type alone; the
        // next case sets the agentText flag and the entry comes back.
        QTest::newRow("agent answer without agent text")
            << actionsWith(text, [](RoomChatRow& row) { row.msgType = QStringLiteral("agent"); })
            << actionsInputs([](RoomMessageMenuInputs& inputs) { inputs.recall.reset(); })
            << QStringList{"copy", "forward", "reply", "multi-select"}
            << QStringList{"copy", "forward", "reply", "multi-select"};
        QTest::newRow("agent answer with agent text")
            << actionsWith(text,
                           [](RoomChatRow& row) {
                               row.msgType = QStringLiteral("agent");
                               row.agentText = true;
                           })
            << actionsInputs([](RoomMessageMenuInputs& inputs) { inputs.recall.reset(); })
            << QStringList{"copy", "large-text-reader", "forward", "reply", "multi-select"}
            << QStringList{"copy", "forward", "reply", "multi-select"};
        // On the desktop "open" follows the copy at once. On touch it comes after the selection,
        // together with "share", which the desktop does not have, and the recall closes both
        // lists.
        QTest::newRow("file with cache")
            << file << actionsInputs()
            << QStringList{"copy", "open", "forward", "reply", "multi-select", "recall"}
            << QStringList{"copy", "forward", "reply", "multi-select", "open", "share", "recall"};
        // Opening and sharing both need the file cache. Without it the file's menu is that of a
        // message with no file entries at all.
        QTest::newRow("file without cache") << file << actionsInputs([](RoomMessageMenuInputs& inputs) {
            inputs.hasFileCache = false;
            inputs.recall.reset();
        }) << QStringList{"copy", "forward", "reply", "multi-select"}
                                            << QStringList{"copy", "forward", "reply", "multi-select"};
        // The inputs still have the cache and forwarding, so the restriction alone takes away
        // opening, forwarding, replying and selecting.
        QTest::newRow("withheld file")
            << actionsWith(file, [](RoomChatRow& row) { row.restricted = true; })
            << actionsInputs([](RoomMessageMenuInputs& inputs) { inputs.recall.reset(); })
            << QStringList{"copy"} << QStringList{"copy"};
        // The transcript leads the desktop menu and stands fifth on touch, after the selection and
        // ahead of opening and sharing.
        QTest::newRow("voice with transcript")
            << voice << voiceInputs
            << QStringList{"voice-transcript", "copy", "open", "forward", "reply", "multi-select"}
            << QStringList{"copy", "forward", "reply", "multi-select", "voice-transcript", "open", "share"};
        // A bundle can be quoted but not forwarded again, and the selection goes with the
        // forwarding. The reader is missing as well, although the inputs are embedded.
        QTest::newRow("forward bundle: no forward")
            << actionsWith(text, [](RoomChatRow& row) { row.msgType = QStringLiteral("forward_bundle"); })
            << actionsInputs([](RoomMessageMenuInputs& inputs) { inputs.recall.reset(); })
            << QStringList{"copy", "reply"} << QStringList{"copy", "reply"};
    }
    void menuEntries()
    {
        QFETCH(RoomChatRow, row);
        QFETCH(RoomMessageMenuInputs, inputs);
        QFETCH(QStringList, desktop);
        QFETCH(QStringList, mobile);
        const QList<RoomMessageMenuAction> desktopActions = roomDesktopMenuActions(row, inputs);
        QCOMPARE(actionIds(desktopActions), desktop);
        QCOMPARE(actionIds(roomMobileMenuActions(row, inputs)), mobile);
        // The key is the id behind a fixed prefix, for example "room-menu-copy". Only the desktop
        // entries are checked for it.
        for (const RoomMessageMenuAction& action : desktopActions)
            QCOMPARE(action.key, QStringLiteral("room-menu-") + action.id);
    }

    void labelsPerLayout()
    {
        const RoomChatRow file =
            actionsFile(actionsMeta(QStringLiteral("a.pdf"), QStringLiteral("application/pdf")),
                        ImMediaPresentationKind::file);
        // The row is a PDF and still gets the transcript entry: whether it is offered comes from
        // the inputs, not from the kind of file. Expanded turns its label into the one that folds
        // the text away.
        const RoomMessageMenuInputs inputs = actionsInputs([](RoomMessageMenuInputs& in) {
            in.voiceTranscriptOffered = true;
            in.voiceTranscriptExpanded = true;
            in.recall = RoomRecallMenuState{.label = QStringLiteral("撤回王芳的消息"), .inFlight = true};
        });
        // The same actions are worded differently: the desktop has "打开" and "引用" where touch has
        // "用其他应用打开" and "回复". The recall's label is passed through from the inputs unchanged.
        QCOMPARE(actionLabels(roomDesktopMenuActions(file, inputs)),
                 (QStringList{"收起文字", "复制", "打开", "转发", "引用", "多选", "撤回王芳的消息"}));
        QCOMPARE(actionLabels(roomMobileMenuActions(file, inputs)),
                 (QStringList{"复制", "转发", "回复", "多选", "收起文字", "用其他应用打开", "分享",
                              "撤回王芳的消息"}));
        // A recall on its way leaves its entry shown but disabled; every other entry reacts.
        for (const QList<RoomMessageMenuAction>& actions :
             {roomDesktopMenuActions(file, inputs), roomMobileMenuActions(file, inputs)}) {
            for (const RoomMessageMenuAction& action : actions)
                QCOMPARE(action.enabled, action.id != room_action::recall);
        }
        const QList<RoomMessageMenuAction> expanded = roomDesktopMenuActions(file, inputs);
        QCOMPARE(actionOf(expanded, room_action::voiceTranscript)->icon, QStringLiteral("chevronUp"));
        const RoomMessageMenuInputs collapsed =
            actionsInputs([](RoomMessageMenuInputs& in) { in.voiceTranscriptOffered = true; });
        // Kept in a variable because the pointer taken from it next is read over several lines; a
        // temporary list would be gone after the first.
        const QList<RoomMessageMenuAction> collapsedActions = roomDesktopMenuActions(file, collapsed);
        const RoomMessageMenuAction* transcript = actionOf(collapsedActions, room_action::voiceTranscript);
        QCOMPARE(transcript->label, QStringLiteral("转文字"));
        QCOMPARE(transcript->icon, QStringLiteral("transcript"));
    }

    void recallLabel_data()
    {
        QTest::addColumn<bool>("mine");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        // For my own message the name is ignored: "我" does not appear in the label. The other two
        // rows show a name put into the label and an empty name replaced by "这条消息".
        QTest::newRow("mine") << true << QStringLiteral("我") << QStringLiteral("撤回");
        QTest::newRow("someone named") << false << QStringLiteral("王芳") << QStringLiteral("撤回王芳的消息");
        QTest::newRow("someone unnamed") << false << QString() << QStringLiteral("撤回这条消息");
    }
    void recallLabel()
    {
        QFETCH(bool, mine);
        QFETCH(QString, name);
        QFETCH(QString, label);
        QCOMPARE(roomRecallMenuLabel(mine, name), label);
    }

    // Copying and summing up differ on purpose for files: the copy gives something to paste, such
    // as the name, while the summary says what kind of message it is.
    void copyAndSummary_data()
    {
        QTest::addColumn<RoomChatRow>("row");
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("summary");

        QTest::newRow("text") << actionsText() << QStringLiteral("今天下午发样")
                              << QStringLiteral("今天下午发样");
        // The row has no file meta either, so without the restriction being looked at first it
        // would end like the file without meta, with an empty copy and the unsupported label.
        QTest::newRow("withheld keeps its text") << actionsWith(
            actionsFile(std::nullopt, std::nullopt), [](RoomChatRow& row) {
                row.restricted = true;
                row.text = QStringLiteral("内容不可见");
            }) << QStringLiteral("内容不可见") << QStringLiteral("内容不可见");
        // The text holds JSON, which must not reach the clipboard or the summary, so the type's
        // label replaces it in both.
        QTest::newRow("structured bundle")
            << actionsWith(actionsText(QStringLiteral("{\"items\":[]}")),
                           [](RoomChatRow& row) { row.msgType = QStringLiteral("forward_bundle"); })
            << QStringLiteral("[聊天记录]") << QStringLiteral("[聊天记录]");
        QTest::newRow("artifact file")
            << actionsWith(actionsFile(actionsMeta(QStringLiteral("x.bin"), QStringLiteral("a/b")),
                                       ImMediaPresentationKind::file),
                           [](RoomChatRow& row) {
                               ArtifactDescriptorV1 artifact;
                               artifact.artifactId = QStringLiteral("a1");
                               artifact.name = QStringLiteral("面料报告.pdf");
                               row.artifact = artifact;
                           })
            << QStringLiteral("面料报告.pdf") << QStringLiteral("[文件] 面料报告.pdf");
        // There is no name to copy, so the copy is empty, but the summary must still show
        // something and falls back to a label.
        QTest::newRow("file without meta")
            << actionsFile(std::nullopt, std::nullopt) << QString() << QStringLiteral("[不支持的消息]");
        // 5400 ms are written as 5″ in whole seconds. The length goes into the copy only; the
        // summary keeps the bare label, and so does the copy of a voice message without a
        // duration.
        QTest::newRow("voice") << actionsFile(
            actionsMeta(QStringLiteral("v.m4a"), QStringLiteral("audio/mp4"), 5400),
            ImMediaPresentationKind::voice)
                               << QStringLiteral("[语音] 5″") << QStringLiteral("[语音]");
        QTest::newRow("voice without duration") << actionsFile(
            actionsMeta(QStringLiteral("v.m4a"), QStringLiteral("audio/mp4")), ImMediaPresentationKind::voice)
                                                << QStringLiteral("[语音]") << QStringLiteral("[语音]");
        QTest::newRow("image") << actionsFile(
            actionsMeta(QStringLiteral("样衣.jpg"), QStringLiteral("image/jpeg")),
            ImMediaPresentationKind::image)
                               << QStringLiteral("样衣.jpg") << QStringLiteral("[图片]");
        QTest::newRow("document") << actionsFile(
            actionsMeta(QStringLiteral("报价单.xlsx"), QStringLiteral("application/x")),
            ImMediaPresentationKind::file)
                                  << QStringLiteral("报价单.xlsx") << QStringLiteral("[文件] 报价单.xlsx");
    }
    void copyAndSummary()
    {
        QFETCH(RoomChatRow, row);
        QFETCH(QString, copy);
        QFETCH(QString, summary);
        QCOMPARE(roomRowCopyText(row), copy);
        QCOMPARE(roomRowSummaryText(row), summary);
    }

    // One label that needs two lines sets the count for the whole panel, so that entries in it
    // have the same height. The two-character labels of a text message fit on one.
    void labelLines()
    {
        RoomMessageMenuInputs inputs = actionsInputs([](RoomMessageMenuInputs& in) { in.recall.reset(); });
        QCOMPARE(roomMessageMenuLabelLines(roomMobileMenuActions(actionsText(), inputs)), 1);
        const RoomChatRow file =
            actionsFile(actionsMeta(QStringLiteral("a.pdf"), QStringLiteral("application/pdf")),
                        ImMediaPresentationKind::file);
        // "用其他应用打开" is seven characters: every label takes two lines.
        QCOMPARE(roomMessageMenuLabelLines(roomMobileMenuActions(file, inputs)), 2);
        // Back to the text row, whose labels took one line before: the seven characters of the
        // recall label are now the only reason for two.
        inputs.recall = RoomRecallMenuState{.label = QStringLiteral("撤回王芳的消息")};
        QCOMPARE(roomMessageMenuLabelLines(roomMobileMenuActions(actionsText(), inputs)), 2);
    }

    // The picture of a cached file goes to the clipboard decoded; a blank path, an empty file or
    // bytes that are no picture put nothing there.
    void imageClipboard()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QImage picture(12, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const QString png = dir.filePath(QStringLiteral("样衣.png"));
        QVERIFY(picture.save(png));
        const QString empty = dir.filePath(QStringLiteral("empty.png"));
        const QString text = dir.filePath(QStringLiteral("notes.png"));
        // Creates a file of no bytes; the temporary closes it at the end of the statement.
        QFile(empty).open(QIODevice::WriteOnly);
        QFile notes(text);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("not a picture");
        notes.close();

        QList<QImage> written;
        // Takes the place of the clipboard and keeps what it is given, so the test can tell a
        // picture that was written from one that was refused. It reports success, so a false
        // result must come from an earlier step.
        const auto write = [&written](const QImage& image) {
            written.append(image);
            return true;
        };
        // The path is padded with spaces that are not part of the file's name, so it is found only
        // if they are trimmed first.
        QVERIFY(
            awaitTask(writeRoomImageToClipboard(QStringLiteral("  ") + png + QStringLiteral(" "), write)));
        QCOMPARE(written.size(), 1);
        QCOMPARE(written.at(0).size(), QSize(12, 8));
        // Four refusals in turn: a path of spaces, a file without bytes, text under a .png name
        // and a file that does not exist. Each must end in false and not in an exception.
        for (const QString& path :
             {QStringLiteral("   "), empty, text, dir.filePath(QStringLiteral("gone.png"))})
            QVERIFY(!awaitTask(writeRoomImageToClipboard(path, write)));
        // Still the one picture from before: the writer was not called for any of the four.
        QCOMPARE(written.size(), 1);
    }

    // The panel is centred on the anchor and stands 8 above it, or 8 below when there is no room,
    // kept 10 from the screen's sides. The arrow is measured from the panel's left edge and points
    // at the anchor's centre.
    void geometry_data()
    {
        QTest::addColumn<QRectF>("anchor");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("lines");
        // The narrow case is 180 wide: five entries at 32 plus 12 make 172, and centred on 90 the
        // panel would start at 4. The left margin of 10 wins, which puts the arrow at 90 − 10 =
        // 80.
        QTest::addColumn<QSizeF>("screen");
        // In the case near the top, standing above would need 60 − 85 − 8 = −33, which is less
        // than the top inset of 47, so the panel goes to 60 + 40 + 8 = 108.
        QTest::addColumn<QMarginsF>("insets");
        // For the tall bubble a panel below would start at 820 + 8 = 828. The bottom inset and the
        // margin hold it at 844 − 34 − 10 − 85 = 715, over the bubble, and it still counts as
        // below.
        QTest::addColumn<RoomMessageMenuGeometry>("expected");

        // The first case has five entries to a row: 5 × 64 + 12 = 332 wide. The anchor's centre is
        // 200, so left is 200 − 166 = 34, and top is 400 − 148 − 8 = 244.
        const QSizeF phone(390, 844);
        const QMarginsF none;
        // 7 actions: 2 rows of 64 × 62 (one line of 15), panel 2 × 62 + 16 + 1 + 7 = 148 high.
        QTest::newRow("seven actions above a bubble") << QRectF(100, 400, 200, 60) << 7 << 1 << phone << none
                                                      << RoomMessageMenuGeometry{.left = 34,
                                                                                 .top = 244,
                                                                                 .panelWidth = 332,
                                                                                 .itemWidth = 64,
                                                                                 .itemHeight = 62,
                                                                                 .below = false,
                                                                                 .arrowX = 166};
        // A single entry makes a panel of 64 + 12 = 76, so left is 200 − 38 = 162. One row is 62 +
        // 16 + 7 = 85 high, which gives the top 400 − 85 − 8 = 307.
        QTest::newRow("one action") << QRectF(100, 400, 200, 60) << 1 << 1 << phone << none
                                    << RoomMessageMenuGeometry{.left = 162,
                                                               .top = 307,
                                                               .panelWidth = 76,
                                                               .itemWidth = 64,
                                                               .itemHeight = 62,
                                                               .below = false,
                                                               .arrowX = 38};
        // 85 high: no room above a bubble at 60 under a 47 inset, so it goes below, arrow up.
        QTest::newRow("near the top goes below")
            << QRectF(100, 60, 200, 40) << 3 << 1 << phone << QMarginsF(0, 47, 0, 34)
            << RoomMessageMenuGeometry{.left = 98,
                                       .top = 108,
                                       .panelWidth = 204,
                                       .itemWidth = 64,
                                       .itemHeight = 62,
                                       .below = true,
                                       .arrowX = 102};
        // At the far left the panel stops 10 in and the arrow stays 19 from its edge.
        QTest::newRow("far left keeps the arrow in") << QRectF(0, 400, 20, 40) << 5 << 2 << phone << none
                                                     << RoomMessageMenuGeometry{.left = 10,
                                                                                .top = 292,
                                                                                .panelWidth = 332,
                                                                                .itemWidth = 64,
                                                                                .itemHeight = 77,
                                                                                .below = false,
                                                                                .arrowX = 19};
        // The anchor's centre is 380, but the panel may start no further right than 390 − 10 − 332
        // = 48. The arrow would then be at 332, on the panel's edge, and is held at 332 − 19 =
        // 313.
        QTest::newRow("far right keeps the arrow in") << QRectF(370, 400, 20, 40) << 5 << 2 << phone << none
                                                      << RoomMessageMenuGeometry{.left = 48,
                                                                                 .top = 292,
                                                                                 .panelWidth = 332,
                                                                                 .itemWidth = 64,
                                                                                 .itemHeight = 77,
                                                                                 .below = false,
                                                                                 .arrowX = 313};
        // A narrow screen shrinks the entries to the 32 floor.
        QTest::newRow("narrow screen")
            << QRectF(40, 300, 100, 40) << 5 << 1 << QSizeF(180, 400) << QMarginsF(0, 0, 0, 0)
            << RoomMessageMenuGeometry{.left = 10,
                                       .top = 207,
                                       .panelWidth = 172,
                                       .itemWidth = 32,
                                       .itemHeight = 62,
                                       .below = false,
                                       .arrowX = 80};
        // A tall bubble filling the screen: the panel is held inside at the bottom.
        QTest::newRow("held above the bottom")
            << QRectF(50, 20, 300, 800) << 2 << 1 << phone << QMarginsF(0, 0, 0, 34)
            << RoomMessageMenuGeometry{.left = 130,
                                       .top = 715,
                                       .panelWidth = 140,
                                       .itemWidth = 64,
                                       .itemHeight = 62,
                                       .below = true,
                                       .arrowX = 70};
    }
    void geometry()
    {
        QFETCH(QRectF, anchor);
        QFETCH(int, count);
        QFETCH(int, lines);
        QFETCH(QSizeF, screen);
        QFETCH(QMarginsF, insets);
        QFETCH(RoomMessageMenuGeometry, expected);
        // The last argument is the height of one label line. It shows in the entries: 62 high with
        // one line, 77 with two.
        const RoomMessageMenuGeometry actual =
            roomMessageMenuGeometry(anchor, count, lines, screen, insets, 15);
        // The fields are compared one by one, so a failure names the value that is off.
        QCOMPARE(actual.left, expected.left);
        QCOMPARE(actual.top, expected.top);
        QCOMPARE(actual.panelWidth, expected.panelWidth);
        QCOMPARE(actual.itemWidth, expected.itemWidth);
        QCOMPARE(actual.itemHeight, expected.itemHeight);
        QCOMPARE(actual.below, expected.below);
        QCOMPARE(actual.arrowX, expected.arrowX);
        // Holds for each row whatever numbers it expects. The narrowest panel, 76 wide, leaves the
        // arrow the range from 19 to 57.
        QVERIFY(actual.arrowX >= 19 && actual.arrowX <= actual.panelWidth - 19);
    }
};

// No GUI application is needed: QImage works without one, and the test hands in its own writer
// where the system clipboard would require it.
QTEST_GUILESS_MAIN(TstRoomMessageActions)
#include "tst_room_message_actions.moc"
