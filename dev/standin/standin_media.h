#pragma once

// The files the stand-ins hand out (pictures, a PDF, a video, a recording), made when asked
// by small generators of their own: nothing is downloaded and nothing binary is committed.
// Each is small, valid for the program's own viewers and the same for the same arguments.

#include <QByteArray>
#include <QColor>
#include <QStringList>

namespace vandrel::standin {

// A PNG picture of `width` × `height`: a vertical blend from `top` to `bottom` with a few bars
// over it, so a preview shows something to look at.
QByteArray standinPng(int width, int height, QColor top, QColor bottom);

// A round portrait-like picture for an avatar: a disc of `colour` on white with a lighter head
// and shoulders in it.
QByteArray standinAvatarPng(QColor colour);

// A one-page PDF (A5) with `lines` of text in Helvetica (ASCII only: the standard fonts carry
// no CJK glyphs) and a small bar chart under them.
QByteArray standinPdf(const QStringList& lines);

// A WAV recording: `milliseconds` of a soft two-tone chime, 16-bit mono PCM at 16 kHz.
QByteArray standinWav(int milliseconds);

// A QuickTime movie of `frames` JPEG frames (Motion-JPEG) of `width` × `height` at `fps`
// frames a second: a bar sweeping over a blend, so playback shows movement.
QByteArray standinQuickTimeMovie(int width, int height, int frames, int fps);

} // namespace vandrel::standin
