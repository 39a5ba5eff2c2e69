/*
 * Replaces the surroundings of the update code with parts that a test controls. Time moves when a
 * test advances the manual clock, the engine counts requests without acting on them, and the
 * scripted library answers the host over the real channel codec. The clock and the library hand
 * out callbacks that point back to themselves, so both must outlive the objects that use them.
 */
#pragma once

// Shared kit of the update tests: a manual clock for the coordinator's timers, a scripted engine,
// and a scripted library on the update channel.

#include "host/update/update_bridge.h"
#include "host/update/update_coordinator.h"
#include "host/update/update_engine.h"

#include "../../fakes/guarded_test_object.h"
#include "../../fakes/wait_bounds.h"
#include "channels/channel_hub.h"
#include "channels/method_channel.h"

#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

// Lets channel values be used as QTest column types; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(vandrel::channels::ChannelValue)

namespace vandrel::testing {

// Time for the update code: timers fire only inside advance(), in due order.
class ManualUpdateClock {
public:
    // A fixed start in UTC, so results don't depend on the day or time zone of the machine.
    QDateTime now = QDateTime(QDate(2026, 3, 14), QTime(10, 0), Qt::UTC);

    UpdateScheduler scheduler()
    {
        // The scheduler may be copied freely, as it holds just a pointer to this clock; timers
        // from all copies land in the same list.
        return [this](double seconds, std::function<void()> action) {
            return add(seconds, std::move(action), false);
        };
    }
    UpdateScheduler repeatingScheduler()
    {
        return [this](double seconds, std::function<void()> action) {
            return add(seconds, std::move(action), true);
        };
    }
    std::function<QDateTime()> nowFunction()
    {
        return [this] { return now; };
    }

    void advance(double seconds)
    {
        // Runs what falls due up to and including the target. With a repeating timer of 10
        // seconds, advance(25) fires it at 10 and 20, stops at 25 and leaves it due at 30. A
        // repeating interval must be above zero, or the loop would never get past it.
        const double target = m_elapsed + seconds;
        for (;;) {
            // Searched anew on every round because an action may add or cancel timers. A timer
            // added by an action still fires in this call if it is due by the target. Among equal
            // times the one added first wins.
            auto due = std::min_element(m_entries.begin(), m_entries.end(),
                                        [](const auto& a, const auto& b) { return a->due < b->due; });
            if (due == m_entries.end() || (*due)->due > target)
                break;
            // Holds the entry until its action has returned, even if it was removed from the list
            // or the action cancels it.
            std::shared_ptr<Entry> entry = *due;
            // Both times move to the due moment before the action runs, so code that asks for the
            // time inside it sees when the timer fired and not the end of the advance.
            now = now.addMSecs(qint64((entry->due - m_elapsed) * 1000));
            m_elapsed = entry->due;
            // The list is brought up to date before the action: a repeating timer is already set
            // for its next turn, so the action can cancel it, and a single one no longer counts as
            // pending.
            if (entry->repeating)
                entry->due += entry->interval;
            else
                m_entries.erase(due);
            entry->action();
        }
        now = now.addMSecs(qint64((target - m_elapsed) * 1000));
        m_elapsed = target;
    }

    int pendingCount() const { return int(m_entries.size()); }

private:
    struct Entry {
        double due = 0;
        double interval = 0;
        bool repeating = false;
        std::function<void()> action;
    };

    std::shared_ptr<ScheduledCancellable> add(double seconds, std::function<void()> action, bool repeating)
    {
        auto entry =
            std::make_shared<Entry>(Entry{m_elapsed + seconds, seconds, repeating, std::move(action)});
        m_entries.push_back(entry);
        auto cancellable = std::make_shared<ScheduledCancellable>();
        // Holds the entry weakly, so cancelling a timer that has already fired and gone does
        // nothing. Otherwise the entry is found by pointer, which keeps another timer with the
        // same due time in place.
        cancellable->onCancel = [this, weak = std::weak_ptr<Entry>(entry)] {
            if (auto alive = weak.lock())
                std::erase(m_entries, alive);
        };
        return cancellable;
    }

    double m_elapsed = 0;
    std::vector<std::shared_ptr<Entry>> m_entries;
};

// An idle time the desktop tells at once.
inline QCoro::Task<double> idleSecondsAtOnce(double seconds) { co_return seconds; }

// An engine that only records what the host asks of it; the test plays the engine's part.
class ScriptedUpdaterEngine final : public UpdaterEngine {
public:
    // Lives apart from the engine and is shared with it, so a test can still read the counts after
    // giving the engine away. automaticDownloads stays empty until the host sets it, which tells
    // "never set" from "set to false".
    struct Log {
        int starts = 0;
        int userChecks = 0;
        int backgroundChecks = 0;
        std::optional<bool> automaticDownloads;
        std::optional<UpdateError> startError;
    };

