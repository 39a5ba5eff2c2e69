#include "channels/pending_reply.h"

#include "channels/channel_errors.h"

#include <QCoreApplication>

namespace vandrel::channels {

namespace {

void runReply(const BinaryMessenger::Reply& callback, const std::optional<QByteArray>& reply)
{
    // This runs from the event loop: nothing may unwind into Qt.
    try {
        callback(reply);
    } catch (const std::exception& error) {
        qCWarning(lcChannels) << "reply callback threw:" << error.what();
    } catch (...) {
        qCWarning(lcChannels) << "reply callback threw a non-standard exception";
    }
}

} // namespace

PendingReply::PendingReply(BinaryMessenger::Reply callback)
    : m_callback(std::move(callback))
{
}

PendingReply::~PendingReply()
{
    if (!m_answered)
        answer(std::nullopt);
}

void PendingReply::answer(std::optional<QByteArray> reply)
{
    if (m_answered)
        return;
    m_answered = true;
    BinaryMessenger::Reply callback = std::move(m_callback);
    m_callback = nullptr;
    if (!callback)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        // Only while the process shuts down: there is no loop left to run the answer on.
        return;
    }
    QMetaObject::invokeMethod(
        app, [callback = std::move(callback), reply = std::move(reply)] { runReply(callback, reply); },
        Qt::QueuedConnection);
}

} // namespace vandrel::channels
