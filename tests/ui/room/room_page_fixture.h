#pragma once

#include "base/log/log.h"
#include "fake_clock.h"
#include "fake_im_service.h"
#include "net/im/im_client.h"
#include "net/im/im_test_support.h"
#include "records/im/room_client_metadata.h"
#include "state/home/app_lifecycle_adapter.h"
#include "state/messaging/window_activity.h"
#include "state/room/room_chat_controller.h"
#include "test_wait.h"
#include "ui/room/room_page_state.h"

#include "../qml_scene.h"

#include <QDateTime>
#include <QQuickItem>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// The room page over real room controllers whose IM service is a loopback server: the room's
// history answered page by page by `before_seq` and `limit`, socket tickets, the room socket, an
// empty roster. The controller's read hooks are recorded.
namespace vandrel::testing::roompage {

inline const QString kPageRoom = QStringLiteral("r1");
inline const QString kPageMe = QStringLiteral("staff:me");
// The list's height in the default window: 10 rows of the assumed 72 px.
inline constexpr int kPageListHeight = 720;
// The desktop header's height.
inline constexpr int kPageHeaderHeight = 64;

// 2026-03-14 09:00 local: the morning of the fake clock's day.
inline qint64 pageMorning() { return QDateTime(QDate(2026, 3, 14), QTime(9, 0)).toSecsSinceEpoch(); }

inline std::string pageTimeText(qint64 epochSeconds)
{
    return QDateTime::fromSecsSinceEpoch(epochSeconds, Qt::UTC).toString(Qt::ISODate).toStdString();
}

// A message of the room as the service sends it.
inline Json pageMessageJson(qint64 seq, qint64 time, const std::string& sender = "staff:other",
                            const std::string& type = "text", const std::string& content = {})
{
    return Json{{"room_seq", seq},
                {"msg_id", seq * 10},
                {"room_id", kPageRoom.toStdString()},
                {"sender_principal", sender},
                {"sender_role", "team"},
                {"msg_type", type},
                {"content", content.empty() ? "消息 " + std::to_string(seq) : content},
                {"created_at", pageTimeText(time)}};
}

inline QString pageLiveFrame(const Json& message)
{
    return QString::fromStdString(Json{{"type", "message"}, {"block", message}}.dump());
}

// The room's history on the service, oldest first, answered as the service pages it.
class PageHistoryService {
public:
    PageHistoryService()
    {
        service.http.setFallback(
            "POST", QStringLiteral("/im/ws.ticket"),
            FakeHttpServer::Reply::json(200, Json{{"ticket", "t-page"}, {"expires_in_seconds", 60}}));
        service.answerRosterWith(Json::array());
        service.http.setHandler([this](const FakeHttpServer::Request& request) { return answer(request); });
    }

    // Messages 1..count, a minute apart, ending at the morning plus `count` minutes; every tenth
    // message after a pause of ten minutes, so the list has its time separators.
    void fill(qint64 count, qint64 start = pageMorning() - 3 * 3600)
    {
        messages.clear();
        qint64 time = start;
        for (qint64 seq = 1; seq <= count; ++seq) {
            time += seq % 10 == 0 ? 600 : 60;
            messages.push_back(
                pageMessageJson(seq, time, seq % 4 == 0 ? "staff:me" : "staff:2" + std::to_string(seq % 3)));
        }
    }

    qint64 newestTime() const { return messages.empty() ? pageMorning() : epochOf(messages.back()); }

    // The history requests that asked for a page before a seq.
    int olderPageRequests() const
    {
        int count = 0;
        for (const FakeHttpServer::Request& request :
             service.http.requestsTo("GET", QStringLiteral("/im/history.paginate")))
            count += request.query.hasQueryItem(QStringLiteral("before_seq")) ? 1 : 0;
        return count;
    }
    int rosterRequests() const
    {
        return int(service.http.requestsTo("GET", QStringLiteral("/im/member.list")).size());
    }

    FakeImService service;
    std::vector<Json> messages;
    // The first page never comes.
    bool hangHistory = false;
    // The next history requests that fail (503) before the history answers again.
    mutable int failingPages = 0;

private:
    static qint64 epochOf(const Json& message)
    {
        return QDateTime::fromString(QString::fromStdString(message["created_at"].get<std::string>()),
                                     Qt::ISODate)
            .toSecsSinceEpoch();
    }

