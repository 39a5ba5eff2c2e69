#include "standin_media.h"

#include <QBuffer>
#include <QImage>
#include <QPdfDocument>
#include <QTest>

#include <QtEndian>

using namespace vandrel::standin;

namespace {

quint32 mediaBig32(const QByteArray& bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData() + at));
}

// The atoms of a QuickTime container under `from` up to `to`: type and body offset and size.
struct MediaAtom {
    QByteArray type;
    qsizetype body = 0;
    qsizetype size = 0;
};

QList<MediaAtom> mediaAtoms(const QByteArray& bytes, qsizetype from, qsizetype to)
{
    QList<MediaAtom> atoms;
    while (from + 8 <= to) {
        const qsizetype size = mediaBig32(bytes, from);
        if (size < 8 || from + size > to)
            return {};
        atoms.append(MediaAtom{bytes.mid(from + 4, 4), from + 8, size - 8});
        from += size;
    }
    return atoms;
}

std::optional<MediaAtom> mediaFind(const QByteArray& bytes, const QList<QByteArray>& path)
{
    std::optional<MediaAtom> at;
    qsizetype from = 0;
    qsizetype to = bytes.size();
    for (const QByteArray& type : path) {
        at.reset();
        for (const MediaAtom& atom : mediaAtoms(bytes, from, to)) {
            if (atom.type == type)
                at = atom;
        }
        if (!at)
            return std::nullopt;
        from = at->body;
        to = at->body + at->size;
    }
    return at;
}

} // namespace

// The stand-ins make their pictures, PDFs, recordings and videos themselves; each must open
// in the viewers the program uses for it.
class TestStandinMedia : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void picturesDecode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::newRow("preview picture") << standinPng(960, 640, Qt::darkCyan, Qt::white) << QSize(960, 640);
        QTest::newRow("avatar") << standinAvatarPng(QColor(0x44, 0x88, 0xcc)) << QSize(96, 96);
    }

    void picturesDecode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        const QImage image = QImage::fromData(bytes, "PNG");
        QCOMPARE(image.size(), size);
        // Not one flat colour: there is something to see.
        QVERIFY(image.pixel(0, 0) != image.pixel(size.width() / 2, size.height() - size.height() / 5));
    }

    // Qt Pdf reads the PDF with one page and finds its text lines, parentheses and all.
    void pdfOpensWithItsText()
    {
        const QByteArray bytes =
            standinPdf({QStringLiteral("Weekly report"), QStringLiteral("Linen (160 g) \\ 320 m")});
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        QCOMPARE(document.status(), QPdfDocument::Status::Ready);
        QCOMPARE(document.pageCount(), 1);
        const QString text = document.getAllText(0).text();
        QVERIFY2(text.contains(QStringLiteral("Weekly report")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Linen (160 g) \\ 320 m")), qPrintable(text));
    }

    void wavHeaderDescribesItsSamples()
    {
        const QByteArray wav = standinWav(1500);
        QVERIFY(wav.startsWith("RIFF"));
        QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
        const auto little32 = [&wav](qsizetype at) {
            return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(wav.constData() + at));
        };
        QCOMPARE(little32(4), quint32(wav.size() - 8));
        QCOMPARE(little32(24), 16000u); // sample rate
        QCOMPARE(wav.mid(36, 4), QByteArray("data"));
        QCOMPARE(little32(40), quint32(16000 * 3 / 2 * 2)); // 1.5 s of 16-bit samples
        QCOMPARE(qsizetype(little32(40)) + 44, wav.size());
    }

    // The movie's table of samples points at every frame, and every frame is a JPEG picture of
    // the movie's size.
    void movieFramesAreWhereTheTableSays()
    {
        const int frames = 6;
        const QByteArray movie = standinQuickTimeMovie(160, 90, frames, 12);
        QCOMPARE(movie.mid(4, 4), QByteArray("ftyp"));
        const QList<QByteArray> table{"moov", "trak", "mdia", "minf", "stbl"};
        const std::optional<MediaAtom> sizes = mediaFind(movie, table + QList<QByteArray>{"stsz"});
        const std::optional<MediaAtom> offsets = mediaFind(movie, table + QList<QByteArray>{"stco"});
        const std::optional<MediaAtom> description = mediaFind(movie, table + QList<QByteArray>{"stsd"});
        const std::optional<MediaAtom> header = mediaFind(movie, {"moov", "mvhd"});
        QVERIFY(sizes && offsets && description && header);
        QCOMPARE(movie.mid(description->body + 12, 4), QByteArray("jpeg"));
        QCOMPARE(mediaBig32(movie, sizes->body + 8), quint32(frames));
        // 6 frames at 12 a second in a timescale of 600: half a second.
        QCOMPARE(mediaBig32(movie, header->body + 16), 300u);
        qsizetype at = mediaBig32(movie, offsets->body + 8);
        for (int frame = 0; frame < frames; ++frame) {
            const qsizetype size = mediaBig32(movie, sizes->body + 12 + frame * 4);
            const QImage picture = QImage::fromData(movie.mid(at, size), "JPEG");
            QCOMPARE(picture.size(), QSize(160, 90));
            at += size;
        }
        QCOMPARE(mediaFind(movie, {"mdat"})->body + mediaFind(movie, {"mdat"})->size, at);
    }
};

QTEST_MAIN(TestStandinMedia)
#include "tst_standin_media.moc"
