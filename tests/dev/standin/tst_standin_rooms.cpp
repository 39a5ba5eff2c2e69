#include "net/artifact/artifact_access.h"
#include "net/im/im_room_channel.h"
#include "records/artifact/artifact_records.h"
#include "records/artifact/artifact_transfer_records.h"
#include "records/im/im_agent_records.h"
#include "records/im/im_artifact_envelope.h"
#include "records/im/im_errors.h"
#include "records/im/im_file_records.h"
#include "records/im/im_history.h"
#include "records/im/im_room_records.h"
#include "records/im/push_installation.h"
#include "scoped_im_url_allow_lists.h"
#include "standin_test_kit.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QtEndian>

#include <functional>

using namespace vandrel;
using vandrel::testing::awaitTask;
using vandrel::testing::ScopedImUrlAllowLists;
using vandrel::testing::StandinTestKit;
using vandrel::testing::waitFor;

namespace {

// The group must start without quote-helper, since the join test adds that agent and expects the
// first add to succeed.
const QString kRoomsFabric = QStringLiteral("room-group-fabric");
// The room where fabric-helper is already a member; mentionAgent mentions that agent, so its
// callers pass this room.
const QString kRoomsAgentRoom = QStringLiteral("room-agent-fabric");
// Its history has to start with the video message and hold a voice message within the newest 50,
// as the tests look for both there.
const QString kRoomsDirect = QStringLiteral("room-direct-zhou");

// Runs the call and answers "ok" or the name of the refusal's kind, so that one QCOMPARE covers
// both outcomes. The call has to await its task itself, because an exception is caught only while
// it runs. Exceptions other than ImApiException pass through and fail the test.
QString roomsOutcome(const std::function<void()>& call)
{
    try {
        call();
        return QStringLiteral("ok");
    } catch (const ImApiException& refusal) {
        return imErrorKindName(refusal.kind());
    }
}

// Fetches the member list anew on each call, so a result taken before a change can be compared
// with one taken after it. An absent principal gives nullopt; callers that dereference at once
// count on the member being there.
std::optional<ImMember> roomsMemberOf(ImClient& im, const QString& roomId, const QString& principal)
{
    for (const ImMember& member : awaitTask(im.memberList(roomId))) {
        if (member.principal == principal)
            return member;
    }
    return std::nullopt;
}

// A room that is not in the list comes back as a default-constructed summary, not as an error.
// Hidden rooms are found here too: the service keeps them in the list and only sets their flag.
ImRoomSummaryV2 roomsListed(ImClient& im, const QString& roomId)
{
    for (const ImRoomSummaryV2& room : awaitTask(im.roomListV2()).rooms) {
        if (room.roomId == roomId)
            return room;
    }
    return {};
}

} // namespace

