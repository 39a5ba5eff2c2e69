#pragma once

#include "records/im/room_client_metadata.h"

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace vandrel {

// The root of the library's views: its own QML engine and the root view, loaded into the
// window the host gave us. Created once by the start sequence; it lives as long as that
// window (it is the window's child), so closing the window down frees it too.
class RootApplication : public QObject {
    Q_OBJECT

public:
    static inline const QString kWindowTitle = QStringLiteral("VandrelAI");
    static inline const QUrl kRootView = QUrl(QStringLiteral("qrc:/qt/qml/Vandrel/qml/Main.qml"));
    // The one locale the application supports. The texts are Chinese as they stand in the
    // views; the locale decides how numbers and dates are formatted and what Qt.locale()
    // and Qt.uiLanguage tell the views.
    static QLocale supportedLocale() { return QLocale(QLocale::English, QLocale::UnitedStates); }

    RootApplication(QQuickWindow* window, RoomClientMetadata metadata);
    ~RootApplication() override;

    // Sets the supported locale as the process default and the engine's UI language, loads Qt's
    // own texts in Chinese (installQtDialogTranslations), then loads the root view (the
    // navigator with the home page) into the window, filling it; false when it could not be
    // built (the reasons have gone to the log through the framework error hook).
    bool load();

    const RoomClientMetadata& metadata() const { return m_metadata; }
    QQmlEngine* engine() { return m_engine.get(); }
    QQuickItem* rootItem() const { return m_root.get(); }

private:
    QPointer<QQuickWindow> m_window;
    RoomClientMetadata m_metadata;
    std::unique_ptr<QQmlEngine> m_engine;
    // Declared after the engine so it goes first: the root view must not outlive its engine.
    std::unique_ptr<QQuickItem> m_root;
};

} // namespace vandrel
