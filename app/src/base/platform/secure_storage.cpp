/*
 * Turns failures of the secure storage into text for the user and for the log, and remembers the
 * latest kind. Constructing an exception stores its kind in one process-wide atomic, which
 * latestSecureStorageFailure() reads back later from whichever thread asks. Nothing here resets
 * that value, so a later success does not clear it.
 */
#include "base/platform/secure_storage.h"

#include "base/errors.h"

#include <atomic>

namespace vandrel {

namespace {

// -1 before the first failure, else the kind's value. Failures may be raised on any thread.
std::atomic<int> g_latestFailure = -1;

} // namespace

SecureStorageException::SecureStorageException(Kind kind, const QString& detail)
    : std::runtime_error(detail.toStdString())
    , m_kind(kind)
{
    // Kind::unavailable is 0, which is why -1 has to stand for no failure. Copying an exception
    // does not pass through here.
    g_latestFailure.store(int(kind));
}

std::optional<SecureStorageException::Kind> latestSecureStorageFailure()
{
    const int latest = g_latestFailure.load();
    if (latest < 0)
        return std::nullopt;
    return SecureStorageException::Kind(latest);
}

QString SecureStorageException::userMessage() const
{
    switch (m_kind) {
    case Kind::unavailable:
        return QStringLiteral("系统钥匙串不可用，登录信息无法安全保存");
    case Kind::denied:
        return QStringLiteral("没有访问系统钥匙串的权限");
    case Kind::other:
        break;
    }
    return QStringLiteral("读写系统钥匙串失败");
}

QString toString(SecureStorageException::Kind kind)
{
    switch (kind) {
    case SecureStorageException::Kind::unavailable:
        return QStringLiteral("unavailable");
    case SecureStorageException::Kind::denied:
        return QStringLiteral("denied");
    case SecureStorageException::Kind::other:
        break;
    }
    return QStringLiteral("other");
}

QString describeSecureStorageFailure(std::exception_ptr error)
{
    // Rethrowing is how the type behind the pointer is learned, so `error` must not be null.
    try {
        std::rethrow_exception(error);
    } catch (const SecureStorageException& failure) {
        return QStringLiteral("secure storage ") + toString(failure.kind());
    } catch (...) {
        return exceptionTypeName(error);
    }
}

// Out of line so the interface's vtable lives in one place.
SecureStorage::~SecureStorage() = default;

} // namespace vandrel
