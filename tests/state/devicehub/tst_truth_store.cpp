// The device truth: atomic projections, live and cached states, the permission answers, title
// overrides, the agent host and the namespace binding.
#include "base/errors.h"
#include "records/identity/principal_cache_namespace.h"
#include "state/devicehub/truth_store.h"

#include <QSignalSpy>
#include <QTest>

using namespace vandrel;

namespace {

Envelope truthFrame(const char* json) { return Envelope::fromJson(Json::parse(json)); }

// A projection frame names no device; framesThatBreakTheRulesAreNotTaken has a begin frame that
// does, and it is refused.
Envelope truthBegin(int id)
{
    // The pointer from constData() stays valid because the temporary byte array lives until
    // truthFrame has returned.
    return truthFrame(
        QStringLiteral(R"({"device_id":"","kind":"projection_begin","payload":{"projection_id":%1}})")
            .arg(id)
            .toUtf8()
            .constData());
}
Envelope truthEnd(int id)
{
    return truthFrame(
        QStringLiteral(R"({"device_id":"","kind":"projection_end","payload":{"projection_id":%1}})")
            .arg(id)
            .toUtf8()
            .constData());
}

// The device id in the template is a blank to be filled in. The one session, s1 from claude with
// the subject "orig", is the same for every device, and the title override test relies on it.
Json truthPayload(const QString& deviceId, bool controllable = true, const QString& kind = QString())
{
    Json payload = Json::parse(
        R"({"device":{"device_id":"","label":"L"},"sessions":[{"session_id":"s1","cwd":"/w","source":"claude","state":"idle","subject":"orig"}]})");
    payload["device"]["device_id"] = deviceId.toStdString();
    payload["device"]["controllable"] = controllable;
    // Without a kind the member is left out instead of being sent empty.
    if (!kind.isEmpty())
        payload["device"]["kind"] = kind.toStdString();
    return payload;
}

// The id goes into both the envelope and the payload, since a snapshot whose two ids differ is
// refused.
Envelope truthSnapshot(const QString& deviceId, bool controllable = true, const QString& kind = QString())
{
    return Envelope{.deviceId = deviceId,
                    .kind = QStringLiteral("full_snapshot"),
                    .payload = truthPayload(deviceId, controllable, kind)};
}

QStringList truthDeviceIds(const TruthStore& store)
{
    QStringList ids;
    // Live devices appear as "A" and cached ones as "A(cached)", so one list comparison checks the
    // order and the origin together.
    for (const DeviceState& state : store.observedDevices())
        ids << state.deviceId + (state.online ? QString() : QStringLiteral("(cached)"));
    return ids;
}

const PrincipalCacheNamespace kTruthNs =
    PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, QStringLiteral("t1"));
const PrincipalCacheNamespace kOtherTruthNs =
    PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, QStringLiteral("t2"));

} // namespace

class TestTruthStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Follows device C out of the store: it is live first, then a projection naming only A and B
    // replaces it, and then it returns.
    void projectionReplacesTheDeviceSetAtOnce()
    {
        TruthStore store;
        store.bindNamespace(kTruthNs);
        QVERIFY(store.applyFullSnapshot(truthSnapshot(QStringLiteral("C"))));
        // The source and session id must match those in truthPayload, or the override would not
        // apply to that session.
        const QString cKey = TruthStore::titleOverrideKey(kTruthNs.id(), QStringLiteral("C"),
                                                          QStringLiteral("claude"), QStringLiteral("s1"));
        store.setTitleOverride(cKey, QStringLiteral("renamed"));
        QCOMPARE(store.observedDevices().first().sessions.first().subject,
                 std::optional<QString>(QStringLiteral("renamed")));
        // Taken before the projection, so that C's removal can be seen as exactly one step.
        const qint64 cRevision = store.revisionOf(QStringLiteral("C"));

        QSignalSpy changed(&store, &TruthStore::changed);
        QVERIFY(store.applyFullSnapshot(truthBegin(7)));
        QVERIFY(store.applyFullSnapshot(truthSnapshot(QStringLiteral("A"))));
        QVERIFY(store.applyFullSnapshot(truthSnapshot(QStringLiteral("B"))));
        // Three frames have brought one change signal: the snapshots inside an open projection are
        // held back and do not signal one by one.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(truthDeviceIds(store), QStringList{QStringLiteral("C")});
        // The old list stays on display while the projection is open, but its devices can be
        // neither observed nor controlled.
        QVERIFY(!store.canControlDevice(QStringLiteral("C")));
        QVERIFY(!store.canObserveDevice(QStringLiteral("C")));
        // An end frame with another id is refused and leaves the projection open, so the right one
        // can still close it.
        QVERIFY(!store.applyFullSnapshot(truthEnd(8)));
        QVERIFY(store.isProjectionOpen());
        QVERIFY(store.applyFullSnapshot(truthEnd(7)));
        // The whole switch from C to A and B is a single further signal.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(truthDeviceIds(store), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        // The revision of a device that has gone can still be read, and its removal raises it by
        // one.
        QCOMPARE(store.revisionOf(QStringLiteral("C")), cRevision + 1);
        QVERIFY(store.canControlDevice(QStringLiteral("A")));
        QVERIFY(store.canObserveDevice(QStringLiteral("B")));
        // C's override went with it: a returning C shows its own subject.
        QVERIFY(store.applyFullSnapshot(truthSnapshot(QStringLiteral("C"))));
        QCOMPARE(store.observedDevices().last().sessions.first().subject,
                 std::optional<QString>(QStringLiteral("orig")));
    }

    // Each row is a frame that parses as an envelope but that the store must refuse: ids that are
    // not positive integers, device ids in the wrong place or in conflict, and kinds it does not
    // handle.
    void framesThatBreakTheRulesAreNotTaken_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::newRow("begin 0") << QStringLiteral(
            R"({"device_id":"","kind":"projection_begin","payload":{"projection_id":0}})");
        QTest::newRow("begin with device")
            << QStringLiteral(R"({"device_id":"A","kind":"projection_begin","payload":{"projection_id":3}})");
        QTest::newRow("begin with text id") << QStringLiteral(
            R"({"device_id":"","kind":"projection_begin","payload":{"projection_id":"3"}})");
        QTest::newRow("begin with real id") << QStringLiteral(
            R"({"device_id":"","kind":"projection_begin","payload":{"projection_id":3.5}})");
        QTest::newRow("end without begin")
            << QStringLiteral(R"({"device_id":"","kind":"projection_end","payload":{"projection_id":1}})");
        QTest::newRow("snapshot of another device") << QStringLiteral(
            R"({"device_id":"B","kind":"full_snapshot","payload":{"device":{"device_id":"A","label":"L"}}})");
        QTest::newRow("snapshot without device") << QStringLiteral(
            R"({"device_id":"","kind":"full_snapshot","payload":{"device":{"device_id":"","label":"L"}}})");
        // The device has no label, unlike in the two snapshot rows above, so here it is the
        // decoding that fails.
        QTest::newRow("snapshot that does not decode") << QStringLiteral(
            R"({"device_id":"A","kind":"full_snapshot","payload":{"device":{"device_id":"A"}}})");
        QTest::newRow("other kind") << QStringLiteral(
            R"({"device_id":"A","kind":"praxen_event","payload":{}})");
    }

    void framesThatBreakTheRulesAreNotTaken()
    {
        QFETCH(QString, frame);
        TruthStore store;
        // The namespace is bound first, so a refusal can only come from the frame itself.
        store.bindNamespace(kTruthNs);
        QSignalSpy changed(&store, &TruthStore::changed);
        QVERIFY(!store.applyFullSnapshot(Envelope::parseFrame(frame)));
        QCOMPARE(changed.count(), 0);
        // A refused frame must not make the store live either, since that alone would open cached
        // devices to observation.
        QVERIFY(!store.isLive());
        QVERIFY(store.observedDevices().isEmpty());
    }

    void cachedStatesAreReadOnlyAndGiveWayToLiveOnes()
    {
        TruthStore store;
        store.bindNamespace(kTruthNs);
        store.applyCachedSnapshot(QStringLiteral("A"), truthPayload(QStringLiteral("A")), 1234);
        // The payload names Y while the caller says X, so the entry is dropped. The next one does
        // not decode and is dropped too, without an exception.
        store.applyCachedSnapshot(QStringLiteral("X"), truthPayload(QStringLiteral("Y")), 1);
        store.applyCachedSnapshot(QStringLiteral("Z"), Json::parse(R"({"device":[]})"), 1);
        QCOMPARE(truthDeviceIds(store), QStringList{QStringLiteral("A(cached)")});
        QCOMPARE(store.observedDevices().first().savedAt, std::optional<qint64>(1234));
        // Before the first live frame a cached device is only listed; it may not be observed.
        QVERIFY(!store.canObserveDevice(QStringLiteral("A")));
        QVERIFY(!store.canControlDevice(QStringLiteral("A")));

        // A live snapshot of B is enough to make cached A observable, but control still needs A
        // itself to be live.
        QVERIFY(store.applyFullSnapshot(truthSnapshot(QStringLiteral("B"))));
        QVERIFY(store.canObserveDevice(QStringLiteral("A")));
        QVERIFY(!store.canControlDevice(QStringLiteral("A")));
        QVERIFY(store.applyFullSnapshot(truthSnapshot(QStringLiteral("A"))));
        // The live state takes the place of the cached one, so A is listed once.
        QCOMPARE(truthDeviceIds(store), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        QVERIFY(store.canControlDevice(QStringLiteral("A")));
        // A cached state that arrives late must not overwrite a live one.
        store.applyCachedSnapshot(QStringLiteral("A"), truthPayload(QStringLiteral("A")), 99);
        QVERIFY(store.observedDevices().first().online);
    }

    void praxenHostIsTheFirstControllableHostPreferringOnline()
    {
        TruthStore store;
        store.bindNamespace(kTruthNs);
        QVERIFY(!store.praxenHost());
        // A host that may not be controlled is not offered, even while it is the only one.
        QVERIFY(store.applyFullSnapshot(
            truthSnapshot(QStringLiteral("h0"), false, QStringLiteral("praxen_host"))));
        QVERIFY(!store.praxenHost());
        QVERIFY(store.applyFullSnapshot(
            truthSnapshot(QStringLiteral("h1"), true, QStringLiteral("praxen_host"))));
        QVERIFY(store.applyFullSnapshot(
            truthSnapshot(QStringLiteral("h2"), true, QStringLiteral("praxen_host"))));
        // h0 is passed over as not controllable, and h1 comes before h2.
        QCOMPARE(store.praxenHost()->deviceId, QStringLiteral("h1"));
    }

    void bindingRulesAndLeases()
    {
        TruthStore store;
        QVERIFY_THROWS_EXCEPTION(StateError, store.namespaceLease());
        const TruthStoreNamespaceLease first = store.bindNamespace(kTruthNs);
        QVERIFY(store.applyFullSnapshot(truthSnapshot(QStringLiteral("A"))));
        // Binding the same namespace again returns the same lease and keeps the devices.
        QCOMPARE(store.bindNamespace(kTruthNs), first);
        QCOMPARE(truthDeviceIds(store), QStringList{QStringLiteral("A")});
        try {
            store.bindNamespace(kOtherTruthNs);
            QFAIL("binding another namespace must fail");
        } catch (const StateError& error) {
            QCOMPARE(error.message(), QStringLiteral("TruthStore already bound to ") + kTruthNs.toString()
                                          + QStringLiteral("; use switchNamespace"));
        }

        DismissedSessionStore own(kTruthNs);
        DismissedSessionStore foreign(kOtherTruthNs);
        const PreferenceEntries entries{{QStringLiteral("a"), 1}};
        // The lease is current, but the store belongs to another namespace, so the attachment is
        // refused.
        QVERIFY(!store.attachDismissedSessionStore(&foreign, entries, first));
        QVERIFY(store.attachDismissedSessionStore(&own, entries, first));
        QCOMPARE(store.dismissedEntries(), entries);
        // Clearing drops the dismissed entries and ends the lease as well: the call that succeeded
        // above is refused below with the same arguments.
        store.clear();
        QVERIFY(store.dismissedEntries().empty());
        QVERIFY(!store.attachDismissedSessionStore(&own, entries, first));
        // Switching hands out a new lease, and the store that was foreign before now matches the
        // bound namespace.
        const TruthStoreNamespaceLease switched = store.switchNamespace(kOtherTruthNs);
        QCOMPARE(switched, store.namespaceLease());
        QVERIFY(store.attachDismissedSessionStore(&foreign, entries, switched));
        store.unbindNamespace();
        QVERIFY(!store.boundNamespace());
        // The lease was good until the unbind. Work that started under an old binding therefore
        // cannot attach its result afterwards.
        QVERIFY(!store.attachDismissedSessionStore(&foreign, entries, switched));
    }
};

QTEST_MAIN(TestTruthStore)
#include "tst_truth_store.moc"
