/*
 * Builds small media files in memory and returns their bytes. Pictures are painted into a QImage,
 * mostly as clipped rectangles over a vertical blend, and encoded by Qt; the PDF, the WAV and the
 * QuickTime container are written out by hand. The movie uses both ways: its frames are encoded
 * pictures, placed in one data atom and described by nested atoms. Sizes and offsets in these
 * formats are taken from parts that are already finished, so the order of building and appending
 * is part of the result. Nothing is kept between calls.
 */
#include "standin_media.h"

#include <QBuffer>
#include <QImage>
#include <QList>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vandrel::standin {

namespace {

// `at` runs from 0 (`from`) to 1 (`to`), and each channel is rounded to the nearest value: 31 to
// 142 at 0.5 is 86.5, stored as 87. Alpha is ignored; the result is opaque.
QRgb mediaBlend(QColor from, QColor to, double at)
{
    const auto mix = [at](int a, int b) { return int(std::lround(a + (b - a) * at)); };
    return qRgb(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()));
}

// The rectangle is clipped to the image, so callers may pass one that reaches outside: x = -3 with
// width 10 fills columns 0 to 6. A width or height of zero or less paints nothing. The image must
// have a 32-bit format, because its rows are written as QRgb values.
void mediaFill(QImage& image, int x, int y, int width, int height, QRgb colour)
{
    const int right = std::min(image.width(), x + width);
    const int bottom = std::min(image.height(), y + height);
    for (int row = std::max(0, y); row < bottom; ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int column = std::max(0, x); column < right; ++column)
            line[column] = colour;
    }
}

// Sizes below 1 are raised to 1, since a QImage without pixels could not be painted or encoded.
// Dividing by height - 1 makes the last row exactly `bottom`: five rows blend at 0, 0.25, 0.5,
// 0.75 and 1. A single row would divide by zero and takes `top` instead.
QImage mediaBlendedImage(int width, int height, QColor top, QColor bottom)
{
    QImage image(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
    for (int row = 0; row < image.height(); ++row) {
        const QRgb colour =
            mediaBlend(top, bottom, image.height() > 1 ? double(row) / (image.height() - 1) : 0);
        mediaFill(image, 0, row, image.width(), 1, colour);
    }
    return image;
}

// A quality of -1 leaves the choice to Qt's writer for the format. The buffer writes straight into
// `bytes`, so there is nothing to copy out afterwards.
QByteArray mediaEncoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// Big-endian writers of the QuickTime atoms.
void mediaPut32(QByteArray& out, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xff));
}

void mediaPut16(QByteArray& out, quint16 value)
{
    out.append(char(value >> 8));
    out.append(char(value & 0xff));
}

// The length in front counts its own four bytes and the four of the type as well: a body of 12
// bytes gives an atom of 20. `type` must have at least four characters, as exactly four are read.
// Since the length comes first, inner atoms have to be complete before the outer one is made.
QByteArray mediaAtom(const char* type, const QByteArray& body)
{
    QByteArray atom;
    mediaPut32(atom, quint32(8 + body.size()));
    atom.append(type, 4);
    atom.append(body);
    return atom;
}

// The unity matrix of the movie and track headers.
void mediaPutMatrix(QByteArray& out)
{
    // The numbers are fixed-point: 0x00010000 is 1.0 with 16 fraction bits, and the last,
    // 0x40000000, is 1.0 with 30. Together they leave the picture unscaled and unmoved.
    const quint32 matrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (quint32 value : matrix)
        mediaPut32(out, value);
}

QByteArray mediaHandler(const char* componentType, const char* subtype, const QByteArray& name)
{
    QByteArray body;
    mediaPut32(body, 0); // version and flags
    body.append(componentType, 4);
    body.append(subtype, 4);
    mediaPut32(body, 0); // manufacturer
    mediaPut32(body, 0); // flags
    mediaPut32(body, 0); // flags mask
    // The name is a Pascal string, a length byte followed by the text, so it can have at most 255
    // bytes. "VideoHandler" is preceded by 12.
    body.append(char(name.size()));
    body.append(name);
    return mediaAtom("hdlr", body);
}

