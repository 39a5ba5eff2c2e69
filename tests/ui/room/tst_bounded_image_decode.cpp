// The one picture decoder of room images, avatars and artifact previews: sizes come out within
// the rule's box, upright pictures are measured as shown, oversized headers are refused before
// anything is allocated, and frames larger than their header are fitted again.
#include "ui/imaging/bounded_image_decode.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtTest>

#include <cstring>

using namespace vandrel;

namespace {

QByteArray encodedPicture(QSize size, const char* format,
                          QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setTransformation(turn);
    writer.write(image);
    return bytes;
}

QImage decodedFrom(QByteArray bytes, qint64 maxPixels, const ImageScaleRule& rule)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return decodeBoundedImage(&buffer, maxPixels, rule);
}

} // namespace

class TstBoundedImageDecode : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sizes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("photo into a box")
            << encodedPicture({4000, 3000}, "JPEG") << "box 380x520" << QSize(380, 285);
        QTest::newRow("tall picture into a box")
            << encodedPicture({500, 4000}, "PNG") << "box 380x520" << QSize(65, 520);
        QTest::newRow("small picture kept")
            << encodedPicture({50, 50}, "PNG") << "box 380x520" << QSize(50, 50);
        QTest::newRow("to a width") << encodedPicture({1000, 500}, "PNG") << "width 100" << QSize(100, 50);
        // Stored lying on its side: the width rule applies to the picture as it is shown.
        QTest::newRow("turned photo to a width")
            << encodedPicture({400, 100}, "JPEG", QImageIOHandler::TransformationRotate90) << "width 50"
            << QSize(50, 200);
        QTest::newRow("turned photo into a box")
            << encodedPicture({400, 100}, "JPEG", QImageIOHandler::TransformationRotate90) << "box 100x100"
            << QSize(25, 100);
    }

    void sizes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, rule);
        QFETCH(QSize, expected);
        const QStringList words = rule.split(u' ');
        ImageScaleRule scale;
        if (words[0] == QLatin1String("box")) {
            const QStringList sides = words[1].split(u'x');
            const QSize box(sides[0].toInt(), sides[1].toInt());
            scale = [box](QSize upright) { return imageScaleToFit(upright, box); };
        } else {
            const int width = words[1].toInt();
            scale = [width](QSize upright) { return imageScaleToWidth(upright, width); };
        }
        const QImage image = decodedFrom(bytes, 100'000'000, scale);
        QCOMPARE(image.size(), expected);
        QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
    }

    void refusals()
    {
        const auto anyBox = [](QSize upright) { return imageScaleToFit(upright, QSize(380, 520)); };
        // A header that claims 20000 × 20000 pixels is refused before anything is allocated.
        QByteArray bmp = encodedPicture({4, 4}, "BMP");
        const qint32 huge = 20000;
        std::memcpy(bmp.data() + 18, &huge, sizeof huge);
        std::memcpy(bmp.data() + 22, &huge, sizeof huge);
        QVERIFY(decodedFrom(bmp, 40'000'000, anyBox).isNull());
        QVERIFY(decodedFrom("not a picture", 40'000'000, anyBox).isNull());
        QVERIFY(decodedFrom({}, 40'000'000, anyBox).isNull());
        QVERIFY(decodeBoundedImage(nullptr, 0, anyBox).isNull());
    }

    void framesLargerThanTheHeaderAreFitted()
    {
        // A GIF whose screen is 1 × 11521 while its one frame is 1 × 1: the reader draws the frame
        // on the screen's size, and the result still stays inside the box.
        const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x2d, 0x80, 0x00,
                                     0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00,
                                     0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
        const QImage image =
            decodedFrom(QByteArray(reinterpret_cast<const char*>(gif), sizeof gif), 100'000'000,
                        [](QSize upright) { return imageScaleToFit(upright, QSize(190, 190)); });
        QVERIFY(!image.isNull());
        QVERIFY(image.width() <= 190);
        QVERIFY(image.height() <= 190);
    }
};

QTEST_MAIN(TstBoundedImageDecode)
#include "tst_bounded_image_decode.moc"
