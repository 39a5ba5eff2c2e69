// The inline image controller over a real TextEdit: placing, removing and re-synchronising
// images as the Part's worked examples have it, and the edits the user makes by keys, paste,
// the input method and undo, after which exactly the images whose placeholders went are handed
// back. In the rows "#" stands for the placeholder U+FFFC and "|" for the caret.
#include "test_wait.h"
#include "ui/composer/inline_image_controller.h"
#include "ui/style/theme.h"

#include "../qml_scene.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QQuickTextDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using namespace vandrel;
using namespace vandrel::testing;
using vandrel::test::QmlScene;

namespace {

// The object name is what the scenes look the field up by. The plain text format does not rule out
// image characters: the hand-over test walks the document and finds its placeholders as image
// fragments.
const QByteArray kControllerEditorScene = R"(
import QtQuick
Rectangle {
    color: "white"
    TextEdit {
        objectName: "editor"
        anchors.fill: parent
        anchors.margins: 10
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        font.pixelSize: 15
        focus: true
    }
}
)";

// One UTF-16 unit is swapped for one unit, so positions counted in the marked string hold in the
// real text: "a#b#" becomes four characters with placeholders at 1 and 3. Decoding as UTF-8 lets
// the rows carry Chinese text as well.
QString placeholderText(const char* marked)
{
    QString text = QString::fromUtf8(marked);
    text.replace(QLatin1Char('#'), QChar(0xFFFC));
    return text;
}

// Without a path the file lies in a folder that is not meant to exist, which is enough for the
// tests that look at text and order alone. A test that wants a drawn picture passes a real path
// and the aspect ratio of that picture.
InlineAttachment namedImage(const QString& name, const QString& path = {}, double aspect = 1.6)
{
    return InlineAttachment::of(
        LocalFile{.path = path.isEmpty() ? QStringLiteral("/nonexistent/") + name : path, .name = name},
        aspect);
}

// The names are joined without a separator, so one string checks both membership and order, "CAB"
// being C, then A, then B. This reads unambiguously as long as each image has a one-letter name.
QString attachmentNames(const std::vector<InlineAttachment>& list)
{
    QString names;
    for (const InlineAttachment& attachment : list)
        names += attachment.file.name;
    return names;
}

// A controller on a TextEdit in a window, with the attachments it hands back collected.
struct ControllerScene {
    // Declared before the controller and so destroyed after it: the editor is still there while
    // the controller goes.
    QmlScene scene{kControllerEditorScene, QSize(420, 200)};
    InlineImageController controller;
    QQuickItem* editor = nullptr;
    QString dropped;

    ControllerScene()
    {
        editor = scene.find("editor");
        controller.setEditor(editor);
        // Names are appended, not replaced, so everything handed back since the last clear() adds
        // up. "AB" may come from one signal or from two in a row.
        QObject::connect(
            &controller, &InlineImageController::attachmentsDropped, &controller,
            [this](const std::vector<InlineAttachment>& list) { dropped += attachmentNames(list); });
        // Key clicks are sent to the window, which passes them to the item with active focus.
        // Without this the typed letters would not reach the editor.
        editor->forceActiveFocus();
    }

    // Types `marked` ("#" an image named by the next letter of `names`), the caret at "|".
    void build(const char* marked, const QString& names = QStringLiteral("ABCDEFGHI"))
    {
        // Counts the images placed so far and picks their names in order: "#x#" gets A and B. The
        // default string has nine letters, so a marked text may hold at most nine images unless
        // more names are passed.
        int next = 0;
        qsizetype caret = -1;
        for (const QChar c : QString::fromUtf8(marked)) {
            if (c == QLatin1Char('|')) {
                // The text is put in from left to right at its end, so its length so far is the
                // position of the bar: 3 for "a#b|c#d". The caret is moved there after the loop,
                // since moving it now would put the rest in the wrong order.
                caret = controller.text().size();
            } else if (c == QLatin1Char('#')) {
                controller.insertAttachmentAtCursor(namedImage(names.at(next++)));
            } else {
                // Plain characters go in as real key presses, and the conversion limits them to
                // Latin-1. Emoji and Chinese text therefore come in through input method events or
                // insertEmoji() instead.
                QTest::keyClick(&scene.window(), c.toLatin1());
            }
        }
        // Without a bar the caret stays behind the last character, so "ab" leaves it at 2.
        if (caret >= 0)
            controller.select(caret, caret);
        // A test should see what its own edits hand back, not anything signalled while the
        // starting text was built.
        dropped.clear();
    }

