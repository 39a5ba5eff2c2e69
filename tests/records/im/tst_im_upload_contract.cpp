/*
 * Fixes the behaviour that upload code relies on: how the authentication mode is chosen, how
 * settings and enums appear as text, how a cancel token treats its listeners, and how failure
 * details are found behind a plain std::exception. The token tests build on one another, from
 * simple ordering to listeners that remove themselves, throw or cancel again. Copies of a token
 * share one state, and each listener is meant to run at most once per registration.
 */
#include "records/im/im_config.h"
#include "records/im/im_upload.h"

#include <QTest>

#include <stdexcept>

using namespace vandrel;

namespace {

// An upload failure as the upload clients raise them: a std::exception that is also an
// ImUploadFailure.
class SampleUploadFailure : public std::runtime_error, public ImUploadFailure {
public:
    // The what() text holds an address with its query string, while safeDiagnostic() returns
    // separate short text that leaves it out.
    SampleUploadFailure()
        : std::runtime_error("upload of https://docs.example/x?token=secret failed")
    {
    }
    QString code() const override { return QStringLiteral("doc_http_5xx"); }
    std::optional<QString> stage() const override { return QStringLiteral("commit"); }
    bool ambiguous() const override { return true; }
    QString safeDiagnostic() const override { return QStringLiteral("status=502"); }
};

} // namespace

class TestImUploadContract : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void selectAuth_data();
    void selectAuth();
    void textForms();
    void cancelRunsEveryListenerOnceInOrder();
    void listenerAddedAfterCancelRunsAtOnce();
    void removerTakesOffOneRegistration();
    void listenersMayMisbehaveDuringCancel();
    void copiesShareOneTokenAndRemoversOutliveIt();
    void uploadFailureIsFoundBehindAnError();
};

void TestImUploadContract::selectAuth_data()
{
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<bool>("capability");
    QTest::addColumn<ImAuthMode>("mode");

    // Bearer mode needs both a base URL and the capability; lacking either one gives disabled. The
    // test leaves the development session empty in every row.
    QTest::newRow("base and capability") << "https://im.example/im" << true << ImAuthMode::bearer;
    QTest::newRow("base without capability") << "https://im.example/im" << false << ImAuthMode::disabled;
    QTest::newRow("capability without base") << "" << true << ImAuthMode::disabled;
    QTest::newRow("neither") << "" << false << ImAuthMode::disabled;
}

void TestImUploadContract::selectAuth()
{
    QFETCH(QString, baseUrl);
    QFETCH(bool, capability);
    QFETCH(ImAuthMode, mode);
    QCOMPARE((ImConfig{baseUrl, QString()}).selectAuth(capability), mode);
}

void TestImUploadContract::textForms()
{
    // The session is reported as "absent" when empty. The check after it uses a filled session and
    // asks only that its value does not appear.
    QCOMPARE((ImConfig{QStringLiteral("https://im.example/im"), QString()}).toString(),
             QStringLiteral("ImConfig(baseUrl=https://im.example/im, devSession=absent)"));
    // A session is a credential: its value never shows.
    QVERIFY(!(ImConfig{QString(), QStringLiteral("dev-secret")})
                 .toString()
                 .contains(QLatin1String("dev-secret")));
    // This build carries no development session.
    QVERIFY(ImConfig::fromBuildDefines().devSession.isEmpty());

    QCOMPARE(imAuthModeText(ImAuthMode::disabled), QStringLiteral("ImAuthMode.disabled"));
    QCOMPARE(imAuthModeText(ImAuthMode::devSession), QStringLiteral("ImAuthMode.devSession"));
    QCOMPARE(imAuthModeText(ImAuthMode::bearer), QStringLiteral("ImAuthMode.bearer"));
    QCOMPARE(imAuthModeText(ImAuthMode::bothConfigured), QStringLiteral("ImAuthMode.bothConfigured"));
    // Pins the numeric value, so adding or reordering enumerators in a way that moves
    // bothConfigured fails here.
    QCOMPARE(int(ImAuthMode::bothConfigured), 3);
    QCOMPARE(imFileStorageText(ImFileStorage::doc), QStringLiteral("ImFileStorage.doc"));
    QCOMPARE(imFileStorageText(ImFileStorage::vod), QStringLiteral("ImFileStorage.vod"));
}

void TestImUploadContract::cancelRunsEveryListenerOnceInOrder()
{
    ImUploadCancelToken token;
    QStringList calls;
    token.addListener([&calls] { calls << QStringLiteral("a"); });
    token.addListener([&calls] { calls << QStringLiteral("b"); });
    token.addListener([&calls] { calls << QStringLiteral("c"); });
    QVERIFY(!token.isCancelled());
    QVERIFY(calls.isEmpty());

    token.cancel();
    QVERIFY(token.isCancelled());
    // The second cancel must do nothing; otherwise the list below would hold each letter twice.
    token.cancel();
    QCOMPARE(calls, (QStringList{"a", "b", "c"}));
}

