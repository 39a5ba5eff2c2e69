// The host's ends of the desktop-status, push and clipboard-paste channels, as the program wires
// them: a scripted library end, a fake tray item, and a fake notification server on a private
// session bus. The main window is a real one, only not loaded, so "in front" is what the window
// system says and its keys go where the window sends them.

#include "../fakes/wait_bounds.h"
#include "host/app_delegate.h"
#include "host/main_window.h"
#include "host/push/freedesktop_notifications.h"
#include "host/status/status_badge.h"

#include "host_channel_kit.h"
#include "host_test_metatypes.h"

#include "channels/channel_hub.h"
#include "channels/method_channel.h"
#include "fake_desktop_services.h"
#include "private_session_bus.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <memory>

using namespace vandrel;
using namespace vandrel::testing;
using channels::ChannelMap;
using channels::ChannelValue;

namespace {

// Each test acts as the library: it calls the host through a real ChannelHub and then reads the
// reply, the state of the delegate or window, the looks recorded by the fake tray item, the fake
// server's notifications, or the calls that came back. The hub, delegate, window and library end
// are built anew before every test and data row, while the bus and the folder for the window's
// settings last for the whole run. A tray item exists only after applicationDidFinishLaunching(),
// so tests that look at one call that first. Replies are there when the call returns; whatever
// passes through the bus, the clipboard or the window system is waited for.
const QString kStatusChannelName = QStringLiteral("com.norvane.vandrel/desktop_status");
const QString kPushName = QStringLiteral("com.tolbrine.lumadeck_mobile/push");
const QString kPasteChannelName = QStringLiteral("com.norvane.vandrel/desktop_clipboard_paste");
const QString kReaderChannelName = QStringLiteral("com.norvane.vandrel/desktop_large_text_reader");

// Where the window's keys go when nothing takes them first: a focused item of the views. The
// presses of the modifier keys themselves are left out.
class KeyRecordingItem final : public QQuickItem {
public:
    // Key and modifiers together, in order of arrival; the paste test tells from the size whether
    // a press reached the views.
    QList<QKeyCombination> pressed;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // QTest::keyClick sends a press for each modifier before the key itself. Without this
        // filter Ctrl+Shift+V would be recorded as three presses instead of one.
        static const QList<int> modifierKeys{Qt::Key_Control, Qt::Key_Shift, Qt::Key_Alt, Qt::Key_Meta};
        if (!modifierKeys.contains(event->key()))
            pressed.append(event->keyCombination());
        // An ignored key event would travel on to the parent item, so modifier presses are
        // accepted too, though they are not recorded.
        event->accept();
    }
};

// The tray item as the delegate drives it: what it was last given to show.
class RecordingStatusItem final : public StatusItem {
public:
    // One entry for each present(), so the size counts the repaints and last() is what the item
    // shows now.
    QList<StatusItemLook> looks;
    void present(const StatusItemLook& look) override { looks.append(look); }
    // Stands in for the user: the signal goes out directly, and whatever is connected to it on the
    // same thread has run when this returns.
    void click() { Q_EMIT openRequested(); }
    void chooseQuit() { Q_EMIT quitRequested(); }
};

// The same map serves as the payload sent and as the value expected back in notificationOpened, so
// a field changed on the way makes the comparison fail.
ChannelMap roomIntent(const QString& eventId)
{
    return ChannelMap{{"event_id", eventId},
                      {"room_id", "room-group"},
                      {"message_id", "5001"},
                      {"room_seq", "12"},
                      {"event_type", "message.created"}};
}

// The intent sits as a nested map under "payload", beside the texts to show.
ChannelValue notificationArguments(const QString& eventId)
{
    return ChannelValue(
        ChannelMap{{"title", "设计部群"}, {"body", "周敏：样衣明天寄出"}, {"payload", roomIntent(eventId)}});
}

} // namespace