    // The reverse of build(), so that a result can be compared with a marked string. While
    // something is selected no bar is put in, and a comparison with a bar then fails, which also
    // checks that an edit left a plain caret.
    QString marked() const
    {
        QString text = controller.text();
        text.replace(QChar(0xFFFC), QLatin1Char('#'));
        const int caret = editor->property("cursorPosition").toInt();
        if (editor->property("selectionStart") == editor->property("selectionEnd"))
            text.insert(caret, QLatin1Char('|'));
        return text;
    }
    QString names() const { return attachmentNames(controller.attachments()); }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one named without that ending. The class holds no fields, so nothing passes from one test to the
// next through it.
class TestInlineImageController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void insertsWhereTheCaretIs();
    void refusesATenthImage();
    void removes_data();
    void removes();
    void keysDropExactlyTheImagesTheyRemove_data();
    void keysDropExactlyTheImagesTheyRemove();
    void pastedPlaceholdersAreTakenOut();
    void inputMethodPlaceholdersAreTakenOut();
    void anImageOverASelectionHandsBackTheImagesItReplaced();
    void anEmojiOverASelectionHandsBackItsImages();
    void undoNeverBringsAnImageBack();
    void syncWithoutAChangeDropsNothing();
    void clearEmptiesTextAndList();
    void theDraftGoesOverToTheNextEditor_data();
    void theDraftGoesOverToTheNextEditor();
    void thumbnailsAreDecodedAndTapped();
    void caretHeightBesideAnImage();
    void thumbnailWidths();
    void emojiTakeTheColourFace();
};

void TestInlineImageController::insertsWhereTheCaretIs()
{
    ControllerScene s;
    s.build("ab");
    s.controller.select(1, 1);
    // Made after build(), whose typing would otherwise be counted too. Placing an image changes
    // both the text and the list, yet must be announced as a single text change.
    QSignalSpy texts(&s.controller, &InlineImageController::textChanged);
    QVERIFY(s.controller.insertAttachmentAtCursor(namedImage(QStringLiteral("A"))));
    QCOMPARE(s.marked(), QStringLiteral("a#|b"));
    QCOMPARE(s.names(), QStringLiteral("A"));
    // One change per operation.
    QCOMPARE(texts.size(), 1);
    s.controller.select(3, 3);
    QVERIFY(s.controller.insertAttachmentAtCursor(namedImage(QStringLiteral("B"))));
    QCOMPARE(s.marked(), QStringLiteral("a#b#|"));
    QCOMPARE(s.names(), QStringLiteral("AB"));
    // Before the first image: the new one binds to the first placeholder.
    s.controller.select(0, 0);
    QVERIFY(s.controller.insertAttachmentAtCursor(namedImage(QStringLiteral("C"))));
    QCOMPARE(s.marked(), QStringLiteral("#|a#b#"));
    // The list follows the order of the placeholders in the text, not the order of insertion: C
    // came last but stands first.
    QCOMPARE(s.names(), QStringLiteral("CAB"));
    QCOMPARE(s.dropped, QString());
}

void TestInlineImageController::refusesATenthImage()
{
    ControllerScene s;
    s.build("x#########");
    QCOMPARE(s.controller.attachmentCount(), 9);
    QVERIFY(s.controller.isFull());
    // The letter "x" is selected so that a refusal coming too late would show: an insertion begun
    // before the limit is checked would already have replaced the letter or lost the selection.
    s.controller.select(0, 1);
    const QString before = s.controller.text();
    QVERIFY(!s.controller.insertAttachmentAtCursor(namedImage(QStringLiteral("J"))));
    QCOMPARE(s.controller.text(), before);
    QCOMPARE(s.controller.selectionStart(), 0);
    QCOMPARE(s.controller.selectionEnd(), 1);
    QCOMPARE(s.names(), QStringLiteral("ABCDEFGHI"));
}

void TestInlineImageController::removes_data()
{
    QTest::addColumn<QString>("start");
    // The ordinal counts images from zero, not characters: in "#x#" ordinal 1 is the placeholder
    // at position 2.
    QTest::addColumn<int>("ordinal");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QString>("left");
    // The image at position 1 goes, so a caret at 3 has to move to 2 to stay behind the "b". In
    // the next row the caret at 1 lies before the removed character and keeps its position.
    QTest::newRow("the caret after the image moves back") << "a#b|" << 0 << "ab|"
                                                          << "A"
                                                          << "";
    QTest::newRow("the caret before the image stays") << "a|#b" << 0 << "a|b"
                                                      << "A"
                                                      << "";
    QTest::newRow("the second of two") << "#x#|" << 1 << "#x|"
                                       << "B"
                                       << "A";
    QTest::newRow("no such ordinal") << "a#|" << 1 << "a#|"
                                     << ""
                                     << "A";
    QTest::newRow("a negative ordinal") << "a#|" << -1 << "a#|"
                                        << ""
                                        << "A";
}

