/*
 * Awaits a secure-storage task and records how it ended in a struct the caller owns, which must
 * outlive the coroutine. A test can then look at a value or a failure kind without handling the
 * exception itself.
 */
#pragma once

#include "base/platform/secure_storage.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace vandrel::testing {

// What a secure-storage call ended with: its value, or the kind of its failure.
struct SecureStorageOutcome {
    bool done = false;
    std::optional<QString> value;
    std::optional<SecureStorageException::Kind> failure;
};

inline QCoro::Task<> captureRead(QCoro::Task<std::optional<QString>> task, SecureStorageOutcome* out)
{
    try {
        out->value = co_await std::move(task);
    } catch (const SecureStorageException& e) {
        out->failure = e.kind();
    }
    // An exception of another type leaves the coroutine before this, so done stays false.
    out->done = true;
}

inline QCoro::Task<> captureVoid(QCoro::Task<> task, SecureStorageOutcome* out)
{
    try {
        co_await std::move(task);
    } catch (const SecureStorageException& e) {
        out->failure = e.kind();
    }
    out->done = true;
}

} // namespace vandrel::testing