// Tells a player how to find and time each frame. All frames lie back to back in a single chunk
// that starts at `firstFrameOffset`, so one offset and the list of sizes are enough to reach any
// of them. `frames` must be in the order in which they were written to the data atom.
QByteArray mediaSampleTable(int width, int height, const QList<QByteArray>& frames, quint32 frameDuration,
                            quint32 firstFrameOffset)
{
    QByteArray entry;
    entry.append(QByteArray(6, '\0')); // reserved
    mediaPut16(entry, 1);              // data reference index
    mediaPut16(entry, 0);              // version
    mediaPut16(entry, 0);              // revision
    mediaPut32(entry, 0);              // vendor
    mediaPut32(entry, 0);              // temporal quality
    mediaPut32(entry, 512);            // spatial quality
    mediaPut16(entry, quint16(width));
    mediaPut16(entry, quint16(height));
    mediaPut32(entry, 72u << 16); // horizontal resolution
    mediaPut32(entry, 72u << 16); // vertical resolution
    mediaPut32(entry, 0);         // data size
    mediaPut16(entry, 1);         // frames per sample
    // A fixed field of 32 bytes: the length 12, the 12 characters of the name, then zeros. The
    // replacement is as long as what it replaces, so the field keeps its size and what follows
    // stays in place.
    QByteArray compressor(32, '\0');
    const QByteArray compressorName("Photo - JPEG");
    compressor[0] = char(compressorName.size());
    compressor.replace(1, compressorName.size(), compressorName);
    entry.append(compressor);
    mediaPut16(entry, 24);     // depth
    mediaPut16(entry, 0xffff); // no colour table
    QByteArray description;
    mediaPut32(description, quint32(8 + entry.size()));
    description.append("jpeg", 4);
    description.append(entry);

    QByteArray stsd;
    mediaPut32(stsd, 0);
    mediaPut32(stsd, 1);
    stsd.append(description);

    // One run covers the movie: every frame lasts `frameDuration` units of the media's timescale.
    QByteArray stts;
    mediaPut32(stts, 0);
    mediaPut32(stts, 1);
    mediaPut32(stts, quint32(frames.size()));
    mediaPut32(stts, frameDuration);

    // One rule, from chunk 1 on: all frames are in the chunk and use sample description 1.
    QByteArray stsc;
    mediaPut32(stsc, 0);
    mediaPut32(stsc, 1);
    mediaPut32(stsc, 1);
    mediaPut32(stsc, quint32(frames.size()));
    mediaPut32(stsc, 1);

    // The second zero says that the frames have no common size, so a size for each one follows;
    // JPEG frames differ in length.
    QByteArray stsz;
    mediaPut32(stsz, 0);
    mediaPut32(stsz, 0);
    mediaPut32(stsz, quint32(frames.size()));
    for (const QByteArray& frame : frames)
        mediaPut32(stsz, quint32(frame.size()));

    QByteArray stco;
    mediaPut32(stco, 0);
    mediaPut32(stco, 1);
    mediaPut32(stco, firstFrameOffset);

    return mediaAtom("stbl", mediaAtom("stsd", stsd) + mediaAtom("stts", stts) + mediaAtom("stsc", stsc)
                                 + mediaAtom("stsz", stsz) + mediaAtom("stco", stco));
}

// Makes a line fit between the parentheses of a PDF string. Brackets and backslashes get a
// backslash, as they would otherwise end the string or start an escape: a(b) becomes a\(b\).
// Anything outside printable ASCII becomes one '?' per UTF-16 unit, so a character stored as a
// surrogate pair gives two.
QByteArray pdfEscaped(const QString& line)
{
    QByteArray text;
    for (const QChar c : line) {
        const char16_t unit = c.unicode();
        if (unit < 32 || unit > 126) {
            text.append('?');
            continue;
        }
        if (unit == u'(' || unit == u')' || unit == u'\\')
            text.append('\\');
        text.append(char(unit));
    }
    return text;
}

} // namespace

QByteArray standinPng(int width, int height, QColor top, QColor bottom)
{
    QImage image = mediaBlendedImage(width, height, top, bottom);
    // Five bars of a small chart, white over the blend.
    const int bars = 5;
    // Six slots for five bars leave half a slot free at either side. At a width of 300 a slot is
    // 50, each bar is 25 wide and the first starts at 37. Below a width of 6 the slot is 0 and no
    // bar is drawn.
    const int slot = image.width() / (bars + 1);
    for (int bar = 0; bar < bars; ++bar) {
        // (bar * 7) % 5 gives 0, 2, 4, 1, 3, so the bars are 3, 5, 7, 4 and 6 tenths of the image
        // high: uneven, yet the same on each call. They stand a tenth above the lower edge.
        const int barHeight = image.height() * (3 + (bar * 7) % 5) / 10;
        mediaFill(image, slot / 2 + bar * slot + slot / 4, image.height() - barHeight - image.height() / 10,
                  slot / 2, barHeight, qRgb(255, 255, 255));
    }
    return mediaEncoded(image, "PNG");
}

