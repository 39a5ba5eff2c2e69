// The library's ends of the desktop-status, large-text-reader and clipboard-paste channels
// against a scripted host end over the in-process channel hub.

#include "app/desktop_channels.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/serial_chain.h"
#include "state/home/home_identity_flow.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include "channels/channel_errors.h"
#include "channels/channel_hub.h"
#include "channels/method_channel.h"

#include <QCoroSignal>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

using channels::ChannelMap;
using channels::ChannelValue;
using channels::MethodCall;
using channels::MethodResult;

// How the scripted host answers one call.
enum class DesktopHostAnswer { accept, refuse, missing };

// Both parameters are taken by value, so the coroutine's frame keeps the gate and the result alive
// while it is suspended. A null gate means the answer is given without waiting. The gate's state
// is checked first because the opened signal of a gate that is already open has gone by, and
// waiting for it could go on for ever.
QCoro::Task<MethodResult> answerDesktopCallLater(std::shared_ptr<SerialChainGate> release,
                                                 MethodResult result)
{
    if (release && !release->isOpen())
        co_await qCoro(release.get(), &SerialChainGate::opened);
    co_return result;
}

// The host side of one channel: records every call and answers as scripted, in order (the last
// answer repeats). A held call waits until the test releases it.
struct DesktopHostScript {
    // Declared before the channel, which is built on its host end: members are made in this order
    // and destroyed in reverse, so the channel goes first.
    channels::ChannelHub hub;
    std::unique_ptr<channels::MethodChannel> host;
    QList<MethodCall> calls;
    // Has to hold at least one entry whenever a call arrives, because the handler reads the first
    // one without checking.
    QList<DesktopHostAnswer> answers{DesktopHostAnswer::accept};
    ChannelValue acceptedValue;
    bool holdCalls = false;
    // One gate for each held call, in order of arrival. When calls are held from the start,
    // held[i] belongs to calls[i], and opening it lets that call's answer go.
    QList<std::shared_ptr<SerialChainGate>> held;

    explicit DesktopHostScript(const QString& channel)
        : host(std::make_unique<channels::MethodChannel>(hub.hostEnd(), channel))
    {
        // The handler captures this, so the script object has to stay where it was built for as
        // long as its channel is in use.
        host->setMethodCallHandler([this](MethodCall call) {
            // Recorded before any waiting, so a test can see that a call has arrived while its
            // answer is still held back.
            calls.append(call);
            // With {refuse, accept} the first call takes refuse out of the list; accept is then
            // alone, is no longer removed, and answers the second call and those after it.
            const DesktopHostAnswer answer = answers.size() > 1 ? answers.takeFirst() : answers.first();
            MethodResult result = answer == DesktopHostAnswer::accept ? MethodResult::success(acceptedValue)
                                  : answer == DesktopHostAnswer::refuse
                                      ? MethodResult::error(QStringLiteral("refused"), QStringLiteral("no"))
                                      : MethodResult::notImplemented();
            // Stays null unless calls are held, and a null gate lets the answer through at once.
            std::shared_ptr<SerialChainGate> release;
            if (holdCalls) {
                release = std::make_shared<SerialChainGate>();
                held.append(release);
            }
            return answerDesktopCallLater(release, std::move(result));
        });
    }

    // A call of the host and the reply it got.
    MethodResult hostCall(const QString& channel, const QString& method, const ChannelValue& argument = {})
    {
        // The reply arrives through a callback that writes into these locals by reference, which
        // is why the function waits here for the reply before it reads the result.
        std::optional<MethodResult> result;
        bool replied = false;
        hub.hostEnd().send(channel,
                           channels::StandardMethodCodec::encodeMethodCall(MethodCall(method, argument)),
                           [&](std::optional<QByteArray> bytes) {
                               replied = true;
                               // An absent reply is handed to the codec too, so it is the codec
                               // that decides what kind of result no bytes stand for.
                               result = channels::StandardMethodCodec::decodeEnvelope(bytes);
                           });
        if (!waitFor([&] { return replied; }))
            abandonTest("the channel never answered", __FILE__, __LINE__);
        return *result;
    }
};

