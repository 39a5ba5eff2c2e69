// The status item through Qt's system tray, as a panel sees it: a StatusNotifierItem on a
// private session bus (with a fake StatusNotifierWatcher standing in for the panel), under a
// private X display. Its picture and tooltip carry the unread count, a click asks for the
// window, and its menu opens the window or quits. The picture is saved as the panel gets it.

#include "../fakes/wait_bounds.h"
#include "host/app_delegate.h"
#include "host/status/status_badge.h"
#include "host/status/status_item.h"

#include "fake_desktop_services.h"
#include "private_session_bus.h"
#include "virtual_display.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// One picture of an a(iiay): width, height and ARGB32 pixels in network byte order.
QImage imageFromDBus(int width, int height, const QByteArray& bytes)
{
    if (width <= 0 || height <= 0 || bytes.size() != qsizetype(width) * height * 4)
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto* p =
                reinterpret_cast<const uchar*>(bytes.constData()) + (qsizetype(y) * width + x) * 4;
            image.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
        }
    }
    return image;
}

QList<QImage> readImages(const QDBusArgument& argument)
{
    QList<QImage> images;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray bytes;
        argument.beginStructure();
        argument >> width >> height >> bytes;
        argument.endStructure();
        images.append(imageFromDBus(width, height, bytes));
    }
    argument.endArray();
    return images;
}

struct MenuEntry {
    int id = 0;
    QString label;
    QString type;
};

// The entries under the root of a dbusmenu layout (ia{sv}av).
QList<MenuEntry> readMenu(const QDBusArgument& layout)
{
    QList<MenuEntry> entries;
    int rootId = 0;
    QVariantMap rootProperties;
    layout.beginStructure();
    layout >> rootId >> rootProperties;
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        const QDBusArgument item = child.variant().value<QDBusArgument>();
        MenuEntry entry;
        QVariantMap properties;
        item.beginStructure();
        item >> entry.id >> properties;
        item.endStructure();
        entry.label = properties.value(QStringLiteral("label")).toString();
        entry.type = properties.value(QStringLiteral("type")).toString();
        entries.append(entry);
    }
    layout.endArray();
    layout.endStructure();
    return entries;
}

} // namespace

class TestStatusItemTray : public QObject {
    Q_OBJECT

public:
    // Before the application object: Qt's tray looks for the panel on the session bus when it
    // first shows an item, and StatusNotifierItems are a desktop's, so an X display.
    static void initMain()
    {
        static PrivateSessionBus bus;
        if (bus.isRunning())
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        static vandrel::test::VirtualDisplay display(false);
        if (display.isRunning())
            qputenv("QT_QPA_PLATFORM", "xcb");
    }

private:
    std::unique_ptr<FakeStatusNotifierWatcher> m_watcher;
    std::unique_ptr<AppDelegate> m_delegate;
    int m_quits = 0;
    QDBusConnection m_panel{QString()};

