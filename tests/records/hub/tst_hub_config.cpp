/*
 * Checks how a hub configuration comes about: from a private file in the home directory, or from a
 * signed-in identity combined with an earlier configuration. A scratch home supplies real files
 * with real permissions, and the log is cleared before each run so that warnings can be asserted.
 * A missing file gives nothing quietly, a file that fails the permission check gives nothing with
 * a warning, and bad content raises. Base addresses are derived from the hub URL unless a value is
 * given or carried over.
 */
#include "base/log/log.h"
#include "records/hub/hub_config.h"
#include "records/identity/login_result.h"
#include "records/identity/me.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace vandrel;

namespace {

// Builds an identity that passes the strict reader, varying only what the tests need. The
// asr_token key is added only when a token is given, so absent is distinct from empty, and hub
// switches the lumadeck capability.
Me teamMe(const char* userId, std::optional<const char*> asrToken = std::nullopt, bool hub = true)
{
    Json json = {
        {"principal",
         {{"sub", "staff:5"}, {"principal_type", "staff"}, {"staff_id", 5}, {"lumadeck_user_id", userId}}},
        {"roles", Json::array({"staff", "team_member"})},
        {"capabilities", {{"im", true}, {"lumadeck", hub}}}};
    if (asrToken)
        json["asr_token"] = *asrToken;
    return Me::fromJsonStrict(json);
}

const QString kHub = QStringLiteral("wss://hub.example.com/ws");

// A scratch home directory with a configuration file at the place the app looks for it.
class LocalHome {
public:
    // Creates the folder but no file, so a fresh home also serves as the case without a
    // configuration.
    LocalHome() { QDir(m_dir.path()).mkpath(QStringLiteral(".lumadeck/hub")); }

    // The path comes from HubConfig itself, so the file is written exactly where the loader looks.
    QString path() const { return HubConfig::localFilePath(m_dir.path()); }
    QString home() const { return m_dir.path(); }

    // Replaces the previous content, so one home can serve several cases in a row. The mode is set
    // by chmod after writing because the mode of a newly created file depends on the process
    // umask; 0600 is what the loader accepts as private.
    void write(const QByteArray& bytes, mode_t mode = 0600) const
    {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        QCOMPARE(::chmod(path().toLocal8Bit().constData(), mode), 0);
    }

private:
    QTemporaryDir m_dir;
};

// Has the four required keys and no ASR values, so reading it also exercises the derived base URL.
const QByteArray kValid =
    R"({"hub_url":"wss://h.example.com:9443/ws","client_id":"c1","token":"t1","user_id":"u1"})";

// Looks for the loader's message among the pending log lines. The wording must match the loader's,
// or the checks that expect no warning would pass for the wrong reason.
bool warned()
{
    for (const QString& line : Log::pendingLinesForTesting()) {
        if (line.contains(QLatin1String("local hub config ignored")))
            return true;
    }
    return false;
}

} // namespace

class TestHubConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init before each test function and each data row, so a warning from one case
    // cannot be seen by the next.
    void init() { Log::resetForTesting(); }
    void asrBaseIsDerivedFromTheHubUrl_data();
    void asrBaseIsDerivedFromTheHubUrl();
    void authBaseIsTheHubOrigin_data();
    void authBaseIsTheHubOrigin();
    void localFileIsReadWhenPrivate();
    void aLocalFileThatFailsTheFileCheckIsSkippedWithAWarning();
    void malformedLocalFileRaises_data();
    void malformedLocalFileRaises();
    void localFileFollowsHome();
    void hubConfigOfAnIdentity();
    void hubConfigTakesAsrValuesOfTheSameUserOnly();
};

