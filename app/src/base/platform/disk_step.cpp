/*
 * Turns errno values into the two faults the user can be told about, with their texts, and asks
 * the file system directly when no errno is at hand.
 */
#include "base/platform/disk_step.h"

#include <QFile>

#include <cerrno>
#include <sys/statvfs.h>

namespace vandrel {

static_assert(EIO == 5, "DiskStep's unknown failure is EIO");

StorageFault storageFaultOf(int errorNumber)
{
    return errorNumber == ENOSPC || errorNumber == EDQUOT ? StorageFault::noSpace : StorageFault::failed;
}

QString storageFaultText(StorageFault fault)
{
    switch (fault) {
    case StorageFault::noSpace:
        return QStringLiteral("磁盘空间不足");
    case StorageFault::failed:
        break;
    }
    return QStringLiteral("无法写入本机文件");
}

QString storageFaultName(StorageFault fault)
{
    switch (fault) {
    case StorageFault::noSpace:
        return QStringLiteral("no space");
    case StorageFault::failed:
        break;
    }
    return QStringLiteral("failed");
}

bool diskNearlyFull(const QString& path)
{
    constexpr unsigned long long kNearlyFullBytes = 1024 * 1024;
    struct statvfs info {};
    if (path.isEmpty() || ::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    // f_bavail counts blocks open to unprivileged users, in units of f_frsize: 200 blocks of 4096
    // bytes are 819,200, below 1,048,576, so the answer is true.
    return static_cast<unsigned long long>(info.f_bavail) * info.f_frsize < kNearlyFullBytes;
}

// Call it before anything else, such as a clean-up unlink, can overwrite errno.
DiskStep DiskStep::failedWithErrno() { return failed(errno); }

StorageError::StorageError(StorageFault fault, const QString& message)
    : StateError(message)
    , m_fault(fault)
{
}

} // namespace vandrel
