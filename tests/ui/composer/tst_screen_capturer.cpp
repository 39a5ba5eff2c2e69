// Region screenshots through a fake screenshot portal on a private session bus: captured (a
// PNG copied into "im-screenshot-<ms>.png", named "截图-<ms>.png" with the same number, owned,
// mode 0600; a JPEG from the portal is turned into a PNG), cancelled, failed (the portal's
// failure, a picture that does not decode, no portal, a portal that leaves the bus while the
// user selects) and the portal's refusal.
#include "fake_clock.h"
#include "private_session_bus.h"
#include "test_wait.h"
#include "ui/composer/screen_capturer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// org.freedesktop.portal.Screenshot as the desktop offers it: the method answers the request's
// path at once and the Response signal follows on that path.
class FakeScreenshotPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
public:
    // "png", "jpeg", "garbage", "cancel", "fail", "refuse", "leave" (goes from the bus), "hold".
    QString behaviour = QStringLiteral("png");
    // Kept apart from the folder the capturer writes to, so a listing of that folder shows only
    // what the capturer made.
    QString pictureFolder;
    // Stored before the behaviour is looked at, so a refused request leaves its options here too.
    QVariantMap lastOptions;
    // Not owned. It must be set before the first call, because the refusal and the Response signal
    // both go out through it.
    QDBusConnection* connection = nullptr;

public Q_SLOTS:
    // Qt fills the trailing QDBusMessage with the incoming call and leaves it out of the D-Bus
    // signature. The slot needs it for the caller's bus name and to build an error reply.
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& options, const QDBusMessage& message)
    {
        lastOptions = options;
        if (behaviour == QStringLiteral("refuse")) {
            // A refusal is a D-Bus error on the call itself: no request path is made and respond()
            // is not scheduled.
            connection->send(
                message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotAllowed"),
                                         QStringLiteral("Screenshot not allowed")));
            return {};
        }
        // A unique name such as ":1.42" becomes "1_42", since an object path element may hold only
        // letters, digits and underscores. With the token "t" the path ends in "/request/1_42/t",
        // which a caller can work out for itself before it calls.
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + u'/'
                             + options.value(QStringLiteral("handle_token")).toString();
        // The answer waits for the next turn of the event loop, so the slot returns the path
        // before the Response is sent.
        QTimer::singleShot(0, this, [this, path] { respond(path); });
        return QDBusObjectPath(path);
    }

private:
    void respond(const QString& path)
    {
        // No Response is sent and the service name stays, so the request remains open.
        if (behaviour == QStringLiteral("hold"))
            return;
        if (behaviour == QStringLiteral("leave")) {
            // The caller already holds a request path but will get no Response; the loss of the
            // name's owner is the only sign it can act on.
            connection->unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
            return;
        }
        // The portal's response codes are 0 for success, 1 for cancelled by the user and 2 for
        // ended in some other way.
        uint response = 0;
        QVariantMap results;
        if (behaviour == QStringLiteral("cancel")) {
            response = 1;
        } else if (behaviour == QStringLiteral("fail")) {
            response = 2;
        } else {
            const QString picture = pictureFolder + "/Screenshot." + behaviour;
            if (behaviour == QStringLiteral("garbage")) {
                // The file object ends with this block, so its bytes are on disk before the signal
                // names the picture.
                QFile file(picture);
                file.open(QIODevice::WriteOnly);
                file.write("this is not a picture");
            } else {
                QImage image(40, 30, QImage::Format_RGB32);
                image.fill(Qt::darkCyan);
                image.save(picture, behaviour == QStringLiteral("png") ? "PNG" : "JPEG");
            }
            // The garbage row also reports success with a uri, so its failure can come only from
            // decoding the file.
            results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(picture).toString());
        }
        // The signal names no receiver; the bus hands it to whoever subscribed to this path,
        // interface and member.
        QDBusMessage signal = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << response << results;
        connection->send(signal);
    }
};

// Uses lstat so that a symbolic link would show its own mode and not its target's. The mask drops
// the file type but keeps the set-id and sticky bits, and -1 on failure can't equal an expected
// mode.
int captureFileMode(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

} // namespace

class TestScreenCapturer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void outcomes_data();
    void outcomes();
    void withoutAPortalTheCaptureFails();

private:
    std::unique_ptr<PrivateSessionBus> m_bus;
};

void TestScreenCapturer::initTestCase()
{
    m_bus = std::make_unique<PrivateSessionBus>();
    // QSKIP in initTestCase skips all the test functions, so none of them runs without a bus.
    if (!m_bus->isRunning())
        QSKIP("dbus-daemon could not be started for a private session bus");
}

void TestScreenCapturer::cleanupTestCase() { m_bus.reset(); }