// The stand-in IM service's rooms beyond group management: agents joining and leaving a group
// and wearing a picture chosen for it, their runs, the user's settings of a room, voice
// messages, the profile picture, push installations and the managed files of a room.
class TestStandinRooms : public QObject {
    Q_OBJECT

private:
    // Sends `text` into `roomId` mentioning the agent and answers what the room then delivers.
    static QList<ImMessage> mentionAgent(ImClient& im, const QString& roomId, const QString& text, int wanted)
    {
        // Declared before the channel because the channel's callback holds a reference to it:
        // locals are destroyed in reverse order, so the list outlives the channel.
        QList<ImMessage> received;
        // The channel starts from the roomSeq of the newest message, so what it delivers is what
        // comes after that point and the callers' counts leave out older history. The room must
        // hold at least one message, as last() may not be called on an empty list.
        std::unique_ptr<ImRoomChannel> channel = im.openRoom(
            roomId, awaitTask(im.historyPaginate(roomId, 1)).messages.last().roomSeq,
            [&received](const ImMessage& m) { received.append(m); }, [](ImErrorKind) {});
        // Nothing is sent until the socket is up. A connection that takes longer than 20 seconds
        // gives an empty list, which the callers' checks on size or emptiness turn into a failure.
        if (!waitFor([&] { return channel->connected(); }, std::chrono::seconds(20)))
            return {};
        const ImMention agent{.kind = ImMention::kAgentKind, .id = QStringLiteral("fabric-helper")};
        // The correlation id takes the first four characters of the text: "@面料助手 这次会失败" gives
        // "corr-@面料助". Texts that begin alike therefore share an id, which matters if one test
        // ever sends two of them.
        channel->send(text, QStringLiteral("corr-") + text.left(4), {agent}, std::nullopt, std::nullopt);
        // Waiting stops as soon as `wanted` messages are there, and a timeout is not reported: the
        // list is returned as far as it got, so the caller has to check its size.
        [[maybe_unused]] const bool arrived =
            waitFor([&] { return received.size() >= wanted; }, std::chrono::seconds(20));
        awaitTask(channel->close());
        return received;
    }

private Q_SLOTS:
    // An agent joins a group without one and leaves it again, each with its event in the
    // transcript; adding it twice and removing it at an old epoch are refused.
    void agentsJoinAndLeaveAGroup()
    {
        StandinTestKit kit;
        const std::shared_ptr<ImClient> im = kit.im();
        // The member list names an agent with the "agent:" prefix, while the add and remove calls
        // take the bare id.
        const QString agent = QStringLiteral("agent:quote-helper");
        awaitTask(im->agentRoomAdd(QStringLiteral("quote-helper"), QStringLiteral("add-1"), kRoomsFabric));
        const std::optional<ImMember> joined = roomsMemberOf(*im, kRoomsFabric, agent);
        QVERIFY(joined);
        QVERIFY(joined->canMentionAgent());
        QVERIFY(joined->avatarUrl);
        // A page of one message is the newest one, so this also shows that nothing was written to
        // the room after the join event.
        QCOMPARE(awaitTask(im->historyPaginate(kRoomsFabric, 1)).messages.last().managementEvent->eventType,
                 ImManagementEvent::kMemberAdded);
        // The same request again is the same add; another request finds the agent there.
        awaitTask(im->agentRoomAdd(QStringLiteral("quote-helper"), QStringLiteral("add-1"), kRoomsFabric));
        QCOMPARE(roomsOutcome([&] {
                     awaitTask(im->agentRoomAdd(QStringLiteral("quote-helper"), QStringLiteral("add-2"),
                                                kRoomsFabric));
                 }),
                 QStringLiteral("conflict"));

        // The refusal must leave the agent in the group, because the removal that follows uses the
        // epoch read when it joined.
        QCOMPARE(roomsOutcome([&] {
                     awaitTask(im->agentRoomRemove(QStringLiteral("quote-helper"), 9, kRoomsFabric));
                 }),
                 QStringLiteral("staleState"));
        awaitTask(
            im->agentRoomRemove(QStringLiteral("quote-helper"), *joined->membershipEpoch, kRoomsFabric));
        QVERIFY(!roomsMemberOf(*im, kRoomsFabric, agent));
        QCOMPARE(awaitTask(im->historyPaginate(kRoomsFabric, 1)).messages.last().managementEvent->eventType,
                 ImManagementEvent::kMemberRemoved);
        // The service records requests whether or not it applied them. The five are the add, its
        // repeat and the conflicting add, then the stale removal and the one that worked.
        const Json recorded = kit.control("GET", QStringLiteral("im/state")).at("management_requests");
        QStringList endpoints;
        for (const Json& request : recorded)
            endpoints << QString::fromStdString(request.at("endpoint").get<std::string>());
        QCOMPARE(endpoints, QStringList({"/agent.room.add", "/agent.room.add", "/agent.room.add",
                                         "/agent.room.remove", "/agent.room.remove"}));
    }

