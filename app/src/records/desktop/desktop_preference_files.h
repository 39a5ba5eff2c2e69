#pragma once

#include <QByteArray>

#include <optional>

namespace vandrel {

// The small preference files of the desktop window in the documents directory: the text scale,
// the sidebar's preferred width and whether the sidebar was left collapsed. Whatever stands in such a file
// (another program's text, a half-written file, a value from a newer version) reads as no preference.

// --- desktop_font_scale.json: {"schema_version":1,"text_scale_percent":110} ----------------

inline constexpr int kDesktopFontScaleMinPercent = 80;
inline constexpr int kDesktopFontScaleMaxPercent = 160;
inline constexpr int kDesktopFontScaleStepPercent = 10;
inline constexpr int kDesktopFontScaleDefaultPercent = 100;

// One of 80, 90, …, 160.
bool isDesktopFontScalePercent(int percent);
// The stored percentage: only from an object whose "schema_version" equals 1 and whose
// "text_scale_percent" is an integer (120.0 is not) of the allowed set.
std::optional<int> decodeDesktopFontScaleFile(const QByteArray& bytes);
// The file's text for an allowed percentage, the two keys in that order.
QByteArray encodeDesktopFontScaleFile(int percent);

// --- desktop_sidebar_width.json: {"version":1,"preferred_width":300.0} ---------------------

inline constexpr double kDesktopSidebarMinStoredWidth = 224;
inline constexpr double kDesktopSidebarMaxStoredWidth = 4096;

// Finite and within 224..4096.
bool isStorableSidebarWidth(double width);
// The stored width: only from an object whose "version" is the integer 1 and whose
// "preferred_width" is a number (integer or real) that is a storable width.
std::optional<double> decodeDesktopSidebarWidthFile(const QByteArray& bytes);
// The file's text for a storable width, written as a real (300 as 300.0).
QByteArray encodeDesktopSidebarWidthFile(double width);

// --- desktop_sidebar_collapsed.json: {"version":1,"collapsed":true} --------------------------
// A file of its own, so the width file stays as other versions read and write it.

// The stored state: only from an object whose "version" is the integer 1 and whose
// "collapsed" is a boolean.
std::optional<bool> decodeDesktopSidebarCollapsedFile(const QByteArray& bytes);
QByteArray encodeDesktopSidebarCollapsedFile(bool collapsed);

} // namespace vandrel
