#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <functional>

// The include rules of the source tree. The application library's folders are layers, bottom
// to top; a file may include its own layer and the layers below it, the folders of one layer
// must not include each other in a circle, the host sees only the library's entry header and the
// one folder of the ui layer built for both (which itself includes nothing of the application),
// and the channel library sees nothing of the application.
namespace layering {

struct SourceFile {
    QString path; // relative to the repository root, with '/'
    QStringList includes;
    // What the file names of Qt's network manager, its class and its sending calls.
    QStringList networkManagerUses = {};
};

inline const QStringList& layers()
{
    static const QStringList order{"base", "records", "net", "state", "ui", "app"};
    return order;
}

// Where a file or an included path belongs: an application layer and its folder (the layer's
// own files, outside any folder, are the node named after the layer), the entry header, the
// host or the channel library.
struct Place {
    enum Kind { Layer, Entry, Host, Channels, Other } kind = Other;
    QString layer;
    QString node;
};

// The folder of the ui layer that the host links too: the accessible form of a long read-only
// text, which the host's reader shows as well.
inline const QString& sharedWithHost()
{
    static const QString node = QStringLiteral("ui/accessibility");
    return node;
}

inline Place placeOfAppPath(const QString& inSrc)
{
    const QStringList parts = inSrc.split('/');
    if (parts.size() < 2 || !layers().contains(parts[0]))
        return {};
    const QString node = parts.size() > 2 ? parts[0] + '/' + parts[1] : parts[0];
    return {Place::Layer, parts[0], node};
}

inline Place placeOfFile(const QString& path)
{
    if (path.startsWith("app/src/"))
        return placeOfAppPath(path.mid(8));
    if (path.startsWith("app/include/"))
        return {Place::Entry, {}, {}};
    if (path.startsWith("host/"))
        return {Place::Host, {}, {}};
    if (path.startsWith("channels/"))
        return {Place::Channels, {}, {}};
    return {};
}

// What an include names, seen from the including file. Quoted includes are written from the
// application's source root, from the repository root (host/, channels/), or by bare name
// for a file of the same folder or the entry header.
inline Place placeOfInclude(const QString& from, const QString& include)
{
    if (include.endsWith(".moc") || include.startsWith("moc_"))
        return {};
    if (include == "app_entry.h")
        return {Place::Entry, {}, {}};
    if (include.startsWith("channels/"))
        return {Place::Channels, {}, {}};
    if (include.startsWith("host/"))
        return {Place::Host, {}, {}};
    if (!include.contains('/'))
        return placeOfFile(from.left(from.lastIndexOf('/') + 1) + include);
    return placeOfAppPath(include);
}

inline QStringList circles(const QHash<QString, QSet<QString>>& edges)
{
    // Tarjan's strongly connected components; every component of more than one node is a circle.
    QHash<QString, int> index, low;
    QSet<QString> onStack;
    QStringList stack;
    QStringList found;
    int counter = 0;
    std::function<void(const QString&)> visit = [&](const QString& node) {
        index[node] = low[node] = counter++;
        stack.append(node);
        onStack.insert(node);
        QStringList targets = edges.value(node).values();
        targets.sort();
        for (const QString& next : targets) {
            if (!index.contains(next)) {
                visit(next);
                low[node] = std::min(low[node], low[next]);
            } else if (onStack.contains(next)) {
                low[node] = std::min(low[node], index[next]);
            }
        }
        if (low[node] == index[node]) {
            QStringList component;
            QString member;
            do {
                member = stack.takeLast();
                onStack.remove(member);
                component.append(member);
            } while (member != node);
            if (component.size() > 1) {
                component.sort();
                found.append("circle between " + component.join(", "));
            }
        }
    };
    QStringList nodes = edges.keys();
    nodes.sort();
    for (const QString& node : nodes)
        if (!index.contains(node))
            visit(node);
    return found;
}

inline QStringList violations(const QList<SourceFile>& files)
{
    QStringList found;
    QHash<QString, QSet<QString>> edges;
    for (const SourceFile& file : files) {
        const Place from = placeOfFile(file.path);
        for (const QString& include : file.includes) {
            const Place to = placeOfInclude(file.path, include);
            const QString where = file.path + " includes \"" + include + "\": ";
            switch (from.kind) {
            case Place::Layer:
                if (from.node == sharedWithHost() && to.kind != Place::Other && to.node != from.node)
                    found.append(where + "what the host shares includes nothing else of the application");
                else if (to.kind == Place::Host)
                    found.append(where + "the library never includes the host");
                else if (to.kind == Place::Channels && from.layer != "app")
                    found.append(where + "only the app layer talks to the channel library");
                else if (to.kind == Place::Layer && layers().indexOf(to.layer) > layers().indexOf(from.layer))
                    found.append(where + "upward include from " + from.layer + " to " + to.layer);
                else if (to.kind == Place::Layer && to.layer == from.layer && to.node != from.node)
                    edges[from.node].insert(to.node);
                break;
            case Place::Host:
                if (to.kind == Place::Layer && to.node != sharedWithHost())
                    found.append(where + "the host sees only the library's entry header");
                break;
            case Place::Channels:
            case Place::Entry:
                if (to.kind != Place::Other && to.kind != from.kind)
                    found.append(where + "this library includes nothing of the application");
                break;
            case Place::Other:
                break;
            }
        }
    }
    return found + circles(edges);
}

// Only the transport (app/src/net/http) holds Qt's network manager: every other part of the
// library sends its requests as HttpExchanges, which give each its limits and keep an unsafe
// request from going out twice.
inline QStringList transportViolations(const QList<SourceFile>& files)
{
    QStringList found;
    for (const SourceFile& file : files) {
        if (!file.path.startsWith("app/src/") || file.path.startsWith("app/src/net/http/"))
            continue;
        for (const QString& use : file.networkManagerUses)
            found.append(file.path + " names " + use + ": requests go out through net/http's HttpExchange");
    }
    return found;
}

// Every C++ file of the library, the host and the channel library under `root`.
inline QList<SourceFile> scanTree(const QString& root)
{
    static const QRegularExpression includeLine("^\\s*#\\s*include\\s*\"([^\"]+)\"",
                                                QRegularExpression::MultilineOption);
    static const QRegularExpression networkManager("\\bQNetworkAccessManager\\b|\\bsendCustomRequest\\b");
    QList<SourceFile> files;
    const QDir rootDir(root);
    for (const char* top : {"app/src", "app/include", "host", "channels"}) {
        QDirIterator it(rootDir.filePath(top), {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            SourceFile source{rootDir.relativeFilePath(path), {}};
            const QString text = QString::fromUtf8(file.readAll());
            auto matches = includeLine.globalMatch(text);
            while (matches.hasNext())
                source.includes.append(matches.next().captured(1));
            auto uses = networkManager.globalMatch(text);
            while (uses.hasNext())
                source.networkManagerUses.append(uses.next().captured(0));
            files.append(source);
        }
    }
    return files;
}

} // namespace layering
