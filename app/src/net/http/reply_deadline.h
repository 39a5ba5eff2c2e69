#pragma once

#include <QCoroTask>

#include <chrono>

class QNetworkReply;

namespace vandrel {

// Awaits the end of a started reply under a deadline on the application clock. A reply still
// running at the deadline is aborted; the task's value tells whether that happened (true) or
// the reply ended on its own (false). The caller keeps the reply alive until the task is done.
QCoro::Task<bool> awaitReplyWithin(QNetworkReply* reply, std::chrono::milliseconds timeout);

} // namespace vandrel
