#pragma once

#include "base/errors.h"

#include <QString>

#include <optional>

namespace vandrel {

// Why a file of the user's data could not be written: the disk (or the user's quota) is full,
// or the file system refused for another reason (permissions, a read-only or failing disk).
// Neither is the network's doing, and the user is told which.
enum class StorageFault { noSpace, failed };

// The fault an errno names: ENOSPC and EDQUOT are a full disk, anything else a failure.
StorageFault storageFaultOf(int errorNumber);
// What the user reads: "磁盘空间不足" or "无法写入本机文件".
QString storageFaultText(StorageFault fault);
// "no space" or "failed", for a log line.
QString storageFaultName(StorageFault fault);

// The outcome of one step that changes the disk: done, or the errno it failed with. Tests
// across the disk layer say only done or not, so a plain bool makes one (a failure then
// counts as EIO).
class DiskStep {
public:
    // NOLINTNEXTLINE(google-explicit-constructor): a bool outcome is a step without an errno.
    DiskStep(bool done)
        : m_error(done ? 0 : kUnknownError)
    {
    }
    // A failure with `errorNumber`; 0 counts as an unknown failure.
    static DiskStep failed(int errorNumber)
    {
        return DiskStep(errorNumber == 0 ? kUnknownError : errorNumber);
    }
    // A failure with the calling thread's errno.
    static DiskStep failedWithErrno();

    explicit operator bool() const { return m_error == 0; }
    bool done() const { return m_error == 0; }
    int errorNumber() const { return m_error; }
    // None when the step was done.
    std::optional<StorageFault> fault() const
    {
        return m_error == 0 ? std::nullopt : std::optional<StorageFault>(storageFaultOf(m_error));
    }

private:
    static constexpr int kUnknownError = 5; // EIO
    explicit DiskStep(int error)
        : m_error(error)
    {
    }

    int m_error = 0;
};

// Whether the file system that holds `path` has (nearly) no room left for the user: less than
// a mebibyte. False when it cannot be told. What says "the disk is full" when another program
// (the keyring) failed to write for us and only said that it failed.
bool diskNearlyFull(const QString& path);

// A step on the user's data could not be done for its disk's sake. The message is English, for
// developers; the fault says what the user is told.
class StorageError : public StateError {
public:
    StorageError(StorageFault fault, const QString& message);

    StorageFault fault() const { return m_fault; }

private:
    StorageFault m_fault;
};

} // namespace vandrel