    // The agent of the agent room wears a picture chosen for the room; the owner changes it
    // and resets it, each at the profile version seen, each announced in the room.
    void agentPictureIsChangedAtTheVersionSeen()
    {
        StandinTestKit kit;
        const std::shared_ptr<ImClient> im = kit.im();
        const QString agent = QStringLiteral("agent:fabric-helper");
        // Dereferenced without a check: the demo agent room has to contain this agent, with its
        // picture and profile version set.
        const ImMember before = *roomsMemberOf(*im, kRoomsAgentRoom, agent);
        QCOMPARE(before.agentAvatarCustomized, std::optional<bool>(true));
        QVERIFY(!kit.fetch(QUrl(*before.avatarUrl)).isEmpty());
        const qint64 version = *before.agentProfileVersion;

        const QString picture = kit.origin() + QStringLiteral("/doc/files/avatar-new-look");
        // A refused change must not raise the version, since the next call still uses `version`.
        // If that is 3, the set at 2 is refused, the set at 3 makes it 4, and the reset further
        // down has to name 4.
        QCOMPARE(roomsOutcome([&] {
                     awaitTask(im->agentRoomAvatarSet(QStringLiteral("fabric-helper"), picture,
                                                      QStringLiteral("look-0"), version - 1,
                                                      QStringLiteral("custom"), kRoomsAgentRoom));
                 }),
                 QStringLiteral("conflict"));
        awaitTask(im->agentRoomAvatarSet(QStringLiteral("fabric-helper"), picture, QStringLiteral("look-1"),
                                         version, QStringLiteral("custom"), kRoomsAgentRoom));
        const ImMember changed = *roomsMemberOf(*im, kRoomsAgentRoom, agent);
        QCOMPARE(changed.avatarUrl, std::optional<QString>(picture));
        QCOMPARE(changed.agentProfileVersion, std::optional<qint64>(version + 1));
        // The notice is looked for as the room's newest message, so it has to be read before the
        // reset writes another.
        const ImMessage notice = awaitTask(im->historyPaginate(kRoomsAgentRoom, 1)).messages.last();
        QVERIFY(notice.system.profileChange);
        QCOMPARE(notice.system.profileChange->profileVersion, version + 1);

        // A reset passes no picture and the mode "default" in place of "custom", with a fresh
        // request id like any other change.
        awaitTask(im->agentRoomAvatarSet(QStringLiteral("fabric-helper"), std::nullopt,
                                         QStringLiteral("look-2"), version + 1, QStringLiteral("default"),
                                         kRoomsAgentRoom));
        const ImMember reset = *roomsMemberOf(*im, kRoomsAgentRoom, agent);
        QCOMPARE(reset.agentAvatarCustomized, std::optional<bool>(false));
        // Only a difference from the chosen picture is asked for; which picture the agent falls
        // back to is left open.
        QVERIFY(reset.avatarUrl != changed.avatarUrl);
    }

    // A run starts with each mention; a question that asks for it fails once, may be retried,
    // and the retry answers.
    void agentRunsAreFollowedAndRetried()
    {
        StandinTestKit kit;
        const std::shared_ptr<ImClient> im = kit.im();
        // One message is enough here: the first one delivered is the user's own question, and its
        // msgId is the key under which the run is looked up.
        const QList<ImMessage> sent =
            mentionAgent(*im, kRoomsAgentRoom, QStringLiteral("@面料助手 这次会失败"), 1);
        QVERIFY(!sent.isEmpty());
        const qint64 trigger = *sent.first().msgId;
        QList<ImAgentInvocation> runs;
        QVERIFY(waitFor(
            [&] {
                // The status is polled because the run goes on in the service after the message is
                // delivered. The size is tested before first(), which may not be called on an
                // empty list.
                runs = awaitTask(im->agentInvocationStatus(kRoomsAgentRoom, {trigger}));
                return runs.size() == 1 && runs.first().statusKind() == ImAgentInvocationStatusKind::failed;
            },
            std::chrono::seconds(20)));
        QVERIFY(runs.first().canRetry());
        // A retry at another attempt is not applied.
        QCOMPARE(awaitTask(im->agentInvocationRetry(5, runs.first().invocationId)).invocation.statusKind(),
                 ImAgentInvocationStatusKind::failed);
        // The retry names the attempt that failed, 1, and the run goes on as attempt 2. The call
        // with 5 before it has to leave the run failed, or there would be nothing to retry here.
        const ImAgentInvocationRetryResult retried =
            awaitTask(im->agentInvocationRetry(1, runs.first().invocationId));
        QCOMPARE(retried.invocation.statusKind(), ImAgentInvocationStatusKind::running);
        QCOMPARE(retried.invocation.attempt, 2);
        QVERIFY(waitFor(
            [&] {
                runs = awaitTask(im->agentInvocationStatus(kRoomsAgentRoom, {trigger}));
                return runs.first().statusKind() == ImAgentInvocationStatusKind::succeeded;
            },
            std::chrono::seconds(20)));
        // Read only after the run has succeeded, when the answer is the newest message of the
        // room; the run must point at that same message.
        const ImMessage reply = awaitTask(im->historyPaginate(kRoomsAgentRoom, 1)).messages.last();
        QCOMPARE(runs.first().replyMsgId, reply.msgId);
        QCOMPARE(reply.msgType, QStringLiteral("agent"));
    }

