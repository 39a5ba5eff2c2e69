/*
 * Exercises a hub that carries binary messages between two ends, each with its own handlers by
 * channel name. A message sent at one end is queued, handed to the other end's handler from the
 * event loop, and answered through a reply object that leads back to the sender. The tests send,
 * run the loop with drainEvents(), and compare the collected answers, where an empty optional
 * stands for no bytes. Together they pin down the rule that each message sent with a reply gets
 * exactly one answer, whether the handler is absent, throws, drops its reply or outlives the hub.
 */
#include "channel_test_support.h"

#include "channels/channel_hub.h"

#include <QTest>

#include <memory>
#include <stdexcept>

using namespace vandrel::channels;
using namespace vandrel::testing;

namespace {

// Collects what came back to a sender.
struct Replies {
    // The outer list counts the answers and the optional tells bytes from no bytes, so a missing
    // answer and an empty one cannot be confused.
    QList<std::optional<QByteArray>> received;

    BinaryMessenger::Reply collector()
    {
        // The callback points at this object, which must therefore stay where it is until the
        // answers have arrived.
        return [this](std::optional<QByteArray> reply) { received.append(std::move(reply)); };
    }
};

// Picks an end by flag, so one test body can cover both directions.
BinaryMessenger& end(ChannelHub& hub, bool host) { return host ? hub.hostEnd() : hub.libraryEnd(); }

} // namespace

class TestChannelHub : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void routesToTheOtherEnd_data();
    void routesToTheOtherEnd();
    void missingHandlerAnswersWithNoBytes();
    void deliversInSendOrderNeverInsideSend();
    void answersEachReplyAtMostOnce();
    void handlerThatDropsItsReplyAnswersNoBytes();
    void handlerThatThrowsAnswersNoBytes();
    void handlerLookedUpAtDelivery();
    void hubDestroyedWithMessagesQueued();
    void replyAfterHubDestroyed();
    void notifyWithoutReply();
};

void TestChannelHub::routesToTheOtherEnd_data()
{
    QTest::addColumn<bool>("fromHost");
    QTest::newRow("host to library") << true;
    QTest::newRow("library to host") << false;
}

void TestChannelHub::routesToTheOtherEnd()
{
    QFETCH(bool, fromHost);
    ChannelHub hub;
    QList<QString> seenBy;
    // The same channel name on both ends: only the receiving end's handler may run.
    for (const bool host : {true, false}) {
        const QString who = host ? QStringLiteral("host") : QStringLiteral("library");
        // Registers on the end that receives. Both ends use the same name, so a hub that kept one
        // table for both would call the wrong handler or lose one.
        end(hub, host).setMessageHandler(
            "ch", [&seenBy, who](const QByteArray& message, BinaryMessenger::Reply reply) {
                seenBy.append(who);
                reply(message + "<-" + who.toUtf8());
            });
    }
    Replies replies;
    end(hub, fromHost).send("ch", "ping", replies.collector());
    drainEvents();
    QCOMPARE(seenBy, QList<QString>{fromHost ? QStringLiteral("library") : QStringLiteral("host")});
    QCOMPARE(replies.received.size(), 1);
    // The handler adds its own name to the message, so the bytes show who answered: "ping" from
    // the host comes back as "ping<-library".
    QCOMPARE(*replies.received.first(), QByteArray(fromHost ? "ping<-library" : "ping<-host"));
}

void TestChannelHub::missingHandlerAnswersWithNoBytes()
{
    ChannelHub hub;
    // The receiving end has a handler, but for another channel, so the hub must match by name and
    // not by the mere presence of a handler.
    hub.libraryEnd().setMessageHandler(
        "other", [](const QByteArray&, BinaryMessenger::Reply reply) { reply(QByteArray("x")); });
    Replies replies;
    hub.hostEnd().send("ch", "ping", replies.collector());
    // A handler set on the sender's own end does not count.
    hub.hostEnd().setMessageHandler("ch",
                                    [](const QByteArray&, BinaryMessenger::Reply reply) { reply("y"); });
    // Both messages are still queued at this point, so the handler on the sender's own end exists
    // when either one is delivered, and neither may use it.
    hub.hostEnd().send("ch", "ping", replies.collector());
    drainEvents();
    QCOMPARE(replies.received, (QList<std::optional<QByteArray>>{std::nullopt, std::nullopt}));
}

