#include "host/window_frame_store.h"

#include "disk_faults.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace vandrel;

namespace {

// What a test puts at the frame file's path before the store looks at it.
enum class FramePathHolds {
    nothing,
    settingsFile, // written by QSettings, as earlier versions did
    text,         // the row's text as the file's bytes
    fifo,
    fifoBehindLink,
    folder,
    danglingLink,
    hugeFile,
};

void placeAt(const QString& path, FramePathHolds what, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray native = QFile::encodeName(path);
    switch (what) {
    case FramePathHolds::nothing:
        break;
    case FramePathHolds::settingsFile: {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(QStringLiteral("mainWindow/frame"), QRect(40, 30, 1000, 700));
        settings.setValue(QStringLiteral("other/value"), 3);
        settings.sync();
        break;
    }
    case FramePathHolds::text: {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        break;
    }
    case FramePathHolds::fifo:
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        break;
    case FramePathHolds::fifoBehindLink: {
        const QByteArray target = native + ".fifo";
        QCOMPARE(::mkfifo(target.constData(), 0600), 0);
        QCOMPARE(::symlink(target.constData(), native.constData()), 0);
        break;
    }
    case FramePathHolds::folder:
        QVERIFY(QDir().mkpath(path));
        break;
    case FramePathHolds::danglingLink:
        QCOMPARE(::symlink((native + ".gone").constData(), native.constData()), 0);
        break;
    case FramePathHolds::hugeFile: {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[mainWindow]\nframe=@Rect(40 30 1000 700)\n");
        file.write(QByteArray(WindowFrameStore::kMaxBytes, '#'));
        break;
    }
    }
}

// Runs `step` on a thread of its own and waits for it at most a few seconds. A step that blocks
// on a FIFO at `path` is released by a writer opening and closing it, so the test ends either way;
// false when the step had to be released.
bool endsWithoutBlocking(const std::function<void()>& step, const QString& path)
{
    std::packaged_task<void()> task(step);
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    const bool ended = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!ended) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    thread.join();
    return ended;
}

bool isFifo(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

} // namespace

Q_DECLARE_METATYPE(FramePathHolds)

class TestWindowFrameStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A fresh folder for every row.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void readsWhatIsStored_data()
    {
        QTest::addColumn<FramePathHolds>("holds");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QRect>("expected"); // invalid: nothing stored

        const QRect frame(40, 30, 1000, 700);
        QTest::newRow("nothing") << FramePathHolds::nothing << QByteArray() << QRect();
        QTest::newRow("a file QSettings wrote") << FramePathHolds::settingsFile << QByteArray() << frame;
        QTest::newRow("the frame") << FramePathHolds::text
                                   << QByteArray("[mainWindow]\nframe=@Rect(40 30 1000 700)\n") << frame;
        QTest::newRow("negative position, blanks and CR LF")
            << FramePathHolds::text
            << QByteArray("[General]\r\nx=1\r\n[ mainWindow ]\r\n frame = @Rect(-1200 -8 960 640) \r\n")
            << QRect(-1200, -8, 960, 640);
        QTest::newRow("the last of two")
            << FramePathHolds::text
            << QByteArray("[mainWindow]\nframe=@Rect(1 2 3 4)\nframe=@Rect(40 30 1000 700)\n") << frame;
        QTest::newRow("in another section")
            << FramePathHolds::text << QByteArray("[otherWindow]\nframe=@Rect(40 30 1000 700)\n") << QRect();
        QTest::newRow("an empty frame")
            << FramePathHolds::text << QByteArray("[mainWindow]\nframe=@Rect(40 30 0 0)\n") << QRect();
        QTest::newRow("three numbers")
            << FramePathHolds::text << QByteArray("[mainWindow]\nframe=@Rect(40 30 1000)\n") << QRect();
        QTest::newRow("a word for a number")
            << FramePathHolds::text << QByteArray("[mainWindow]\nframe=@Rect(40 30 wide 700)\n") << QRect();
        QTest::newRow("no rectangle")
            << FramePathHolds::text << QByteArray("[mainWindow]\nframe=40,30,1000,700\n") << QRect();
        QTest::newRow("binary bytes")
            << FramePathHolds::text << QByteArray("\x00\xff[mainWindow\x00\n=", 17) << QRect();
        QTest::newRow("a FIFO") << FramePathHolds::fifo << QByteArray() << QRect();
        QTest::newRow("a link to a FIFO") << FramePathHolds::fifoBehindLink << QByteArray() << QRect();
        QTest::newRow("a folder") << FramePathHolds::folder << QByteArray() << QRect();
        QTest::newRow("a dangling link") << FramePathHolds::danglingLink << QByteArray() << QRect();
        QTest::newRow("larger than any frame file") << FramePathHolds::hugeFile << QByteArray() << QRect();
    }

    void readsWhatIsStored()
    {
        QFETCH(FramePathHolds, holds);
        QFETCH(QByteArray, text);
        QFETCH(QRect, expected);
        const QString path = m_dir->filePath(QStringLiteral("config/window.ini"));
        placeAt(path, holds, text);

        std::optional<QRect> read;
        QVERIFY2(endsWithoutBlocking([&read, path] { read = WindowFrameStore(path).load(); }, path),
                 "reading the frame file blocked");
        QCOMPARE(read.value_or(QRect()), expected);
    }

    void writes_data()
    {
        QTest::addColumn<FramePathHolds>("holds");
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<bool>("written");

        QTest::newRow("a new file in a new folder")
            << FramePathHolds::nothing << QRect(40, 30, 1000, 700) << true;
        QTest::newRow("over a file QSettings wrote")
            << FramePathHolds::settingsFile << QRect(-1200, -8, 960, 640) << true;
        QTest::newRow("over a file larger than any frame file")
            << FramePathHolds::hugeFile << QRect(10, 10, 1200, 760) << true;
        QTest::newRow("an empty frame") << FramePathHolds::nothing << QRect(40, 30, 0, 0) << false;
        QTest::newRow("not over a FIFO") << FramePathHolds::fifo << QRect(40, 30, 1000, 700) << false;
        QTest::newRow("not over a folder") << FramePathHolds::folder << QRect(40, 30, 1000, 700) << false;
    }

    void writes()
    {
        QFETCH(FramePathHolds, holds);
        QFETCH(QRect, frame);
        QFETCH(bool, written);
        const QString path = m_dir->filePath(QStringLiteral("config/window.ini"));
        placeAt(path, holds, {});

        bool result = !written;
        QVERIFY2(endsWithoutBlocking([&result, path, frame] { result = WindowFrameStore(path).save(frame); },
                                     path),
                 "writing the frame file blocked");
        QCOMPARE(result, written);
        if (written) {
            QCOMPARE(WindowFrameStore(path).load(), std::optional<QRect>(frame));
            // Earlier versions, and anyone who reads the file as settings, read the same frame.
            QCOMPARE(QSettings(path, QSettings::IniFormat).value(QStringLiteral("mainWindow/frame")).toRect(),
                     frame);
        } else if (holds == FramePathHolds::fifo) {
            QVERIFY(isFifo(path));
        } else if (holds == FramePathHolds::folder) {
            QVERIFY(QFileInfo(path).isDir());
        } else {
            QVERIFY(!QFileInfo::exists(path));
        }
    }

    // The disk fills up while the frame is saved at quitting: the frame saved before stays.
    void aWriteTheDiskRefusesKeepsTheSavedFrame_data()
    {
        QTest::addColumn<rlim_t>("maxBytes");
        QTest::newRow("nothing can be written") << rlim_t(0);
        QTest::newRow("part of the frame is written") << rlim_t(12);
    }

    void aWriteTheDiskRefusesKeepsTheSavedFrame()
    {
        QFETCH(rlim_t, maxBytes);
        const QString path = m_dir->filePath(QStringLiteral("config/window.ini"));
        const QRect saved(40, 30, 1000, 700);
        QVERIFY(WindowFrameStore(path).save(saved));
        QFile savedFile(path);
        QVERIFY(savedFile.open(QIODevice::ReadOnly));
        const QByteArray before = savedFile.readAll();
        QVERIFY(!before.isEmpty());

        const int answer = testing::runWithFileSizeLimit(
            maxBytes, [path] { return WindowFrameStore(path).save(QRect(-1200, -8, 960, 640)) ? 1 : 0; });
        QCOMPARE(answer, 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QCOMPARE(WindowFrameStore(path).load(), std::optional<QRect>(saved));
        // Nothing of the failed write is left beside it.
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("window.ini")});
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_MAIN(TestWindowFrameStore)
#include "tst_window_frame_store.moc"
