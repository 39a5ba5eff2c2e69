// The rules of the room's message rows: the row's form, its bubble's body, skin and widest
// width, the keys, the actions offered, the recall line, the fresh-row rule, the avatar, and the
// quote, bundle and agent status lines around a message.
#include "ui/room/room_row_rules.h"

#include <QTest>

using namespace vandrel;

// Declared once for the folder's unity build, whichever test file comes first.
#ifndef VANDREL_TEST_ROOM_CHAT_ROW_METATYPE
#define VANDREL_TEST_ROOM_CHAT_ROW_METATYPE
// QTest::addColumn and QFETCH carry these types inside QVariant, which needs a metatype for each.
// The macro specialises a Qt template, so it has to sit at global scope with qualified names, and
// a second declaration for the same type in one translation unit would not compile.
Q_DECLARE_METATYPE(vandrel::RoomChatRow)
#endif
Q_DECLARE_METATYPE(vandrel::RoomBodyKind)
Q_DECLARE_METATYPE(vandrel::RoomRowForm)
Q_DECLARE_METATYPE(vandrel::RoomBubbleSkin)
Q_DECLARE_METATYPE(vandrel::RoomNameLine)
Q_DECLARE_METATYPE(vandrel::ImAgentInvocation)

namespace {

// Base row for most of the tables. Its numbers reappear in the expected values: seq 12 becomes
// "room-msg-12" and msgId 120 becomes "msg:120", so changing them here breaks the key tests.
// Fields not set here keep their defaults, which leaves the row neither mine, recalled nor
// restricted. In a unity build these helpers share one anonymous namespace with other test files,
// so their names must stay unique there.
RoomChatRow rulesText(const QString& text = QStringLiteral("好的"))
{
    RoomChatRow row;
    row.seq = 12;
    row.msgId = 120;
    row.text = text;
    row.msgType = QStringLiteral("text");
    row.senderPrincipal = QStringLiteral("staff:7");
    row.roleKind = RoleKind::team;
    return row;
}

// Only the MIME type and the kind vary, because those are the two metadata fields the body tests
// play against each other. Leaving out the kind gives a file whose metadata does not say what it
// is, which is different from having no metadata at all.
ImFileMeta rulesMeta(const QString& mime, const std::optional<QString>& kind = std::nullopt)
{
    return ImFileMeta{.docId = QStringLiteral("d1"),
                      .url = QStringLiteral("https://files.example/d1"),
                      .name = QStringLiteral("报价单.xlsx"),
                      .size = 2048,
                      .mime = mime,
                      .kind = kind};
}

// The media kind and the metadata are passed separately so that a case can drop either one. The
// text is empty, so nothing in the row's words can influence the result.
RoomChatRow rulesFile(std::optional<ImMediaPresentationKind> kind, std::optional<ImFileMeta> meta)
{
    RoomChatRow row = rulesText(QString());
    row.msgType = QStringLiteral("file");
    row.mediaKind = kind;
    row.fileMeta = std::move(meta);
    return row;
}

// Takes the row by value, changes that copy and returns it, so a variant can be built inside a
// chain of << without a named variable and without one case leaking into the next.
RoomChatRow rulesWith(RoomChatRow row, const std::function<void(RoomChatRow&)>& change)
{
    change(row);
    return row;
}

// The link comes from running the real parser on the row's own text, not from a hand-made value.
// The link cases therefore also depend on tryParse accepting this address; if it returned nothing,
// the row would behave as plain text.
RoomChatRow rulesLink(bool reply)
{
    RoomChatRow row = rulesText(QStringLiteral("https://shop.example/p/1"));
    row.link = ImLinkPresentation::tryParse(row.text);
    if (reply)
        row.reply = ImReplyRef{.msgId = 50, .roomSeq = 5, .excerpt = QStringLiteral("看这个")};
    return row;
}

// The message type is what marks a bundle here. The text is its summary, from which the bundle
// tests expect a count to be read when it holds one.
RoomChatRow rulesBundle(const QString& text)
{
    RoomChatRow row = rulesText(text);
    row.msgType = QStringLiteral("forward_bundle");
    return row;
}

// A send the server has not answered yet: seq and msgId are cleared, so the client id is the one
// identifier left. Forgetting to clear either would let the key and fresh-row tests pass through
// the wrong branch.
RoomChatRow rulesEcho(const QString& clientId)
{
    RoomChatRow row = rulesText();
    row.seq.reset();
    row.msgId.reset();
    row.clientMsgId = clientId;
    row.mine = true;
    row.state = RoomRowState::pending;
    return row;
}

// The defaults leave out the wait reason, failure code and retry time, so a case names just the
// ones it is about. retryable is true in every invocation built here, yet a line offers a retry
// only when the separate flag given to roomAgentLines allows it.
ImAgentInvocation rulesInvocation(const QString& status, std::optional<QString> waitReason = std::nullopt,
                                  std::optional<QString> failureCode = std::nullopt,
                                  std::optional<QString> retryAfter = std::nullopt)
{
    return ImAgentInvocation{.invocationId = QStringLiteral("inv-1"),
                             .triggerMsgId = 120,
                             .triggerRoomSeq = 12,
                             .agentId = QStringLiteral("a1"),
                             .status = status,
                             .waitReason = std::move(waitReason),
                             .attempt = 1,
                             .retryable = true,
                             .failureCode = std::move(failureCode),
                             .retryAfterAt = std::move(retryAfter)};
}

} // namespace

// Qt Test calls the private slots in declaration order and pairs them by name: before running X it
// calls X_data, then runs X once for each row added there. A table whose name loses the _data
// suffix would be treated as a test of its own. The two slots without a table run once.
class TstRoomRowRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowForm_data();
    void rowForm();
    void bubbleBody_data();
    void bubbleBody();
    void bubbleSkin_data();
    void bubbleSkin();
    void bubbleMaxWidth_data();
    void bubbleMaxWidth();
    void keys_data();
    void keys();
    void actionsOffered_data();
    void actionsOffered();
    void nameLine_data();
    void nameLine();
    void recallText_data();
    void recallText();
    void freshRow_data();
    void freshRow();
    void avatarOfTheFirstMember();
    void quote_data();
    void quote();
    void bundle_data();
    void bundle();
    void invocationText_data();
    void invocationText();
    void agentLinesListStatusesThenInvocations();
};