QByteArray standinAvatarPng(QColor colour)
{
    const int size = 96;
    QImage image(size, size, QImage::Format_ARGB32);
    const QColor light = colour.lighter(160);
    // The middle between pixels 0 and 95 is 47.5; with 48 the disc would be lopsided by a pixel.
    const double centre = (size - 1) / 2.0;
    for (int row = 0; row < size; ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int column = 0; column < size; ++column) {
            const double dx = column - centre;
            const double dy = row - centre;
            QRgb pixel = colour.rgb();
            // A head and shoulders in the lighter shade.
            const double headY = row - size * 0.38;
            if (dx * dx + headY * headY < (size * 0.17) * (size * 0.17))
                pixel = light.rgb();
            const double shoulderY = row - size * 0.95;
            // Dividing by 1.4 makes the circle an ellipse that is wider than it is high. Its
            // centre is near the lower edge, so only the upper part shows as shoulders.
            if (dx * dx / 1.4 + shoulderY * shoulderY < (size * 0.36) * (size * 0.36))
                pixel = light.rgb();
            // Has to be the last test: the shoulders reach beyond the disc, and painting white
            // over them here gives the clean round edge.
            if (dx * dx + dy * dy > centre * centre)
                pixel = qRgb(255, 255, 255);
            line[column] = pixel;
        }
    }
    return mediaEncoded(image, "PNG");
}

QByteArray standinPdf(const QStringList& lines)
{
    QByteArray content = "BT /F1 20 Tf 40 540 Td 24 TL\n";
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The first line is a heading in 20 points, the rest is set in 12. The step after the
        // heading still uses the old leading of 24, so baselines lie at 540, 516, 498, 480 and so
        // on. Lines are neither wrapped nor counted; the tallest bar of the chart reaches up to
        // 290.
        if (i == 1)
            content += "/F1 12 Tf 18 TL\n";
        content += '(' + pdfEscaped(lines.at(i)) + ") Tj T*\n";
    }
    content += "ET\n";
    // The chart under the text.
    const int heights[] = {90, 140, 60, 170, 120};
    for (int bar = 0; bar < 5; ++bar) {
        content += QByteArray::number(0.15 + 0.12 * bar) + " 0.45 0.75 rg "
                   + QByteArray::number(50 + bar * 64) + " 120 40 " + QByteArray::number(heights[bar])
                   + " re f\n";
    }

    // An object's number is its place in this list plus one, and the references such as "5 0 R"
    // rely on that. Add new objects at the end, or renumber the references. The content must be
    // complete by now, because its length is written here.
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 595] /Resources << /Font << /F1 4 0 R >> >> "
        "/Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    QByteArray pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it points at the object's number, where the
        // cross-reference table must lead.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each table entry has to be exactly 20 bytes, hence the ten padded digits and the space
    // before the newline. The table has one entry more than there are objects: number 0, the head
    // of the free list.
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QByteArray standinWav(int milliseconds)
{
    const int rate = 16000;
    const int samples = std::max(1, rate * milliseconds / 1000);
    QByteArray pcm;
    pcm.reserve(samples * 2);
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        // Two notes, each fading out.
        const bool second = i >= samples / 2;
        // Time since the start of the current note, so the fade begins anew at the second one. In
        // a recording of 1000 ms each note lasts half a second and falls to about 22 percent of
        // its first strength.
        const double local = second ? t - double(samples / 2) / rate : t;
        const double frequency = second ? 659.25 : 523.25;
        const double envelope = std::exp(-3.0 * local);
        // The factor 0.4 keeps the peak near 13,107, well inside the 16-bit range.
        const double value = 0.4 * envelope * std::sin(2 * std::numbers::pi * frequency * t);
        const auto sample = qint16(std::lround(value * 32767));
        pcm.append(char(sample & 0xff));
        pcm.append(char((sample >> 8) & 0xff));
    }
    const auto little32 = [](QByteArray& out, quint32 value) {
        for (int shift = 0; shift < 32; shift += 8)
            out.append(char((value >> shift) & 0xff));
    };
    const auto little16 = [](QByteArray& out, quint16 value) {
        out.append(char(value & 0xff));
        out.append(char(value >> 8));
    };
    QByteArray wav = "RIFF";
    // The size leaves out the first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for the
    // data header make 36. One second of sound has 32,000 bytes, so 32,036 is written.
    little32(wav, quint32(36 + pcm.size()));
    wav += "WAVEfmt ";
    little32(wav, 16);
    little16(wav, 1); // PCM
    little16(wav, 1); // mono
    little32(wav, rate);
    little32(wav, rate * 2);
    little16(wav, 2);
    little16(wav, 16);
    wav += "data";
    little32(wav, quint32(pcm.size()));
    wav += pcm;
    return wav;
}

