// Camera photos made ready to attach, on orientation fixtures: a JPEG with an EXIF block that
// names an orientation and a maker. The long side comes down to 2048 (4000 x 3000 gives
// 2048 x 1536; with orientation 6, 1536 x 2048, the picture turned as the tag says), a small
// photo keeps its size, the result is a baseline 4:4:4 JPEG whose EXIF keeps the maker and
// drops the orientation, and the captured file is deleted whatever happens.
#include "base/errors.h"
#include "fake_clock.h"
#include "records/composer/jpeg_exif.h"
#include "test_wait.h"
#include "ui/composer/camera_photo.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// An EXIF block (TIFF, little-endian) whose IFD0 holds the maker "Vdrl" and, when given, the
// orientation.
QByteArray fixtureExif(int orientation)
{
    QByteArray tiff("II\x2A\x00\x08\x00\x00\x00", 8);
    const int entries = orientation > 0 ? 2 : 1;
    const auto put16 = [&tiff](int value) {
        tiff.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
    };
    const auto put32 = [&put16](int value) {
        put16(value & 0xFFFF);
        put16((value >> 16) & 0xFFFF);
    };
    put16(entries);
    const int valuesAt = 8 + 2 + entries * 12 + 4;
    // Make, ASCII, 5 bytes, stored after the directory.
    put16(0x010F);
    put16(2);
    put32(5);
    put32(valuesAt);
    if (orientation > 0) {
        put16(0x0112);
        put16(3);
        put32(1);
        put16(orientation);
        put16(0);
    }
    put32(0);
    tiff.append("Vdrl\0", 5);
    return tiff;
}

// A JPEG of `size` whose left half is red at the top and blue at the bottom and whose right
// half is green, with the EXIF block of fixtureExif(orientation) right after its start.
QByteArray fixturePhoto(QSize size, int orientation)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    const int halfWidth = size.width() / 2;
    const int halfHeight = size.height() / 2;
    painter.fillRect(0, 0, halfWidth, halfHeight, Qt::red);
    painter.fillRect(0, halfHeight, halfWidth, size.height() - halfHeight, Qt::blue);
    painter.fillRect(halfWidth, 0, size.width() - halfWidth, size.height(), Qt::green);
    painter.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    if (!writer.write(image))
        return {};
    const QByteArray segment = QByteArray("Exif\0\0", 6) + fixtureExif(orientation);
    QByteArray app1("\xFF\xE1", 2);
    app1.append(char((segment.size() + 2) >> 8)).append(char((segment.size() + 2) & 0xFF)).append(segment);
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

QImage decodedPhoto(const QByteArray& jpeg)
{
    QImage image;
    image.loadFromData(jpeg, "JPEG");
    return image;
}

// The frame header of a JPEG: its marker and the sampling factors of its components.
struct PhotoFrame {
    int marker = 0;
    QList<int> sampling;
};

PhotoFrame photoFrameOf(const QByteArray& jpeg)
{
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && quint8(jpeg[at]) == 0xFF) {
        const int marker = quint8(jpeg[at + 1]);
        const int length = (quint8(jpeg[at + 2]) << 8) | quint8(jpeg[at + 3]);
        if (marker >= 0xC0 && marker <= 0xC2) {
            PhotoFrame frame{.marker = marker};
            const int components = quint8(jpeg[at + 9]);
            for (int i = 0; i < components; ++i)
                frame.sampling << quint8(jpeg[at + 10 + i * 3 + 1]);
            return frame;
        }
        at += 2 + length;
    }
    return {};
}

bool colourNear(QRgb pixel, QColor expected)
{
    return std::abs(qRed(pixel) - expected.red()) < 40 && std::abs(qGreen(pixel) - expected.green()) < 40
           && std::abs(qBlue(pixel) - expected.blue()) < 40;
}

} // namespace

class TestCameraPhoto : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void exifOfTheFixture();
    void normalisation_data();
    void normalisation();
    void noDecoderNoPhoto();
    void theCapturedFileGoesEitherWay();
};

void TestCameraPhoto::exifOfTheFixture()
{
    const QByteArray photo = fixturePhoto(QSize(64, 48), 6);
    const std::optional<QByteArray> exif = jpegExifPayload(photo);
    QVERIFY(exif.has_value());
    QCOMPARE(exifOrientation(*exif), std::optional<int>(6));
    const std::optional<QByteArray> upright = exifWithoutOrientation(*exif);
    QVERIFY(upright.has_value());
    QCOMPARE(upright->size(), exif->size());
    QCOMPARE(exifOrientation(*upright), std::optional<int>());
    QVERIFY(upright->contains(QByteArray("Vdrl\0", 5)));
    // Broken structures are refused, never read past their end.
    QVERIFY(!exifWithoutOrientation(exif->left(20)).has_value());
    QVERIFY(!jpegExifPayload(photo.left(3)).has_value());
    QVERIFY(!jpegExifPayload(QByteArray("\xFF\xD8\xFF\xE1\x00\x40", 6) + "Exif").has_value());
}

