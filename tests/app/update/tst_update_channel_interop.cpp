// The library's end of the update channel against the host's own: the host's channel end and
// install gate see the library's drafts, uploads and running work through the real codec, and
// the library reads the host's state maps.

#include "app/update_channel.h"
#include "base/activity/activity_registry.h"
#include "host/update/install_gate.h"
#include "host/update/update_bridge.h"
#include "host/update/update_coordinator.h"
#include "ui/desktop/desktop_profile_card_state.h"
#include "wait_bounds.h"

#include "channels/channel_hub.h"

#include <QTest>

using namespace vandrel;

namespace {

// Hands the library's activity reports to an install gate, as the host's coordinator does.
class GateFeedingHandler final : public QObject, public UpdateBridgeHandler {
public:
    explicit GateFeedingHandler(InstallGate& gate)
        : m_gate(gate)
    {
    }
    channels::ChannelMap currentSnapshotMap() const override { return m_map; }
    QString bridgeUpdateNow() override { return QStringLiteral("accepted"); }
    void bridgeActivityChanged(const ActivitySnapshotMirror& mirror) override
    {
        ++reports;
        m_gate.activitySnapshotArrived(mirror);
    }

    channels::ChannelMap m_map = UpdateCoordinator::unavailableMap();
    int reports = 0;

private:
    InstallGate& m_gate;
};

struct InteropRig {
    channels::ChannelHub hub;
    ActivityRegistry registry;
    UpdateBridge host{hub.hostEnd()};
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    InstallGate gate{
        []() -> QCoro::Task<double> { co_return 3600.0; }, [this] { return now; },
        [this](InstallGate::Completion completion) { host.fetchActivitySnapshot(std::move(completion)); },
        false, nullptr};
    GateFeedingHandler handler{gate};
    std::shared_ptr<MethodChannelUpdateBridge> library =
        std::make_shared<MethodChannelUpdateBridge>(hub.libraryEnd());
    int installs = 0;

    InteropRig()
    {
        host.setHandler(&handler, &handler);
        gate.setPendingInstallHandler([this] { ++installs; });
    }

    std::optional<ActivitySnapshotMirror> fetchFresh()
    {
        std::optional<std::optional<ActivitySnapshotMirror>> answer;
        host.fetchActivitySnapshot(
            [&answer](std::optional<ActivitySnapshotMirror> mirror) { answer = mirror; });
        if (!vandrel::testing::waitFor([&] { return answer.has_value(); }))
            return std::nullopt;
        return *answer;
    }
};

} // namespace

class TestUpdateChannelInterop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hostReadsNotReadyBeforeTheRegistry();
    void gateWaitsForEveryKindOfWork_data();
    void gateWaitsForEveryKindOfWork();
    void libraryReadsTheHostsUnavailableMap();
    void anUnsavedSignatureHoldsTheInstall();
};

void TestUpdateChannelInterop::hostReadsNotReadyBeforeTheRegistry()
{
    InteropRig rig;
    const std::optional<ActivitySnapshotMirror> mirror = rig.fetchFresh();
    QVERIFY(mirror);
    QVERIFY(!mirror->ready);
    QVERIFY(mirror->isQuiet());
    QCOMPARE(mirror->revision, qint64(0));
}

void TestUpdateChannelInterop::gateWaitsForEveryKindOfWork_data()
{
    QTest::addColumn<int>("site");
    // An unsent draft (also a recording in the composer), a file going up, an assistant turn.
    QTest::newRow("composer draft") << int(ActivitySite::chatComposerDraft);
    QTest::newRow("profile signature draft") << int(ActivitySite::profileEditDraft);
    QTest::newRow("document upload") << int(ActivitySite::docUpload);
    QTest::newRow("video upload") << int(ActivitySite::vodUpload);
    QTest::newRow("assistant turn") << int(ActivitySite::assistantProviderTurn);
}

