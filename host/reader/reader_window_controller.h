#pragma once

#include "host/reader/reader_markdown.h"
#include "host/reader/reader_text_model.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QThreadPool>
#include <QtQmlIntegration>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QQmlEngine;
class QQuickWindow;
class QWindow;

namespace vandrel {

// The large-text reader: one window of the host that shows one text, rendered from its markdown,
// at a size the user steps between 20 and 64 pixels. Made once and kept: closing only hides it,
// and every close wipes the text, its styles and its selection, and sets the size back. The
// window is the view ReaderWindow.qml; the controller is what it shows and what its buttons ask.
// A text is rendered and cut into blocks off the UI thread; the view makes only the blocks on the
// screen. Escape closes the window, and a close gives the keyboard back to the window that had
// it when the text was shown.
//
// Its window, the screens' available areas and the way a window is brought forward come in as
// functions, so placement and the request rules are checked without a desktop.
class LargeTextReaderWindowController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the host makes the reader")
    Q_PROPERTY(int fontSize READ fontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(bool canDecreaseFontSize READ canDecreaseFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(bool canIncreaseFontSize READ canIncreaseFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(QString fontSizeText READ fontSizeText NOTIFY fontSizeChanged)
    Q_PROPERTY(QString fontSizeAccessibleName READ fontSizeAccessibleName NOTIFY fontSizeChanged)
    Q_PROPERTY(vandrel::LargeTextReaderTextModel* textModel READ textModel CONSTANT)

public:
    static constexpr int kDefaultFontSize = 24;
    static constexpr int kMinimumFontSize = 20;
    static constexpr int kMaximumFontSize = 64;
    static constexpr int kFontSizeStep = 4;
    // A line longer than this stands as several blocks of the view: no block is laid out whole
    // at a megabyte.
    static constexpr qsizetype kLineChars = 4096;
    static inline const QString kTitle = QStringLiteral("放大阅读");

    // A window for the reader at a frame, or none. The controller owns what it gets.
    using WindowFactory =
        std::function<QQuickWindow*(LargeTextReaderWindowController& controller, QRect frame)>;
    // The available areas of the screens, in the platform's order.
    using VisibleFramesProvider = std::function<std::vector<QRect>()>;
    // Brings the window to the user.
    using WindowPresenter = std::function<void(QQuickWindow& window)>;

    struct Dependencies {
        // The view ReaderWindow.qml unless given.
        WindowFactory windowFactory;
        // The screens' available geometries unless given.
        VisibleFramesProvider visibleFrames;
        // Shown, raised and activated unless given; the view then focuses its text.
        WindowPresenter presenter;
    };

    explicit LargeTextReaderWindowController(Dependencies dependencies = {}, QObject* parent = nullptr);
    ~LargeTextReaderWindowController() override;

    // Shows `text` (as it came: untrimmed) and brings the window forward; a new window goes in
    // the middle of `anchor`. False when it could not: off the UI thread, no screen to put a new
    // window on, no window from the factory, or a window without its text view.
    bool show(const QString& text, const std::optional<QRect>& anchor);
    // Wipes the text and its styles, the undo history and the selection, and sets the size back.
    void clearSensitiveContent();
    // The channel's clear: remembers the frame, wipes and closes the window (if there is one).
    // False only off the UI thread.
    bool clearAndClose();

    QQuickWindow* window() const { return m_window.get(); }
    const std::optional<QRect>& retainedFrame() const { return m_retainedFrame; }
    const QList<LargeTextReaderMarkdownStyleRun>& markdownStyleRuns() const { return m_text.runs(); }
    LargeTextReaderTextModel* textModel() { return &m_text; }
    // Whether the view holds the whole text of the last show (it is made off the UI thread).
    bool filled() const { return !m_building; }

    int fontSize() const { return m_fontSize; }
    bool canDecreaseFontSize() const { return m_fontSize > kMinimumFontSize; }
    bool canIncreaseFontSize() const { return m_fontSize < kMaximumFontSize; }
    QString fontSizeText() const;
    QString fontSizeAccessibleName() const;

    // The window made by the view: the view ReaderWindow.qml in the host's own QML engine.
    QQuickWindow* makeViewWindow(QRect frame);

    Q_INVOKABLE void decreaseFontSize() { setFontSize(m_fontSize - kFontSizeStep); }
    Q_INVOKABLE void increaseFontSize() { setFontSize(m_fontSize + kFontSizeStep); }
    // Within 20..64; restyles the text at the new size without reading it again.
    Q_INVOKABLE void setFontSize(int size);

    Q_INVOKABLE qreal horizontalInset(qreal width) const;
    Q_INVOKABLE qreal verticalInset(qreal width) const;
    Q_INVOKABLE qreal clampedScroll(qreal offset, qreal contentHeight, qreal viewHeight) const;

Q_SIGNALS:
    void fontSizeChanged();
    // A new text is in (or on its way): the view goes back to its top, with nothing selected.
    void textReplaced();
    // The text is wiped: the same.
    void contentCleared();
    // The window was brought forward: the view gives its text the keyboard focus.
    void presented();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool onUiThread() const;
    bool ensureWindow(const std::optional<QRect>& anchor);
    void replaceText(const QString& text);
    void textBuilt();
    void windowClosing();

    Dependencies m_dependencies;
    // The engine before the window: the window's items are the engine's to destroy.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::optional<QRect> m_retainedFrame;
    // The window that had the keyboard when the reader was shown: it gets it back at a close.
    QPointer<QWindow> m_returnFocusTo;
    LargeTextReaderTextModel m_text;
    // A text on its way to the view: a new text or a wipe moves the generation, and a text
    // made for another drops.
    struct Built {
        quint64 generation = 0;
        LargeTextReaderTextModel::Content content;
    };
    QThreadPool m_builder;
    QFutureWatcher<Built> m_build;
    quint64 m_generation = 0;
    bool m_building = false;
    int m_fontSize = kDefaultFontSize;
};

// The reader view's colours and text sizes.
class LargeTextReaderTheme : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ReaderTheme)
    QML_SINGLETON
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor text READ text CONSTANT)
    Q_PROPERTY(QColor secondaryText READ secondaryText CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor separator READ separator CONSTANT)
    Q_PROPERTY(int buttonFontSize READ buttonFontSize CONSTANT)
    Q_PROPERTY(int labelFontSize READ labelFontSize CONSTANT)
    Q_PROPERTY(QColor focusRing READ focusRing CONSTANT)
    Q_PROPERTY(int focusRingWidth READ focusRingWidth CONSTANT)
    Q_PROPERTY(QColor selection READ selection CONSTANT)

public:
    using QObject::QObject;

    static QColor background() { return LargeTextReaderPalette::background; }
    static QColor text() { return LargeTextReaderPalette::text; }
    static QColor secondaryText() { return LargeTextReaderPalette::secondaryText; }
    static QColor accent() { return LargeTextReaderPalette::accent; }
    static QColor separator() { return LargeTextReaderPalette::separator; }
    static int buttonFontSize() { return 14; }
    static int labelFontSize() { return 12; }
    // What shows which part of the window has the keyboard: the accent, two pixels wide.
    static QColor focusRing() { return LargeTextReaderPalette::accent; }
    static int focusRingWidth() { return 2; }
    // Selected text stands on the accent at 30 %.
    static QColor selection()
    {
        QColor color = LargeTextReaderPalette::accent;
        color.setAlphaF(0.3f);
        return color;
    }
};

} // namespace vandrel