void TestCameraPhoto::normalisation_data()
{
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("4000 x 3000") << QSize(4000, 3000) << 1 << QSize(2048, 1536);
    QTest::newRow("4000 x 3000, orientation 6") << QSize(4000, 3000) << 6 << QSize(1536, 2048);
    QTest::newRow("4000 x 3000, orientation 8") << QSize(4000, 3000) << 8 << QSize(1536, 2048);
    QTest::newRow("4000 x 3000, orientation 3") << QSize(4000, 3000) << 3 << QSize(2048, 1536);
    QTest::newRow("2048 x 1000 keeps its size") << QSize(2048, 1000) << 0 << QSize(2048, 1000);
    QTest::newRow("rounding 3001 x 2001") << QSize(3001, 2001) << 0 << QSize(2048, 1366);
}

void TestCameraPhoto::normalisation()
{
    QFETCH(QSize, stored);
    QFETCH(int, orientation);
    QFETCH(QSize, expected);
    const QByteArray photo = fixturePhoto(stored, orientation);
    QVERIFY(!photo.isEmpty());
    const QByteArray jpeg = normalizeCameraCapture(photo);
    const QImage image = decodedPhoto(jpeg);
    QCOMPARE(image.size(), expected);

    // Baseline, and every component at full resolution.
    const PhotoFrame frame = photoFrameOf(jpeg);
    QCOMPARE(frame.marker, 0xC0);
    QCOMPARE(frame.sampling, (QList<int>{0x11, 0x11, 0x11}));
    // The maker stays; the orientation is gone, so nothing turns the picture once more.
    const std::optional<QByteArray> exif = jpegExifPayload(jpeg);
    QVERIFY(exif.has_value());
    QVERIFY(exif->contains(QByteArray("Vdrl\0", 5)));
    QCOMPARE(exifOrientation(*exif), std::optional<int>());

    // Where the stored picture's red corner (its top left) went.
    const int w = image.width();
    const int h = image.height();
    const QRgb topLeft = image.pixel(w / 8, h / 8);
    const QRgb topRight = image.pixel(w - w / 8, h / 8);
    const QRgb bottomRight = image.pixel(w - w / 8, h - h / 8);
    switch (orientation) {
    case 6: // turned 90 degrees clockwise: red at the top right, blue at the top left
        QVERIFY(colourNear(topRight, Qt::red));
        QVERIFY(colourNear(topLeft, Qt::blue));
        break;
    case 8: // turned counter-clockwise: red at the bottom left, green at the top
        QVERIFY(colourNear(image.pixel(w / 8, h - h / 8), Qt::red));
        QVERIFY(colourNear(topLeft, Qt::green));
        break;
    case 3: // half a turn: red at the bottom right
        QVERIFY(colourNear(bottomRight, Qt::red));
        break;
    default:
        QVERIFY(colourNear(topLeft, Qt::red));
        QVERIFY(colourNear(topRight, Qt::green));
    }
}

void TestCameraPhoto::noDecoderNoPhoto()
{
    bool refused = false;
    try {
        normalizeCameraCapture("not a picture at all");
    } catch (const FormatError& error) {
        refused = error.message() == QStringLiteral("camera image decode failed");
    }
    QVERIFY(refused);
}

void TestCameraPhoto::theCapturedFileGoesEitherWay()
{
    QTemporaryDir dir;
    FakeClock clock;
    const QString good = dir.path() + "/capture.jpg";
    QFile file(good);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(fixturePhoto(QSize(320, 240), 6));
    file.close();
    const QList<PendingImage> images = awaitTask(pendingImagesFromCameraCapture(good, &clock));
    QCOMPARE(images.size(), 1);
    QCOMPARE(images.first().fileName, QString::number(clock.nowMs()) + "-0.jpg");
    QCOMPARE(images.first().extension, QStringLiteral("jpg"));
    QCOMPARE(decodedPhoto(images.first().bytes).size(), QSize(240, 320));
    QVERIFY(!QFile::exists(good));

    const QString broken = dir.path() + "/broken.jpg";
    QFile brokenFile(broken);
    QVERIFY(brokenFile.open(QIODevice::WriteOnly));
    brokenFile.write("\xFF\xD8\xFF garbage");
    brokenFile.close();
    bool failed = false;
    try {
        awaitTask(pendingImagesFromCameraCapture(broken, &clock));
    } catch (const FormatError&) {
        failed = true;
    }
    QVERIFY(failed);
    QVERIFY(!QFile::exists(broken));
}

QTEST_MAIN(TestCameraPhoto)
#include "tst_camera_photo.moc"
