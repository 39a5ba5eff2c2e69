#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// The one place for colours, sizes, spacing and the text scale. Every font size of the views
// is the design's size times fontScale, so a change of the scale reaches all text at once.
//
// Views write `14 * Theme.fontScale` rather than calling a method: a binding that calls an
// invokable method does not know that its value depends on the scale and would keep the size
// it had, while reading the property ties the binding to fontScaleChanged.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // Colour scheme (light).
    Q_PROPERTY(QColor primary READ primary CONSTANT)
    Q_PROPERTY(QColor onPrimary READ onPrimary CONSTANT)
    Q_PROPERTY(QColor secondary READ secondary CONSTANT)
    Q_PROPERTY(QColor onSecondary READ onSecondary CONSTANT)
    Q_PROPERTY(QColor error READ error CONSTANT)
    Q_PROPERTY(QColor onError READ onError CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor onSurface READ onSurface CONSTANT)
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor onBackground READ onBackground CONSTANT)
    Q_PROPERTY(QColor pageBackground READ pageBackground CONSTANT)
    Q_PROPERTY(QColor divider READ divider CONSTANT)
    Q_PROPERTY(QColor cursor READ cursor CONSTANT)
    Q_PROPERTY(QColor selection READ selection CONSTANT)
    Q_PROPERTY(QColor selectionHandle READ selectionHandle CONSTANT)
    Q_PROPERTY(QColor textPrimary READ textPrimary CONSTANT)
    Q_PROPERTY(QColor darkTint READ darkTint CONSTANT)
    Q_PROPERTY(QColor accentBlue READ accentBlue CONSTANT)
    Q_PROPERTY(QColor textSecondary READ textSecondary CONSTANT)
    Q_PROPERTY(QColor hintText READ hintText CONSTANT)
    Q_PROPERTY(QColor primaryTint READ primaryTint CONSTANT)
    Q_PROPERTY(QColor accentBlueTint READ accentBlueTint CONSTANT)
    Q_PROPERTY(QColor errorTint READ errorTint CONSTANT)
    Q_PROPERTY(QColor brandSurface READ brandSurface CONSTANT)
    Q_PROPERTY(QColor formSurface READ formSurface CONSTANT)
    Q_PROPERTY(QColor disabledFill READ disabledFill CONSTANT)
    Q_PROPERTY(QColor primaryDeep READ primaryDeep CONSTANT)
    Q_PROPERTY(QColor scrim READ scrim CONSTANT)
    Q_PROPERTY(QColor hoverFill READ hoverFill CONSTANT)
    Q_PROPERTY(QColor inkFill READ inkFill CONSTANT)
    Q_PROPERTY(QColor outline READ outline CONSTANT)

    // Spacing steps and common sizes, in device-independent pixels.
    Q_PROPERTY(int spacingXs READ spacingXs CONSTANT)
    Q_PROPERTY(int spacingS READ spacingS CONSTANT)
    Q_PROPERTY(int spacingM READ spacingM CONSTANT)
    Q_PROPERTY(int spacingL READ spacingL CONSTANT)
    Q_PROPERTY(int spacingXl READ spacingXl CONSTANT)
    Q_PROPERTY(int radiusS READ radiusS CONSTANT)
    Q_PROPERTY(int radiusM READ radiusM CONSTANT)
    Q_PROPERTY(int radiusL READ radiusL CONSTANT)
    Q_PROPERTY(int hitTarget READ hitTarget CONSTANT)
    Q_PROPERTY(int iconS READ iconS CONSTANT)
    Q_PROPERTY(int iconM READ iconM CONSTANT)
    Q_PROPERTY(int iconL READ iconL CONSTANT)
    Q_PROPERTY(int iconXl READ iconXl CONSTANT)
    Q_PROPERTY(int animationMs READ animationMs CONSTANT)
    Q_PROPERTY(int dialogButtonMinWidth READ dialogButtonMinWidth CONSTANT)
    Q_PROPERTY(int dialogMaxWidth READ dialogMaxWidth CONSTANT)
    Q_PROPERTY(int statusIcon READ statusIcon CONSTANT)
    Q_PROPERTY(int statusPageMaxWidth READ statusPageMaxWidth CONSTANT)

    // The room composer: the grey of a glyph that takes no taps, the pale fill of the mobile
    // send button that cannot send, and the emoji panel's glyph size, which the text scale
    // leaves as it is (an emoji grid that grew would no longer fit its cells).
    Q_PROPERTY(QColor composerGlyphGrey READ composerGlyphGrey CONSTANT)
    Q_PROPERTY(QColor composerMobileSendDisabled READ composerMobileSendDisabled CONSTANT)
    Q_PROPERTY(int emojiGlyphSize READ emojiGlyphSize CONSTANT)
    // The colour emoji face (Debian's fonts-noto-color-emoji). Named where emoji are drawn: Qt
    // 6.4 takes an emoji that the text's own face also has (😀, ❤️) from that face, in black.
    Q_PROPERTY(QString emojiFamily READ emojiFamily CONSTANT)

    Q_PROPERTY(qreal fontScale READ fontScale WRITE setFontScale NOTIFY fontScaleChanged)
    Q_PROPERTY(QString monoFamily READ monoFamily CONSTANT)