void TestInlineImageController::removes()
{
    QFETCH(QString, start);
    QFETCH(int, ordinal);
    QFETCH(QString, after);
    QFETCH(QString, removed);
    QFETCH(QString, left);
    ControllerScene s;
    s.build(start.toUtf8().constData());
    const std::optional<InlineAttachment> gone = s.controller.removeAttachmentAt(ordinal);
    // An ordinal that matches no image gives an empty optional, read here as an empty name. The
    // two rows without a match also expect text, caret and list as they were.
    QCOMPARE(gone ? gone->file.name : QString(), removed);
    QCOMPARE(s.marked(), after);
    QCOMPARE(s.names(), left);
    // A removal the caller asked for hands nothing back through the signal: it has it.
    QCOMPARE(s.dropped, QString());
}

void TestInlineImageController::keysDropExactlyTheImagesTheyRemove_data()
{
    QTest::addColumn<QString>("start");
    // The position where a selection begins that ends at the caret, or -1 for a bare caret.
    QTest::addColumn<int>("selectFrom");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("dropped");
    QTest::addColumn<QString>("left");
    QTest::newRow("backspace after the second of three")
        << "a#b#|c#d" << -1 << int(Qt::Key_Backspace) << "a#b|c#d"
        << "B"
        << "AC";
    // With placeholders side by side the remaining text is "##" whichever one went, so the text
    // alone cannot tell which image to drop. The caret does: Backspace from 2 to 1 removed the
    // character at 1, which is B. The Delete row does the same from the other side, the caret
    // staying at 0.
    QTest::newRow("backspace after the second of three in a row")
        << "##|#" << -1 << int(Qt::Key_Backspace) << "#|#"
        << "B"
        << "AC";
    QTest::newRow("delete before the first of three in a row") << "|###" << -1 << int(Qt::Key_Delete) << "|##"
                                                               << "A"
                                                               << "BC";
    QTest::newRow("a selection over the first two deleted") << "#a#|b#" << 0 << int(Qt::Key_Delete) << "|b#"
                                                            << "AB"
                                                            << "C";
    // One character replaces one placeholder, so the text is three characters long before and
    // after. A check of the length alone would miss that A has gone.
    QTest::newRow("a letter typed over a selection of the first image")
        << "#|x#" << 0 << int(Qt::Key_Z) << "z|x#"
        << "A"
        << "B";
    QTest::newRow("typing beside an image keeps it") << "a#|" << -1 << int(Qt::Key_Z) << "a#z|"
                                                     << ""
                                                     << "A";
}

void TestInlineImageController::keysDropExactlyTheImagesTheyRemove()
{
    QFETCH(QString, start);
    QFETCH(int, selectFrom);
    QFETCH(int, key);
    QFETCH(QString, after);
    QFETCH(QString, dropped);
    QFETCH(QString, left);
    ControllerScene s;
    s.build(start.toUtf8().constData());
    // The caret is read before the selection is made, while it still stands where the bar put it.
    // For "#a#|b#" this selects 0 to 3, covering both A and B.
    if (selectFrom >= 0)
        s.controller.select(selectFrom, s.editor->property("cursorPosition").toInt());
    QTest::keyClick(&s.scene.window(), Qt::Key(key));
    QCOMPARE(s.marked(), after);
    QCOMPARE(s.dropped, dropped);
    QCOMPARE(s.names(), left);
}

void TestInlineImageController::pastedPlaceholdersAreTakenOut()
{
    ControllerScene s;
    s.build("#x#|");
    // A paste over the first image of text that carries a placeholder of its own: the pasted
    // one goes, the replaced image is handed back, and the second image stays the second's.
    QGuiApplication::clipboard()->setText(placeholderText("he#llo"));
    // The paste takes one placeholder away and brings another, so their number would still be two
    // before any clean-up. If the new one were taken for A's, A would stay in the list and show up
    // in the pasted text.
    s.controller.select(0, 1);
    QMetaObject::invokeMethod(s.editor, "paste");
    QCOMPARE(s.marked(), QStringLiteral("hello|x#"));
    QCOMPARE(s.dropped, QStringLiteral("A"));
    QCOMPARE(s.names(), QStringLiteral("B"));
    // The rule the controller keeps after every edit tested here: as many placeholders in the text
    // as attachments in the list.
    QCOMPARE(placeholderIndexes(s.controller.text()).size(), qsizetype(s.controller.attachmentCount()));
}