void TestChannelHub::deliversInSendOrderNeverInsideSend()
{
    ChannelHub hub;
    QList<QByteArray> delivered;
    hub.libraryEnd().setMessageHandler(
        "ch", [&delivered](const QByteArray& message, BinaryMessenger::Reply reply) {
            delivered.append(message);
            reply(message); // answered synchronously: still must not reach the sender inside this call
        });
    hub.libraryEnd().setMessageHandler("other",
                                       [&delivered](const QByteArray& message, BinaryMessenger::Reply reply) {
                                           // The prefix makes the two channels distinguishable in
                                           // the shared list, which shows the order across
                                           // channels and not just within one.
                                           delivered.append("other:" + message);
                                           reply(message);
                                       });
    Replies replies;
    hub.hostEnd().send("ch", "1", replies.collector());
    hub.hostEnd().send("other", "2", replies.collector());
    hub.hostEnd().send("ch", "3", replies.collector());
    // Both lists must still be empty after three sends: a sender can rely on no handler and no
    // callback running before send() returns.
    QVERIFY(delivered.isEmpty());
    QVERIFY(replies.received.isEmpty());

    // One pass over the posted events must deliver all three messages. The replies are checked
    // only after a full drain, as they may need another turn of the loop.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(delivered, (QList<QByteArray>{"1", "other:2", "3"}));
    drainEvents();
    QCOMPARE(replies.received,
             (QList<std::optional<QByteArray>>{QByteArray("1"), QByteArray("2"), QByteArray("3")}));
}

void TestChannelHub::answersEachReplyAtMostOnce()
{
    ChannelHub hub;
    hub.libraryEnd().setMessageHandler("ch", [](const QByteArray&, BinaryMessenger::Reply reply) {
        // Copies of a reply stand for the same single answer, so the first call through either
        // uses it up. Here "first" arrives, and the later bytes and the later empty answer are
        // ignored.
        BinaryMessenger::Reply copy = reply;
        reply(QByteArray("first"));
        copy(QByteArray("second"));
        reply(std::nullopt);
    });
    Replies replies;
    hub.hostEnd().send("ch", "x", replies.collector());
    drainEvents();
    QCOMPARE(replies.received, (QList<std::optional<QByteArray>>{QByteArray("first")}));
}

void TestChannelHub::handlerThatDropsItsReplyAnswersNoBytes()
{
    ChannelHub hub;
    BinaryMessenger::Reply kept;
    // The handler returns without keeping its reply, so the last copy is destroyed unanswered. The
    // sender must then be told that there are no bytes, or it would wait for ever.
    hub.libraryEnd().setMessageHandler("drop", [](const QByteArray&, BinaryMessenger::Reply) {});
    hub.libraryEnd().setMessageHandler(
        "keep", [&kept](const QByteArray&, BinaryMessenger::Reply reply) { kept = std::move(reply); });
    Replies dropped;
    Replies held;
    hub.hostEnd().send("drop", "x", dropped.collector());
    hub.hostEnd().send("keep", "x", held.collector());
    drainEvents();
    QCOMPARE(dropped.received, (QList<std::optional<QByteArray>>{std::nullopt}));
    // A reply still held may be answered later, and then only that answer arrives.
    QVERIFY(held.received.isEmpty());
    // Answers after the handler has long returned. Letting go of the reply on the next line must
    // not send a second, empty answer.
    kept(QByteArray("late"));
    kept = nullptr;
    drainEvents();
    QCOMPARE(held.received, (QList<std::optional<QByteArray>>{QByteArray("late")}));
}