// The pending log lines that carry the reader's tag, each without its text up to the first space.
// A line with no space stays whole, since indexOf gives -1 and the cut then starts at 0. The tests
// use it to show that the reader bridge wrote nothing.
QStringList readerLogLines()
{
    QStringList found;
    for (const QString& line : Log::pendingLinesForTesting()) {
        if (line.contains(QStringLiteral("[desktop_large_text_reader]")))
            found.append(line.mid(line.indexOf(QLatin1Char(' ')) + 1));
    }
    return found;
}

// Reduces the recorded calls to the focus values they carried, in order of arrival. Calls of other
// methods are left out, so comparing this list alone would not notice them.
QList<bool> focusSends(const QList<MethodCall>& calls)
{
    QList<bool> sent;
    for (const MethodCall& call : calls) {
        if (call.method() == QLatin1String("setComposerFocused"))
            sent.append(call.arguments().toMap().value(QStringLiteral("focused")).toBool());
    }
    return sent;
}

// Stands in for a composer's paste and leaves a line in the trace at its start and at its end.
// With a gate it stops between the two, which lets a test look at the state while a paste is under
// way; with a null gate both lines are written in one go. The trace is shared because the
// coroutine may still hold it after its caller has moved on.
QCoro::Task<> pasteIntoComposer(std::shared_ptr<QStringList> trace, QString name,
                                std::shared_ptr<SerialChainGate> release)
{
    trace->append(name + QStringLiteral(" paste begins"));
    if (release && !release->isOpen())
        co_await qCoro(release.get(), &SerialChainGate::opened);
    trace->append(name + QStringLiteral(" paste ends"));
}

} // namespace

