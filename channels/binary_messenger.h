#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace vandrel::channels {

// One end of the byte pipe between the host and the application library. A message sent
// on a channel name reaches the handler that the other end set for that name; the reply
// comes back once, asynchronously. No handler on the other side answers with no bytes.
class BinaryMessenger {
public:
    using Reply = std::function<void(std::optional<QByteArray>)>;
    using Handler = std::function<void(const QByteArray& message, Reply reply)>;

    virtual ~BinaryMessenger() = default;

    virtual void send(const QString& channel, const QByteArray& message, Reply reply = {}) = 0;
    // An empty handler removes the one set for `channel`.
    virtual void setMessageHandler(const QString& channel, Handler handler) = 0;
};

} // namespace vandrel::channels
