#pragma once

#include <QString>

#include <optional>

namespace vandrel {

// The composer's decisions that do not depend on a view: when a draft exists, when it may be
// sent, how tall the desktop card is and how tall its caret.

// The text, trimmed of white space, is not empty (an inline image's placeholder is not white
// space), or images wait outside the text.
bool composerHasDraft(const QString& text, int pendingImageCount);
// `sendEnabled` when given, else `enabled`; never while a send runs.
bool composerSendAllowed(std::optional<bool> sendEnabled, bool enabled, bool sending);

// The desktop card in a view `viewHeight` high, for the height the user chose (none for the
// default).
struct DesktopComposerHeights {
    // 18 % of the view, within 148..184.
    double defaultHeight = 0;
    // 60 % of the view, never below 96.
    double maximumHeight = 0;
    // The chosen or default height within 96..maximum.
    double shownHeight = 0;

    friend bool operator==(const DesktopComposerHeights&, const DesktopComposerHeights&) = default;
};

inline constexpr double kDesktopComposerMinHeight = 96;

DesktopComposerHeights desktopComposerHeights(double viewHeight, std::optional<double> chosen);
// The chosen height after a drag step that moved the pointer down by `dy` (up when negative):
// the card grows as the pointer rises, within 96..maximum.
double desktopComposerDragHeight(const DesktopComposerHeights& heights, double dy);

// The caret of the desktop card: as tall as an inline image's thumbnail (39) when it stands
// collapsed right before or after a placeholder, else a text line (20).
inline constexpr double kDesktopCaretImageHeight = 39;
inline constexpr double kDesktopCaretTextHeight = 20;
double desktopComposerCursorHeight(const QString& text, qsizetype selectionStart, qsizetype selectionEnd);

} // namespace vandrel