void TestInlineImageController::inputMethodPlaceholdersAreTakenOut()
{
    ControllerScene s;
    s.build("x#|");
    // Text still being composed is shown at the caret but is not yet part of the document. The
    // second event carries a commit string and no composing text, which ends the composition.
    QInputMethodEvent composing(QStringLiteral("ni"), {});
    QCoreApplication::sendEvent(s.editor, &composing);
    QVERIFY(s.controller.composing());
    QInputMethodEvent commit;
    commit.setCommitString(placeholderText("你#好"));
    QCoreApplication::sendEvent(s.editor, &commit);
    QVERIFY(!s.controller.composing());
    QCOMPARE(s.marked(), QStringLiteral("x#你好|"));
    QCOMPARE(s.dropped, QString());
    QCOMPARE(s.names(), QStringLiteral("A"));
}

void TestInlineImageController::anImageOverASelectionHandsBackTheImagesItReplaced()
{
    ControllerScene s;
    s.build("a#b#c|");
    // Covers the "a" and the first image. The new image takes a placeholder at position 0, so the
    // list has to lose A and gain C at its front, with B's placeholder now at 2.
    s.controller.select(0, 2);
    QVERIFY(s.controller.insertAttachmentAtCursor(namedImage(QStringLiteral("C"))));
    QCOMPARE(s.marked(), QStringLiteral("#|b#c"));
    QCOMPARE(s.dropped, QStringLiteral("A"));
    QCOMPARE(s.names(), QStringLiteral("CB"));
}

void TestInlineImageController::anEmojiOverASelectionHandsBackItsImages()
{
    ControllerScene s;
    s.build("a#b#c|");
    // Positions 1 to 4 hold the first image, the "b" and the second image. The emoji that replaces
    // them takes two UTF-16 units, leaving the caret at 3, before the "c".
    s.controller.select(1, 4);
    s.controller.insertEmoji(QStringLiteral("👍"));
    QCOMPARE(s.marked(), QStringLiteral("a👍|c"));
    QCOMPARE(s.dropped, QStringLiteral("AB"));
    QCOMPARE(s.names(), QString());
}

