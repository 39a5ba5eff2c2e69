#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <memory>

namespace vandrel {

// What the status item shows: its picture (with the count drawn on it) and its tooltip, which
// is also what it says of itself.
struct StatusItemLook {
    QIcon icon;
    QString toolTip;
};

// The program's item in the desktop's status area (the tray): it shows a look and reports what
// the user asked of it. A left click and the menu's first item ask for the main window, the
// menu's last item to quit; the menu itself is the item's business.
class StatusItem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~StatusItem() override = default;

    virtual void present(const StatusItemLook& look) = 0;

Q_SIGNALS:
    void openRequested();
    void quitRequested();
};

// The item through Qt's system tray: a StatusNotifierItem where the desktop runs a
// StatusNotifierWatcher, else an icon in an XEmbed tray. Qt shows it once a tray is there, also
// when one appears later. None without a widgets application (the menu is a widget).
std::unique_ptr<StatusItem> makeSystemTrayStatusItem();

} // namespace vandrel