void TstRoomRowRules::rowForm_data()
{
    // The << values of a row are matched to the columns by position and checked by type when the
    // test runs, so a column added here needs a value at the same place in every row.
    QTest::addColumn<RoomChatRow>("row");
    QTest::addColumn<RoomRowForm>("form");
    QTest::newRow("someone else's") << rulesText() << RoomRowForm::other;
    QTest::newRow("mine") << rulesWith(rulesText(), [](RoomChatRow& r) { r.mine = true; })
                          << RoomRowForm::own;
    // Recall outranks ownership. The row is both mine and recalled, and the expected form is
    // recalled; testing ownership first would give own here and leave the next case still passing.
    QTest::newRow("recalled, mine") << rulesWith(rulesText(), [](RoomChatRow& r) {
        r.mine = true;
        r.recall = ImRecallInfo{.targetMessageId = 120};
    }) << RoomRowForm::recalled;
    QTest::newRow("recalled, someone else's")
        << rulesWith(rulesText(), [](RoomChatRow& r) { r.recall = ImRecallInfo{.targetMessageId = 120}; })
        << RoomRowForm::recalled;
}

void TstRoomRowRules::rowForm()
{
    // QFETCH looks the column up by the variable's name and checks its type, so renaming a column
    // means renaming it in both the table and the test.
    QFETCH(RoomChatRow, row);
    QFETCH(RoomRowForm, form);
    QCOMPARE(roomRowForm(row), form);
}

void TstRoomRowRules::bubbleBody_data()
{
    // Besides the body kind, each row states the notice for unavailable media. It is empty except
    // in the three mediaUnavailable groups: voice, image and file.
    QTest::addColumn<RoomChatRow>("row");
    QTest::addColumn<bool>("agent");
    QTest::addColumn<RoomBodyKind>("body");
    QTest::addColumn<QString>("unavailable");

    // Sets the role inside the row, while the agent column is passed to roomBubbleBody as a
    // separate argument. The cases keep the two in agreement, so an agent row needs both this
    // helper and true in its column.
    const auto agentRow = [](RoomChatRow row) {
        row.roleKind = RoleKind::agent;
        return row;
    };
    // One mention is enough to switch an agent's text from markdown to inline text, as the case
    // below expects. The text itself is the same in both cases, so the mention list alone makes
    // the difference.
    const ImMention mention{.kind = QStringLiteral("user"), .id = QStringLiteral("staff:8")};
    QTest::newRow("plain text") << rulesText() << false << RoomBodyKind::inlineText << QString();
    QTest::newRow("agent text is markdown")
        << agentRow(rulesText()) << true << RoomBodyKind::markdown << QString();
    QTest::newRow("agent text with mentions is inline text")
        << rulesWith(agentRow(rulesText()), [&](RoomChatRow& r) { r.mentions = {mention}; }) << true
        << RoomBodyKind::inlineText << QString();
    // A link goes ahead of the agent's markdown: the row is an agent's and its text parses as a
    // link, and the card is expected.
    QTest::newRow("agent text that is one link is a link card")
        << agentRow(rulesLink(false)) << true << RoomBodyKind::linkCard << QString();
    // The row still carries a parsed link, so this fails if the link is looked at before the
    // restriction. The restricted bundle further down checks the same order against the message
    // type.
    QTest::newRow("restricted before anything")
        << rulesWith(rulesLink(false), [](RoomChatRow& r) { r.restricted = true; }) << false
        << RoomBodyKind::restricted << QString();
    QTest::newRow("bundle") << rulesBundle(QStringLiteral("共 3 条")) << false << RoomBodyKind::bundle
                            << QString();
    QTest::newRow("restricted bundle")
        << rulesWith(rulesBundle(QString()), [](RoomChatRow& r) { r.restricted = true; }) << false
        << RoomBodyKind::restricted << QString();
    // A file message with nothing to say what it holds is unsupported, not unavailable, so its
    // notice text stays empty.
    QTest::newRow("file without artifact or media kind")
        << rulesFile(std::nullopt, std::nullopt) << false << RoomBodyKind::unsupported << QString();
    // The metadata has to confirm the voice kind. This case and the next share the MIME type
    // audio/mp4 and differ only in the metadata's kind: with "voice" the body plays, without it
    // the row falls to mediaUnavailable and the voice notice.
    QTest::newRow("voice") << rulesFile(ImMediaPresentationKind::voice,
                                        rulesMeta(QStringLiteral("audio/mp4"), QStringLiteral("voice")))
                           << false << RoomBodyKind::voice << QString();
    QTest::newRow("voice without voice metadata")
        << rulesFile(ImMediaPresentationKind::voice, rulesMeta(QStringLiteral("audio/mp4"))) << false
        << RoomBodyKind::mediaUnavailable << QStringLiteral("语音暂时无法播放");
    QTest::newRow("image") << rulesFile(ImMediaPresentationKind::image,
                                        rulesMeta(QStringLiteral("image/png")))
                           << false << RoomBodyKind::image << QString();
    // For images the MIME type decides: image/png passes above, application/pdf is refused here
    // although the media kind says image. Missing metadata, in the next case, ends in the same
    // notice.
    QTest::newRow("image that is no image")
        << rulesFile(ImMediaPresentationKind::image, rulesMeta(QStringLiteral("application/pdf"))) << false
        << RoomBodyKind::mediaUnavailable << QStringLiteral("图片暂时无法显示");
    QTest::newRow("image without metadata")
        << rulesFile(ImMediaPresentationKind::image, std::nullopt) << false << RoomBodyKind::mediaUnavailable
        << QStringLiteral("图片暂时无法显示");
    // Video is the exception among the media kinds: it keeps its body without any metadata, where
    // voice, image and file become unavailable.
    QTest::newRow("video") << rulesFile(ImMediaPresentationKind::video, std::nullopt) << false
                           << RoomBodyKind::video << QString();
    // A plain file needs metadata to be present, and text/plain is accepted as it is. The case
    // after it removes the metadata and gets the file notice.
    QTest::newRow("file card") << rulesFile(ImMediaPresentationKind::file,
                                            rulesMeta(QStringLiteral("text/plain")))
                               << false << RoomBodyKind::fileCard << QString();
    QTest::newRow("file without metadata")
        << rulesFile(ImMediaPresentationKind::file, std::nullopt) << false << RoomBodyKind::mediaUnavailable
        << QStringLiteral("文件暂时不可用");
    // The two artifact cases have neither media kind nor metadata, the same row that was
    // unsupported above, so the descriptor alone turns it into a card. Adding the uploading phase
    // then changes the finished card into the sending one.
    const ArtifactDescriptorV1 artifact{.artifactId = QStringLiteral("art-1"),
                                        .name = QStringLiteral("报告.pdf")};
    QTest::newRow("sent artifact") << rulesWith(rulesFile(std::nullopt, std::nullopt),
                                                [&](RoomChatRow& r) { r.artifact = artifact; })
                                   << false << RoomBodyKind::artifactCard << QString();
    QTest::newRow("artifact on its way") << rulesWith(rulesFile(std::nullopt, std::nullopt),
                                                      [&](RoomChatRow& r) {
                                                          r.artifact = artifact;
                                                          r.filePhase = ImFileSendPhase::uploading;
                                                      })
                                         << false << RoomBodyKind::artifactSending << QString();
}

