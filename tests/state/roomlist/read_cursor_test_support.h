#pragma once

// What the read cursor tests share: a scratch application root for the file, the identity's
// namespace, and reading and planting file bytes.
#include "base/app_paths.h"
#include "records/identity/principal_cache_namespace.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <sys/inotify.h>
#include <unistd.h>

namespace vandrel::testing::roomlist {

inline QString q(const char* text) { return QString::fromUtf8(text); }

// Points the application's folders at a fresh scratch folder for the life of the guard.
class ScratchRoot {
public:
    ScratchRoot() { AppPaths::setRootOverride(m_dir.path()); }
    ~ScratchRoot() { AppPaths::setRootOverride({}); }
    ScratchRoot(const ScratchRoot&) = delete;
    ScratchRoot& operator=(const ScratchRoot&) = delete;

private:
    QTemporaryDir m_dir;
};

inline const QString kSelf = QStringLiteral("staff:7");

inline PrincipalCacheNamespace testNamespace()
{
    return PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, kSelf);
}

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Counts the writes of one file made through a rename into place (as the read cursor store
// writes), from the moment the counter is made: the kernel reports each rename onto the name.
class FileReplacements {
public:
    explicit FileReplacements(const QString& path)
        : m_name(QFileInfo(path).fileName().toUtf8())
        , m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        const QString folder = QFileInfo(path).absolutePath();
        QDir().mkpath(folder);
        if (m_fd >= 0)
            // The sibling's move out sits between two moves onto the file, so the kernel never
            // merges those as repeats of one event.
            inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_MOVED_FROM | IN_MOVED_TO);
    }
    ~FileReplacements()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileReplacements(const FileReplacements&) = delete;
    FileReplacements& operator=(const FileReplacements&) = delete;

    bool isWatching() const { return m_fd >= 0; }
    // The renames onto the file so far.
    int count()
    {
        alignas(struct inotify_event) char buffer[4096];
        while (true) {
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            if (length <= 0)
                break;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                if ((event->mask & IN_MOVED_TO) && event->len > 0 && QByteArray(event->name) == m_name)
                    ++m_count;
                at += ssize_t(sizeof(struct inotify_event) + event->len);
            }
        }
        return m_count;
    }

private:
    QByteArray m_name;
    int m_fd;
    int m_count = 0;
};

} // namespace vandrel::testing::roomlist