void TestInlineImageController::undoNeverBringsAnImageBack()
{
    ControllerScene s;
    s.build("a#b#|");
    QTest::keyClick(&s.scene.window(), Qt::Key_Backspace);
    QCOMPARE(s.dropped, QStringLiteral("B"));
    // A plain undo of the Backspace would put B's placeholder back although its attachment has
    // been handed out already. The second undo makes sure that going further back in the history
    // does not do it either.
    QTest::keyClick(&s.scene.window(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&s.scene.window(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(placeholderIndexes(s.controller.text()).size(), qsizetype(1));
    QCOMPARE(s.names(), QStringLiteral("A"));
    // Typing after that is undone as usual.
    QTest::keyClick(&s.scene.window(), 'q');
    QCOMPARE(s.marked(), QStringLiteral("a#bq|"));
    QTest::keyClick(&s.scene.window(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(s.marked(), QStringLiteral("a#b|"));
    QCOMPARE(s.names(), QStringLiteral("A"));
}

void TestInlineImageController::syncWithoutAChangeDropsNothing()
{
    ControllerScene s;
    s.build("a#b#|");
    s.controller.select(1, 1);
    // Nothing was edited since the text was built, so comparing text and list must find every
    // image in place and return an empty list.
    QVERIFY(s.controller.syncAfterEdit(1).empty());
    QCOMPARE(s.names(), QStringLiteral("AB"));
}

void TestInlineImageController::clearEmptiesTextAndList()
{
    ControllerScene s;
    s.build("a#b|");
    s.controller.clear();
    QCOMPARE(s.marked(), QStringLiteral("|"));
    QCOMPARE(s.names(), QString());
    // The caller keeps the files of a sent message: nothing is handed back.
    QCOMPARE(s.dropped, QString());
}

void TestInlineImageController::theDraftGoesOverToTheNextEditor_data()
{
    QTest::addColumn<QString>("before"); // the draft in the first editor, "|" the caret
    QTest::addColumn<QString>("after");  // in the next one after typing "x" there
    QTest::newRow("caret at the end") << QStringLiteral("a#b#|") << QStringLiteral("a#b#x|");
    // Shows that the caret itself is carried over: an editor that merely started at the end of the
    // draft would give "a#b#x|".
    QTest::newRow("caret between the images") << QStringLiteral("a#|b#") << QStringLiteral("a#x|b#");
}

void TestInlineImageController::theDraftGoesOverToTheNextEditor()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    ControllerScene s;
    s.build(before.toUtf8().constData());
    // With no editor attached the controller keeps the draft itself, placeholders included, until
    // the next one is set.
    s.controller.setEditor(nullptr);
    QCOMPARE(s.controller.text(), placeholderText("a#b#"));
    // Declared after the controller's scene and so destroyed before it: the second editor goes
    // while the controller is still attached to it.
    QmlScene other(kControllerEditorScene);
    QQuickItem* next = other.find("editor");
    s.controller.setEditor(next);
    QCOMPARE(next->property("text").toString(), placeholderText("a#b#"));
    QCOMPARE(s.names(), QStringLiteral("AB"));
    // The draft moves and is not copied, so the first editor is left empty.
    QCOMPARE(s.editor->property("text").toString(), QString());
    // The images are still the new document's images, one per placeholder.
    auto* document = next->property("textDocument").value<QQuickTextDocument*>()->textDocument();
    int images = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // Neighbouring characters of equal format share one fragment, so the lengths are added
            // up instead of counting fragments.
            if (it.fragment().charFormat().isImageFormat())
                images += it.fragment().length();
        }
    }
    QCOMPARE(images, 2);

    // The next editor goes on where the first stood; what is typed there is an edit like any
    // other, and the images stay.
    other.window().requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&other.window()));
    next->forceActiveFocus();
    QCOMPARE(next->property("cursorPosition").toInt(), before.indexOf(QLatin1Char('|')));
    QTest::keyClick(&other.window(), 'x');
    // marked() reads the caret of the first editor, so the marked form is put together here from
    // the second one.
    QString shown = s.controller.text();
    shown.replace(QChar(0xFFFC), QLatin1Char('#'));
    shown.insert(next->property("cursorPosition").toInt(), QLatin1Char('|'));
    QCOMPARE(shown, after);
    QCOMPARE(s.names(), QStringLiteral("AB"));
    QCOMPARE(s.dropped, QString());
}