void TstRoomRowRules::bubbleBody()
{
    // Both functions are checked for every row. That way a body that displays normally also proves
    // that no stray unavailable notice is produced for it.
    QFETCH(RoomChatRow, row);
    QFETCH(bool, agent);
    QFETCH(RoomBodyKind, body);
    QFETCH(QString, unavailable);
    QCOMPARE(roomBubbleBody(row, agent), body);
    QCOMPARE(roomUnavailableMediaOf(row).text, unavailable);
}

void TstRoomRowRules::bubbleSkin_data()
{
    QTest::addColumn<RoomChatRow>("row");
    QTest::addColumn<bool>("mine");
    QTest::addColumn<bool>("desktop");
    QTest::addColumn<RoomBubbleSkin>("skin");
    // The values are the bare flag, then the horizontal and the vertical inset. A bare skin has no
    // insets at all, and a framed one has the same narrow inset of 5 on both axes.
    const RoomBubbleSkin standard{false, 14, 10};
    const RoomBubbleSkin mobileOther{false, 13, 9};
    const RoomBubbleSkin framed{false, 5, 5};
    const RoomBubbleSkin bare{true, 0, 0};
    const ImReplyRef reply{.msgId = 50, .roomSeq = 5, .excerpt = QStringLiteral("看这个")};
    const auto replied = [&](RoomChatRow row) {
        row.reply = reply;
        return row;
    };
    QTest::newRow("text, desktop") << rulesText() << false << true << standard;
    // The smaller insets of 13 and 9 need two things together: not desktop and not mine. The case
    // before changes the first, the case after changes the second, and both go back to 14 and 10.
    QTest::newRow("text, mobile, someone else's") << rulesText() << false << false << mobileOther;
    QTest::newRow("text, mobile, mine") << rulesText() << true << false << standard;
    QTest::newRow("bundle") << rulesBundle(QString()) << false << true << framed;
    // Restriction cancels the special frame: the same bundle drops from 5 and 5 to the ordinary 14
    // and 10, because what is shown is a notice and not the card. The restricted file at the end
    // of the table follows the same rule.
    QTest::newRow("restricted bundle")
        << rulesWith(rulesBundle(QString()), [](RoomChatRow& r) { r.restricted = true; }) << false << true
        << standard;
    // A link by itself fills the bubble without insets. With a reply above it, in the next case,
    // it gets the frame instead, so the reply is not left without a surround.
    QTest::newRow("link") << rulesLink(false) << false << true << bare;
    QTest::newRow("link with a reply") << rulesLink(true) << false << true << framed;
    QTest::newRow("file message without media kind")
        << rulesFile(std::nullopt, std::nullopt) << false << true << standard;
    // The skin follows the media kind and not the metadata. These rows carry no metadata, so an
    // image here would have an unavailable body, yet the expected skin is still bare.
    QTest::newRow("voice") << rulesFile(ImMediaPresentationKind::voice, std::nullopt) << true << true << bare;
    QTest::newRow("image") << rulesFile(ImMediaPresentationKind::image, std::nullopt) << false << true
                           << bare;
    // A reply affects video differently from a link: the skin becomes the ordinary text one and
    // not the frame. As this row is someone else's on mobile, ordinary means 13 and 9.
    QTest::newRow("video with a reply")
        << replied(rulesFile(ImMediaPresentationKind::video, std::nullopt)) << false << false << mobileOther;
    QTest::newRow("file") << rulesFile(ImMediaPresentationKind::file, std::nullopt) << false << true
                          << framed;
    QTest::newRow("restricted file") << rulesWith(rulesFile(ImMediaPresentationKind::file, std::nullopt),
                                                  [](RoomChatRow& r) { r.restricted = true; })
                                     << false << true << standard;
}

void TstRoomRowRules::bubbleSkin()
{
    QFETCH(RoomChatRow, row);
    QFETCH(bool, mine);
    QFETCH(bool, desktop);
    QFETCH(RoomBubbleSkin, skin);
    // The fields are compared one by one, so a failure tells which of the three is wrong.
    const RoomBubbleSkin actual = roomBubbleSkin(row, mine, desktop);
    QCOMPARE(actual.bare, skin.bare);
    QCOMPARE(actual.insetX, skin.insetX);
    QCOMPARE(actual.insetY, skin.insetY);
}

