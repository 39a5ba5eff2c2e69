#pragma once

#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

// The libraries the program must not map before the login page shows: each comes in when first
// used (a sound, a recording, a PDF, a video or voice played), not at start. The start-up
// benchmark prints them, and tests/host/tst_late_libraries fails on any of them.
namespace vandrel::late_libraries {

struct LateLibrary {
    const char* prefix; // of the file name
    const char* what;
};

inline const QList<LateLibrary>& list()
{
    static const QList<LateLibrary> libraries{
        {"libQt6Multimedia", "Qt Multimedia"},
        {"libvandrel_multimedia_plugin", "the program's multimedia plug-in"},
        {"libpulse", "PulseAudio's client"},
        {"libgst", "GStreamer"},
        {"libQt6Pdf", "Qt Pdf"},
        {"libvandrel_pdf_plugin", "the program's PDF plug-in"},
        {"libmpv", "libmpv"},
        {"libavcodec", "FFmpeg (libmpv's)"},
        {"libavformat", "FFmpeg (libmpv's)"},
    };
    return libraries;
}

// What `path` (a mapped file) is on the list as, or empty.
inline QString lateLibraryOf(const QString& path)
{
    const QString name = path.section(QLatin1Char('/'), -1);
    for (const LateLibrary& library : list()) {
        if (name.startsWith(QLatin1String(library.prefix)) && name.contains(QLatin1String(".so")))
            return QString::fromLatin1(library.what);
    }
    return {};
}

// The shared libraries a process has mapped, by path.
inline QStringList mappedLibraries(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QSet<QString> libraries;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash >= 0 && line.contains(".so"))
            libraries.insert(QString::fromLocal8Bit(line.mid(slash)));
    }
    QStringList sorted(libraries.cbegin(), libraries.cend());
    sorted.sort();
    return sorted;
}

// The mapped libraries that are on the list, each with what it is: "path (what)".
inline QStringList lateLibrariesIn(const QStringList& mapped)
{
    QStringList found;
    for (const QString& path : mapped) {
        const QString what = lateLibraryOf(path);
        if (!what.isEmpty())
            found << path + QStringLiteral(" (") + what + QLatin1Char(')');
    }
    return found;
}

} // namespace vandrel::late_libraries