class TestHostDesktopChannels : public QObject {
    Q_OBJECT

private:
    // Outlives the single tests, so every test's presenter connects to the same address; a fake
    // server lives only as long as the test that declares it.
    PrivateSessionBus m_bus;
    QTemporaryDir m_dir;
    // The item belongs to whoever called the factory. This pointer only watches it and turns null
    // when it is destroyed.
    QPointer<RecordingStatusItem> m_item;
    // Counts the requests to quit, which would otherwise end the test program.
    int m_quits = 0;
    // From here to m_library each object is declared after the ones it is built on, so plain
    // destruction would run in the same order as cleanup().
    std::unique_ptr<channels::ChannelHub> m_hub;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<FakeLibraryEnd> m_library;
    // Read when the factory runs, not when it is set up, so a test may still turn it off after
    // init() as long as the application has not "finished launching".
    bool m_makesItem = true;

    // The delegate as the program makes it, with the tray item a recording fake and the
    // notifications going to the private bus.
    void makeDelegate()
    {
        DesktopServices services;
        services.makeStatusItem = [this]() -> std::unique_ptr<StatusItem> {
            if (!m_makesItem)
                return nullptr;
            auto item = std::make_unique<RecordingStatusItem>();
            // Taken before the return, which moves ownership away and leaves nothing here to ask
            // for the address.
            m_item = item.get();
            return item;
        };
        const QString address = m_bus.address();
        services.makeNotificationPresenter = [address]() -> std::unique_ptr<NotificationPresenter> {
            // Qt keeps connections by name and would hand out an existing one again, which is why
            // cleanup() closes this name after each test.
            return std::make_unique<FreedesktopNotificationPresenter>(
                QDBusConnection::connectToBus(address, QStringLiteral("host-notifications")));
        };
        services.quit = [this] { ++m_quits; };
        // The reader's own view, on the headless screen.
        services.reader.presenter = [](QQuickWindow& window) { window.show(); };
        m_hub = std::make_unique<channels::ChannelHub>();
        m_delegate = std::make_unique<AppDelegate>(std::move(services));
        // The window gets a plain pointer to the delegate, so the delegate has to be made first
        // and destroyed later.
        m_window = std::make_unique<MainWindow>(
            m_delegate.get(), WindowFrameStore(m_dir.filePath(QStringLiteral("window.ini"))));
        // The host's handlers are in place before the library end exists, so the first call of a
        // test already finds them.
        m_delegate->installPushChannel(m_hub->hostEnd());
        m_delegate->installDesktopStatusChannel(m_hub->hostEnd());
        m_delegate->installLargeTextReaderChannel(m_hub->hostEnd());
        m_window->installDesktopClipboardPasteChannel(m_hub->hostEnd());
        m_library = std::make_unique<FakeLibraryEnd>(m_hub->libraryEnd());
        // These are the two channels on which the tests expect the host to call the library:
        // opened or received notifications, and paste requests. On the status and reader channels
        // the calls go the other way.
        m_library->listen(kPushName);
        m_library->listen(kPasteChannelName);
    }

    QList<channels::MethodCall> callsToLibrary(const QString& channel) const
    {
        // Collected afresh from everything received so far, in order of arrival, so a QTRY_ check
        // that repeats the call sees messages that came in meanwhile.
        QList<channels::MethodCall> calls;
        for (const FakeLibraryEnd::Received& received : m_library->received()) {
            if (received.channel == channel)
                calls.append(received.call);
        }
        return calls;
    }
    QList<channels::MethodCall> pushCallsToLibrary() const { return callsToLibrary(kPushName); }

    std::optional<channels::MethodResult> reportComposerFocus(ChannelValue arguments)
    {
        // The callers drop this reply and check the effect; composerFocusAnswers() is where the
        // replies themselves are compared.
        return m_library->call(kPasteChannelName, QStringLiteral("setComposerFocused"), arguments);
    }