void TstRoomRowRules::bubbleMaxWidth_data()
{
    QTest::addColumn<qreal>("window");
    QTest::addColumn<bool>("desktop");
    QTest::addColumn<bool>("link");
    QTest::addColumn<qreal>("width");
    // On the desktop the width grows with the window and then stops: 700 gives 476, which is 68
    // percent of it, while 1000 and 1200 both give 560, where 68 percent would be 680 and 816.
    QTest::newRow("desktop 1000") << 1000.0 << true << false << 560.0;
    QTest::newRow("desktop 700") << 700.0 << true << false << 476.0;
    QTest::newRow("desktop 1200") << 1200.0 << true << false << 560.0;
    QTest::newRow("mobile 390") << 390.0 << false << false << 292.0;
    // A link has its own range, the same on desktop and mobile: a window of 300 gives the floor of
    // 220 and one of 1000 gives the ceiling of 420. The last case, 400 giving 302, lies between
    // the two and catches a rule that returns just the bounds.
    QTest::newRow("link on 300") << 300.0 << true << true << 220.0;
    QTest::newRow("link on 300, mobile") << 300.0 << false << true << 220.0;
    QTest::newRow("link on 1000") << 1000.0 << true << true << 420.0;
    QTest::newRow("link on 1000, mobile") << 1000.0 << false << true << 420.0;
    QTest::newRow("link on 400") << 400.0 << true << true << 302.0;
}

void TstRoomRowRules::bubbleMaxWidth()
{
    QFETCH(qreal, window);
    QFETCH(bool, desktop);
    QFETCH(bool, link);
    QFETCH(qreal, width);
    // The values are floating point, and QCOMPARE compares qreal with a relative tolerance, so a
    // tiny rounding difference passes but a missing rounding to whole pixels, such as 292.5 for
    // 292, does not.
    QCOMPARE(roomBubbleMaxWidth(window, desktop, link), width);
}

void TstRoomRowRules::keys_data()
{
    QTest::addColumn<RoomChatRow>("row");
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QString>("spaced");
    QTest::addColumn<QString>("quote");
    QTest::addColumn<QString>("bundle");
    // With no client id the identity uses the message id, while the other three keys use the seq.
    // The bundle key is produced for a plain text row too, so having a key does not mean the row
    // is a bundle.
    QTest::newRow("message") << rulesText() << QStringLiteral("room-message-identity:msg:120")
                             << QStringLiteral("room-msg-12") << QStringLiteral("room-quote-12")
                             << QStringLiteral("room-bundle-card-12");
    // Without a seq, the spaced and quote keys fall back to the client id behind a "pending"
    // prefix, and the bundle key is empty.
    QTest::newRow("pending send") << rulesEcho(QStringLiteral("mobile-1-7"))
                                  << QStringLiteral("room-message-identity:client:mobile-1-7")
                                  << QStringLiteral("room-pending-mobile-1-7")
                                  << QStringLiteral("room-quote-pending-mobile-1-7") << QString();
    // The server's copy of my send keeps the client id it came back with.
    QTest::newRow("sent copy with its client id")
        << rulesWith(rulesText(), [](RoomChatRow& r) { r.clientMsgId = QStringLiteral("c9"); })
        << QStringLiteral("room-message-identity:client:c9") << QStringLiteral("room-msg-12")
        << QStringLiteral("room-quote-12") << QStringLiteral("room-bundle-card-12");
    // The identity tries the client id, then the message id, then the seq. Here the first two are
    // absent, so 12 is used; in the case above, client id c9 wins although both server numbers are
    // present. That order keeps the identity of a send stable when its message id and seq arrive,
    // even though its spaced key changes.
    QTest::newRow("seq only") << rulesWith(rulesText(), [](RoomChatRow& r) { r.msgId.reset(); })
                              << QStringLiteral("room-message-identity:seq:12")
                              << QStringLiteral("room-msg-12") << QStringLiteral("room-quote-12")
                              << QStringLiteral("room-bundle-card-12");
    // An empty row yields the bare prefixes and no error. Two such rows would share their keys, so
    // these keys tell rows apart only when at least one identifier is set.
    QTest::newRow("nothing") << RoomChatRow{} << QStringLiteral("room-message-identity:seq:")
                             << QStringLiteral("room-pending-") << QStringLiteral("room-quote-pending-")
                             << QString();
}

void TstRoomRowRules::keys()
{
    QFETCH(RoomChatRow, row);
    QFETCH(QString, identity);
    QFETCH(QString, spaced);
    QFETCH(QString, quote);
    QFETCH(QString, bundle);
    QCOMPARE(roomMessageIdentityKey(row), identity);
    QCOMPARE(roomSpacedRowKey(row), spaced);
    QCOMPARE(roomQuoteKey(row), quote);
    QCOMPARE(roomBundleCardKey(row), bundle);
}