void TestHubConfig::asrBaseIsDerivedFromTheHubUrl_data()
{
    QTest::addColumn<QString>("hubUrl");
    QTest::addColumn<QString>("expected");
    // The scheme ws turns into http and the port is kept, while path, query and fragment are
    // dropped.
    QTest::newRow("ws with port") << "ws://10.1.2.3:8080/ws?x=1#f"
                                  << "http://10.1.2.3:8080";
    QTest::newRow("wss without port") << "wss://hub.example.com/ws"
                                      << "https://hub.example.com";
    // Only ws leads to http. Another scheme ends as https, even when it was http to begin with.
    QTest::newRow("other scheme") << "http://hub.example.com/x"
                                  << "https://hub.example.com";
    // The brackets round an IPv6 host have to stay, or the port could not be told from the
    // address.
    QTest::newRow("ipv6") << "ws://[::1]:81/ws"
                          << "http://[::1]:81";
    // Without a host the result is empty, not a bare scheme.
    QTest::newRow("no host") << "not a url"
                             << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestHubConfig::asrBaseIsDerivedFromTheHubUrl()
{
    QFETCH(QString, hubUrl);
    QFETCH(QString, expected);
    QCOMPARE(HubConfig::deriveAsrBaseUrl(hubUrl), expected);
}

void TestHubConfig::authBaseIsTheHubOrigin_data()
{
    QTest::addColumn<QString>("hubUrl");
    QTest::addColumn<QString>("expected");
    QTest::newRow("wss") << "wss://hub.example.com/ws"
                         << "https://hub.example.com";
    QTest::newRow("ws with port") << "ws://127.0.0.1:4567/ws"
                                  << "http://127.0.0.1:4567";
    // The expectation is computed from the built-in URL, so it follows a change of host. It relies
    // on that URL starting with wss and ending in a three-character path, which chopped(3)
    // removes.
    QTest::newRow("built in")
        << HubConfig::builtInHubUrl()
        << HubConfig::builtInHubUrl().replace(QLatin1String("wss://"), QLatin1String("https://")).chopped(3);
}

void TestHubConfig::authBaseIsTheHubOrigin()
{
    QFETCH(QString, hubUrl);
    QFETCH(QString, expected);
    QCOMPARE(HubConfig::authBaseFrom(hubUrl), expected);
}

void TestHubConfig::localFileIsReadWhenPrivate()
{
    LocalHome home;
    home.write(kValid);
    const std::optional<HubConfig> config = HubConfig::loadLocalFile(home.path());
    QVERIFY(config);
    QCOMPARE(config->hubUrl, QStringLiteral("wss://h.example.com:9443/ws"));
    QCOMPARE(config->clientId, QStringLiteral("c1"));
    QCOMPARE(config->token, QStringLiteral("t1"));
    QCOMPARE(config->userId, QStringLiteral("u1"));
    QCOMPARE(config->asrToken, QString());
    // No base was given, so it comes from the hub URL, with wss turned into https and port 9443
    // kept.
    QCOMPARE(config->asrBaseUrl, QStringLiteral("https://h.example.com:9443"));

    // The same file is rewritten with explicit ASR values, which win over the derived ones. The
    // blanks round the client id are kept, since file values are not trimmed.
    home.write(R"({"hub_url":"ws://h/ws","client_id":" c ","token":"t","user_id":"u","asr_token":"a",)"
               R"("asr_base_url":"https://asr.example.com"})");
    const std::optional<HubConfig> explicitAsr = HubConfig::loadLocalFile(home.path());
    QVERIFY(explicitAsr);
    QCOMPARE(explicitAsr->clientId, QStringLiteral(" c "));
    QCOMPARE(explicitAsr->asrToken, QStringLiteral("a"));
    QCOMPARE(explicitAsr->asrBaseUrl, QStringLiteral("https://asr.example.com"));

    // Null ASR values count as absent, so the base is derived again, here from ws and port 81.
    home.write(R"({"hub_url":"ws://h:81/ws","client_id":"c","token":"t","user_id":"u","asr_token":null,)"
               R"("asr_base_url":null})");
    QCOMPARE(HubConfig::loadLocalFile(home.path())->asrBaseUrl, QStringLiteral("http://h:81"));
    QVERIFY(!warned());
}

// Which files count is the shared private-file check's (tst_private_config_file); what is the hub
// file's own is that a refused file is skipped with a warning, not raised as malformed.
void TestHubConfig::aLocalFileThatFailsTheFileCheckIsSkippedWithAWarning()
{
    LocalHome home;
    // Mode 0644 lets group and others read the file. The content is valid, so only the mode can be
    // the cause.
    home.write(kValid, 0644);
    QCOMPARE(HubConfig::loadLocalFile(home.path()), std::nullopt);
    QVERIFY(warned());
}

// The files here have private permissions, so it is their content that fails. The last row is 2 +
// 65534 = 65536 bytes long: it must pass the size check and then raise for being an array, instead
// of being skipped with a warning.
void TestHubConfig::malformedLocalFileRaises_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("token is a number")
        << QByteArray(R"({"hub_url":"h","client_id":"c","token":5,"user_id":"u"})");
    QTest::newRow("user id missing") << QByteArray(R"({"hub_url":"h","client_id":"c","token":"t"})");
    QTest::newRow("asr token bool") << QByteArray(
        R"({"hub_url":"h","client_id":"c","token":"t","user_id":"u",)"
        R"("asr_token":true})");
    QTest::newRow("array") << QByteArray("[]");
    QTest::newRow("not json") << QByteArray("hub_url=h");
    // The byte 0xff cannot occur in UTF-8, so this text is refused although its JSON structure
    // looks complete.
    QTest::newRow("not utf-8") << QByteArray("{\"hub_url\":\"\xff\"}");
    // The four required keys are good and the brackets balance, so only the depth of 65 arrays
    // inside the object can be the reason.
    QTest::newRow("nested past the limit")
        << QByteArray(R"({"hub_url":"h","client_id":"c","token":"t","user_id":"u","x":)")
               + QByteArray(65, '[') + QByteArray(65, ']') + "}";
    // Padding up to the limit is still a file of the allowed size.
    QTest::newRow("limit-sized array") << QByteArray("[]").append(QByteArray(65534, ' '));
}

void TestHubConfig::malformedLocalFileRaises()
{
    QFETCH(QByteArray, bytes);
    LocalHome home;
    home.write(bytes);
    // Bad content raises its own exception type and does not return an empty optional, so a caller
    // can tell a broken file from a missing one.
    QVERIFY_THROWS_EXCEPTION(HubConfigFormatError, HubConfig::loadLocalFile(home.path()));
}

void TestHubConfig::localFileFollowsHome()
{
    LocalHome home;
    // HOME belongs to the whole process, so its value is kept here and put back at the end for the
    // tests that follow.
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.home().toLocal8Bit());
    QCOMPARE(HubConfig::loadLocal(), std::nullopt); // no file yet: quietly none
    QVERIFY(!warned());
    home.write(kValid);
    QCOMPARE(HubConfig::loadLocal()->userId, QStringLiteral("u1"));

    // With no HOME there is no place to look, and the result is the same as for a missing file.
    qunsetenv("HOME");
    QCOMPARE(HubConfig::loadLocal(), std::nullopt);
    qputenv("HOME", savedHome);
}

