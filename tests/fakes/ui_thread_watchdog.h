#pragma once

// Fails a test whose UI thread stops answering its event loop. The rule it checks: nothing that
// blocks runs on the UI thread; fsynced writes, large encodes and decodes belong on the thread
// pool. A watchdog watches the thread that makes it, from then until stop(), so a test measures
// only the step it names:
//
//     UiThreadWatchdog watchdog;
//     QCOMPARE(rig.resolve(BusinessProviderCode::crm), ...);
//     VERIFY_UI_THREAD_FREE(watchdog);
//
// Two things fail the window:
// - a stall of 100 ms or more: a helper thread posts a ping to the UI thread every few
//   milliseconds and times how long it waits to be answered. Time the UI thread spent ready to
//   run but waiting for a CPU (a loaded machine) is taken off each wait, as the kernel counts
//   it, so load does not fail a test; time it spent computing or blocked in the kernel counts.
// - any fsync() or fdatasync() made on the UI thread, however short: those calls are replaced
//   in the test program by ones that count the calls of the watched thread (and then sync as
//   before), so a sync that happens to be fast on this disk is caught all the same.
//
// One watchdog at a time; it is made, stopped and destroyed on the UI thread.

#include <QByteArray>
#include <QtGlobal>

#include <chrono>
#include <memory>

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

    // The longest wait of a ping, less the time the UI thread waited for a CPU meanwhile.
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

} // namespace vandrel::testing

// Stops the watchdog and fails the test function when the UI thread did not stay free.
#define VERIFY_UI_THREAD_FREE(watchdog)                                                                      \
    do {                                                                                                     \
        (watchdog).stop();                                                                                   \
        QVERIFY2((watchdog).stayedFree(), (watchdog).report().constData());                                  \
    } while (false)