void TstRoomRowRules::actionsOffered_data()
{
    QTest::addColumn<RoomChatRow>("row");
    QTest::addColumn<bool>("retry");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("profile");
    QTest::addColumn<bool>("quoteJump");
    QTest::addColumn<bool>("reEdit");
    // Used on rulesEcho rows, so the failed cases are my own sends without server numbers. The
    // state alone is enough for a retry on a text send; the cases below add what takes it away.
    const auto failed = [](RoomChatRow row) {
        row.state = RoomRowState::failed;
        return row;
    };
    QTest::newRow("failed text send")
        << failed(rulesEcho(QStringLiteral("c1"))) << true << false << true << false << false;
    QTest::newRow("failed file send")
        << rulesWith(failed(rulesEcho(QStringLiteral("c1"))),
                     [](RoomChatRow& r) { r.filePhase = ImFileSendPhase::failed; })
        << true << false << true << false << false;
    // An ambiguous phase withholds the retry even though the state is failed: it is not known
    // whether the file went out, and sending again could post it twice. A phase of failed, just
    // above, still allows it.
    QTest::newRow("failed in the ambiguous phase")
        << rulesWith(failed(rulesEcho(QStringLiteral("c1"))),
                     [](RoomChatRow& r) { r.filePhase = ImFileSendPhase::ambiguous; })
        << false << false << true << false << false;
    // permanentFailure overrides the failed state, so no retry is offered for a send that would
    // fail the same way again.
    QTest::newRow("failed for good") << rulesWith(failed(rulesEcho(QStringLiteral("c1"))),
                                                  [](RoomChatRow& r) { r.permanentFailure = true; })
                                     << false << false << true << false << false;
    QTest::newRow("pending text") << rulesEcho(QStringLiteral("c1")) << false << false << true << false
                                  << false;
    // Cancel needs a transfer in progress. The pending text above has the same state but no file
    // phase, and gets no cancel.
    QTest::newRow("pending upload") << rulesWith(
        rulesEcho(QStringLiteral("c1")), [](RoomChatRow& r) { r.filePhase = ImFileSendPhase::uploading; })
                                    << false << true << true << false << false;
    // The profile action depends on the sender: "staff:7" from the base row and this agent have
    // one. The next two cases lose it, "staff:" because nothing follows the prefix and "guest:9"
    // because the role is team but the principal is not staff.
    QTest::newRow("agent sender") << rulesWith(rulesText(),
                                               [](RoomChatRow& r) {
                                                   r.roleKind = RoleKind::agent;
                                                   r.senderPrincipal = QStringLiteral("agent:a1");
                                               })
                                  << false << false << true << false << false;
    QTest::newRow("\"staff:\" alone")
        << rulesWith(rulesText(), [](RoomChatRow& r) { r.senderPrincipal = QStringLiteral("staff:"); })
        << false << false << false << false << false;
    QTest::newRow("someone outside staff")
        << rulesWith(rulesText(), [](RoomChatRow& r) { r.senderPrincipal = QStringLiteral("guest:9"); })
        << false << false << false << false << false;
    QTest::newRow("reply to a message with a seq")
        << rulesWith(rulesText(), [](RoomChatRow& r) { r.reply = ImReplyRef{.msgId = 50, .roomSeq = 5}; })
        << false << false << true << true << false;
    // A roomSeq of 0 counts as unknown, so there is nowhere to jump to. The message id 50 is the
    // same as in the case above and does not help; 5 against 0 makes the difference.
    QTest::newRow("reply without a seq")
        << rulesWith(rulesText(), [](RoomChatRow& r) { r.reply = ImReplyRef{.msgId = 50, .roomSeq = 0}; })
        << false << false << true << false << false;
    // Re-edit is offered on a row that is recalled and has a draft. The profile stays available,
    // so a recall does not remove the sender's own action.
    QTest::newRow("recalled with re-edit text") << rulesWith(rulesText(), [](RoomChatRow& r) {
        r.recall = ImRecallInfo{.targetMessageId = 120};
        r.hasReEditDraft = true;
    }) << false << false << true << false << true;
}

void TstRoomRowRules::actionsOffered()
{
    QFETCH(RoomChatRow, row);
    QFETCH(bool, retry);
    QFETCH(bool, cancel);
    QFETCH(bool, profile);
    QFETCH(bool, quoteJump);
    QFETCH(bool, reEdit);
    QCOMPARE(roomRowOffersRetry(row), retry);
    QCOMPARE(roomRowOffersCancel(row), cancel);
    QCOMPARE(roomRowOffersProfile(row), profile);
    QCOMPARE(roomRowOffersQuoteJump(row), quoteJump);
    QCOMPARE(roomRowOffersReEdit(row), reEdit);
}

void TstRoomRowRules::nameLine_data()
{
    QTest::addColumn<bool>("agent");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("group");
    QTest::addColumn<RoomNameLine>("line");
    // A person's name appears in a group but not in a direct room, where the other side is
    // obvious. An agent keeps its line in a direct room, and an empty name removes the line even
    // for an agent in a group.
    QTest::newRow("person in a group") << false << QStringLiteral("老王") << true << RoomNameLine::name;
    QTest::newRow("person in a direct room")
        << false << QStringLiteral("老王") << false << RoomNameLine::none;
    QTest::newRow("agent in a direct room")
        << true << QStringLiteral("报价助手") << false << RoomNameLine::agent;
    QTest::newRow("no name") << true << QString() << true << RoomNameLine::none;
}

void TstRoomRowRules::nameLine()
{
    QFETCH(bool, agent);
    QFETCH(QString, name);
    QFETCH(bool, group);
    QFETCH(RoomNameLine, line);
    RoomChatRow row = rulesText();
    // The table holds a flag instead of a role, so this is where it becomes one. The base row is
    // already team, and the false branch just makes that explicit.
    row.roleKind = agent ? RoleKind::agent : RoleKind::team;
    QCOMPARE(roomNameLine(row, name, group), line);
}

void TstRoomRowRules::recallText_data()
{
    QTest::addColumn<QString>("actor");
    QTest::addColumn<bool>("byMe");
    QTest::addColumn<QString>("actorName");
    QTest::addColumn<QString>("senderName");
    QTest::addColumn<QString>("text");
    // The sender is fixed at "staff:7" in the test body, so the actor column decides between the
    // two sentence forms. The same principal gives the short form; "staff:1" gives the form that
    // also names whose message it was.
    QTest::newRow("I recalled mine") << QStringLiteral("staff:7") << true << QStringLiteral("我")
                                     << QStringLiteral("我") << QStringLiteral("你撤回了一条消息");
    QTest::newRow("the sender recalled theirs")
        << QStringLiteral("staff:7") << false << QStringLiteral("老王") << QStringLiteral("老王")
        << QStringLiteral("老王撤回了一条消息");
    QTest::newRow("an admin recalled someone's")
        << QStringLiteral("staff:1") << false << QStringLiteral("管理员") << QStringLiteral("老王")
        << QStringLiteral("管理员撤回了老王的一条消息");
    QTest::newRow("I recalled someone's")
        << QStringLiteral("staff:1") << true << QStringLiteral("我") << QStringLiteral("老王")
        << QStringLiteral("你撤回了老王的一条消息");
    // With both names empty the sentence starts with "有人", so the line never opens with a blank
    // subject.
    QTest::newRow("no sender name") << QStringLiteral("staff:7") << false << QString() << QString()
                                    << QStringLiteral("有人撤回了一条消息");
}