void TestHubConfig::hubConfigOfAnIdentity()
{
    // The user id is trimmed before use: " u-7 " gives the user "u-7" and the client "mobile-u-7".
    // The hub token stays empty, as does the ASR token when the identity has none.
    const std::optional<HubConfig> config = lumadeckHubConfigFor(teamMe(" u-7 "), std::nullopt, kHub);
    QVERIFY(config);
    QCOMPARE(config->hubUrl, kHub);
    QCOMPARE(config->clientId, QStringLiteral("mobile-u-7"));
    QCOMPARE(config->token, QString());
    QCOMPARE(config->userId, QStringLiteral("u-7"));
    QCOMPARE(config->asrToken, QString());
    QCOMPARE(config->asrBaseUrl, QStringLiteral("https://hub.example.com"));

    // Blanks at the ends are trimmed, but one inside makes the id unusable, and then there is no
    // configuration either.
    QCOMPARE(normalizedLumadeckUserId(teamMe("u 7")), std::nullopt);
    QCOMPARE(lumadeckHubConfigFor(teamMe("u 7"), std::nullopt, kHub), std::nullopt);
    // The id is good here; the missing lumadeck capability alone prevents a configuration.
    QCOMPARE(lumadeckHubConfigFor(teamMe("u-7", std::nullopt, false), std::nullopt, kHub), std::nullopt);

    // The ASR token is passed on exactly as received, blanks included, unlike the user id.
    const std::optional<HubConfig> ownAsr = lumadeckHubConfigFor(teamMe("u-7", " asr "), std::nullopt, kHub);
    QCOMPARE(ownAsr->asrToken, QStringLiteral(" asr "));
    QCOMPARE(ownAsr->asrBaseUrl, QStringLiteral("https://hub.example.com"));
}

void TestHubConfig::hubConfigTakesAsrValuesOfTheSameUserOnly()
{
    // The values are given by position: hub URL, client id, token, user id, ASR token, ASR base.
    // Reordering the fields of HubConfig would silently mix them up here, as they are texts alike.
    const HubConfig existing{
        QStringLiteral("wss://old/ws"), QStringLiteral("c"),       QStringLiteral("t"),
        QStringLiteral("u-7"),          QStringLiteral("old-asr"), QStringLiteral("https://asr.old")};
    // Same user and no token of its own: both ASR values carry over, but the hub URL is the one
    // passed in, not the old one.
    const std::optional<HubConfig> same = lumadeckHubConfigFor(teamMe("u-7"), existing, kHub);
    QCOMPARE(same->asrToken, QStringLiteral("old-asr"));
    QCOMPARE(same->asrBaseUrl, QStringLiteral("https://asr.old"));
    QCOMPARE(same->hubUrl, kHub);

    // For another user neither ASR value may carry over, so one user's token does not reach the
    // next; the base is derived afresh.
    const std::optional<HubConfig> other = lumadeckHubConfigFor(teamMe("u-8"), existing, kHub);
    QCOMPARE(other->asrToken, QString());
    QCOMPARE(other->asrBaseUrl, QStringLiteral("https://hub.example.com"));

    // The identity's own token wins over the earlier one.
    const std::optional<HubConfig> own = lumadeckHubConfigFor(teamMe("u-7", "fresh"), existing, kHub);
    QCOMPARE(own->asrToken, QStringLiteral("fresh"));
    // Token and base go together: with a fresh token the old base is dropped too, even though the
    // user is the same.
    QCOMPARE(own->asrBaseUrl, QStringLiteral("https://hub.example.com"));
}

// Nothing here needs a window, so the test runs with a core application and no display.
QTEST_GUILESS_MAIN(TestHubConfig)
#include "tst_hub_config.moc"