    FakeHttpServer::Reply answer(const FakeHttpServer::Request& request) const
    {
        if (request.path != QLatin1String("/im/history.paginate"))
            return FakeHttpServer::Reply::json(404, Json{{"error", "not_found"}});
        if (hangHistory)
            return FakeHttpServer::Reply::hang();
        if (failingPages > 0) {
            --failingPages;
            return FakeHttpServer::Reply::json(503, Json{{"error", "unavailable"}});
        }
        const qint64 limit = request.queryValue(QStringLiteral("limit")).toLongLong();
        const bool paged = request.query.hasQueryItem(QStringLiteral("before_seq"));
        const qint64 before = request.queryValue(QStringLiteral("before_seq")).toLongLong();
        std::vector<Json> below;
        for (const Json& message : messages) {
            if (!paged || message["room_seq"].get<qint64>() < before)
                below.push_back(message);
        }
        const std::size_t take = std::min<std::size_t>(below.size(), std::size_t(std::max<qint64>(0, limit)));
        Json page = Json::array();
        for (std::size_t i = below.size() - take; i < below.size(); ++i)
            page.push_back(below[i]);
        return FakeHttpServer::Reply::json(200, Json{{"messages", page}, {"has_more", below.size() > take}});
    }
};

// One room controller over the service, with its read hooks recorded.
struct PageRoom {
    // `adjust` changes the setup before the room is made (more of the service, a summary).
    explicit PageRoom(PageHistoryService& history, QString title = QStringLiteral("面料采购群"),
                      RoomUploadLegs uploads = {}, const std::function<void(RoomChatSetup&)>& adjust = {})
    {
        client = ImClient::bearer(history.service.url(QStringLiteral("/im")).toString(),
                                  RoomClientMetadata::create(7, {}, QStringLiteral("1.4.2")), cache.get());
        RoomChatSetup setup;
        setup.apis.api = client;
        setup.apis.agentApi = client;
        setup.apis.agentProfileApi = client;
        setup.apis.recallApi = client;
        setup.roomId = kPageRoom;
        setup.title = std::move(title);
        setup.lastSeq = history.messages.empty() ? 0 : history.messages.back()["room_seq"].get<qint64>();
        setup.myPrincipal = kPageMe;
        setup.uploads = std::move(uploads);
        std::shared_ptr<ImClient> opener = client;
        setup.hooks.openChannel = [opener](QString roomId, qint64 resumeFromSeq,
                                           ImApi::MessageHandler onMessage, ImApi::FatalHandler onFatal) {
            return opener->openRoom(std::move(roomId), resumeFromSeq, std::move(onMessage),
                                    std::move(onFatal));
        };
        setup.hooks.readPosition = [this]() {
            ++readPositionCalls;
            return position;
        };
        setup.hooks.markReadUpTo = [this](qint64 seq) -> QCoro::Task<> {
            markedRead.append(seq);
            return roomPageHookDone();
        };
        setup.hooks.onDisplayedSeq = [this](const QString&, qint64 seq) { displayed.append(seq); };
        setup.hooks.flushReadReports = [this]() -> QCoro::Task<> {
            ++flushes;
            if (onFlush)
                onFlush();
            return roomPageHookDone();
        };
        if (adjust)
            adjust(setup);
        controller = std::make_unique<RoomChatController>(std::move(setup));
    }

    static QCoro::Task<> roomPageHookDone() { co_return; }

    // Attaches the room and loads its whole history, as the desktop workspace would have.
    void attachAll()
    {
        awaitTask(controller->attach());
        while (!controller->reachedStart())
            awaitTask(controller->loadOlder());
    }

    std::shared_ptr<CountingTokenFetcher> fetcher = std::make_shared<CountingTokenFetcher>();
    std::unique_ptr<ServiceTokenCache> cache = std::make_unique<ServiceTokenCache>(fetcher);
    std::shared_ptr<ImClient> client;
    std::unique_ptr<RoomChatController> controller;
    RoomReadPosition position;
    int readPositionCalls = 0;
    QList<qint64> markedRead;
    QList<qint64> displayed;
    int flushes = 0;
    std::function<void()> onFlush;
};

// The window activity the lifecycle adapter reads, set by the test.
class PageWindowActivity final : public WindowActivitySource {
public:
    bool applicationActive() const override { return active; }
    bool windowVisible() const override { return visible; }
    bool windowFocused() const override { return active && visible; }

    void set(bool isActive, bool isVisible)
    {
        active = isActive;
        visible = isVisible;
        Q_EMIT changed();
    }

    bool active = true;
    bool visible = true;
};

inline const QByteArray kRoomPageScene = R"(
import QtQuick
import Vandrel
RoomPage {
    anchors.fill: parent
}
)";

// The page in a window, its list `kPageListHeight` high unless told otherwise.
struct PageView {
    explicit PageView(QSize size = QSize(960, kPageHeaderHeight + kPageListHeight))
        : scene(kRoomPageScene, size)
    {
        if (!scene.root())
            return;
        state = scene.root()->property("pageState").value<RoomPageState*>();
        list = scene.find("room-message-list");
    }

    void show(RoomChatController* controller, bool manageAttachment = false)
    {
        scene.root()->setProperty("manageAttachment", manageAttachment);
        scene.root()->setProperty("controller", QVariant::fromValue(static_cast<QObject*>(controller)));
    }

    // The visible item called `name`, searched through the items on screen (a list's rows are
    // no QObject children of the page).
    static QQuickItem* visibleItem(QQuickItem* from, const QString& name)
    {
        if (!from)
            return nullptr;
        for (QQuickItem* child : from->childItems()) {
            if (child->objectName() == name && child->isVisible())
                return child;
            if (QQuickItem* found = visibleItem(child, name))
                return found;
        }
        return nullptr;
    }
    QQuickItem* item(const QString& name) const
    {
        QQuickItem* found = scene.root() ? scene.root()->findChild<QQuickItem*>(name) : nullptr;
        return found ? found : visibleItem(scene.root(), name);
    }
    // The row view of `seq` while the list has built it and shows it.
    QQuickItem* row(qint64 seq) const
    {
        QQuickItem* view = visibleItem(list, QStringLiteral("room-msg-%1").arg(seq));
        return view && state->builtRowSeqs().contains(seq) ? view : nullptr;
    }
    // Whether `view` lies within the list's rectangle, at least in part.
    bool onScreen(const QQuickItem* view) const
    {
        const QRectF listRect = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        return !view->mapRectToScene(QRectF(0, 0, view->width(), view->height()))
                    .intersected(listRect)
                    .isEmpty();
    }
    // Moves the list to `offset` from its newest end.
    void scrollToOffset(qreal offset)
    {
        const qreal current = state->offsetFromNewest().value_or(0);
        list->setProperty("contentY", list->property("contentY").toReal() + current - offset);
    }
    void click(const QString& name)
    {
        QQuickItem* target = item(name);
        QVERIFY2(target, qPrintable(name));
        const QPoint centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, centre);
    }

    test::QmlScene scene;
    RoomPageState* state = nullptr;
    QQuickItem* list = nullptr;
};

} // namespace vandrel::testing::roompage