void TstRoomRowRules::recallText()
{
    QFETCH(QString, actor);
    QFETCH(bool, byMe);
    QFETCH(QString, actorName);
    QFETCH(QString, senderName);
    QFETCH(QString, text);
    RoomChatRow row = rulesText();
    row.recall = ImRecallInfo{
        .targetMessageId = 120, .actorPrincipal = actor, .senderPrincipal = QStringLiteral("staff:7")};
    row.recalledByMe = byMe;
    QCOMPARE(roomRecallText(row, actorName, senderName), text);
    // The same names with a row that carries no recall must give an empty text, whatever was
    // passed in.
    QCOMPARE(roomRecallText(rulesText(), actorName, senderName), QString());
}

void TstRoomRowRules::freshRow_data()
{
    QTest::addColumn<RoomChatRow>("given");
    QTest::addColumn<QString>("found");

    // The held rows: a message, a message recalled since, one withheld since, and my send.
    QTest::newRow("by message id, text changed since")
        << rulesWith(rulesText(), [](RoomChatRow& r) { r.seq = 99; }) << QStringLiteral("新的");
    QTest::newRow("by seq without a message id")
        << rulesWith(rulesText(), [](RoomChatRow& r) { r.msgId.reset(); }) << QStringLiteral("新的");
    // The row carries client id c1 and also message id 120, which belong to two different held
    // rows. Expecting "发送中" and not "新的" proves that the client id is tried first.
    QTest::newRow("by client id first")
        << rulesWith(rulesEcho(QStringLiteral("c1")), [](RoomChatRow& r) { r.msgId = 120; })
        << QStringLiteral("发送中");
    // The ids point to a row that is held, but its held copy is recalled, so nothing is returned.
    // The given row shows no sign of the recall, which means the held copy has to be the one
    // examined. The withheld case works the same way.
    QTest::newRow("recalled since") << rulesWith(rulesText(), [](RoomChatRow& r) {
        r.msgId = 130;
        r.seq = 13;
    }) << QString();
    QTest::newRow("withheld since") << rulesWith(rulesText(), [](RoomChatRow& r) {
        r.msgId = 140;
        r.seq = 14;
    }) << QString();
    QTest::newRow("no longer held") << rulesWith(rulesText(), [](RoomChatRow& r) {
        r.msgId = 500;
        r.seq = 50;
    }) << QString();
    // A client id that matches no held row gives nothing; the row has no message id or seq to fall
    // back on.
    QTest::newRow("a client id not held") << rulesEcho(QStringLiteral("c2")) << QString();
}

void TstRoomRowRules::freshRow()
{
    QFETCH(RoomChatRow, given);
    QFETCH(QString, found);
    RoomChatRow recalled = rulesText();
    recalled.seq = 13;
    recalled.msgId = 130;
    recalled.recall = ImRecallInfo{.targetMessageId = 130};
    RoomChatRow withheld = rulesText();
    withheld.seq = 14;
    withheld.msgId = 140;
    withheld.restricted = true;
    RoomChatRow mine = rulesEcho(QStringLiteral("c1"));
    mine.text = QStringLiteral("发送中");
    // The first held row differs from the base row just in its text, "新的" against "好的", so the
    // test can tell the held copy from the one that was passed in.
    const QList<RoomChatRow> rows{rulesText(QStringLiteral("新的")), recalled, withheld, mine};
    const std::optional<RoomChatRow> fresh = roomFreshRow(rows, given);
    // An empty expected text stands for no result. Each held row must therefore have a non-empty
    // text, or a wrong match could look like a correct miss.
    QCOMPARE(fresh.has_value(), !found.isEmpty());
    if (fresh)
        QCOMPARE(fresh->text, found);
}

void TstRoomRowRules::avatarOfTheFirstMember()
{
    // The list covers an address with spaces around it, a blank address followed by a usable one
    // for the same principal, and an entry with no address. Their order matters: swapping the two
    // "staff:8" entries would reverse what is being tested.
    const QList<ImMember> members{
        ImMember{.principal = QStringLiteral("staff:7"),
                 .avatarUrl = QStringLiteral("  https://a.example/7.png ")},
        ImMember{.principal = QStringLiteral("staff:8"), .avatarUrl = QStringLiteral("   ")},
        ImMember{.principal = QStringLiteral("staff:8"),
                 .avatarUrl = QStringLiteral("https://a.example/8.png")},
        ImMember{.principal = QStringLiteral("staff:9")},
    };
    // The spaces around the stored address are trimmed off. Trimming is also why the blank entry
    // for "staff:8" counts as having no address.
    QCOMPARE(roomAvatarOf(members, QStringLiteral("staff:7")),
             std::optional<QString>(QStringLiteral("https://a.example/7.png")));
    // The first entry decides, even when a later one has an address.
    QCOMPARE(roomAvatarOf(members, QStringLiteral("staff:8")), std::nullopt);
    // A member without an address, a principal not in the list and an empty principal all give an
    // empty optional, so callers cannot tell these cases apart from the result.
    QCOMPARE(roomAvatarOf(members, QStringLiteral("staff:9")), std::nullopt);
    QCOMPARE(roomAvatarOf(members, QStringLiteral("staff:10")), std::nullopt);
    QCOMPARE(roomAvatarOf(members, QString()), std::nullopt);
}