    // An agent's report is a managed file of its room: it resolves for members of that room,
    // through the IM host, and its bytes are the PDF the descriptor names.
    void roomArtifactsResolveForTheRoomOnly()
    {
        StandinTestKit kit;
        const std::shared_ptr<ImClient> im = kit.im();
        // Three messages are awaited because the report is the third, at index 2, after the user's
        // question and one more message.
        const QList<ImMessage> delivered =
            mentionAgent(*im, kRoomsAgentRoom, QStringLiteral("@面料助手 发我本周报表"), 3);
        QCOMPARE(delivered.size(), 3);
        const std::optional<ImArtifactEnvelope> envelope =
            ImArtifactEnvelope::fromContent(delivered.at(2).content);
        QVERIFY(envelope && envelope->isArtifact());
        // A reference into `envelope`, which therefore has to stay alive and unchanged to the end
        // of the test.
        const ArtifactDescriptorV1& descriptor = *envelope->descriptor;
        QCOMPARE(descriptor.renderType, ArtifactRenderType::pdf);

        const ResolveResultV1 resolved =
            awaitTask(im->resolve(ArtifactResolveRequestV1{.scope = ArtifactScope::room(kRoomsAgentRoom),
                                                           .artifactId = descriptor.artifactId,
                                                           .purpose = ArtifactPurpose::preview}));
        QVERIFY(resolved.ready());
        QCOMPARE(resolved.ready()->accessUrl.host(), QUrl(kit.origin()).host());
        const QByteArray bytes = kit.fetch(resolved.ready()->accessUrl);
        // The size promised in the descriptor has to match the bytes served, so a truncated or
        // different file fails even if it starts like a PDF.
        QCOMPARE(bytes.size(), descriptor.size);
        QVERIFY(bytes.startsWith("%PDF-"));

        // The refusal arrives as an ArtifactAccessException, whereas roomsOutcome catches
        // ImApiException, so it is caught here. The request differs from the one above in its
        // scope alone, which makes the room the reason for the refusal.
        bool refused = false;
        try {
            awaitTask(im->resolve(ArtifactResolveRequestV1{.scope = ArtifactScope::room(kRoomsFabric),
                                                           .artifactId = descriptor.artifactId,
                                                           .purpose = ArtifactPurpose::preview}));
        } catch (const ArtifactAccessException&) {
            refused = true;
        }
        QVERIFY2(refused, "an artifact resolved in a room it was not posted in");
    }