QByteArray standinQuickTimeMovie(int width, int height, int frames, int fps)
{
    width = std::max(16, width);
    height = std::max(16, height);
    frames = std::max(1, frames);
    fps = std::max(1, fps);
    QList<QByteArray> encoded;
    for (int frame = 0; frame < frames; ++frame) {
        QImage image = mediaBlendedImage(width, height, QColor(0x1f, 0x4e, 0x79), QColor(0x8e, 0xc5, 0xe8));
        const int barWidth = width / 6;
        // Runs from the left edge in the first frame to width - barWidth in the last. At a width
        // of 320 the bar is 53 wide and travels 267; frame 5 of 11 puts it at 133. With a single
        // frame the divisor is 1 and the bar stays at 0.
        const int x = (width - barWidth) * frame / std::max(1, frames - 1);
        mediaFill(image, x, height / 4, barWidth, height / 2, qRgb(0xff, 0xc8, 0x57));
        encoded.append(mediaEncoded(image, "JPEG", 80));
    }

    const quint32 timescale = 600;
    // Whole units of 1/600 second: 24 fps gives 25 and 30 fps gives 20, both exact, while 7 fps is
    // cut to 85. The total is computed from the cut value, so it equals the sum of the frames.
    const quint32 frameDuration = timescale / quint32(fps);
    const quint32 duration = frameDuration * quint32(frames);

    QByteArray ftypBody("qt  ", 4);
    mediaPut32(ftypBody, 0x200);
    ftypBody.append("qt  ", 4);
    const QByteArray ftyp = mediaAtom("ftyp", ftypBody);
    QByteArray mdatBody;
    for (const QByteArray& frame : encoded)
        mdatBody.append(frame);
    const QByteArray mdat = mediaAtom("mdat", mdatBody);
    // Counted from the start of the file: 20 bytes of "ftyp" and the 8-byte header of "mdat" give
    // 28. This holds only while "mdat" directly follows "ftyp"; putting "moov" first would move
    // the frames.
    const auto firstFrameOffset = quint32(ftyp.size() + 8);

    QByteArray mvhd;
    mediaPut32(mvhd, 0); // version and flags
    mediaPut32(mvhd, 0); // created
    mediaPut32(mvhd, 0); // modified
    mediaPut32(mvhd, timescale);
    mediaPut32(mvhd, duration);
    mediaPut32(mvhd, 0x00010000); // rate
    mediaPut16(mvhd, 0x0100);     // volume
    mvhd.append(QByteArray(10, '\0'));
    mediaPutMatrix(mvhd);
    for (int i = 0; i < 6; ++i)
        mediaPut32(mvhd, 0); // preview, poster, selection and current times
    mediaPut32(mvhd, 2);     // next track id

    QByteArray tkhd;
    mediaPut32(tkhd, 0x000003); // enabled, in the movie
    mediaPut32(tkhd, 0);
    mediaPut32(tkhd, 0);
    mediaPut32(tkhd, 1); // track id
    mediaPut32(tkhd, 0);
    // In the movie's timescale, whereas the media header below counts in its own. Both are 600,
    // which is why the same number serves in all three headers.
    mediaPut32(tkhd, duration);
    tkhd.append(QByteArray(8, '\0'));
    mediaPut16(tkhd, 0); // layer
    mediaPut16(tkhd, 0); // alternate group
    mediaPut16(tkhd, 0); // volume
    mediaPut16(tkhd, 0);
    mediaPutMatrix(tkhd);
    mediaPut32(tkhd, quint32(width) << 16);
    mediaPut32(tkhd, quint32(height) << 16);

    QByteArray mdhd;
    mediaPut32(mdhd, 0);
    mediaPut32(mdhd, 0);
    mediaPut32(mdhd, 0);
    mediaPut32(mdhd, timescale);
    mediaPut32(mdhd, duration);
    mediaPut16(mdhd, 0); // language
    mediaPut16(mdhd, 0); // quality

    QByteArray vmhd;
    mediaPut32(vmhd, 1); // version 0, flags 1
    mediaPut16(vmhd, 0x40);
    mediaPut16(vmhd, 0x8000);
    mediaPut16(vmhd, 0x8000);
    mediaPut16(vmhd, 0x8000);

    QByteArray dref;
    mediaPut32(dref, 0);
    mediaPut32(dref, 1);
    QByteArray alias;
    mediaPut32(alias, 1); // the data is in this file
    dref.append(mediaAtom("alis", alias));

    const QByteArray minf =
        mediaAtom("minf", mediaAtom("vmhd", vmhd) + mediaHandler("dhlr", "alis", "DataHandler")
                              + mediaAtom("dinf", mediaAtom("dref", dref))
                              + mediaSampleTable(width, height, encoded, frameDuration, firstFrameOffset));
    const QByteArray mdia =
        mediaAtom("mdia", mediaAtom("mdhd", mdhd) + mediaHandler("mhlr", "vide", "VideoHandler") + minf);
    const QByteArray moov =
        mediaAtom("moov", mediaAtom("mvhd", mvhd) + mediaAtom("trak", mediaAtom("tkhd", tkhd) + mdia));
    return ftyp + mdat + moov;
}

} // namespace vandrel::standin