void TstRoomRowRules::quote_data()
{
    QTest::addColumn<QString>("principal");
    QTest::addColumn<QString>("display");
    QTest::addColumn<bool>("restricted");
    QTest::addColumn<bool>("recalled");
    // The kind travels as an int, so this enum needs no metatype declaration; both sides are cast
    // before the comparison.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    // A display name of spaces counts as missing, and the part of the principal after the colon
    // takes its place: "staff:1024" gives "1024: 好的".
    QTest::newRow("blank name: the principal's tail")
        << QStringLiteral("staff:1024") << QStringLiteral("  ") << false << false << int(RoomQuoteKind::text)
        << QStringLiteral("1024: 好的");
    QTest::newRow("display name") << QStringLiteral("staff:1024") << QStringLiteral(" 老王 ") << false
                                  << false << int(RoomQuoteKind::text) << QStringLiteral("老王: 好的");
    // With neither a name nor a principal, the excerpt stands alone and the ": " separator goes
    // too.
    QTest::newRow("no name at all") << QString() << QString() << false << false << int(RoomQuoteKind::text)
                                    << QStringLiteral("好的");
    // Both flags are set, so this fixes their order: the restricted notice wins over the recalled
    // one.
    QTest::newRow("withheld wins over recalled")
        << QStringLiteral("staff:1") << QString() << true << true << int(RoomQuoteKind::restricted)
        << QStringLiteral("不可见的消息");
    QTest::newRow("recalled") << QStringLiteral("staff:1") << QString() << false << true
                              << int(RoomQuoteKind::recalled) << QStringLiteral("引用内容已撤回");
}

void TstRoomRowRules::quote()
{
    QFETCH(QString, principal);
    QFETCH(QString, display);
    QFETCH(bool, restricted);
    QFETCH(bool, recalled);
    QFETCH(int, kind);
    QFETCH(QString, text);
    // The excerpt is filled in for every case, including the withheld and recalled ones. Their
    // expected texts therefore also prove that the excerpt does not slip through.
    const RoomQuote quote = roomQuoteOf(ImReplyRef{.msgId = 1,
                                                   .roomSeq = 1,
                                                   .senderPrincipal = principal,
                                                   .senderDisplay = display,
                                                   .excerpt = QStringLiteral("好的"),
                                                   .excerptRestricted = restricted,
                                                   .excerptRecalled = recalled});
    QCOMPARE(int(quote.kind), kind);
    QCOMPARE(quote.text, text);
}

void TstRoomRowRules::bundle_data()
{
    QTest::addColumn<RoomChatRow>("row");
    QTest::addColumn<bool>("present");
    QTest::addColumn<std::optional<qint64>>("count");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("footer");
    // Five previews against a limit of three. Numbering starts at 1, so the expected lines are
    // those of 人1 to 人3 and a wrong start or a wrong order would show.
    QList<ImBundlePreview> five;
    for (int i = 1; i <= 5; ++i)
        five.append(ImBundlePreview{QStringLiteral("人%1").arg(i), QStringLiteral("第 %1 句").arg(i)});
    QTest::newRow("count from the text")
        << rulesBundle(QStringLiteral("共 12 条聊天记录")) << true << std::optional<qint64>(12)
        << QStringList() << QStringLiteral("12 条消息 · 点击查看");
    // The digit 3 inside the JSON must not be taken for a count, and the raw JSON must not reach
    // the footer, which falls back to a fixed label. Text without digits, in the next case, is
    // shown as it is.
    QTest::newRow("raw JSON: no count")
        << rulesBundle(QStringLiteral("{\"items\": 3}")) << true << std::optional<qint64>() << QStringList()
        << QStringLiteral("[聊天记录]");
    QTest::newRow("no digits: the summary")
        << rulesBundle(QStringLiteral("项目组的聊天记录")) << true << std::optional<qint64>() << QStringList()
        << QStringLiteral("项目组的聊天记录");
    // The limit applies to the lines and not to the count: the footer still says 5. Name and
    // sentence are joined with a full-width colon.
    QTest::newRow("at most three lines")
        << rulesWith(rulesBundle(QStringLiteral("5 条")), [&](RoomChatRow& r) { r.bundlePreview = five; })
        << true << std::optional<qint64>(5)
        << QStringList{QStringLiteral("人1：第 1 句"), QStringLiteral("人2：第 2 句"),
                       QStringLiteral("人3：第 3 句")}
        << QStringLiteral("5 条消息 · 点击查看");
    QTest::newRow("withheld: no card")
        << rulesWith(rulesBundle(QStringLiteral("3 条")), [](RoomChatRow& r) { r.restricted = true; })
        << false << std::optional<qint64>() << QStringList() << QString();
    QTest::newRow("not a bundle") << rulesText(QStringLiteral("3 条")) << false << std::optional<qint64>()
                                  << QStringList() << QString();
}

void TstRoomRowRules::bundle()
{
    QFETCH(RoomChatRow, row);
    QFETCH(bool, present);
    QFETCH(std::optional<qint64>, count);
    QFETCH(QStringList, lines);
    QFETCH(QString, footer);
    const std::optional<RoomBundleMeta> meta = roomBundleMetaOf(row);
    QCOMPARE(meta.has_value(), present);
    // Without metadata there is nothing to dereference. The count, lines and footer columns of the
    // two absent cases are therefore placeholders that are not compared.
    if (!meta)
        return;
    QCOMPARE(meta->count, count);
    QCOMPARE(meta->lines, lines);
    QCOMPARE(meta->footer, footer);
    QCOMPARE(kRoomBundleTitle, QStringLiteral("聊天记录"));
}