void TestUpdateChannelInterop::gateWaitsForEveryKindOfWork()
{
    QFETCH(int, site);
    InteropRig rig;
    rig.library->attachActivityRegistry(rig.registry);
    QVERIFY(vandrel::testing::waitFor([&] { return rig.handler.reports >= 1; }));
    const int quietReports = rig.handler.reports;
    std::optional<ActivityLease> lease = rig.registry.acquire(ActivitySite(site));
    QVERIFY(vandrel::testing::waitFor([&] { return rig.handler.reports > quietReports; }));
    QVERIFY(rig.gate.cachedSnapshot());
    QVERIFY(!rig.gate.cachedSnapshot()->isQuiet());

    // The host's own question sees the work too, and the gate does not open.
    const std::optional<ActivitySnapshotMirror> fresh = rig.fetchFresh();
    QVERIFY(fresh);
    QVERIFY(fresh->ready);
    QCOMPARE(fresh->draftCount + fresh->transferCount + fresh->blockingOperationCount, qint64(1));
    rig.gate.evaluate();
    QTest::qWait(50);
    QCOMPARE(rig.installs, 0);

    // Once the work ends (reported a second later), the gate asks again and opens.
    lease->close();
    QVERIFY(vandrel::testing::waitFor([&] { return rig.installs == 1; }));
    QVERIFY(rig.gate.cachedSnapshot()->isQuiet());
}

void TestUpdateChannelInterop::libraryReadsTheHostsUnavailableMap()
{
    InteropRig rig;
    UpdateController controller(rig.library);
    bool done = false;
    [](UpdateController& target, bool& finished) -> QCoro::Task<> {
        co_await target.refresh();
        finished = true;
    }(controller, done);
    QVERIFY(vandrel::testing::waitFor([&] { return done; }));
    QCOMPARE(controller.snapshot(), UpdateSnapshot::unavailable());

    // A pushed state of the host's coordinator reads back field by field.
    channels::ChannelMap pushed = UpdateCoordinator::unavailableMap();
    pushed.insert("availability", "available");
    pushed.insert("state", "found");
    pushed.insert("availableVersion", "2.0.1");
    pushed.insert("lastSuccessfulCheckAt", qint64(1700000000000));
    rig.host.sendStateChanged(pushed);
    QVERIFY(vandrel::testing::waitFor([&] { return controller.snapshot().state == UpdateState::found; }));
    QCOMPARE(controller.snapshot().availableVersion, std::optional<QString>(QStringLiteral("2.0.1")));
    QCOMPARE(controller.snapshot().lastSuccessfulCheckAt->toMSecsSinceEpoch(), qint64(1700000000000));
}

// The profile card's own draft, not a lease taken by hand: while an edited signature is unsaved
// the host sees the draft and installs nothing; cancelling the edit lets the install run.
void TestUpdateChannelInterop::anUnsavedSignatureHoldsTheInstall()
{
    InteropRig rig;
    rig.library->attachActivityRegistry(rig.registry);
    QVERIFY(vandrel::testing::waitFor([&] { return rig.handler.reports >= 1; }));
    DesktopProfileCardState card;
    card.setRegistry(&rig.registry);
    card.present(DesktopProfileValues{.displayName = QStringLiteral("林晓"),
                                      .accountLabel = QStringLiteral("13800001234")},
                 DesktopProfileActions{.saveSignature = [](QString) -> QCoro::Task<std::optional<QString>> {
                     co_return std::nullopt;
                 }});
    card.startSignatureEdit();
    card.setSignatureText(QStringLiteral("换季上新"));
    QVERIFY(card.holdsDraftLease());

    const std::optional<ActivitySnapshotMirror> fresh = rig.fetchFresh();
    QVERIFY(fresh);
    QCOMPARE(fresh->draftCount, qint64(1));
    QCOMPARE(fresh->transferCount + fresh->blockingOperationCount, qint64(0));
    rig.gate.evaluate();
    QTest::qWait(50);
    QCOMPARE(rig.installs, 0);

    card.cancelSignatureEdit();
    QVERIFY(vandrel::testing::waitFor([&] { return rig.installs == 1; }));
}

QTEST_MAIN(TestUpdateChannelInterop)
#include "tst_update_channel_interop.moc"