public:
    explicit Theme(QObject* parent = nullptr);

    static QColor primary() { return QColor(0xD9, 0x77, 0x57); }
    static QColor onPrimary() { return Qt::white; }
    static QColor secondary() { return QColor(0x03, 0xDA, 0xC6); }
    static QColor onSecondary() { return Qt::black; }
    static QColor error() { return QColor(0xFF, 0x5F, 0x57); }
    static QColor onError() { return Qt::white; }
    static QColor surface() { return QColor(0xF6, 0xF4, 0xF1); }
    static QColor onSurface() { return QColor(0x20, 0x20, 0x20); }
    static QColor background() { return Qt::white; }
    static QColor onBackground() { return Qt::black; }
    static QColor pageBackground() { return QColor(0xF6, 0xF4, 0xF1); }
    static QColor divider() { return fromArgb(0x121F1D1A); }
    static QColor cursor() { return primary(); }
    static QColor selection() { return fromArgb(0x33D97757); }
    static QColor selectionHandle() { return primary(); }
    static QColor textPrimary() { return QColor(0x20, 0x20, 0x20); }
    // The 5 % dark tint behind round icon buttons.
    static QColor darkTint() { return fromArgb(0x0D1F1D1A); }
    static QColor accentBlue() { return QColor(0x5B, 0x9D, 0xFF); }
    // Secondary text: hints, numbers, empty-state explanations.
    static QColor textSecondary() { return QColor(0x77, 0x71, 0x6B); }
    // The neutral grey of a page's one centred hint (the loading view's, say).
    static QColor hintText() { return fromArgb(0xFF767676); }
    // The 12 % tints behind an icon of the accent or the blue accent.
    static QColor primaryTint() { return fromArgb(0x1FD97757); }
    static QColor accentBlueTint() { return fromArgb(0x1F5B9DFF); }
    // The 8 % error tint behind an error message.
    static QColor errorTint() { return fromArgb(0x14FF5F57); }
    // The login page: the brand column's light grey, the form area's near white, the grey of
    // a button that takes no taps, and the deep end of the accent gradient.
    static QColor brandSurface() { return fromArgb(0xFFF2F2F3); }
    static QColor formSurface() { return fromArgb(0xFFFCFCFC); }
    static QColor disabledFill() { return fromArgb(0xFFEEEEF0); }
    static QColor primaryDeep() { return fromArgb(0xFFC25E3F); }
    // Dialogs: the 32 % black veil over the page behind a dialog, the light grey of an
    // outlined button under the pointer, and the near black of a dialog's confirming button.
    static QColor scrim() { return fromArgb(0x52000000); }
    static QColor hoverFill() { return fromArgb(0xFFF0F0F0); }
    static QColor inkFill() { return fromArgb(0xFF111111); }
    // The border of an outlined button: firmer than a divider, so the button reads as one.
    static QColor outline() { return fromArgb(0xFFDADADA); }

    static int spacingXs() { return 4; }
    static int spacingS() { return 8; }
    static int spacingM() { return 12; }
    static int spacingL() { return 16; }
    static int spacingXl() { return 24; }
    static int radiusS() { return 8; }
    static int radiusM() { return 12; }
    static int radiusL() { return 18; }
    static int hitTarget() { return 44; }
    // Icon sizes: beside a button's text, in a header or at a row's end, on a tile, in an
    // empty state.
    static int iconS() { return 18; }
    static int iconM() { return 20; }
    static int iconL() { return 24; }
    static int iconXl() { return 56; }
    static int animationMs() { return 200; }
    // A dialog's buttons are never smaller than this wide (and hitTarget high); a dialog
    // itself never wider than dialogMaxWidth.
    static int dialogButtonMinWidth() { return 76; }
    static int dialogMaxWidth() { return 400; }
    // A page that only reports a state (a build's configuration error, say): its icon and
    // how wide its centred column may grow.
    static int statusIcon() { return 42; }
    static int statusPageMaxWidth() { return 420; }

    static QColor composerGlyphGrey() { return fromArgb(0xFF9A9A9A); }
    static QColor composerMobileSendDisabled() { return fromArgb(0xFFE4E8EE); }
    static int emojiGlyphSize() { return 25; }
    static QString emojiFamily() { return QStringLiteral("Noto Color Emoji"); }

    // A colour written as 0xAARRGGBB.
    static QColor fromArgb(quint32 argb);

    qreal fontScale() const { return m_fontScale; }
    void setFontScale(qreal scale);

    static QString monoFamily() { return QStringLiteral("monospace"); }

    // A text size of the design scaled by the current text scale.
    qreal fontSize(qreal size) const { return size * m_fontScale; }
    // The monospaced text style: "monospace" family at a scaled size and the given weight
    // (400 regular). Digits of monospaced faces are tabular by construction.
    QFont mono(qreal size, int weight = 400) const { return monoAt(fontSize(size), weight); }
    // The same at a pixel size already scaled (views pass `size * Theme.fontScale`).
    Q_INVOKABLE QFont monoAt(qreal pixelSize, int weight = 400) const;
    // One of the glass recipes by name ("control", "card", ...), as a map of its values;
    // an unknown name gives the control recipe.
    Q_INVOKABLE QVariantMap glass(const QString& recipe) const;

Q_SIGNALS:
    void fontScaleChanged();

private:
    qreal m_fontScale = 1.0;
};

} // namespace vandrel