void TstRoomRowRules::invocationText_data()
{
    QTest::addColumn<ImAgentInvocation>("invocation");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("spinner");
    QTest::newRow("queued, context") << rulesInvocation(QStringLiteral("queued"),
                                                        QStringLiteral("observation_gap"))
                                     << QStringLiteral("等待上下文同步") << true;
    QTest::newRow("queued, offline") << rulesInvocation(QStringLiteral("queued"),
                                                        QStringLiteral("runtime_offline"))
                                     << QStringLiteral("等待 Agent 上线") << true;
    QTest::newRow("queued, one at a time")
        << rulesInvocation(QStringLiteral("queued"), QStringLiteral("single_active"))
        << QStringLiteral("等待前一项处理完成") << true;
    // An unknown wait reason and a missing one share the general waiting text, so a new reason
    // still gives a readable line.
    QTest::newRow("queued, other") << rulesInvocation(QStringLiteral("queued"), QStringLiteral("later"))
                                   << QStringLiteral("等待 Agent 处理") << true;
    QTest::newRow("queued, no reason")
        << rulesInvocation(QStringLiteral("queued")) << QStringLiteral("等待 Agent 处理") << true;
    QTest::newRow("running") << rulesInvocation(QStringLiteral("running")) << QStringLiteral("Agent 正在处理")
                             << true;
    QTest::newRow("succeeded") << rulesInvocation(QStringLiteral("succeeded"))
                               << QStringLiteral("Agent 已回复") << false;
    // The retry time changes the wording but is not printed; without it, the next case drops the
    // "可稍后重试" part. Another failure code, TIMEOUT further down, gives the general failure text.
    QTest::newRow("rate limited, retry after")
        << rulesInvocation(QStringLiteral("failed"), std::nullopt, QStringLiteral("RATE_LIMITED"),
                           QStringLiteral("2026-03-14T09:05:00Z"))
        << QStringLiteral("请求过于频繁，可稍后重试") << false;
    QTest::newRow("rate limited") << rulesInvocation(QStringLiteral("failed"), std::nullopt,
                                                     QStringLiteral("RATE_LIMITED"))
                                  << QStringLiteral("请求过于频繁") << false;
    QTest::newRow("failed") << rulesInvocation(QStringLiteral("failed"), std::nullopt,
                                               QStringLiteral("TIMEOUT"))
                            << QStringLiteral("Agent 处理失败") << false;
    QTest::newRow("cancelled") << rulesInvocation(QStringLiteral("cancelled"))
                               << QStringLiteral("Agent 处理已取消") << false;
    // A status outside the list is shown by its raw name, so "paused" appears at the end of the
    // text. One made of spaces would leave that end blank, so it gets a text of its own. Neither
    // shows a spinner; that is for queued and running.
    QTest::newRow("unlisted status") << rulesInvocation(QStringLiteral("paused"))
                                     << QStringLiteral("Agent 状态：paused") << false;
    QTest::newRow("blank status") << rulesInvocation(QStringLiteral("   "))
                                  << QStringLiteral("Agent 状态未知") << false;
}

void TstRoomRowRules::invocationText()
{
    QFETCH(ImAgentInvocation, invocation);
    QFETCH(QString, text);
    QFETCH(bool, spinner);
    QCOMPARE(roomInvocationStatusText(invocation), text);
    // The third list holds one retry permission per invocation, in the same order. It is false
    // here, which is why the retry id checked below is empty even for the failed invocations that
    // are marked retryable.
    const QList<RoomAgentLine> lines = roomAgentLines({}, {invocation}, {false});
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().key, QStringLiteral("room-invocation-status:inv-1"));
    QCOMPARE(lines.first().spinner, spinner);
    QCOMPARE(lines.first().retryInvocationId, QString());
}

void TstRoomRowRules::agentLinesListStatusesThenInvocations()
{
    // Builds a presentation status where just the id, state and dismissal vary. The id matters
    // because it ends up in the line's key.
    const auto status = [](const QString& id, const QString& state, bool dismissed) {
        return ImAgentPresentationStatus{.invocationId = id,
                                         .attempt = 1,
                                         .agentId = QStringLiteral("a1"),
                                         .triggerEventId = QStringLiteral("e1"),
                                         .triggerRoomSeq = 12,
                                         .state = state,
                                         .dismissed = dismissed};
    };
    // A dismissed status alone shows nothing.
    QVERIFY(roomAgentLines({status(QStringLiteral("p0"), QStringLiteral("done"), true)}, {}, {}).isEmpty());

    // A second id keeps the two invocation lines apart; both would otherwise have the key of
    // "inv-1".
    ImAgentInvocation failed = rulesInvocation(QStringLiteral("failed"));
    failed.invocationId = QStringLiteral("inv-2");
    // Four statuses, of which the dismissed p2 is dropped, and two invocations give 3 + 2 = 5
    // lines. The permissions {false, true} pair with the invocations by position, so inv-2 alone
    // may be retried.
    const QList<RoomAgentLine> lines =
        roomAgentLines({status(QStringLiteral("p1"), QStringLiteral("thinking"), false),
                        status(QStringLiteral("p2"), QStringLiteral("done"), true),
                        status(QStringLiteral("p3"), QStringLiteral("failed"), false),
                        status(QStringLiteral("p4"), QStringLiteral("waving"), false)},
                       {rulesInvocation(QStringLiteral("running")), failed}, {false, true});
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.at(0),
             (RoomAgentLine{
                 QStringLiteral("room-agent-presentation-p1"), QStringLiteral("Agent 正在思考"), true, {}}));
    QCOMPARE(lines.at(1),
             (RoomAgentLine{
                 QStringLiteral("room-agent-presentation-p3"), QStringLiteral("Agent 处理失败"), false, {}}));
    // An unlisted presentation state keeps its line with an empty text, unlike an unlisted
    // invocation status, which is named in the text. Whoever draws the lines has to expect an
    // empty one.
    QCOMPARE(lines.at(2),
             (RoomAgentLine{QStringLiteral("room-agent-presentation-p4"), QString(), false, {}}));
    QCOMPARE(
        lines.at(3),
        (RoomAgentLine{
            QStringLiteral("room-invocation-status:inv-1"), QStringLiteral("Agent 正在处理"), true, {}}));
    // "重试 Agent" only where the room allows it.
    QCOMPARE(lines.at(4), (RoomAgentLine{QStringLiteral("room-invocation-status:inv-2"),
                                         QStringLiteral("Agent 处理失败"), false, QStringLiteral("inv-2")}));
    // Both "done" statuses above are dismissed and produce no line, so the text for that state is
    // checked directly.
    QCOMPARE(roomPresentationStatusText(QStringLiteral("done")), QStringLiteral("Agent 已完成"));
}

// Generates the main function that runs the class. The .moc file is included after it because a
// Q_OBJECT class defined in a .cpp file needs its generated code in the same translation unit.
QTEST_MAIN(TstRoomRowRules)
#include "tst_room_row_rules.moc"
