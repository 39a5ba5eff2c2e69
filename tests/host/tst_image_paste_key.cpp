// The key test of the image paste: which presses the host takes for the focused composer.

#include "host/image_paste_key.h"

#include <QtTest>

using namespace vandrel;

// Feeds isImagePasteShortcut one key press per row and checks two things: whether the press is
// taken as an image paste, and whether the clipboard was looked at to decide. The clipboard is a
// callback that records being called and returns the row's answer, so no real clipboard or window
// is needed.
class TestImagePasteKey : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keyTest_data()
    {
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("image");
        QTest::addColumn<bool>("taken");
        // Separate from "taken" because a refusal has two forms: Ctrl+V with text only is refused
        // after asking, while Ctrl+C is refused without asking.
        QTest::addColumn<bool>("clipboardAsked");
        // The columns are int, and test data must match its column's type exactly, hence the int()
        // casts on keys and combined flags.
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("Ctrl+V with an image")
            << false << true << ctrl << int(Qt::Key_V) << true << true << true;
        QTest::newRow("Ctrl+V with text only")
            << false << true << ctrl << int(Qt::Key_V) << false << false << true;
        // Qt has no modifier flag for Caps Lock, so this row's values equal those of the first.
        QTest::newRow("Caps Lock: the key is still V")
            << false << true << ctrl << int(Qt::Key_V) << true << true << true;
        QTest::newRow("keypad flag does not count")
            << false << true << int(Qt::ControlModifier | Qt::KeypadModifier) << int(Qt::Key_V) << true
            << true << true;
        QTest::newRow("Ctrl+Shift+V") << false << true << int(Qt::ControlModifier | Qt::ShiftModifier)
                                      << int(Qt::Key_V) << true << false << false;
        QTest::newRow("Ctrl+Alt+V") << false << true << int(Qt::ControlModifier | Qt::AltModifier)
                                    << int(Qt::Key_V) << true << false << false;
        QTest::newRow("Ctrl+Meta+V") << false << true << int(Qt::ControlModifier | Qt::MetaModifier)
                                     << int(Qt::Key_V) << true << false << false;
        QTest::newRow("V alone") << false << true << 0 << int(Qt::Key_V) << true << false << false;
        QTest::newRow("Ctrl+C") << false << true << ctrl << int(Qt::Key_C) << true << false << false;
        // Differs from the first row only in the repeat flag, so holding the keys does not paste
        // again.
        QTest::newRow("held: a repeat") << true << true << ctrl << int(Qt::Key_V) << true << false << false;
        QTest::newRow("no composer focused")
            << false << false << ctrl << int(Qt::Key_V) << true << false << false;
    }

    void keyTest()
    {
        QFETCH(bool, repeat);
        QFETCH(bool, focused);
        QFETCH(int, modifiers);
        QFETCH(int, key);
        QFETCH(bool, image);
        QFETCH(bool, taken);
        QFETCH(bool, clipboardAsked);
        bool asked = false;
        QCOMPARE(isImagePasteShortcut(repeat, focused, Qt::KeyboardModifiers(modifiers), key,
                                      [&] {
                                          asked = true;
                                          return image;
                                      }),
                 taken);
        // Catches a version that returns the right answer but reads the clipboard for presses that
        // could never be a paste.
        QCOMPARE(asked, clipboardAsked);
    }
};

QTEST_MAIN(TestImagePasteKey)
#include "tst_image_paste_key.moc"
