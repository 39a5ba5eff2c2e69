/*
 * Checks a message that shows for a fixed time and then removes itself, with a fake clock in place
 * of real waiting. Each test installs the clock before it makes the notice, so the notice is also
 * destroyed while that clock is still in place. The tests then act through show, clear or dispose,
 * move the clock, and compare what is showing with the number of changed signals.
 */
#include "fake_clock.h"
#include "state/room/transient_notice.h"
#include "test_wait.h"

#include <QSignalSpy>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

class TstTransientNotice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aMessageGoesAfterItsDuration_data()
    {
        // A duration of 0 is a marker for the default constructor, not a real time; the test then
        // expects 2200 ms.
        QTest::addColumn<int>("durationMs");
        QTest::newRow("default") << 0;
        QTest::newRow("management prompt") << 1800;
    }

    void aMessageGoesAfterItsDuration()
    {
        QFETCH(int, durationMs);
        FakeClock clock;
        ScopedClock scoped(clock);
        std::unique_ptr<TransientNotice> notice =
            durationMs == 0 ? std::make_unique<TransientNotice>()
                            : std::make_unique<TransientNotice>(std::chrono::milliseconds(durationMs));
        const qint64 duration = durationMs == 0 ? 2200 : durationMs;
        QCOMPARE(notice->duration().count(), duration);
        QSignalSpy changed(notice.get(), &TransientNotice::changed);

        // The surrounding spaces and the line break are trimmed before the text is stored, so
        // message and text both return the bare words.
        notice->show(QStringLiteral("  已复制链接 \n"));
        QCOMPARE(notice->message(), std::optional<QString>(QStringLiteral("已复制链接")));
        QCOMPARE(notice->text(), QStringLiteral("已复制链接"));
        QCOMPARE(changed.count(), 1);

        // Tests both sides of the limit: for 1800 ms the message still shows at 1799 and is gone
        // at 1800.
        clock.advance(std::chrono::milliseconds(duration - 1));
        QVERIFY(notice->isShowing());
        clock.advance(1ms);
        QVERIFY(!notice->isShowing());
        QCOMPARE(notice->message(), std::nullopt);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(clock.activeTimerCount(), 0);
    }

    // On the fake clock the first message appears at 0 and the second at 1000 ms. The second
    // survives 2200 and 3199 ms and goes at 3200. The three signals are the two shows and the one
    // expiry.
    void aLaterShowKeepsItsOwnTime()
    {
        FakeClock clock;
        ScopedClock scoped(clock);
        TransientNotice notice;
        QSignalSpy changed(&notice, &TransientNotice::changed);

        notice.show(QStringLiteral("第一条"));
        clock.advance(1s);
        notice.show(QStringLiteral("第二条"));
        // The first show's time is up; its timer is gone and does not take the second message.
        clock.advance(1200ms);
        QCOMPARE(notice.text(), QStringLiteral("第二条"));
        clock.advance(999ms);
        QCOMPARE(notice.text(), QStringLiteral("第二条"));
        clock.advance(1ms);
        QVERIFY(!notice.isShowing());
        QCOMPARE(changed.count(), 3);
    }

    void theSameTextAgainIsAnnouncedAndRestarted()
    {
        FakeClock clock;
        ScopedClock scoped(clock);
        TransientNotice notice;
        QSignalSpy changed(&notice, &TransientNotice::changed);

        notice.show(QStringLiteral("已归档"));
        clock.advance(2s);
        // This second show at 2000 ms moves the end from 2200 to 4200 ms, which is why the message
        // still shows at 4000.
        notice.show(QStringLiteral("已归档"));
        QCOMPARE(changed.count(), 2);
        clock.advance(2s);
        QVERIFY(notice.isShowing());
        clock.advance(200ms);
        QVERIFY(!notice.isShowing());
    }

    void blankTextClears()
    {
        FakeClock clock;
        ScopedClock scoped(clock);
        TransientNotice notice;
        QSignalSpy changed(&notice, &TransientNotice::changed);

        // Nothing shown: neither a blank show nor a clear announces anything.
        notice.show(QStringLiteral("  "));
        notice.clear();
        QCOMPARE(changed.count(), 0);

        notice.show(QStringLiteral("字号 110%"));
        // Blank text over a shown message acts as a clear: it signals once more and leaves no
        // timer running.
        notice.show(QStringLiteral(" \t "));
        QVERIFY(!notice.isShowing());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(clock.activeTimerCount(), 0);

        notice.show(QStringLiteral("字号 120%"));
        notice.clear();
        notice.clear();
        QVERIFY(!notice.isShowing());
        // Two signals came from the first message; the show and the first clear add one each, and
        // the repeated clear adds none.
        QCOMPARE(changed.count(), 4);
        clock.advance(5s);
        QCOMPARE(changed.count(), 4);
    }

    void disposeIsFinalAndSilent()
    {
        FakeClock clock;
        ScopedClock scoped(clock);
        TransientNotice notice;
        QSignalSpy changed(&notice, &TransientNotice::changed);

        notice.show(QStringLiteral("操作成功"));
        notice.dispose();
        QVERIFY(notice.isDisposed());
        QVERIFY(!notice.isShowing());
        // The one signal is from the show; dispose removes the message without announcing it.
        QCOMPARE(changed.count(), 1);

        // The running timer never fires into it, and later calls change nothing.
        clock.advance(5s);
        notice.show(QStringLiteral("再来一次"));
        notice.clear();
        notice.dispose();
        QVERIFY(!notice.isShowing());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(clock.activeTimerCount(), 0);
    }

    void aListenerMayReplaceTheMessage()
    {
        FakeClock clock;
        ScopedClock scoped(clock);
        TransientNotice notice;
        bool replaced = false;
        connect(&notice, &TransientNotice::changed, this, [&] {
            if (!replaced && notice.isShowing()) {
                // Set before the nested show, because that show emits changed again and would
                // otherwise re-enter this branch without end.
                replaced = true;
                notice.show(QStringLiteral("替换"));
            }
        });

        notice.show(QStringLiteral("原来"));
        // The outer show is still running when the listener replaces its text, and must not put
        // its own message back afterwards.
        QCOMPARE(notice.text(), QStringLiteral("替换"));
        // One timer, the replacement's.
        QCOMPARE(clock.activeTimerCount(), 1);
        clock.advance(2200ms);
        QVERIFY(!notice.isShowing());
    }
};

QTEST_GUILESS_MAIN(TstTransientNotice)
#include "tst_transient_notice.moc"
