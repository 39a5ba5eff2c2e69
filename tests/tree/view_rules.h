#pragma once

// The press rules of the views, checked over their QML text: every tap handler takes the
// press outright (ExclusiveTapHandler) or says, by its gesturePolicy, that it only watches;
// every menu, panel and dialog stands on the one modal base (ModalLayer), and every toolkit Menu
// on its own (ModalMenu), which is modal the same way and gives the keyboard back as the toolkit
// does not. A press on a watched control travels on to whatever lies beneath, even under a modal
// popup, and a popup that is not modal lets a press beside it through.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace view_rules {

struct QmlFile {
    QString path;
    QString text;
};

// The text of the block that opens at `open` (the "{" of a type), or to the end.
inline QString blockFrom(const QString& text, qsizetype open)
{
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        if (text.at(i) == u'{')
            ++depth;
        else if (text.at(i) == u'}' && --depth == 0)
            return text.mid(open, i - open + 1);
    }
    return text.mid(open);
}

// The toast is no layer: it stands beside the views without taking their presses.
inline const QStringList kNonBlockingPopups{QStringLiteral("DesktopArchiveToast.qml")};

inline QStringList violations(const QList<QmlFile>& files)
{
    static const QRegularExpression tapHandler(QStringLiteral(R"((?m)^\s*TapHandler\s*\{)"));
    static const QRegularExpression popup(QStringLiteral(R"((?m)^\s*(?:T\.|Controls\.)?Popup\s*\{)"));
    static const QRegularExpression menu(QStringLiteral(R"((?m)^\s*(?:T\.|Controls\.)?Menu\s*\{)"));
    QStringList found;
    for (const QmlFile& file : files) {
        const QString name = file.path.section(u'/', -1);
        auto matches = tapHandler.globalMatch(file.text);
        while (matches.hasNext()) {
            const auto match = matches.next();
            const QString block = blockFrom(file.text, match.capturedEnd() - 1);
            if (name != QLatin1String("ExclusiveTapHandler.qml")
                && !block.contains(QLatin1String("gesturePolicy:")))
                found << file.path
                             + QStringLiteral(": a TapHandler that neither takes the press "
                                              "(ExclusiveTapHandler) nor says it only watches");
        }
        if (name != QLatin1String("ModalLayer.qml") && !kNonBlockingPopups.contains(name)
            && popup.match(file.text).hasMatch())
            found << file.path + QStringLiteral(": a Popup that is not a ModalLayer");
        if (name == QLatin1String("ModalMenu.qml")) {
            const auto base = menu.match(file.text);
            if (!base.hasMatch()
                || !blockFrom(file.text, base.capturedEnd() - 1).contains(QLatin1String("modal: true")))
                found << file.path + QStringLiteral(": the menus' base is not modal");
        } else if (menu.match(file.text).hasMatch()) {
            found << file.path + QStringLiteral(": a Menu that is not a ModalMenu");
        }
    }
    return found;
}

// Every QML file of the application and the host, relative to `root`.
inline QList<QmlFile> scanViews(const QString& root)
{
    QList<QmlFile> files;
    for (const char* folder : {"app/qml", "host/qml"}) {
        QDirIterator it(QDir(root).filePath(QLatin1String(folder)), {QStringLiteral("*.qml")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            files.append(QmlFile{QDir(root).relativeFilePath(path), QString::fromUtf8(file.readAll())});
        }
    }
    return files;
}

} // namespace view_rules
