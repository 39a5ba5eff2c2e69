#pragma once

// How long a test waits for something the program is to do. A bound only keeps a hanging test
// from hanging the run; it never measures speed (bench/ does). Machines that run the tests are
// often busy and the test build runs under the sanitizers, so the bounds written in the tests
// are generous, and one setting stretches all of them where even that is not enough:
//
//   VANDREL_TEST_TIME_SCALE   a positive number every bound is multiplied by (1 when unset)
//
// It reaches waitFor() and awaitTask() (test_wait.h), the QTRY_ macros of every file that
// includes this header (every grouped test program does), the Python harness of the
// end-to-end scenarios, and the CTest time-outs when the build is configured with it set.

#include <QByteArray>
#include <QTest>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace vandrel::testing {

// VANDREL_TEST_TIME_SCALE, read once. A value that is not a positive number is ignored (and
// said so once): a misspelt setting must not shrink every bound to nothing.
inline double timeScale()
{
    static const double scale = [] {
        const QByteArray raw = qgetenv("VANDREL_TEST_TIME_SCALE").trimmed();
        if (raw.isEmpty())
            return 1.0;
        bool ok = false;
        const double value = raw.toDouble(&ok);
        if (!ok || !std::isfinite(value) || value <= 0 || value > 1000) {
            qWarning("VANDREL_TEST_TIME_SCALE=%s is not a positive number; the bounds stay as written",
                     raw.constData());
            return 1.0;
        }
        return value;
    }();
    return scale;
}

// `bound` stretched by the time scale.
inline std::chrono::milliseconds scaledBound(std::chrono::milliseconds bound)
{
    const double stretched = double(bound.count()) * timeScale();
    const double most = double(std::numeric_limits<int>::max());
    return std::chrono::milliseconds(qint64(std::ceil(std::min(stretched, most))));
}

// The same, for Qt's functions that take milliseconds as an int.
inline int scaledMs(int bound) { return int(scaledBound(std::chrono::milliseconds(bound)).count()); }

// What a wait with no bound of its own allows: plenty for a loopback exchange, a view that
// loads or a file written on the thread pool, under the sanitizers on a loaded machine.
inline constexpr std::chrono::milliseconds kDefaultWaitBound{30000};

// Runs the event loop, deferred deletions included, until `predicate` holds. False when the
// (scaled) bound passed first.
template <typename Predicate>
[[nodiscard]] bool waitFor(Predicate predicate, std::chrono::milliseconds bound = kDefaultWaitBound)
{
    return QTest::qWaitFor(std::move(predicate), int(scaledBound(bound).count()));
}

} // namespace vandrel::testing

// Qt Test's QTRY_ macros with the bounds above: the default one instead of Qt's five seconds,
// an explicit one stretched by the time scale. A failing QTRY_ reports at once instead of
// waiting twice its bound again to say by how much it missed: how long something took is not
// what a test here asks.
#undef QTRY_IMPL
#define QTRY_IMPL(expr, timeout)                                                                             \
    const int qt_test_timeoutValue = ::vandrel::testing::scaledMs(timeout);                                  \
    const int qt_test_step = qt_test_timeoutValue < 350 ? qt_test_timeoutValue / 7 + 1 : 50;                 \
    {                                                                                                        \
        QTRY_LOOP_IMPL(expr, qt_test_timeoutValue, qt_test_step)                                             \
    }

#define VANDREL_QTRY_DEFAULT_MS int(::vandrel::testing::kDefaultWaitBound.count())
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, VANDREL_QTRY_DEFAULT_MS)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression)                                                                \
    QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, VANDREL_QTRY_DEFAULT_MS)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, VANDREL_QTRY_DEFAULT_MS)
#undef QTRY_COMPARE_EQ
#define QTRY_COMPARE_EQ(left, right) QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, VANDREL_QTRY_DEFAULT_MS)
#undef QTRY_COMPARE_NE
#define QTRY_COMPARE_NE(left, right) QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, VANDREL_QTRY_DEFAULT_MS)
#undef QTRY_COMPARE_LT
#define QTRY_COMPARE_LT(left, right) QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, VANDREL_QTRY_DEFAULT_MS)
#undef QTRY_COMPARE_LE
#define QTRY_COMPARE_LE(left, right) QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, VANDREL_QTRY_DEFAULT_MS)
#undef QTRY_COMPARE_GT
#define QTRY_COMPARE_GT(left, right) QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, VANDREL_QTRY_DEFAULT_MS)
#undef QTRY_COMPARE_GE
#define QTRY_COMPARE_GE(left, right) QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, VANDREL_QTRY_DEFAULT_MS)