void TestInlineImageController::thumbnailsAreDecodedAndTapped()
{
    QTemporaryDir dir;
    QImage red(120, 60, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString path = dir.filePath(QStringLiteral("red.png"));
    QVERIFY(red.save(path));
    ControllerScene s;
    s.build("ab|");
    QSignalSpy taps(&s.controller, &InlineImageController::attachmentTapped);
    QSignalSpy secondary(&s.controller, &InlineImageController::attachmentSecondaryTapped);
    QVERIFY(s.controller.insertAttachmentAtCursor(namedImage(QStringLiteral("R"), path, 2.0)));
    // This file does not exist, so the second image has nothing to decode. It must still take its
    // place in the text without disturbing the first.
    QVERIFY(s.controller.insertAttachmentAtCursor(
        namedImage(QStringLiteral("M"), dir.filePath(QStringLiteral("none.png")))));
    QVERIFY(QTest::qWaitForWindowExposed(&s.scene.window()));
    // The decoded picture is drawn where its placeholder stands.
    QRectF left;
    QRectF right;
    // The image is the character at position 2, so the carets at 2 and 3 give its left and right
    // edges.
    QMetaObject::invokeMethod(s.editor, "positionToRectangle", Q_RETURN_ARG(QRectF, left), Q_ARG(int, 2));
    QMetaObject::invokeMethod(s.editor, "positionToRectangle", Q_RETURN_ARG(QRectF, right), Q_ARG(int, 3));
    QCOMPARE(right.left() - left.left(), qreal(InlineImageController::thumbnailWidth(2.0) + 4));
    const QPointF centre((left.left() + right.left()) / 2, right.bottom() - 12);
    const QPoint inWindow = s.editor->mapToScene(centre).toPoint();
    // The picture may appear some time after the insertion, so the window is grabbed again and
    // again until the pixel turns red or the wait runs out.
    QVERIFY(waitFor(
        [&s, inWindow] { return s.scene.window().grabWindow().pixelColor(inWindow) == QColor(Qt::red); }));
    QCOMPARE(s.controller.attachmentAt(centre.x(), centre.y()), 0);
    // The last argument chooses the signal: false gives attachmentTapped, true
    // attachmentSecondaryTapped. The counts of one each show that neither tap sets off both.
    QVERIFY(s.controller.tapAt(centre.x(), centre.y(), false));
    QVERIFY(s.controller.tapAt(centre.x(), centre.y(), true));
    QCOMPARE(taps.size(), 1);
    QCOMPARE(taps.first().first().toInt(), 0);
    QCOMPARE(secondary.size(), 1);
    // Beside the picture, on the letters, nothing is tapped.
    QRectF letter;
    QMetaObject::invokeMethod(s.editor, "positionToRectangle", Q_RETURN_ARG(QRectF, letter), Q_ARG(int, 0));
    QCOMPARE(s.controller.attachmentAt(letter.left() + 2, letter.center().y()), -1);
    QVERIFY(!s.controller.tapAt(letter.left() + 2, letter.center().y(), false));
    QCOMPARE(taps.size(), 1);
}

void TestInlineImageController::caretHeightBesideAnImage()
{
    ControllerScene s;
    s.build("ab#cd|");
    QCOMPARE(s.controller.desktopCursorHeight(), 20.0);
    // The image is the character at 2, so 3 is right behind it and 2 right before it, and both
    // call for the tall caret. At the end of the text, beside the "d", the caret has the height of
    // a line of letters.
    s.controller.select(3, 3);
    QCOMPARE(s.controller.desktopCursorHeight(), 39.0);
    s.controller.select(2, 2);
    QCOMPARE(s.controller.desktopCursorHeight(), 39.0);
    // A selection over the image itself still gets the ordinary height, as the tall one is for a
    // bare caret.
    s.controller.select(2, 3);
    QCOMPARE(s.controller.desktopCursorHeight(), 20.0);
}

void TestInlineImageController::thumbnailWidths()
{
    // Between the limits the width is proportional: 1.5 gives 54, which is 36 for each unit of
    // aspect. At that rate 0.2 would give about 7 and is held at 18, and 10 would give 360 and is
    // held at 200. An aspect of zero yields 58, the same as 1.6 would.
    QCOMPARE(InlineImageController::thumbnailWidth(0.2), 18);
    QCOMPARE(InlineImageController::thumbnailWidth(10), 200);
    QCOMPARE(InlineImageController::thumbnailWidth(1.5), 54);
    QCOMPARE(InlineImageController::thumbnailWidth(0), 58);
}

void TestInlineImageController::emojiTakeTheColourFace()
{
    ControllerScene s;
    auto* document = s.editor->property("textDocument").value<QQuickTextDocument*>()->textDocument();
    const auto familiesAt = [document](int position) {
        QTextCursor probe(document);
        // A cursor reports the format of the character before it, hence the step of one. An empty
        // list means that no family was set on that character and the field's own font applies.
        probe.setPosition(position + 1);
        return probe.charFormat().fontFamilies().toStringList();
    };
    const QStringList colour{Theme::emojiFamily()};
    s.build("a|");
    // Committed by the input method, typed after, picked from the panel.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("😀x❤️"));
    QCoreApplication::sendEvent(s.editor, &commit);
    QCOMPARE(s.marked(), QStringLiteral("a😀x❤️|"));
    QCOMPARE(familiesAt(0), QStringList());
    // Positions count UTF-16 units: the first emoji fills 1 and 2, "x" is at 3, and the heart with
    // its variation selector fills 4 and 5. Both units of each emoji need the face, since a
    // sequence split between two fonts may not be drawn as one.
    QCOMPARE(familiesAt(1), colour);
    QCOMPARE(familiesAt(2), colour);
    QCOMPARE(familiesAt(3), QStringList());
    QCOMPARE(familiesAt(4), colour);
    QCOMPARE(familiesAt(5), colour);
    // A letter typed right after an emoji is drawn in the field's face, not the emoji's.
    QTest::keyClick(&s.scene.window(), '7');
    QCOMPARE(familiesAt(6), QStringList());
    s.controller.insertEmoji(QStringLiteral("👍"));
    QCOMPARE(familiesAt(7), colour);
    // One undo takes the emoji back with its face.
    QTest::keyClick(&s.scene.window(), Qt::Key_Z, Qt::ControlModifier);
    // If giving the emoji its face were an undo step of its own, the first undo would take just
    // the face and leave the emoji standing.
    QCOMPARE(s.marked(), QStringLiteral("a😀x❤️7|"));
}

QTEST_MAIN(TestInlineImageController)
#include "tst_inline_image_controller.moc"
