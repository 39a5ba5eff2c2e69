#pragma once

#include "wait_bounds.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QtEndian>

#include <cmath>

// Files the renderer tests make for themselves: text of a given size, CSV of a given number of
// lines, black PNGs of any size, PDFs of a given number of pages (and encrypted ones through
// the qpdf tool), a short tone as WAV and a short video as YUV4MPEG2 (both of which libmpv
// plays).
namespace vandrel::test {

inline QString writeRendererFile(const QDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// `size` bytes of readable lines ("行 n: ..."), cut to the byte; every line is whole UTF-8
// as long as the cut falls on ASCII, which the filler at each line's end makes sure of.
inline QByteArray rendererTextOfSize(qint64 size)
{
    QByteArray text;
    text.reserve(size + 64);
    int line = 0;
    while (text.size() < size)
        text += "\xE8\xA1\x8C " + QByteArray::number(++line) + ": the quick brown fox, 0123456789\n";
    text.truncate(size);
    return text;
}

inline QByteArray rendererCsvOfLines(int lines)
{
    QByteArray csv;
    csv.reserve(qsizetype(lines) * 16);
    for (int i = 0; i < lines; ++i)
        csv +=
            "sku" + QByteArray::number(i) + ",\xE6\x88\x90\xE8\xA1\xA3," + QByteArray::number(i % 97) + "\n";
    return csv;
}

// A black 8-bit grey PNG of `width` × `height` pixels, written without ever holding its
// pixels: the deflate stream repeats the previous 258 zero bytes, so a picture far beyond what
// Qt will allocate is a file of a few megabytes.
inline QByteArray rendererBlackPng(quint32 width, quint32 height)
{
    const auto crc32 = [](const QByteArray& bytes) {
        quint32 crc = 0xFFFFFFFFu;
        for (const char byte : bytes) {
            crc ^= quint8(byte);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    const auto bigEndian = [](quint32 value) {
        QByteArray out(4, '\0');
        qToBigEndian(value, out.data());
        return out;
    };
    const auto chunk = [&](const char* type, const QByteArray& data) {
        const QByteArray typed = QByteArray(type) + data;
        return bigEndian(quint32(data.size())) + typed + bigEndian(crc32(typed));
    };
    // Fixed-Huffman deflate: codes go most significant bit first into a stream filled from
    // each byte's lowest bit.
    QByteArray deflated;
    quint32 pending = 0;
    int pendingBits = 0;
    const auto bits = [&](quint32 value, int count, bool huffman) {
        for (int i = 0; i < count; ++i) {
            const int bit = huffman ? int((value >> (count - 1 - i)) & 1u) : int((value >> i) & 1u);
            pending |= quint32(bit) << pendingBits;
            if (++pendingBits == 8) {
                deflated.append(char(pending));
                pending = 0;
                pendingBits = 0;
            }
        }
    };
    const quint64 total = quint64(height) * (quint64(width) + 1); // a filter byte leads each row
    bits(1, 1, false);                                            // the last block
    bits(1, 2, false);                                            // fixed codes
    bits(0x30, 8, true);                                          // literal 0
    const quint64 runs = (total - 1) / 258;
    for (quint64 i = 0; i < runs; ++i) {
        bits(0xC5, 8, true); // length 258
        bits(0, 5, true);    // distance 1
    }
    for (quint64 i = 0; i < (total - 1) % 258; ++i)
        bits(0x30, 8, true);
    bits(0, 7, true); // end of block
    if (pendingBits > 0)
        deflated.append(char(pending));
    // Adler-32 of zeros: the first sum stays 1, the second counts the bytes.
    const quint32 adler = (quint32(total % 65521u) << 16) | 1u;
    const QByteArray zlib = QByteArray("\x78\x01", 2) + deflated + bigEndian(adler);
    QByteArray header = bigEndian(width) + bigEndian(height);
    header += QByteArray("\x08\x00\x00\x00\x00", 5); // 8-bit grey, no interlace
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlib)
           + chunk("IEND", {});
}

// A PDF of `pages` A4-shaped pages, page n showing "Page n" and a coloured band.
inline QByteArray rendererPdfOfPages(int pages)
{
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    const auto object = [&](const QByteArray& body) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    // 1: catalog, 2: page tree, 3: font, then a page and its content per page.
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < pages; ++i) {
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
               "/Contents "
               + QByteArray::number(5 + 2 * i) + " 0 R >>");
        const QByteArray content = "0.76 0.37 0.25 rg 0 742 595 100 re f BT /F1 48 Tf 60 640 Td (Page "
                                   + QByteArray::number(i + 1) + ") Tj ET";
        object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
               + "\nendstream");
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// `source` encrypted by qpdf into `target` with the user password `user` (empty: anyone may
// open it, only the owner's rights are protected); false when qpdf is missing or fails.
inline bool encryptRendererPdf(const QString& source, const QString& target, const QString& user)
{
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    if (qpdf.isEmpty())
        return false;
    QProcess process;
    process.start(qpdf, {QStringLiteral("--encrypt"), user, QStringLiteral("owner-secret"),
                         QStringLiteral("256"), QStringLiteral("--"), source, target});
    return process.waitForFinished(vandrel::testing::scaledMs(60000))
           && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// `seconds` of a 440 Hz tone, 16-bit mono PCM at 8 kHz.
inline QByteArray rendererToneWav(double seconds)
{
    const int rate = 8000;
    const int samples = int(rate * seconds);
    QByteArray data(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(qint16(8000 * std::sin(2 * M_PI * 440 * i / rate)), data.data() + 2 * i);
    QByteArray wav = "RIFF";
    const auto u32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    const auto u16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    u32(36 + quint32(data.size()));
    wav += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav += "data";
    u32(quint32(data.size()));
    return wav + data;
}

// `frames` frames of a 160 x 90 video at 10 frames a second: a white band along the top, the
// rest accent orange on the left and blue on the right, as YUV4MPEG2 (4:2:0).
inline QByteArray rendererVideoY4m(int frames)
{
    const int w = 160;
    const int h = 90;
    QByteArray video = "YUV4MPEG2 W160 H90 F10:1 Ip A1:1 C420jpeg\n";
    const auto yuv = [](QColor c, int& y, int& u, int& v) {
        y = qBound(0, int(0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue()), 255);
        u = qBound(0, int(128 - 0.168736 * c.red() - 0.331264 * c.green() + 0.5 * c.blue()), 255);
        v = qBound(0, int(128 + 0.5 * c.red() - 0.418688 * c.green() - 0.081312 * c.blue()), 255);
    };
    int ly, lu, lv, ry, ru, rv;
    yuv(QColor(0xC2, 0x5E, 0x3F), ly, lu, lv);
    yuv(QColor(0x2F, 0x6F, 0xD6), ry, ru, rv);
    QByteArray frame;
    const int band = 20;
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x)
            frame += char(row < band ? 255 : x < w / 2 ? ly : ry);
    for (int plane = 0; plane < 2; ++plane)
        for (int row = 0; row < h / 2; ++row)
            for (int x = 0; x < w / 2; ++x)
                frame += char(row < band / 2 ? 128 : x < w / 4 ? (plane ? lv : lu) : (plane ? rv : ru));
    for (int i = 0; i < frames; ++i)
        video += "FRAME\n" + frame;
    return video;
}

// A PNG of `size`, accent orange on the left, a dark stripe in the middle, blue on the right.
inline QByteArray rendererPng(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int x = 0; x < size.width(); ++x) {
        const QColor colour = x < size.width() * 2 / 5   ? QColor(0xC2, 0x5E, 0x3F)
                              : x < size.width() * 3 / 5 ? QColor(0x1F, 0x1D, 0x1A)
                                                         : QColor(0x2F, 0x6F, 0xD6);
        for (int y = 0; y < size.height(); ++y)
            image.setPixelColor(x, y, colour);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace vandrel::test
