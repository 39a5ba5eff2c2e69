#pragma once

// What the room's management commands and its member batches share.

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <utility>

namespace vandrel::roommanagement {

// Every governance command's request id carries this prefix.
inline const QString kRequestPrefix = QStringLiteral("mobile-governance-");

// Runs a command whose answer the caller does not need (it reports through the command state).
// Named rather than file-local: coroutine frames that hold it must have linkage.
template <typename T> QCoro::Task<> discardAnswer(QCoro::Task<std::optional<T>> command)
{
    co_await std::move(command);
}

} // namespace vandrel::roommanagement
