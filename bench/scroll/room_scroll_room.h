#pragma once

// The room the message-list measurements scroll: messages of every kind a room holds, answered
// page by page by an IM service without a network, and a live channel that never connects.
#include "../bench_main.h"
#include "base/json.h"
#include "net/im/im_http_transport.h"
#include "net/im/im_room_channel.h"
#include "state/room/room_chat_controller.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QUrlQuery>

#include <QCoroTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace vandrel::bench {

inline const char* const kRoomLines[] = {
    "好的",
    "收到",
    "这批针织面料的克重是多少？客户要求 220g 以上",
    "辅料的拉链颜色要和大货一致，别再用上次那批了",
    "样衣已经打好了，版型比上一版更修身，腰线往上提了两公分，袖口收窄，领口也按客户的意见改小了一点，"
    "明天上午寄过去给客户确认，如果没问题下周一就可以安排大货生产",
    "报价单我改好了，单价按 38.5 元算",
    "👍",
    "物流那边说周五能到杭州，到了我第一时间通知大家",
    "明天上午十点工厂跟单会，大家准时参加，会上要确认春季三个款的交期、面料到货时间和质检标准，"
    "有问题的提前在群里说",
    "麻烦把上次的色卡再发一份",
};

// A message of every kind a room holds, by its seq.
inline Json roomMessage(qint64 seq, const std::string& roomId)
{
    const qint64 time = 1773446400 + seq * 50 + (seq % 17 == 0 ? 900 : 0);
    Json message{
        {"room_seq", seq},
        {"msg_id", seq * 10},
        {"room_id", roomId},
        {"sender_principal", seq % 4 == 0 ? "staff:7" : "staff:" + std::to_string(100 + seq % 5)},
        {"sender_role", "team"},
        {"msg_type", "text"},
        {"content", kRoomLines[seq % 10]},
        {"created_at", QDateTime::fromSecsSinceEpoch(time, Qt::UTC).toString(Qt::ISODate).toStdString()}};
    if (seq % 11 == 0) {
        message["msg_type"] = "file";
        message["content"] = "";
        message["file"] = Json{{"doc_id", "d" + std::to_string(seq)},
                               {"url", "https://doc.vandrel.invalid/f/" + std::to_string(seq)},
                               {"name", seq % 22 == 0 ? "样衣照片.jpg" : "春季报价单.xlsx"},
                               {"size", 48213 + seq},
                               {"mime", seq % 22 == 0 ? "image/jpeg" : "application/vnd.ms-excel"}};
    } else if (seq % 29 == 0) {
        message["msg_type"] = "forward_bundle";
    }
    return message;
}

// The IM service answering the room's history page by page, without a network.
class CannedHistory final : public ImHttpTransport {
public:
    CannedHistory(qint64 count, std::string roomId)
        : m_count(count)
        , m_roomId(std::move(roomId))
    {
    }

    QCoro::Task<ImHttpResponse> send(QByteArray, QUrl url, Headers, std::optional<QByteArray>,
                                     std::chrono::milliseconds) override
    {
        // A reply comes in an event of its own, never inside the request that asked for it.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (!url.path().endsWith(QLatin1String("/history.paginate")))
            co_return ImHttpResponse{200, QStringLiteral("[]"), {}};
        const QUrlQuery query(url);
        const qint64 limit = query.queryItemValue(QStringLiteral("limit")).toLongLong();
        const qint64 before = query.hasQueryItem(QStringLiteral("before_seq"))
                                  ? query.queryItemValue(QStringLiteral("before_seq")).toLongLong()
                                  : m_count + 1;
        Json page = Json::array();
        const qint64 first = std::max<qint64>(1, before - limit);
        // Nothing past the newest message: a page asked past it ends there, as the service's does.
        for (qint64 seq = first; seq < std::min(before, m_count + 1); ++seq)
            page.push_back(roomMessage(seq, m_roomId));
        co_return ImHttpResponse{
            200, QString::fromStdString(Json{{"messages", page}, {"has_more", first > 1}}.dump()), {}};
    }
    QCoro::Task<ImHttpResponse> putBytes(QUrl, Headers, std::shared_ptr<QIODevice>, qint64,
                                         std::chrono::milliseconds) override
    {
        co_return ImHttpResponse{404, {}, {}};
    }

private:
    qint64 m_count;
    std::string m_roomId;
};

// A live channel that never connects: the bench measures the list, not the socket.
class QuietChannel final : public ImRoomChannel {
public:
    bool connected() const override { return false; }
    bool send(const QString&, const QString&, const QList<ImMention>&, const std::optional<QString>&,
              std::optional<qint64>) override
    {
        return false;
    }
    bool ack(qint64) override { return false; }
    QCoro::Task<> close() override { co_return; }
};

inline QCoro::Task<> loadWholeRoom(RoomChatController* room, bool* done)
{
    co_await room->attach();
    while (!room->reachedStart())
        co_await room->loadOlder();
    *done = true;
}

// An application that times the handling of every event the UI thread takes from its loop: a
// frame, a network reply, a timer. A handling that takes long is a freeze the user sees.
class EventTimingApplication : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth > 0 || !onEvent)
            return nested(receiver, event);
        if (before)
            before();
        const auto start = std::chrono::steady_clock::now();
        const bool handled = nested(receiver, event);
        onEvent(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        return handled;
    }

    std::function<void()> before;
    std::function<void(double ms)> onEvent;

private:
    bool nested(QObject* receiver, QEvent* event)
    {
        ++m_depth;
        const bool handled = QGuiApplication::notify(receiver, event);
        --m_depth;
        return handled;
    }

    int m_depth = 0;
};

} // namespace vandrel::bench
