// The IM client's operations on the user's profile and push installations: what each sends and how it reads
// the answer, and the argument rules checked before anything is sent.
#include "endpoint_test_support.h"

using namespace vandrel::testing::endpoints;

// These operations tidy text in both directions: some arguments are trimmed before sending, and
// some reply fields are trimmed or filled in after reading. The rows therefore often expect a
// result that differs from the raw reply.
class TstImProfilePushEndpoints : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void operations_data();
    void operations() { checkOperation(); }
    void argumentsAreCheckedFirst_data();
    void argumentsAreCheckedFirst() { checkArgumentsFirst(); }
};

void TstImProfilePushEndpoints::operations_data()
{
    addOperationColumns();
    const QString none;

    // The signature "  hi " is trimmed to hi, and the absent avatar_url is written back as an
    // explicit null.
    QTest::newRow("profile.get") << Call([](ImClient& c) {
        return dumped(awaitTask(c.profileGet()).toJson());
    }) << Reply::json(200, R"({"principal":"staff:1","signature":"  hi "})")
                                 << q("GET") << q("/im/profile.get") << none
                                 << q(R"({"principal":"staff:1","avatar_url":null,"signature":"hi"})");
    // The two spaces are sent untouched, so the client does not decide what counts as cleared; the
    // null in the reply does, and it becomes an empty optional.
    QTest::newRow("signature cleared")
        << Call([](ImClient& c) { return awaitTask(c.profileSignatureSet(q("  "))).value_or(q("<none>")); })
        << Reply::json(200, R"({"signature":null})") << q("POST") << q("/im/profile.signature.set")
        << q(R"({"signature":"  "})") << q("<none>");
    // Trimming applies to the reply: " hi " comes back as hi.
    QTest::newRow("signature normalised")
        << Call([](ImClient& c) { return awaitTask(c.profileSignatureSet(q("hi"))).value_or(q("<none>")); })
        << Reply::json(200, R"({"signature":" hi "})") << q("POST") << q("/im/profile.signature.set")
        << q(R"({"signature":"hi"})") << q("hi");
    // When the reply names an address, it wins over the one that was sent.
    QTest::newRow("avatar from reply")
        << Call([](ImClient& c) { return awaitTask(c.profileAvatarSet(q("https://a"))); })
        << Reply::json(200, R"({"avatar_url":"https://b"})") << q("POST") << q("/im/profile.avatar.set")
        << q(R"({"avatar_url":"https://a"})") << q("https://b");
    // With an empty reply there is nothing to read, so the caller gets back the address it passed
    // in.
    QTest::newRow("avatar as sent") << Call(
        [](ImClient& c) { return awaitTask(c.profileAvatarSet(q("https://a"))); })
                                    << Reply::empty(200) << q("POST") << q("/im/profile.avatar.set")
                                    << q(R"({"avatar_url":"https://a"})") << q("https://a");
    // The fractional installation_id does not stop the reply from being read, and provider_ready
    // still comes out true. The expected body is built in three pieces because the lease is 43
    // repeated letters; the empty package_id is sent, not left out.
    QTest::newRow("push upsert")
        << Call([](ImClient& c) {
               return QString::number(awaitTask(c.upsertPushInstallation(sampleUpsert())).providerReady);
           })
        << Reply::json(200, R"({"installation_id":3.7,"provider_ready":true})") << q("POST")
        << q("/im/push.installation.upsert")
        << (q(R"({"app_instance_id":"app-1","platform":"macos","provider":"apns","token":"device-token","package_id":"","environment":"production","notification_sound_enabled":true,"revoke_lease":")")
            + QString(43, QLatin1Char('L')) + q(R"("})"))
        << q("1");
    // The padded id is trimmed before it is sent, unlike the room and event ids of the governance
    // reads, which are refused when padded.
    QTest::newRow("push revoke") << Call([](ImClient& c) {
        return QString::number(awaitTask(c.revokePushInstallation(q(" app-1 "))));
    }) << Reply::json(200, R"({"revoked":true})")
                                 << q("POST") << q("/im/push.installation.revoke")
                                 << q(R"({"app_instance_id":"app-1"})") << q("1");
    // A 200 without a body counts as not revoked, so success needs an explicit true.
    QTest::newRow("push revoke empty reply")
        << Call([](ImClient& c) { return QString::number(awaitTask(c.revokePushInstallation(q("app-1")))); })
        << Reply::empty(200) << q("POST") << q("/im/push.installation.revoke")
        << q(R"({"app_instance_id":"app-1"})") << q("0");
}

void TstImProfilePushEndpoints::argumentsAreCheckedFirst_data()
{
    addArgumentColumns();
    // Waits for the task and drops its result, since these rows care only about the exception.
    const auto run = [](auto task) {
        awaitTask(std::move(task));
        return QString();
    };
    const QString empty = q("must not be empty");

    // The id is trimmed first, so a lone space is the same as no id.
    QTest::newRow("revoke") << Call([run](ImClient& c) { return run(c.revokePushInstallation(q(" "))); })
                            << q("appInstanceId") << empty;
    // Both arguments are empty, which fixes the order: the id is checked before the lease.
    QTest::newRow("lease revoke: id")
        << Call([run](ImClient& c) { return run(c.revokePushInstallationWithLease(QString(), QString())); })
        << q("appInstanceId") << empty;
    // U+3000 is the ideographic space, so blank means any Unicode white space here and not just
    // the ASCII space.
    QTest::newRow("lease revoke: lease")
        << Call([run](ImClient& c) { return run(c.revokePushInstallationWithLease(q("a"), q("\u3000"))); })
        << q("revokeLease") << empty;
}

QTEST_GUILESS_MAIN(TstImProfilePushEndpoints)
#include "tst_im_profile_push_endpoints.moc"