    // 周敏's room begins with a video of the video service, served from the stand-ins' own port:
    // a development build's lists admit it there (a build's of port 443 do not), and its bytes
    // come whole and by range, as the player reads them: a QuickTime movie of 20 s of JPEG frames.
    void directRoomHoldsAPlayableVideo()
    {
        StandinTestKit kit;
        const std::shared_ptr<ImClient> im = kit.im();
        const QList<ImMessage> history = awaitTask(im->historyPaginate(kRoomsDirect, 50)).messages;
        QVERIFY(!history.isEmpty());
        const QString content = history.first().content.value_or(QString());
        const QString host = QUrl(kit.origin()).host();
        // Must be in place before the next fromContent call, which is given no lists and so uses
        // the ones in force. They stay in force until the test ends, which is why the check of
        // lists without the port passes its own explicitly.
        const ScopedImUrlAllowLists development(ImUrlAllowLists({host}, host, QUrl(kit.origin()).port()));
        const std::optional<ImFileMeta> video = ImFileMeta::fromContent(content);
        QVERIFY2(video, qPrintable(content));
        QVERIFY(video->isVod());
        QCOMPARE(video->mime, QStringLiteral("video/quicktime"));
        QCOMPARE(video->durationMs, std::optional<qint64>(20'000));
        QCOMPARE(video->width, std::optional<qint64>(320));
        QCOMPARE(video->height, std::optional<qint64>(180));
        QVERIFY(!ImFileMeta::fromContent(content, ImUrlAllowLists({host}, host)));

        const QByteArray bytes = kit.fetch(QUrl(video->url));
        QCOMPARE(bytes.size(), video->size);
        QCOMPARE(bytes.mid(4, 4), QByteArray("ftyp"));
        // The movie's header: its time scale and duration in that scale.
        const qsizetype header = bytes.indexOf("mvhd");
        // indexOf answers -1 when the text is missing, and 0 is not possible either, because an
        // atom's four size bytes come before its type.
        QVERIFY(header > 0);
        const auto big32 = [&bytes](qsizetype at) {
            return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData() + at));
        };
        // `header` points at the atom's type. Four bytes of type, four of version and flags and
        // two four-byte times come first, so the time scale is at +16 and the duration at +20. A
        // duration of 12000 at a scale of 600, for example, gives 20 seconds.
        QCOMPARE(big32(header + 20) / big32(header + 16), 20u);
        // Each JPEG picture starts with these three bytes, so counting them counts the frames: 20
        // seconds at 5 a second make 100.
        QCOMPARE(bytes.count(QByteArray("\xff\xd8\xff", 3)), 20 * 5);
        const qsizetype frame = bytes.indexOf(QByteArray("\xff\xd8\xff", 3));
        // Cuts out one picture from its start marker through its two-byte end marker. With the
        // start at 1000 and the end marker at 5000, the length is 5000 + 2 - 1000 = 4002 bytes.
        const QImage first =
            QImage::fromData(bytes.mid(frame, bytes.indexOf("\xff\xd9", frame) + 2 - frame), "JPEG");
        QCOMPARE(first.size(), QSize(320, 180));

        // The tail, by range: where the player looks for the header of a movie written last.
        QNetworkAccessManager network;
        QNetworkRequest request{QUrl(video->url)};
        // The range has no end, so it runs to the last byte: for a file of 5000 bytes it reads
        // "bytes=4900-" and covers bytes 4900 to 4999.
        request.setRawHeader("Range",
                             QByteArrayLiteral("bytes=") + QByteArray::number(bytes.size() - 100) + "-");
        QNetworkReply* reply = network.get(request);
        QVERIFY(waitFor([reply] { return reply->isFinished(); }));
        // 206 means the range was honoured; a server that ignores the header answers 200 with the
        // whole file.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
        QCOMPARE(reply->readAll(), bytes.right(100));
        // Qt leaves a finished reply to the caller. If a check above fails and returns early, the
        // reply goes with its parent, the network manager.
        delete reply;
    }

    // Pin, mute and hide as the service keeps them; a hidden room shows again when something
    // newer than what the user saw arrives.
    void roomSettingsAreKept()
    {
        StandinTestKit kit;
        const std::shared_ptr<ImClient> im = kit.im();
        // Each change names just the setting it means to alter. The service has to keep the rest,
        // which is why pinnedAt must come back unchanged after the mute.
        const ImRoomSetting pinned =
            awaitTask(im->roomSetting(kRoomsDirect, ImRoomSettingChange{.pinned = true}));
        QVERIFY(pinned.pinnedAt);
        const ImRoomSetting muted =
            awaitTask(im->roomSetting(kRoomsDirect, ImRoomSettingChange{.muted = true}));
        QCOMPARE(muted.pinnedAt, pinned.pinnedAt);
        QVERIFY(muted.muted);
        // The hide request carries the last seq the user has seen, against which the service can
        // tell a newer message from an old one.
        const qint64 seen = roomsListed(*im, kRoomsDirect).lastSeq;
        QVERIFY(awaitTask(im->roomSetting(kRoomsDirect,
                                          ImRoomSettingChange{.hidden = true, .observedLastSeq = seen}))
                    .hidden);
        const ImRoomSummaryV2 hidden = roomsListed(*im, kRoomsDirect);
        QVERIFY(hidden.hidden && hidden.muted && hidden.pinnedAt);

        // The peer's message has to land in this direct room and raise its last seq above `seen`,
        // which ends the hiding.
        kit.control("POST", QStringLiteral("im/peer-message"));
        QVERIFY(!roomsListed(*im, kRoomsDirect).hidden);
        QVERIFY(!awaitTask(im->roomSetting(kRoomsDirect, ImRoomSettingChange{.pinned = false})).pinnedAt);

        // The four requests are pin, mute, hide and unpin, so index 2 is the hide. Its "pinned" is
        // null rather than false: a setting left out must not read as a request to unpin.
        const Json recorded = kit.control("GET", QStringLiteral("im/state")).at("setting_requests");
        QCOMPARE(recorded.size(), std::size_t(4));
        QCOMPARE(recorded.at(2).at("hidden").get<bool>(), true);
        QVERIFY(recorded.at(2).at("pinned").is_null());
    }