    void showWindowInFront()
    {
        m_window->bringToFront();
        // An active window and an active application are reported separately, and both are waited
        // for before a test relies on the window being in front.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
    }

private Q_SLOTS:
    void init()
    {
        // QtTest uses one object for all tests and calls init() for each data row, so values
        // changed by the test before have to be set back here.
        m_makesItem = true;
        m_quits = 0;
        makeDelegate();
    }

    void cleanup()
    {
        // Users go before what they use: the library end before its hub, the window before the
        // delegate it points to, the delegate before the hub its channels sit on. The connection
        // is closed last, when the delegate and its notification services are gone.
        m_library.reset();
        m_window.reset();
        m_delegate.reset();
        m_hub.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("host-notifications"));
    }

    void composerFocusAnswers_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<ChannelValue>("arguments");
        QTest::addColumn<QString>("reply"); // "null", "not implemented" or the error code
        QTest::addColumn<bool>("focused");  // the flag afterwards, from true before
        QTest::newRow("focused") << "setComposerFocused" << ChannelValue(ChannelMap{{"focused", true}})
                                 << "null" << true;
        QTest::newRow("not focused") << "setComposerFocused" << ChannelValue(ChannelMap{{"focused", false}})
                                     << "null" << false;
        // Text is not converted. Were "false" read as a boolean, the flag would drop; it stays
        // true, as the test set it beforehand.
        QTest::newRow("focused as text")
            << "setComposerFocused" << ChannelValue(ChannelMap{{"focused", "false"}})
            << "invalid_composer_focus" << true;
        QTest::newRow("focused as number") << "setComposerFocused" << ChannelValue(ChannelMap{{"focused", 0}})
                                           << "invalid_composer_focus" << true;
        QTest::newRow("key missing") << "setComposerFocused" << ChannelValue(ChannelMap{})
                                     << "invalid_composer_focus" << true;
        QTest::newRow("no arguments")
            << "setComposerFocused" << ChannelValue() << "invalid_composer_focus" << true;
        // The value has to come in a map under "focused"; a boolean on its own is refused even
        // though its type is right.
        QTest::newRow("bare boolean")
            << "setComposerFocused" << ChannelValue(false) << "invalid_composer_focus" << true;
        QTest::newRow("another method")
            << "pasteImageRequested" << ChannelValue() << "not implemented" << true;
    }

    void composerFocusAnswers()
    {
        QFETCH(QString, method);
        QFETCH(ChannelValue, arguments);
        QFETCH(QString, reply);
        QFETCH(bool, focused);
        // A new window starts without composer focus, so the flag seen after the next call comes
        // from that call.
        QVERIFY(!m_window->imComposerFocused());
        // Set to true first so that a refused call which cleared the flag would be noticed; from
        // false, most rows could not tell.
        reportComposerFocus(ChannelValue(ChannelMap{{"focused", true}}));
        QVERIFY(m_window->imComposerFocused());
        const std::optional<channels::MethodResult> result =
            m_library->call(kPasteChannelName, method, arguments);
        QVERIFY(result.has_value());
        // Any reply text other than the two fixed words is itself the expected error code, and all
        // refusals share one message.
        if (reply == QLatin1String("null"))
            QCOMPARE(*result, channels::MethodResult::success());
        else if (reply == QLatin1String("not implemented"))
            QVERIFY(result->isNotImplemented());
        else
            QCOMPARE(*result,
                     channels::MethodResult::error(reply, QStringLiteral("focused must be a boolean")));
        QCOMPARE(m_window->imComposerFocused(), focused);
    }

    // Ctrl+V goes to the library instead of the views only while a composer has the focus and
    // the clipboard holds an image.
    void imagePasteGoesToTheLibrary_data()
    {
        QTest::addColumn<bool>("composerFocused");
        QTest::addColumn<bool>("image");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("taken");
        // Modifiers travel as a plain int, which needs no metatype of its own, and are turned back
        // into Qt::KeyboardModifiers for the key click.
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("image, composer focused") << true << true << ctrl << true;
        QTest::newRow("text only") << true << false << ctrl << false;
        // Image and composer focus are both present here, so only the extra Shift leaves the keys
        // to the views.
        QTest::newRow("Ctrl+Shift+V")
            << true << true << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
        QTest::newRow("no composer focused") << false << true << ctrl << false;
    }

    void imagePasteGoesToTheLibrary()
    {
        QFETCH(bool, composerFocused);
        QFETCH(bool, image);
        QFETCH(int, modifiers);
        QFETCH(bool, taken);
        // setParentItem() sets the visual parent, not the owner. The pointer deletes the item at
        // the end of the test, while the window still exists.
        const auto item = std::make_unique<KeyRecordingItem>();
        item->setParentItem(m_window->contentItem());
        item->setFocus(true);
        m_window->show();
        // Keys are sent only once the window is really on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        reportComposerFocus(ChannelValue(ChannelMap{{"focused", composerFocused}}));
        // Either branch replaces what the previous row left on the clipboard, which lives as long
        // as the application.
        if (image) {
            QImage picture(8, 8, QImage::Format_RGB32);
            picture.fill(Qt::red);
            QGuiApplication::clipboard()->setImage(picture);
        } else {
            QGuiApplication::clipboard()->setText(QStringLiteral("面料"));
        }
        // The kind of content is confirmed before the key press, since it decides where the press
        // goes.
        QTRY_COMPARE(QGuiApplication::clipboard()->mimeData()->hasImage(), image);

        QTest::keyClick(m_window.get(), Qt::Key_V, Qt::KeyboardModifiers(modifiers));
        // Just one side may get the press: where the library is called the item must have recorded
        // nothing, and the other way round.
        if (taken) {
            QTRY_COMPARE(callsToLibrary(kPasteChannelName).size(), 1);
            QVERIFY(item->pressed.isEmpty());
            QCOMPARE(callsToLibrary(kPasteChannelName).first(),
                     channels::MethodCall(QStringLiteral("pasteImageRequested")));
        } else {
            QTRY_COMPARE(item->pressed.size(), 1);
            QCOMPARE(item->pressed.first().key(), Qt::Key_V);
            QVERIFY(callsToLibrary(kPasteChannelName).isEmpty());
        }

        // Once no composer has the focus, the same keys reach the views.
        reportComposerFocus(ChannelValue(ChannelMap{{"focused", false}}));
        QTest::keyClick(m_window.get(), Qt::Key_V, Qt::KeyboardModifiers(modifiers));
        // A row that was taken has 0 + 1 = 1 press at the item and still one call to the library;
        // a row that was not has 1 + 1 = 2 presses and no call.
        QTRY_COMPARE(item->pressed.size(), taken ? 1 : 2);
        QCOMPARE(callsToLibrary(kPasteChannelName).size(), taken ? 1 : 0);
    }

    // The reader through its channel, as the library uses it: a text shows in the reader
    // window on the main window's screen, and a clear wipes and closes it.
    void readerShowsAndClears()
    {
        const auto show = [this](ChannelValue arguments) {
            return *m_library->call(kReaderChannelName, QStringLiteral("show"), arguments);
        };
        // The default is a null value, meaning no arguments at all. That differs from an empty
        // map, which is refused further down.
        const auto clear = [this](ChannelValue arguments = {}) {
            return *m_library->call(kReaderChannelName, QStringLiteral("clear"), arguments);
        };
        const channels::MethodResult invalid = channels::MethodResult::error(
            QStringLiteral("invalid_text"), QStringLiteral("text must be a non-empty string"));
        // Clearing a reader that never showed succeeds.
        QCOMPARE(clear(), channels::MethodResult::success(true));
        // The clear before it succeeded without creating a window; the first show makes it.
        QVERIFY(!m_delegate->largeTextReaderController().window());

        QCOMPARE(show(ChannelValue(ChannelMap{{"text", "# 面料说明\n棉麻 **120** 米"}})),
                 channels::MethodResult::success(true));
        LargeTextReaderWindowController& reader = m_delegate->largeTextReaderController();
        QVERIFY(reader.window());
        QTRY_VERIFY(reader.window()->isVisible());
        // The text is waited for on its own, as a visible window does not yet mean a filled one.
        QTRY_VERIFY(reader.filled());
        // The Markdown is rendered, not shown raw: the "# " of the heading and the asterisks
        // around 120 are gone, and the line break stays.
        QCOMPARE(reader.textModel()->text(), QStringLiteral("面料说明\n棉麻 120 米"));
        // Placed on the main window's screen.
        const QRect screen = *m_delegate->mainWindowVisibleFrame();
        // 720 by 520 at most, cut to the screen: one of 640 by 480 would give a reader of 640 by
        // 480.
        QCOMPARE(reader.window()->size(),
                 QSize(std::min(720, screen.width()), std::min(520, screen.height())));

        // Refused requests leave the open reader as it is.
        QCOMPARE(show(ChannelValue(ChannelMap{{"text", "  \n "}})), invalid);
        // The text alone would do, but a key besides "text" makes the whole request invalid.
        QCOMPARE(show(ChannelValue(ChannelMap{{"text", "正文"}, {"extra", 1}})), invalid);
        QCOMPARE(clear(ChannelValue(ChannelMap{})), invalid);
        QVERIFY(reader.window()->isVisible());
        QCOMPARE(reader.textModel()->text(), QStringLiteral("面料说明\n棉麻 120 米"));
        QVERIFY(m_library->call(kReaderChannelName, QStringLiteral("print"))->isNotImplemented());

        // Moved away from 24 so that the last check shows the clear putting the size back, not
        // merely a size that never changed.
        reader.setFontSize(40);
        QCOMPARE(clear(), channels::MethodResult::success(true));
        // The window is hidden, not destroyed: the controller still returns it afterwards.
        QTRY_VERIFY(!reader.window()->isVisible());
        QVERIFY(reader.textModel()->isEmpty());
        QCOMPARE(reader.fontSize(), 24);
    }

    void unreadCountAnswers_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<ChannelValue>("arguments");
        QTest::addColumn<QString>("reply"); // "null", "not implemented" or the error code
        QTest::addColumn<qint64>("count");  // what the item shows afterwards
        // Wraps a value under the key the channel expects, so each row states only the value that
        // matters.
        const auto with = [](ChannelValue count) {
            return ChannelValue(ChannelMap{{"unread_count", count}});
        };
        QTest::newRow("a count") << "setUnreadCount" << with(7) << "null" << qint64(7);
        // The fraction is cut off, not rounded: 3.7 becomes 3, where rounding would give 4.
        QTest::newRow("3.7 is 3") << "setUnreadCount" << with(3.7) << "null" << qint64(3);
        // Numbers and booleans are converted here, unlike composer focus, which takes nothing but
        // a boolean; text is refused by both.
        QTest::newRow("true is 1") << "setUnreadCount" << with(true) << "null" << qint64(1);
        QTest::newRow("negative") << "setUnreadCount" << with(-5) << "null" << qint64(-5);
        // Refused rows expect 2, the count the test sends before the call under test.
        QTest::newRow("count as text")
            << "setUnreadCount" << with("7") << "invalid_unread_count" << qint64(2);
        QTest::newRow("count missing")
            << "setUnreadCount" << ChannelValue(ChannelMap{}) << "invalid_unread_count" << qint64(2);
        QTest::newRow("no arguments")
            << "setUnreadCount" << ChannelValue() << "invalid_unread_count" << qint64(2);
        QTest::newRow("another method") << "setBadge" << with(7) << "not implemented" << qint64(2);
    }

    void unreadCountAnswers()
    {
        QFETCH(QString, method);
        QFETCH(ChannelValue, arguments);
        QFETCH(QString, reply);
        QFETCH(qint64, count);
        // Makes the tray item; before this there would be nothing to record looks.
        m_delegate->applicationDidFinishLaunching();
        QVERIFY(m_item);
        m_library->call(kStatusChannelName, QStringLiteral("setUnreadCount"),
                        ChannelValue(ChannelMap{{"unread_count", 2}}));
        // Taken after the count of 2 was shown, so the difference later belongs to the tested call
        // alone: one look if accepted, none if refused.
        const qsizetype looksBefore = m_item->looks.size();

        const std::optional<channels::MethodResult> result =
            m_library->call(kStatusChannelName, method, arguments);
        QVERIFY(result.has_value());
        if (reply == QLatin1String("null"))
            QCOMPARE(*result, channels::MethodResult::success());
        else if (reply == QLatin1String("not implemented"))
            QVERIFY(result->isNotImplemented());
        else
            QCOMPARE(*result,
                     channels::MethodResult::error(reply, QStringLiteral("unread_count must be an integer")));
        QCOMPARE(m_delegate->unreadCount(), count);
        // A refused call repaints nothing.
        QCOMPARE(m_item->looks.size(), looksBefore + (reply == QLatin1String("null") ? 1 : 0));
        QCOMPARE(m_item->looks.last().toolTip, status_badge::accessibleLabel(count));
        // The expected image goes through a pixmap as well, so both sides have had the same
        // conversion when their pixels are compared.
        QCOMPARE(m_item->looks.last().icon.pixmap(32).toImage(),
                 QPixmap::fromImage(status_badge::iconImage(count, 32)).toImage());
    }

    // The library sends a count only when it changes: one that came before the item was there
    // shows on it.
    void itemMadeLaterShowsTheLastCount()
    {
        // Sent before launching has finished, when there is no item yet and the count can only be
        // kept by the delegate.
        m_library->call(kStatusChannelName, QStringLiteral("setUnreadCount"),
                        ChannelValue(ChannelMap{{"unread_count", 150}}));
        QVERIFY(!m_delegate->statusItem());
        m_delegate->applicationDidFinishLaunching();
        QVERIFY(m_item);
        // A single look, already with 150: the item is not first shown empty and then corrected.
        QCOMPARE(m_item->looks.size(), 1);
        QCOMPARE(m_item->looks.first().toolTip, QStringLiteral("VandrelAI，150 条未读消息"));

        // Made once.
        RecordingStatusItem* first = m_item;
        // A second run of the factory would overwrite m_item with a new address, so both
        // comparisons below would notice it.
        m_delegate->installStatusItem();
        QCOMPARE(m_item.data(), first);
        QCOMPARE(m_delegate->statusItem(), first);
    }

    void withoutATrayTheCountIsKept()
    {
        // Has to come before launching finishes, because the factory reads the flag when the
        // delegate asks for an item.
        m_makesItem = false;
        m_delegate->applicationDidFinishLaunching();
        QVERIFY(!m_delegate->statusItem());
        // The library gets the same success as with a tray, so it need not know whether the count
        // is shown anywhere.
        QCOMPARE(*m_library->call(kStatusChannelName, QStringLiteral("setUnreadCount"),
                                  ChannelValue(ChannelMap{{"unread_count", 4}})),
                 channels::MethodResult::success());
        QCOMPARE(m_delegate->unreadCount(), qint64(4));
    }

    void itemActions()
    {
        m_delegate->applicationDidFinishLaunching();
        // Closing only hides the window; the quit count, checked below, is still 0 after this and
        // the click.
        m_window->performClose();
        QVERIFY(!m_window->isVisible());
        m_item->click();
        QTRY_VERIFY(m_window->isVisible());
        QCOMPARE(m_quits, 0);
        m_item->chooseQuit();
        // Checked without waiting, as the request reaches the counter within the signal call.
        QCOMPARE(m_quits, 1);
    }

    // With the window hidden a notification shows; activating it brings the window back and
    // tells the library which room message it was.
    void notificationWhileHiddenOpensTheWindow()
    {
        // Skipped here and not for the whole class, since the other channels can be tested without
        // a bus.
        if (!m_bus.isRunning())
            QSKIP("dbus-daemon is not available");
        // The server has to be on the bus before the notification is presented, or there is nobody
        // to show it.
        FakeNotificationServer server(m_bus.address());
        QVERIFY(server.isRegistered());
        m_window->show();
        m_window->performClose();
        QVERIFY(!m_window->isVisible());

        // Opened before the library listens: it waits for "prepare".
        QCOMPARE(
            m_library->call(kPushName, QStringLiteral("presentNotification"), notificationArguments("evt-1"))
                ->kind(),
            channels::MethodResult::Kind::Success);
        QTRY_COMPARE(server.notifications().size(), 1);
        QCOMPARE(server.notifications().first().summary, QStringLiteral("设计部群"));
        QCOMPARE(server.notifications().first().body, QStringLiteral("周敏：样衣明天寄出"));
        // 1 is the id the fake server gave its first notification.
        server.click(1);
        QTRY_VERIFY(m_window->isVisible());
        // Gives a call sent too early time to arrive, so the empty list means that the opening is
        // being held back.
        QTest::qWait(20);
        QVERIFY(pushCallsToLibrary().isEmpty());

        // From this call on the host may send to the library, and the opening that was waiting is
        // delivered after it.
        const std::optional<channels::MethodResult> prepared = m_library->call(
            kPushName, QStringLiteral("prepare"), ChannelValue(ChannelMap{{"sound_enabled", true}}));
        QCOMPARE(prepared->value().value(QStringLiteral("permission")), ChannelValue("granted"));
        QCOMPARE(prepared->value().value(QStringLiteral("configured")), ChannelValue(false));
        QCOMPARE(prepared->value().value(QStringLiteral("package_id")),
                 ChannelValue(QGuiApplication::desktopFileName()));
        // Delivered once, with the payload of presentNotification unchanged.
        QTRY_COMPARE(pushCallsToLibrary().size(), 1);
        QCOMPARE(pushCallsToLibrary().first().method(), QStringLiteral("notificationOpened"));
        QCOMPARE(pushCallsToLibrary().first().arguments(), ChannelValue(roomIntent("evt-1")));
    }

    void notificationWhileInFrontIsNotShown()
    {
        if (!m_bus.isRunning())
            QSKIP("dbus-daemon is not available");
        FakeNotificationServer server(m_bus.address());
        // Prepared at the start, so that calls to the library are not held back as in the test
        // before.
        m_library->call(kPushName, QStringLiteral("prepare"));
        showWindowInFront();
        QVERIFY(!m_delegate->shouldPresentSystemNotification());
        m_library->call(kPushName, QStringLiteral("presentNotification"), notificationArguments("evt-2"));
        // In front, the message goes to the library as received instead of to the desktop.
        QTRY_COMPARE(pushCallsToLibrary().size(), 1);
        QCOMPARE(pushCallsToLibrary().first().method(), QStringLiteral("notificationReceived"));

        // Minimised, the next one shows.
        m_window->showMinimized();
        // The window system reports the new state in its own time, and the next notification must
        // not be sent before the delegate sees it.
        QTRY_VERIFY(m_delegate->shouldPresentSystemNotification());
        m_library->call(kPushName, QStringLiteral("presentNotification"), notificationArguments("evt-3"));
        // A total of one also proves that "evt-2", sent while the window was in front, never
        // reached the server.
        QTRY_COMPARE(server.notifications().size(), 1);
        // "prepare" came without arguments here, and the notification still carries a sound.
        QCOMPARE(server.notifications().first().hints.value(QStringLiteral("sound-name")).toString(),
                 QStringLiteral("message-new-instant"));
        // Shown, it is the library's news only once it is opened.
        QCOMPARE(pushCallsToLibrary().size(), 1);
    }
};

// Creates the application object that windows and clipboard need, then runs the private slots. The
// include after it brings in the generated code for the Q_OBJECT class, which is needed here
// because the class is defined in a source file, not a header.
QTEST_MAIN(TestHostDesktopChannels)
#include "tst_host_desktop_channels.moc"
