#pragma once

// Fails a test whose UI thread stops answering its event loop. The rule it checks: nothing that
// blocks runs on the UI thread; fsynced writes, large encodes and decodes belong on the thread
// pool. A watchdog watches the thread that makes it, from then until stop(), so a test measures
// only the step it names. Tests measure through VERIFY_UI_THREAD_STAYS_FREE:
//
//     VERIFY_UI_THREAD_STAYS_FREE([](UiThreadWindow& window) {
//         HomeIdentityFlowFixture rig;            // set-up, outside the window
//         window.open();
//         QCOMPARE(rig.resolve(BusinessProviderCode::crm), ...);
//         window.close();
//         ...                                     // further checks, outside the window
//     });
//
// Two things fail a window:
// - a stall of 100 ms or more: a helper thread posts a ping to the UI thread every few
//   milliseconds and measures what the UI thread did while the ping waited to be answered: the
//   processor time it used (a large encode) and the time it slept (a sleep, a wait for a lock or
//   for the thread pool), sampled from its state every millisecond. What a loaded machine does to
//   the thread (waiting for a CPU, a host taking its CPU away, a page fault waiting for memory)
//   is neither, so load does not fail a test.
// - any fsync() or fdatasync() made on the UI thread, however short: those calls are replaced
//   in the test program by ones that count the calls of the watched thread (and then sync as
//   before), so a sync that happens to be fast on this disk is caught all the same. Waits for
//   the disk are counted that way rather than as a stall.
//
// One watchdog at a time; it is made, stopped and destroyed on the UI thread.
//
// A stall can still come from the machine now and then (the sampling is coarse; a thread can be
// woken late), but not every time; a stall the code makes comes back in every run. So a
// scenario whose window stalled is run again from scratch, up to three runs, and fails only when
// every run stalled. A sync on the UI thread fails at once.

#include <QByteArray>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vandrel::testing {

class UiThreadWatchdog {
public:
    static constexpr std::chrono::milliseconds kStallLimit{100};

    UiThreadWatchdog();
    ~UiThreadWatchdog();
    UiThreadWatchdog(const UiThreadWatchdog&) = delete;
    UiThreadWatchdog& operator=(const UiThreadWatchdog&) = delete;

    // Ends the window; later calls do nothing. A ping still unanswered counts up to now.
    void stop();

    // The most a ping waited on the UI thread's work: its processor time and its sleep meanwhile.
    std::chrono::milliseconds longestStall() const;
    // fsync() and fdatasync() calls the UI thread made in the window.
    int uiThreadSyncs() const;
    bool stayedFree() const;
    // What the window saw, for the failure message.
    QByteArray report() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

// The window of one run of a scenario: the run opens it where the step it measures begins and
// closes it where the step ends (or leaves it open to the end of the run).
class UiThreadWindow {
public:
    void open();
    void close();
    bool wasOpened() const { return m_watchdog.has_value(); }
    const UiThreadWatchdog* watchdog() const { return m_watchdog ? &*m_watchdog : nullptr; }

private:
    std::optional<UiThreadWatchdog> m_watchdog;
};

struct UiThreadVerdict {
    bool stayedFree = false;
    int runs = 0;
    // Every run's report, for the failure message.
    QByteArray report;
};

// Runs `run` until one of its windows stays free, at most three times; a run that opened no
// window, synced on the UI thread or failed a check of its own ends the measurement.
UiThreadVerdict measureUiThread(const std::function<void(UiThreadWindow&)>& run);

} // namespace vandrel::testing

// Fails the test function unless the UI thread stayed free in a window of `run` (see above).
#define VERIFY_UI_THREAD_STAYS_FREE(run)                                                                     \
    do {                                                                                                     \
        const vandrel::testing::UiThreadVerdict verdict_ = vandrel::testing::measureUiThread(run);           \
        if (QTest::currentTestFailed())                                                                      \
            return;                                                                                          \
        QVERIFY2(verdict_.stayedFree, verdict_.report.constData());                                          \
    } while (false)