    // What a panel reads of the item, asked without blocking: the item answers from this thread.
    QDBusMessage askItem(const QString& interface, const QString& method, const QVariantList& arguments,
                         const QString& path = kItemPath)
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(m_watcher->items().value(0), path, interface, method);
        call.setArguments(arguments);
        QDBusPendingCallWatcher pending(m_panel.asyncCall(call, 10000));
        if (!waitFor([&] { return pending.isFinished(); }, std::chrono::seconds(15)))
            return {};
        return pending.reply();
    }

    QVariant itemProperty(const QString& name)
    {
        const QDBusMessage reply = askItem(QStringLiteral("org.freedesktop.DBus.Properties"),
                                           QStringLiteral("Get"), {kItemInterface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    QString toolTipTitle()
    {
        const QDBusArgument tip = itemProperty(QStringLiteral("ToolTip")).value<QDBusArgument>();
        QString iconName;
        QString title;
        QString description;
        tip.beginStructure();
        tip >> iconName;
        readImages(tip);
        tip >> title >> description;
        tip.endStructure();
        return title;
    }

    // The item's pictures by their width.
    QMap<int, QImage> pictures()
    {
        QMap<int, QImage> byWidth;
        for (const QImage& image :
             readImages(itemProperty(QStringLiteral("IconPixmap")).value<QDBusArgument>()))
            byWidth.insert(image.width(), image.convertToFormat(QImage::Format_ARGB32));
        return byWidth;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QFAIL("no private X display: Xvfb is missing (scripts/install-deps.sh installs it)");
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QFAIL("no private session bus: dbus-daemon is missing");
        m_watcher =
            std::make_unique<FakeStatusNotifierWatcher>(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
        QVERIFY(m_watcher->isRegistered());
        m_panel = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                                QStringLiteral("panel"));

        DesktopServices services = DesktopServices::platform();
        services.makeNotificationPresenter = nullptr;
        services.quit = [this] { ++m_quits; };
        m_delegate = std::make_unique<AppDelegate>(std::move(services));
        m_delegate->setUnreadCount(42);
        m_delegate->applicationDidFinishLaunching();
        QVERIFY(m_delegate->statusItem());
        QTRY_COMPARE_WITH_TIMEOUT(m_watcher->items().size(), 1, 15000);
    }

    void cleanupTestCase()
    {
        m_delegate.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("panel"));
        m_watcher.reset();
    }

    void theItemCarriesTheCount_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("42, sent before the item was there") << qint64(42) << "VandrelAI，42 条未读消息";
        QTest::newRow("none") << qint64(0) << "VandrelAI，无未读消息";
        QTest::newRow("150") << qint64(150) << "VandrelAI，150 条未读消息";
        QTest::newRow("7") << qint64(7) << "VandrelAI，7 条未读消息";
    }

    void theItemCarriesTheCount()
    {
        QFETCH(qint64, count);
        QFETCH(QString, toolTip);
        m_delegate->setUnreadCount(count);
        QTRY_COMPARE_WITH_TIMEOUT(toolTipTitle(), toolTip, 15000);
        // Every size a panel may take shows this count.
        QMap<int, QImage> shown;
        const auto showsCount = [&] {
            shown = pictures();
            for (const int side : {16, 22, 32, 64}) {
                if (shown.value(side)
                    != status_badge::iconImage(count, side).convertToFormat(QImage::Format_ARGB32))
                    return false;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(showsCount(), 15000);

        // As a panel shows it, on a light and on a dark bar: at 16, 22 and 32 pixels, and the
        // 64-pixel picture enlarged to 128.
        const QList<int> sides{16, 22, 32, 128};
        constexpr int kGap = 16;
        int width = kGap;
        for (const int side : sides)
            width += side + kGap;
        const int barHeight = 128 + 2 * kGap;
        QImage shot(width, 2 * barHeight, QImage::Format_RGB32);
        QPainter painter(&shot);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int bar = 0; bar < 2; ++bar) {
            const int top = bar * barHeight;
            painter.fillRect(0, top, width, barHeight,
                             bar == 0 ? QColor(0xF2, 0xF2, 0xF2) : QColor(0x2B, 0x2B, 0x2B));
            int x = kGap;
            for (const int side : sides) {
                const QImage drawn = side == 128 ? shown.value(64).scaled(side, side) : shown.value(side);
                painter.drawImage(x, top + (barHeight - side) / 2, drawn);
                x += side + kGap;
            }
        }
        painter.end();
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
        QDir().mkpath(dir);
        QVERIFY(shot.save(dir + QStringLiteral("/tray-icon-%1.png").arg(count)));
    }

    void aClickAsksForTheWindow()
    {
        QSignalSpy open(m_delegate->statusItem(), &StatusItem::openRequested);
        const QDBusMessage reply = askItem(kItemInterface, QStringLiteral("Activate"), {0, 0});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE(open.size(), 1);
    }

    void theMenuOpensOrQuits()
    {
        const QString menuPath = itemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
        QVERIFY(!menuPath.isEmpty());
        const QDBusMessage layout =
            askItem(kMenuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()}, menuPath);
        QCOMPARE(layout.type(), QDBusMessage::ReplyMessage);
        const QList<MenuEntry> entries = readMenu(layout.arguments().value(1).value<QDBusArgument>());
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].label, QStringLiteral("打开VandrelAI"));
        QCOMPARE(entries[1].type, QStringLiteral("separator"));
        QCOMPARE(entries[2].label, QStringLiteral("退出VandrelAI"));

        QSignalSpy open(m_delegate->statusItem(), &StatusItem::openRequested);
        askItem(kMenuInterface, QStringLiteral("Event"),
                {entries[0].id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u},
                menuPath);
        QTRY_COMPARE(open.size(), 1);
        QCOMPARE(m_quits, 0);
        askItem(kMenuInterface, QStringLiteral("Event"),
                {entries[2].id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u},
                menuPath);
        QTRY_COMPARE(m_quits, 1);
    }
};

QTEST_MAIN(TestStatusItemTray)
#include "tst_status_item_tray.moc"