void TestChannelHub::handlerThatThrowsAnswersNoBytes()
{
    ChannelHub hub;
    hub.libraryEnd().setMessageHandler(
        "ch", [](const QByteArray&, BinaryMessenger::Reply) { throw std::runtime_error("handler failed"); });
    // Throws something that does not derive from std::exception, which a handler for that type
    // alone would let escape into the event loop.
    hub.libraryEnd().setMessageHandler("int", [](const QByteArray&, BinaryMessenger::Reply) { throw 7; });
    // The type only: an error's text can carry payload values.
    QTest::ignoreMessage(QtWarningMsg, "handler on \"ch\" threw St13runtime_error");
    QTest::ignoreMessage(QtWarningMsg, "handler on \"int\" threw a non-standard exception");
    Replies replies;
    hub.hostEnd().send("ch", "x", replies.collector());
    hub.hostEnd().send("int", "x", replies.collector());
    drainEvents();
    QCOMPARE(replies.received, (QList<std::optional<QByteArray>>{std::nullopt, std::nullopt}));
}

void TestChannelHub::handlerLookedUpAtDelivery()
{
    ChannelHub hub;
    Replies replies;
    // Sent before any handler exists. It is still answered with "1", because the handler is looked
    // up when the message is delivered and not when it is sent.
    hub.hostEnd().send("late", "1", replies.collector());
    hub.libraryEnd().setMessageHandler("late",
                                       [](const QByteArray& m, BinaryMessenger::Reply reply) { reply(m); });
    hub.libraryEnd().setMessageHandler("gone",
                                       [](const QByteArray& m, BinaryMessenger::Reply reply) { reply(m); });
    hub.hostEnd().send("gone", "2", replies.collector());
    // An empty handler removes the registration. The message is already queued, yet it finds no
    // handler and gets no bytes.
    hub.libraryEnd().setMessageHandler("gone", {});
    drainEvents();
    QCOMPARE(replies.received, (QList<std::optional<QByteArray>>{QByteArray("1"), std::nullopt}));
}

void TestChannelHub::hubDestroyedWithMessagesQueued()
{
    // Held by pointer so that the test can destroy the hub at a chosen moment.
    auto hub = std::make_unique<ChannelHub>();
    int handled = 0;
    hub->libraryEnd().setMessageHandler("ch", [&handled](const QByteArray&, BinaryMessenger::Reply reply) {
        ++handled;
        reply(QByteArray("ok"));
    });
    Replies replies;
    hub->hostEnd().send("ch", "1", replies.collector());
    hub->hostEnd().send("ch", "2", replies.collector());
    // The hub goes while both messages are waiting. They may no longer reach the handler, but each
    // sender must still get its one answer, without bytes.
    hub.reset();
    drainEvents();
    QCOMPARE(handled, 0);
    QCOMPARE(replies.received, (QList<std::optional<QByteArray>>{std::nullopt, std::nullopt}));
}

void TestChannelHub::replyAfterHubDestroyed()
{
    auto hub = std::make_unique<ChannelHub>();
    BinaryMessenger::Reply kept;
    hub->libraryEnd().setMessageHandler(
        "ch", [&kept](const QByteArray&, BinaryMessenger::Reply reply) { kept = std::move(reply); });
    Replies replies;
    hub->hostEnd().send("ch", "1", replies.collector());
    drainEvents();
    // Makes sure that the message was delivered and its reply kept before the hub is destroyed;
    // otherwise the rest would test a queued message instead.
    QVERIFY(kept);
    hub.reset();
    // A reply must work without the hub that created it, so it may not reach back into the
    // destroyed object. The sender still gets "after", and only once.
    kept(QByteArray("after"));
    kept = nullptr;
    drainEvents();
    QCOMPARE(replies.received, (QList<std::optional<QByteArray>>{QByteArray("after")}));
}

void TestChannelHub::notifyWithoutReply()
{
    ChannelHub hub;
    QList<QByteArray> delivered;
    hub.hostEnd().setMessageHandler("ch",
                                    [&delivered](const QByteArray& message, BinaryMessenger::Reply reply) {
                                        delivered.append(message);
                                        reply(QByteArray("ignored"));
                                    });
    // Sent without a callback. The handler still gets a reply it can call, so it need not know
    // whether anyone is listening, and the answer goes nowhere.
    hub.libraryEnd().send("ch", "fire");
    drainEvents();
    QCOMPARE(delivered, QList<QByteArray>{"fire"});
}

QTEST_GUILESS_MAIN(TestChannelHub)
#include "tst_channel_hub.moc"