// The behaviour string steers the portal and also forms the row's two connection names.
void TestScreenCapturer::outcomes_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<int>("status");
    QTest::newRow("captured png") << "png" << int(ImScreenCaptureStatus::captured);
    QTest::newRow("captured jpeg becomes png") << "jpeg" << int(ImScreenCaptureStatus::captured);
    QTest::newRow("cancelled") << "cancel" << int(ImScreenCaptureStatus::cancelled);
    QTest::newRow("portal failed") << "fail" << int(ImScreenCaptureStatus::failed);
    QTest::newRow("picture does not decode") << "garbage" << int(ImScreenCaptureStatus::failed);
    QTest::newRow("refused") << "refuse" << int(ImScreenCaptureStatus::permissionDenied);
    QTest::newRow("portal leaves the bus") << "leave" << int(ImScreenCaptureStatus::failed);
}

void TestScreenCapturer::outcomes()
{
    QFETCH(QString, behaviour);
    QFETCH(int, status);
    // Portal and application get separate connections, so the calls and signals between them
    // really cross the bus.
    QDBusConnection portalBus = QDBusConnection::connectToBus(m_bus->address(), "portal-" + behaviour);
    QDBusConnection appBus = QDBusConnection::connectToBus(m_bus->address(), "app-" + behaviour);
    QVERIFY(portalBus.isConnected() && appBus.isConnected());
    QTemporaryDir pictures;
    QTemporaryDir folder;
    FakeScreenshotPortal portal;
    portal.behaviour = behaviour;
    portal.pictureFolder = pictures.path();
    portal.connection = &portalBus;
    // The object is registered before the name, so a caller that sees the service also finds the
    // object.
    QVERIFY(portalBus.registerObject("/org/freedesktop/portal/desktop", &portal,
                                     QDBusConnection::ExportAllSlots));
    QVERIFY(portalBus.registerService("org.freedesktop.portal.Desktop"));

    FakeClock clock;
    const QString path = folder.path();
    PortalScreenCapturer capturer(
        appBus, [path] { return path; }, &clock);
    // Both sides live in this thread: the portal's slot and its delayed answer run only while
    // events are processed here.
    const ImScreenCaptureResult result = awaitTask(capturer.captureRegion());
    QCOMPARE(int(result.status), status);
    if (behaviour != "refuse") {
        // "interactive" lets the user choose the area, and the token fixes the request path in
        // advance.
        QCOMPARE(portal.lastOptions.value("interactive").toBool(), true);
        QVERIFY(!portal.lastOptions.value("handle_token").toString().isEmpty());
    }
    if (status != int(ImScreenCaptureStatus::captured)) {
        QVERIFY(!result.file.has_value());
        QVERIFY(QDir(folder.path()).entryList(QDir::Files).isEmpty());
    } else {
        // The expected number is read after the capture, which works because the fake clock has
        // not moved since.
        const QString ms = QString::number(clock.nowMs());
        QVERIFY(result.file.has_value());
        QCOMPARE(result.file->path, folder.path() + "/im-screenshot-" + ms + ".png");
        QCOMPARE(result.file->name, "截图-" + ms + ".png");
        QCOMPARE(result.file->mime, QStringLiteral("image/png"));
        QVERIFY(result.file->ownedSource);
        QCOMPARE(result.file->size, QFileInfo(result.file->path).size());
        QCOMPARE(captureFileMode(result.file->path), 0600);
        QFile file(result.file->path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The content is checked, not just the name: a JPEG merely copied to a ".png" path would
        // start with other bytes.
        QVERIFY(file.read(8) == QByteArray("\x89PNG\r\n\x1A\n", 8));
        QCOMPARE(QImage(result.file->path).size(), QSize(40, 30));
    }
    // In the "leave" row the name is already gone; the call then returns false, which is ignored.
    portalBus.unregisterService("org.freedesktop.portal.Desktop");
    QDBusConnection::disconnectFromBus("portal-" + behaviour);
    QDBusConnection::disconnectFromBus("app-" + behaviour);
}

void TestScreenCapturer::withoutAPortalTheCaptureFails()
{
    QDBusConnection appBus = QDBusConnection::connectToBus(m_bus->address(), "app-alone");
    QTemporaryDir folder;
    const QString path = folder.path();
    PortalScreenCapturer capturer(appBus, [path] { return path; });
    const ImScreenCaptureResult result = awaitTask(capturer.captureRegion());
    QCOMPARE(result.status, ImScreenCaptureStatus::failed);
    QVERIFY(QDir(folder.path()).entryList(QDir::Files).isEmpty());
    // Without a portal this task only has to finish; it gives no result to compare.
    awaitTask(capturer.openScreenRecordingSettings());
    QDBusConnection::disconnectFromBus("app-alone");
}

// A core application is enough, as QImage needs no display.
QTEST_GUILESS_MAIN(TestScreenCapturer)
#include "tst_screen_capturer.moc"