void TestImUploadContract::listenerAddedAfterCancelRunsAtOnce()
{
    ImUploadCancelToken token;
    token.cancel();
    int runs = 0;
    // On a cancelled token the listener runs inside addListener() itself. A remover is still
    // returned, and calling it afterwards has no effect.
    const ImUploadCancelToken::Remover remove = token.addListener([&runs] { ++runs; });
    QCOMPARE(runs, 1);
    remove();
    token.cancel();
    QCOMPARE(runs, 1);
}

void TestImUploadContract::removerTakesOffOneRegistration()
{
    ImUploadCancelToken token;
    int shared = 0;
    int other = 0;
    const ImUploadCancelToken::Listener count = [&shared] { ++shared; };
    const ImUploadCancelToken::Remover first = token.addListener(count);
    // Adding the same listener object twice makes two separate registrations, each with its own
    // remover.
    token.addListener(count);
    const ImUploadCancelToken::Remover removeOther = token.addListener([&other] { ++other; });
    first();
    // Were removal done by comparing listeners, this call could take off the second registration
    // and shared would end at 0 instead of 1.
    first(); // a second call finds nothing more to remove
    removeOther();
    token.cancel();
    QCOMPARE(shared, 1);
    QCOMPARE(other, 0);
}

void TestImUploadContract::listenersMayMisbehaveDuringCancel()
{
    ImUploadCancelToken token;
    QStringList calls;
    // Declared before the listener so that it can be captured by reference. The listener reads it
    // only during cancel(), after the assignment has happened; on an already cancelled token it
    // would run before that.
    ImUploadCancelToken::Remover removeSelf;
    token.addListener([&calls] { calls << QStringLiteral("first"); });
    removeSelf = token.addListener([&calls, &removeSelf] {
        calls << QStringLiteral("self-removing");
        // Removing an entry during the run must not make the loop skip the next one, so "throwing"
        // still has to follow.
        removeSelf();
    });
    token.addListener([&calls] {
        calls << QStringLiteral("throwing");
        throw std::runtime_error("listener failed");
    });
    // The lambda holds its own copy of the token, which shares state with the original; mutable
    // permits the calls that change that copy.
    token.addListener([&calls, token]() mutable {
        calls << QStringLiteral("re-cancelling");
        token.cancel();
        // The token already counts as cancelled at this point, so the new listener runs at once.
        // That puts its entry before "last" and not at the end.
        token.addListener([&calls] { calls << QStringLiteral("added while cancelling"); });
    });
    token.addListener([&calls] {
        calls << QStringLiteral("last");
        // Shows that cancel() must hold back exceptions of any type, not just those derived from
        // std::exception.
        throw 42; // not even a std::exception
    });

    token.cancel();
    QCOMPARE(calls, (QStringList{"first", "self-removing", "throwing", "re-cancelling",
                                 "added while cancelling", "last"}));
}

void TestImUploadContract::copiesShareOneTokenAndRemoversOutliveIt()
{
    int runs = 0;
    ImUploadCancelToken::Remover remove;
    {
        ImUploadCancelToken token;
        ImUploadCancelToken copy = token;
        // The listener is added through the copy but cancelled through the original, which works
        // only if both share their state.
        remove = copy.addListener([&runs] { ++runs; });
        token.cancel();
        QVERIFY(copy.isCancelled());
        QCOMPARE(runs, 1);
    }
    remove(); // the token is gone; the remover must neither crash nor keep it alive

    // This token is destroyed without being cancelled. Destruction must not run the listener, so
    // runs stays at 1 from the first block.
    ImUploadCancelToken::Remover pending;
    {
        ImUploadCancelToken token;
        pending = token.addListener([&runs] { ++runs; });
    }
    pending();
    QCOMPARE(runs, 1);
}

void TestImUploadContract::uploadFailureIsFoundBehindAnError()
{
    try {
        throw SampleUploadFailure();
    } catch (const std::exception& error) {
        // The handler sees only std::exception, a base unrelated to ImUploadFailure, so of() has
        // to find the other base from the object's real type. Catching by reference matters, since
        // a copy would lose that type.
        const ImUploadFailure* failure = ImUploadFailure::of(error);
        QVERIFY(failure != nullptr);
        QCOMPARE(failure->code(), QStringLiteral("doc_http_5xx"));
        QVERIFY(failure->ambiguous());
    }
    // An error without the failure interface gives a null pointer, so callers must check before
    // use.
    QCOMPARE(ImUploadFailure::of(std::runtime_error("x")), nullptr);
}

QTEST_GUILESS_MAIN(TestImUploadContract)
#include "test_metatypes.h"
#include "tst_im_upload_contract.moc"
