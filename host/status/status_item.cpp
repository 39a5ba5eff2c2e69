#include "host/status/status_item.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace vandrel {

namespace {

class SystemTrayStatusItem final : public StatusItem {
public:
    SystemTrayStatusItem()
    {
        QAction* open = m_menu.addAction(QStringLiteral("打开VandrelAI"));
        m_menu.addSeparator();
        QAction* quit = m_menu.addAction(QStringLiteral("退出VandrelAI"));
        quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        connect(open, &QAction::triggered, this, &StatusItem::openRequested);
        connect(quit, &QAction::triggered, this, &StatusItem::quitRequested);
        m_tray.setContextMenu(&m_menu);
        // The context menu opens by itself on a right click; a middle click asks for nothing.
        connect(&m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                Q_EMIT openRequested();
        });
    }

    void present(const StatusItemLook& look) override
    {
        m_tray.setIcon(look.icon);
        m_tray.setToolTip(look.toolTip);
        if (!m_tray.isVisible())
            m_tray.show();
    }

private:
    // The menu first: the tray refers to it until it goes.
    QMenu m_menu;
    QSystemTrayIcon m_tray;
};

} // namespace

std::unique_ptr<StatusItem> makeSystemTrayStatusItem()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    return std::make_unique<SystemTrayStatusItem>();
}

} // namespace vandrel

// Compiled here so each class links on its own; tests take only the parts they use.
#include "moc_status_item.cpp"