// Drives the library's bridges from one end of a hub while the test plays the host on the other.
// Most of the functions come in pairs: Qt Test runs the function once for each row that its
// namesake ending in _data adds. Checks that something did not happen first drain the event queue,
// since a late call would otherwise come after the check and go unnoticed.
class TestDesktopChannels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // The log and the shared paste bridge are static state that one test function would hand
        // on to the next, so both are put back before each.
        Log::resetForTesting();
        DesktopClipboardPasteBridge::releaseShared();
        DesktopClipboardPasteBridge::setSharedMaker({});
    }
    void cleanup() { Log::resetForTesting(); }

    void unreadCounts_data()
    {
        // The counts are given to one bridge in turn; "sent" is what the host must see of them,
        // and "accepted" is what the bridge must remember at the end.
        QTest::addColumn<QList<int>>("counts");
        // DesktopHostAnswer values.
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QList<int>>("sent");
        // Optional, so that "nothing accepted yet" can be told from an accepted 0.
        QTest::addColumn<std::optional<int>>("accepted");
        constexpr int accept = int(DesktopHostAnswer::accept);
        constexpr int refuse = int(DesktopHostAnswer::refuse);
        constexpr int missing = int(DesktopHostAnswer::missing);
        // A 0 still has to go out when nothing was accepted before: the bridge may not take 0 as
        // its starting value.
        QTest::newRow("first count always sent")
            << QList<int>{0} << QList<int>{accept} << QList<int>{0} << std::optional<int>(0);
        QTest::newRow("negative sent as 0")
            << QList<int>{-4} << QList<int>{accept} << QList<int>{0} << std::optional<int>(0);
        // The -1 becomes 0 before it is compared, and 0 is what the host has already accepted.
        QTest::newRow("negative after an accepted 0 sends nothing")
            << QList<int>{0, -1} << QList<int>{accept} << QList<int>{0} << std::optional<int>(0);
        QTest::newRow("same count twice sent once")
            << QList<int>{7, 7, 3} << QList<int>{accept} << QList<int>{7, 3} << std::optional<int>(3);
        // The first 7 is refused and so not remembered, the second is sent and accepted, and the
        // third equals the accepted count and is dropped: two sends for three calls.
        QTest::newRow("refused count sent again")
            << QList<int>{7, 7, 7} << QList<int>{refuse, accept} << QList<int>{7, 7} << std::optional<int>(7);
        // Nothing is ever accepted here, so there is no earlier count that the second 2 could
        // repeat.
        QTest::newRow("host without the method: every call sends")
            << QList<int>{2, 2} << QList<int>{missing} << QList<int>{2, 2} << std::optional<int>();
    }

    void unreadCounts()
    {
        QFETCH(QList<int>, counts);
        QFETCH(QList<int>, answers);
        DesktopHostScript host(MethodChannelDesktopStatusBridge::kChannelName);
        // The script starts with one accept of its own, which would otherwise come before the
        // row's answers.
        host.answers.clear();
        for (int answer : answers)
            host.answers.append(DesktopHostAnswer(answer));
        MethodChannelDesktopStatusBridge bridge(host.hub.libraryEnd());
        // Each call is awaited before the next, so the next one sees whether its predecessor was
        // accepted. The refused and missing rows also show that these answers do not throw out of
        // the bridge; an exception would end the test here.
        for (int count : counts)
            awaitTask(bridge.setUnreadCount(count));
        QList<int> sent;
        for (const MethodCall& call : host.calls) {
            QCOMPARE(call.method(), QStringLiteral("setUnreadCount"));
            // The count has to be the only entry of the map.
            QCOMPARE(call.arguments().toMap().size(), 1);
            sent.append(int(call.arguments().toMap().value(QStringLiteral("unread_count")).toInt()));
        }
        QTEST(sent, "sent");
        QTEST(bridge.lastAcceptedCount(), "accepted");
    }

    // A reply the codec cannot read is no refusal of the host: it reaches the caller.
    void brokenStatusReplyReachesTheCaller()
    {
        // A bare hub instead of the scripted host, which answers through a method channel and so
        // would send only well-formed replies.
        channels::ChannelHub hub;
        hub.hostEnd().setMessageHandler(MethodChannelDesktopStatusBridge::kChannelName,
                                        [](const QByteArray&, channels::BinaryMessenger::Reply reply) {
                                            // The length is given explicitly, so exactly these two
                                            // bytes are sent.
                                            reply(QByteArray("\x07\x01", 2));
                                        });
        MethodChannelDesktopStatusBridge bridge(hub.libraryEnd());
        QVERIFY_THROWS_EXCEPTION(channels::ChannelDecodeError, awaitTask(bridge.setUnreadCount(1)));
        // A count whose reply could not be read must not pass for accepted, or the same count
        // would be skipped the next time.
        QVERIFY(!bridge.lastAcceptedCount());
    }

    void readerRefusesTextsWithoutACall_data()
    {
        // Two kinds of text are refused: those with nothing but white space, and those with a NUL
        // anywhere in them.
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("spaces") << QStringLiteral("    ");
        QTest::newRow("line breaks and tabs") << QStringLiteral("\n\t \r\n");
        // There are letters on both sides, so it must be the NUL that has this text refused and
        // not a lack of content.
        QTest::newRow("NUL inside") << QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("cd");
        QTest::newRow("NUL alone") << QString(QChar(u'\0'));
    }

    void readerRefusesTextsWithoutACall()
    {
        QFETCH(QString, text);
        DesktopHostScript host(MethodChannelDesktopLargeTextReaderBridge::kChannelName);
        // The host would answer true, so a false can only come from the reader itself.
        host.acceptedValue = ChannelValue(true);
        MethodChannelDesktopLargeTextReaderBridge reader(host.hub.libraryEnd());
        QCOMPARE(awaitTask(reader.show(text)), false);
        // Gives a call that was sent after all the time to reach the host before the list is
        // checked.
        drainEvents();
        QVERIFY(host.calls.isEmpty());
        QVERIFY(readerLogLines().isEmpty());
    }

    void readerAnswers_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("answer");
        // The value of an accepted call: 1 true, 0 false, -1 null.
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("result");
        // The failure thrown to the caller, which logs it once; empty for an answer.
        QTest::addColumn<QString>("failure");
        const int accept = int(DesktopHostAnswer::accept);
        const int refuse = int(DesktopHostAnswer::refuse);
        const int missing = int(DesktopHostAnswer::missing);
        // Showing and clearing have to treat answers alike, so both get the same five rows. A null
        // answer counts as false, while an error or a missing method is thrown to the caller,
        // unlike in the unread-count bridge, which absorbs both.
        for (const QString& action : {QStringLiteral("show"), QStringLiteral("clear")}) {
            QTest::addRow("%s true", qPrintable(action)) << action << accept << 1 << true << QString();
            QTest::addRow("%s false", qPrintable(action)) << action << accept << 0 << false << QString();
            QTest::addRow("%s null", qPrintable(action)) << action << accept << -1 << false << QString();
            QTest::addRow("%s error answer", qPrintable(action))
                << action << refuse << -1 << false << QStringLiteral("vandrel::channels::MethodChannelError");
            QTest::addRow("%s not implemented", qPrintable(action))
                << action << missing << -1 << false
                << QStringLiteral("vandrel::channels::MissingMethodError");
        }
    }

    void readerAnswers()
    {
        QFETCH(QString, action);
        QFETCH(int, answer);
        QFETCH(int, value);
        QFETCH(QString, failure);
        DesktopHostScript host(MethodChannelDesktopLargeTextReaderBridge::kChannelName);
        host.answers = {DesktopHostAnswer(answer)};
        // A refuse or missing answer does not use this value; those rows carry -1 only to fill the
        // column.
        host.acceptedValue = value < 0 ? ChannelValue() : ChannelValue(value == 1);
        MethodChannelDesktopLargeTextReaderBridge reader(host.hub.libraryEnd());
        // Spaces at both ends, a line break and non-ASCII letters: trimming or a wrong encoding on
        // the way would show in the comparison below.
        const QString text = QStringLiteral("  长文本\n第二行  ");
        QString thrown;
        bool result = false;
        // Whatever is thrown is caught and turned into its type name, so a wrong exception fails
        // the comparison with a readable message, and an empty name means that nothing was thrown.
        // The result keeps its false in that case, as the failure rows expect.
        try {
            result = awaitTask(action == QLatin1String("show") ? reader.show(text) : reader.clear());
        } catch (...) {
            thrown = exceptionTypeName(std::current_exception());
        }
        QCOMPARE(thrown, failure);
        QTEST(result, "result");
        QCOMPARE(host.calls.size(), 1);
        QCOMPARE(host.calls[0].method(), action);
        if (action == QLatin1String("show")) {
            // The text goes as it was given, spaces and all, as the map's only key.
            QCOMPARE(host.calls[0].arguments(), ChannelValue(ChannelMap{{"text", text}}));
        } else {
            QVERIFY(host.calls[0].arguments().isNull());
        }
        // The bridge itself logs nothing: its caller says what failed, once.
        QVERIFY(readerLogLines().isEmpty());
    }

    // The home page's reader clears run one after another: the second reaches the host only
    // once the first has been answered.
    void readerClearsQueueOneAfterAnother()
    {
        DesktopHostScript host(MethodChannelDesktopLargeTextReaderBridge::kChannelName);
        host.acceptedValue = ChannelValue(true);
        // With the answers held, the test decides when the first clear ends, and can look for a
        // second call before that.
        host.holdCalls = true;
        MethodChannelDesktopLargeTextReaderBridge reader(host.hub.libraryEnd());
        // The flow is given pointers to these two, so they are declared before it and outlive it.
        ProviderRuntimeLeaseGuard guard;
        HomeIdentityMembers members;
        HomeIdentityFlowSources sources;
        sources.leaseGuard = &guard;
        sources.identity = &members;
        sources.clearLargeTextReader = [&reader]() { return reader.clear(); };
        HomeIdentityFlow flow(std::move(sources));

        // Both clears are queued before the event loop runs. Each returns a gate that opens once
        // its own clear is done.
        const HomeStepDone first = flow.queueReaderClear();
        const HomeStepDone second = flow.queueReaderClear();
        QVERIFY(waitFor([&host] { return host.calls.size() == 1; }));
        // A second clear that did not wait its turn would get to the host here and make the count
        // 2.
        drainEvents();
        QCOMPARE(host.calls.size(), 1);
        QVERIFY(!first->isOpen());
        // Answers the first clear. That alone must let the second one go out, with no further call
        // from the test.
        host.held[0]->open();
        QVERIFY(waitFor([&host] { return host.calls.size() == 2; }));
        // The second call is at the host, so the first clear must already be reported as done,
        // while the second still waits for its answer.
        QVERIFY(first->isOpen());
        QVERIFY(!second->isOpen());
        host.held[1]->open();
        QVERIFY(waitFor([&second] { return second->isOpen(); }));
        QVERIFY(readerLogLines().isEmpty());
    }

    // Each row: a list of steps on owners "A" and "B" ("bind A", "focus A", "blur B", "unbind A"),
    // then the focus values the host receives, in order, and the owner focused at the end.
    void clipboardFocus_data()
    {
        // What is sent is whether any composer has the focus, not which one. Each focus or blur of
        // a bound owner sends the current state, even when it has not changed.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<bool>>("sends");
        QTest::addColumn<QString>("focused");
        QTest::newRow("owner never bound sends nothing")
            << QStringList{"focus A", "blur A"} << QList<bool>{} << QString();
        QTest::newRow("bind sends nothing") << QStringList{"bind A", "bind B"} << QList<bool>{} << QString();
        QTest::newRow("focus then blur")
            << QStringList{"bind A", "focus A", "blur A"} << QList<bool>{true, false} << QString();
        QTest::newRow("blur while nothing focused sends false again")
            << QStringList{"bind A", "blur A", "blur A"} << QList<bool>{false, false} << QString();
        // The blur of B leaves A focused, so the second send repeats true instead of saying false.
        QTest::newRow("blur of another owner keeps the focused one")
            << QStringList{"bind A", "bind B", "focus A", "blur B"} << QList<bool>{true, true}
            << QString("A");
        // Focusing B takes the focus from A, so A's later blur finds B in place and sends true
        // once more.
        QTest::newRow("focus moves to the last owner")
            << QStringList{"bind A", "bind B", "focus A", "focus B", "blur A"}
            << QList<bool>{true, true, true} << QString("B");
        QTest::newRow("unbind of an owner without focus sends nothing")
            << QStringList{"bind A", "bind B", "focus A", "unbind B"} << QList<bool>{true} << QString("A");
        // The last step is ignored: A is no longer bound, so it can neither take the focus nor
        // cause a third send.
        QTest::newRow("unbind of the focused owner sends false")
            << QStringList{"bind A", "focus A", "unbind A", "focus A"} << QList<bool>{true, false}
            << QString();
        // A second bind replaces the paste function and must neither clear the focus nor send
        // anything.
        QTest::newRow("rebinding keeps the focus")
            << QStringList{"bind A", "focus A", "bind A"} << QList<bool>{true} << QString("A");
    }

    void clipboardFocus()
    {
        QFETCH(QStringList, steps);
        DesktopHostScript host(MethodChannelDesktopClipboardPasteBridge::kChannelName);
        // The host is slow: the sends still arrive one at a time and in order.
        host.holdCalls = true;
        std::unique_ptr<DesktopClipboardPasteBridge> bridge =
            MethodChannelDesktopClipboardPasteBridge::make(host.hub.libraryEnd());
        // The owners serve only as identities; the bridge is given nothing else about them but
        // their addresses.
        QObject ownerA;
        QObject ownerB;
        auto trace = std::make_shared<QStringList>();
        // The steps run straight through without awaiting anything, so all the sends are already
        // queued when the first answer is released below.
        for (const QString& step : steps) {
            const QString verb = step.section(QLatin1Char(' '), 0, 0);
            QObject* owner = step.endsWith(QLatin1Char('A')) ? &ownerA : &ownerB;
            if (verb == QLatin1String("bind"))
                bridge->bind(owner,
                             [trace]() { return pasteIntoComposer(trace, QStringLiteral("x"), nullptr); });
            else if (verb == QLatin1String("unbind"))
                bridge->unbind(owner);
            else
                bridge->setComposerFocused(owner, verb == QLatin1String("focus"));
        }
        QFETCH(QList<bool>, sends);
        // For {true, false}: the first round waits for the call with true, makes sure that the one
        // with false has not arrived, and opens the gate; the second round then does the same for
        // false. A row without sends skips the loop.
        for (qsizetype i = 0; i < sends.size(); ++i) {
            QVERIFY(waitFor([&host, i] { return host.held.size() == i + 1; }));
            drainEvents();
            // Nothing overtakes a send the host has not answered yet.
            QCOMPARE(host.calls.size(), i + 1);
            host.held[i]->open();
        }
        // Completes only after the last answer was released above; the full list is compared after
        // that, so that it is final.
        awaitTask(bridge->sendsSettled());
        QCOMPARE(focusSends(host.calls), sends);
        QFETCH(QString, focused);
        QCOMPARE(bridge->focusedOwner(), focused.isEmpty()               ? nullptr
                                         : focused == QLatin1String("A") ? static_cast<const void*>(&ownerA)
                                                                         : static_cast<const void*>(&ownerB));
    }

    void focusSendsSurviveAHostWithoutTheChannel()
    {
        // Nobody handles the channel at the host end of this hub, so no focus send can succeed.
        // The focus must be tracked all the same, and waiting for the sends must end without an
        // exception.
        channels::ChannelHub hub;
        std::unique_ptr<DesktopClipboardPasteBridge> bridge =
            MethodChannelDesktopClipboardPasteBridge::make(hub.libraryEnd());
        QObject owner;
        bridge->bind(&owner, {});
        bridge->setComposerFocused(&owner, true);
        bridge->setComposerFocused(&owner, false);
        awaitTask(bridge->sendsSettled());
        QCOMPARE(bridge->focusedOwner(), nullptr);
        // A send that fails must not leave a crash entry in the log either.
        for (const QString& line : Log::pendingLinesForTesting())
            QVERIFY2(!line.contains(QStringLiteral("[crash]")), qPrintable(line));
    }

    void pasteRunsTheFocusedComposer()
    {
        DesktopHostScript host(MethodChannelDesktopClipboardPasteBridge::kChannelName);
        // Set before the first shared() call, so that the shared bridge is built on this test's
        // hub.
        DesktopClipboardPasteBridge::setSharedMaker(
            [&host]() { return MethodChannelDesktopClipboardPasteBridge::make(host.hub.libraryEnd()); });
        DesktopClipboardPasteBridge& bridge = DesktopClipboardPasteBridge::shared();
        QCOMPARE(&DesktopClipboardPasteBridge::shared(), &bridge);
        auto trace = std::make_shared<QStringList>();
        // Only the second composer gets this gate; the first would write both of its lines at once
        // if it were ever asked to paste.
        auto release = std::make_shared<SerialChainGate>();
        QObject first;
        QObject second;
        bridge.bind(&first, [trace]() { return pasteIntoComposer(trace, QStringLiteral("first"), nullptr); });
        bridge.bind(&second, [trace, release]() {
            return pasteIntoComposer(trace, QStringLiteral("second"), release);
        });

        // No composer has the focus: answered with null at once, nobody pastes.
        const QString channel = MethodChannelDesktopClipboardPasteBridge::kChannelName;
        // Both composers are bound by now, so being bound is not enough to receive a paste.
        MethodResult reply = host.hostCall(channel, QStringLiteral("pasteImageRequested"));
        QCOMPARE(reply.kind(), MethodResult::Kind::Success);
        QVERIFY(reply.value().isNull());
        QVERIFY(trace->isEmpty());

        // The focused composer pastes, and the answer waits for its paste to end.
        bridge.setComposerFocused(&second, true);
        bool answered = false;
        // Sent directly instead of through hostCall(), which would wait for a reply that cannot
        // come until the gate is opened further down.
        host.hub.hostEnd().send(channel,
                                channels::StandardMethodCodec::encodeMethodCall(
                                    MethodCall(QStringLiteral("pasteImageRequested"))),
                                [&answered](std::optional<QByteArray> bytes) {
                                    // Becomes true only for a success reply. An error or an empty
                                    // reply leaves it false, and the wait after the gate is opened
                                    // then fails.
                                    answered = bytes.has_value()
                                               && channels::StandardMethodCodec::decodeEnvelope(*bytes).kind()
                                                      == MethodResult::Kind::Success;
                                });
        QVERIFY(waitFor([&trace] { return trace->size() == 1; }));
        // An answer sent too early would arrive during this.
        drainEvents();
        QCOMPARE(*trace, QStringList{QStringLiteral("second paste begins")});
        QVERIFY(!answered);
        release->open();
        QVERIFY(waitFor([&answered] { return answered; }));
        // Exactly these two lines: the paste ran once, and the composer without the focus was not
        // asked.
        QCOMPARE(*trace,
                 (QStringList{QStringLiteral("second paste begins"), QStringLiteral("second paste ends")}));
    }

    void unknownHostMethodsAreNotImplemented_data()
    {
        QTest::addColumn<QString>("method");
        // The method exists on this channel, but in the other direction: the library sends it and
        // must not answer it.
        QTest::newRow("focus is the library's to send") << QStringLiteral("setComposerFocused");
        QTest::newRow("unknown") << QStringLiteral("pasteText");
        QTest::newRow("case matters") << QStringLiteral("PasteImageRequested");
    }

    void unknownHostMethodsAreNotImplemented()
    {
        QFETCH(QString, method);
        DesktopHostScript host(MethodChannelDesktopClipboardPasteBridge::kChannelName);
        std::unique_ptr<DesktopClipboardPasteBridge> bridge =
            MethodChannelDesktopClipboardPasteBridge::make(host.hub.libraryEnd());
        QObject owner;
        auto trace = std::make_shared<QStringList>();
        bridge->bind(&owner,
                     [trace]() { return pasteIntoComposer(trace, QStringLiteral("owner"), nullptr); });
        // With a composer focused, a request taken for a paste would leave lines in the trace, so
        // an empty trace shows that the method name alone decided.
        bridge->setComposerFocused(&owner, true);
        const MethodResult reply =
            host.hostCall(MethodChannelDesktopClipboardPasteBridge::kChannelName, method, ChannelValue(true));
        QCOMPARE(reply.kind(), MethodResult::Kind::NotImplemented);
        QVERIFY(trace->isEmpty());
    }

    // The host's messenger went with its window: nothing is sent any more and nothing fails.
    void aMessengerThatIsGoneIsNotUsed()
    {
        DesktopHostScript statusHost(MethodChannelDesktopStatusBridge::kChannelName);
        channels::BinaryMessenger* messenger = &statusHost.hub.libraryEnd();
        // The lambda holds a reference to the pointer, so setting the pointer to null further down
        // changes what the bridges get from then on, although they were built earlier.
        const DesktopMessengerSource source = [&messenger]() { return messenger; };
        MethodChannelDesktopStatusBridge status(source);
        MethodChannelDesktopLargeTextReaderBridge reader(source);
        std::unique_ptr<DesktopClipboardPasteBridge> paste =
            MethodChannelDesktopClipboardPasteBridge::make(source);
        // Sent while the messenger is still there, to show that the source works and to leave an
        // accepted count behind.
        awaitTask(status.setUnreadCount(3));
        QCOMPARE(statusHost.calls.size(), 1);

        messenger = nullptr;
        awaitTask(status.setUnreadCount(4));
        // Without a messenger the reader answers false, just as if the host had said no, and
        // throws nothing.
        QCOMPARE(awaitTask(reader.show(QStringLiteral("正文"))), false);
        QCOMPARE(awaitTask(reader.clear()), false);
        QObject owner;
        paste->bind(&owner, {});
        paste->setComposerFocused(&owner, true);
        awaitTask(paste->sendsSettled());
        drainEvents();
        QCOMPARE(statusHost.calls.size(), 1);
        // The 4 was never sent, so the last accepted count is still 3.
        QCOMPARE(status.lastAcceptedCount(), std::optional<int>(3));
        QVERIFY(readerLogLines().isEmpty());
    }

    // A bridge that is gone takes its channel end along: the host's request is not implemented.
    void aBridgeThatIsGoneAnswersNothing()
    {
        DesktopHostScript host(MethodChannelDesktopClipboardPasteBridge::kChannelName);
        std::unique_ptr<DesktopClipboardPasteBridge> bridge =
            MethodChannelDesktopClipboardPasteBridge::make(host.hub.libraryEnd());
        // A living bridge with no focused composer answers this request with success and null, so
        // the NotImplemented below shows that its handler is gone and not merely that nobody has
        // the focus.
        bridge.reset();
        const MethodResult reply = host.hostCall(MethodChannelDesktopClipboardPasteBridge::kChannelName,
                                                 QStringLiteral("pasteImageRequested"));
        QCOMPARE(reply.kind(), MethodResult::Kind::NotImplemented);
    }
};

QTEST_MAIN(TestDesktopChannels)
#include "tst_desktop_channels.moc"