    // A voice message is found in the history by its content, then transcribed and marked as
    // listened to; an id that belongs to no message is refused.
    void voiceMessagesAreTranscribedAndMarkedListened()
    {
        StandinTestKit kit;
        const std::shared_ptr<ImClient> im = kit.im();
        std::optional<qint64> voice;
        for (const ImMessage& message : awaitTask(im->historyPaginate(kRoomsDirect, 50)).messages) {
            // A message without content is parsed as an empty string. Messages that are not files
            // give nullopt and are passed over; if there are several voice messages, the last one
            // on the page is used.
            const std::optional<ImFileMeta> file =
                ImFileMeta::fromContent(message.content.value_or(QString()));
            if (file && file->isVoice())
                voice = message.msgId;
        }
        QVERIFY(voice);
        const ImVoiceTranscript transcript = awaitTask(im->voiceTranscript(*voice));
        QCOMPARE(transcript.status, QStringLiteral("ok"));
        QVERIFY(!transcript.text.isEmpty());
        QVERIFY(awaitTask(im->markVoiceListened(*voice)));
        QCOMPARE(roomsOutcome([&] { awaitTask(im->voiceTranscript(987654)); }), QStringLiteral("notFound"));
    }

    // The chosen picture has to show in each place the program reads it from: the answer to the
    // change, the profile, and the user's entry in a group's member list.
    void profilePictureIsKept()
    {
        StandinTestKit kit;
        const std::shared_ptr<ImClient> im = kit.im();
        QVERIFY(awaitTask(im->profileGet()).avatarUrl);
        const QString picture = kit.origin() + QStringLiteral("/doc/files/avatar-chosen");
        QCOMPARE(awaitTask(im->profileAvatarSet(picture)), picture);
        QCOMPARE(awaitTask(im->profileGet()).avatarUrl, std::optional<QString>(picture));
        QCOMPARE(roomsMemberOf(*im, kRoomsFabric, QStringLiteral("staff:1001"))->avatarUrl,
                 std::optional<QString>(picture));
    }

    // An installation is taken with its revoke lease; the lease alone (no token) revokes it
    // once, a wrong lease never.
    void pushInstallationsAreRevokedByTheirLease()
    {
        StandinTestKit kit;
        const std::shared_ptr<ImClient> im = kit.im();
        // The wrong lease used below has the same length, so the two differ in content alone and
        // the refusal cannot come from the length.
        const QString lease(43, u'a');
        awaitTask(
            im->upsertPushInstallation(PushInstallationUpsert{.appInstanceId = QStringLiteral("install-1"),
                                                              .platform = QStringLiteral("linux"),
                                                              .provider = QStringLiteral("none"),
                                                              .token = QStringLiteral("device-token"),
                                                              .environment = QStringLiteral("production"),
                                                              .revokeLease = lease}));
        // This client is made from the service address without the kit's signed-in client, so the
        // lease is what it has to show for itself.
        const std::shared_ptr<ImClient> anonymous =
            ImClient::leaseOnly(kit.origin() + QStringLiteral("/im"), RoomClientMetadata::fallback());
        // The wrong lease comes first and must leave the installation in place, or the right lease
        // would find nothing to revoke.
        QCOMPARE(roomsOutcome([&] {
                     awaitTask(anonymous->revokePushInstallationWithLease(QStringLiteral("install-1"),
                                                                          QString(43, u'b')));
                 }),
                 QStringLiteral("capabilityDenied"));
        QVERIFY(awaitTask(anonymous->revokePushInstallationWithLease(QStringLiteral("install-1"), lease)));
        // The signed-in client answers false because the lease has already removed the
        // installation, so the order of these two calls matters.
        QVERIFY(!awaitTask(im->revokePushInstallation(QStringLiteral("install-1"))));
    }
};

// QTEST_MAIN supplies main() and runs the private slots as tests; mentionAgent is in a plain
// private section and is not run as one. The .moc include after it is needed because a Q_OBJECT
// class is defined in this .cpp.
QTEST_MAIN(TestStandinRooms)
#include "tst_standin_rooms.moc"