    explicit ScriptedUpdaterEngine(std::shared_ptr<Log> log)
        : m_log(std::move(log))
    {
    }
    std::optional<UpdateError> startEngine() override
    {
        ++m_log->starts;
        // With no error scripted this is empty, which stands for a successful start. A scripted
        // error is returned on every start until the test clears it.
        return m_log->startError;
    }
    void checkForUpdates() override { ++m_log->userChecks; }
    void checkForUpdatesInBackground() override { ++m_log->backgroundChecks; }
    void setAutomaticallyDownloadsUpdates(bool automatic) override { m_log->automaticDownloads = automatic; }

private:
    std::shared_ptr<Log> m_log;
};

// The library's end of the update channel, as a test scripts it.
class ScriptedUpdateLibrary {
public:
    // The three ways an activity request can end: a map, an error envelope, or an empty reply,
    // which on a method channel means the method isn't implemented.
    enum class ActivityAnswer { map, error, notImplemented };

    explicit ScriptedUpdateLibrary(channels::ChannelHub& hub)
        : m_hub(hub)
    {
        hub.libraryEnd().setMessageHandler(
            QString::fromLatin1(UpdateBridge::kChannelName),
            [this](const QByteArray& message, channels::BinaryMessenger::Reply reply) {
                answer(message, std::move(reply));
            });
    }

    std::vector<channels::ChannelMap> stateChanges;
    int activityRequests = 0;
    ActivityAnswer activityAnswer = ActivityAnswer::map;
    channels::ChannelValue activityMap = quietActivity(1);

    static channels::ChannelValue activity(qint64 revision, bool ready, qint64 transfers, qint64 drafts,
                                           qint64 blocking)
    {
        channels::ChannelMap map;
        map.insert(QStringLiteral("revision"), revision);
        map.insert(QStringLiteral("ready"), ready);
        map.insert(QStringLiteral("transferCount"), transfers);
        map.insert(QStringLiteral("draftCount"), drafts);
        map.insert(QStringLiteral("blockingOperationCount"), blocking);
        map.insert(QStringLiteral("activeSiteIds"), QStringList());
        return channels::ChannelValue(std::move(map));
    }
    // The quiet case: ready, with no transfers, drafts or blocking operations. Just the revision
    // differs between two such maps.
    static channels::ChannelValue quietActivity(qint64 revision) { return activity(revision, true, 0, 0, 0); }

    // One call from the library to the host; fails the test when nothing comes back.
    channels::MethodResult call(const QString& method, const channels::ChannelValue& arguments = {})
    {
        std::optional<channels::MethodResult> result;
        bool replied = false;
        // The callback writes to locals of this function, so call() must not return before it has
        // run; the wait below ensures that.
        m_hub.libraryEnd().send(
            QString::fromLatin1(UpdateBridge::kChannelName),
            channels::StandardMethodCodec::encodeMethodCall(channels::MethodCall(method, arguments)),
            [&](std::optional<QByteArray> bytes) {
                replied = true;
                result = channels::StandardMethodCodec::decodeEnvelope(bytes);
            });
        if (!vandrel::testing::waitFor([&] { return replied; }))
            vandrel::testing::abandonTest("the host update channel never answered", __FILE__, __LINE__);
        return *result;
    }

    QStringList statesSeen() const
    {
        QStringList states;
        // One entry for each change received, oldest first, including repeated states, so a test
        // can compare the whole sequence.
        for (const channels::ChannelMap& map : stateChanges)
            states << map.value(QStringLiteral("state")).toString();
        return states;
    }

private:
    void answer(const QByteArray& message, channels::BinaryMessenger::Reply reply)
    {
        const channels::MethodCall call = channels::StandardMethodCodec::decodeMethodCall(message);
        if (call.method() == QLatin1String("onStateChanged")) {
            // Recorded before the reply goes out, so the change is already visible when the host
            // learns that it was received.
            stateChanges.push_back(call.arguments().toMap());
            if (reply)
                reply(channels::StandardMethodCodec::encodeSuccessEnvelope({}));
            return;
        }
        if (call.method() == QLatin1String("getActivitySnapshot")) {
            // Counted before the answer is chosen, so requests that end in an error or an empty
            // reply are included.
            ++activityRequests;
            if (activityAnswer == ActivityAnswer::map)
                reply(channels::StandardMethodCodec::encodeSuccessEnvelope(activityMap));
            else if (activityAnswer == ActivityAnswer::error)
                reply(channels::StandardMethodCodec::encodeErrorEnvelope(QStringLiteral("boom"),
                                                                         QStringLiteral("no"), {}));
            else
                reply(std::nullopt);
            return;
        }
        // Other methods get the empty reply for "not implemented" instead of silence, so a host
        // that waits for an answer isn't left hanging.
        if (reply)
            reply(std::nullopt);
    }

    channels::ChannelHub& m_hub;
};

} // namespace vandrel::testing
