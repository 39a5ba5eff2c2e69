/*
 * Checks that the views say how their texts are to be read, so that a name or title holding markup
 * is not drawn as markup. One slot runs the rules over the real QML folders, and another makes
 * sure the files allowed to show markup exist. The rest feed the rules short sources written in
 * the rows, or whole files from qml_text_fixtures, and compare the messages. Those messages carry
 * line numbers counted from 1, so moving a line in a source or fixture means changing the expected
 * number too.
 */
#include "qml_text_rules.h"

#include <QFileInfo>
#include <QTest>

// Every text item of the views states its format, and markup is shown only by the files that
// build it themselves.
namespace {

// Builds the message for a textFormat that the check cannot tie to an item. It must match the
// rule's own wording exactly, since the rows compare whole strings.
QString outOfSight(const QString& file, int line)
{
    return file + QStringLiteral(":") + QString::number(line)
           + QStringLiteral(
               ": textFormat named outside an item's own binding: a format set in script, through "
               "Binding or PropertyChanges, or through an alias is out of the check's sight");
}

} // namespace

class TestQmlTextFormat : public QObject {
    Q_OBJECT

private slots:
    void viewsStateTheirTextFormat()
    {
        // Filled in by treeViolations through the pointer.
        int files = 0;
        const QStringList found = qmltext::treeViolations(
            VANDREL_SOURCE_DIR, {QStringLiteral("app/qml"), QStringLiteral("host/qml")}, &files);
        // With no files read there would be no violations either, so the count is checked before
        // the result is believed.
        QVERIFY2(files > 100, "the scan found the views");
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }

    // The keys are paths relative to the source root. An entry left behind after a rename would go
    // unnoticed by the other slots, so each one is looked up on disk.
    void markupFilesExist()
    {
        // markupFiles() is called again on each pass, so it has to hand back the same container
        // every time for the two iterators to be comparable.
        for (auto it = qmltext::markupFiles().cbegin(); it != qmltext::markupFiles().cend(); ++it)
            QVERIFY2(QFileInfo::exists(QStringLiteral(VANDREL_SOURCE_DIR "/") + it.key()),
                     qPrintable(it.key()));
    }

    // The sources have no file of their own: rules() names them all V.qml, which is why each
    // message starts with that. markupAllowed stands for the file being one that may build markup.
    void rules_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("markupAllowed");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("plain text stated")
            << QStringLiteral("Item {\n Text {\n  text: room.title\n  textFormat: "
                              "Text.PlainText\n }\n}\n")
            << false << QStringList{};
        QTest::newRow("format left to guess")
            << QStringLiteral("Item {\n    Text {\n        text: room.title\n    }\n}\n") << false
            << QStringList{"V.qml:2: Text without a textFormat: it would show markup in its text"};
        QTest::newRow("every kind of text item, qualified or not")
            << QStringLiteral("import QtQuick.Templates as T\nColumn {\n"
                              " Label { text: a }\n T.Label { text: b }\n"
                              " TextEdit { text: c }\n QQC2.TextArea { text: d }\n"
                              " TextEdit { textFormat: TextEdit.PlainText }\n}\n")
            << false
            << QStringList{"V.qml:3: Label without a textFormat: it would show markup in its text",
                           "V.qml:4: T.Label without a textFormat: it would show markup in its text",
                           "V.qml:5: TextEdit without a textFormat: it would show markup in its text",
                           "V.qml:6: QQC2.TextArea without a textFormat: it would show markup in its text"};
        QTest::newRow("a component whose root is text")
            << QStringLiteral(
                   "import QtQuick\n// A label.\nText {\n    property real size: 13\n    font.pixelSize: "
                   "size\n}\n")
            << false << QStringList{"V.qml:3: Text without a textFormat: it would show markup in its text"};
        QTest::newRow("inline component and delegate")
            << QStringLiteral(
                   "Flow {\n component Hint: Text {\n  color: \"grey\"\n }\n"
                   " ListView { delegate: Text { text: modelData; textFormat: Text.PlainText } }\n}\n")
            << false << QStringList{"V.qml:2: Text without a textFormat: it would show markup in its text"};
        // The outer Text gets no credit for the format inside the Item. The Item is reported
        // although it is no text item, with the 1 of its binding and not the 0 of the property
        // declaration above it.
        QTest::newRow("a nested item's format is not its parent's")
            << QStringLiteral(
                   "Text {\n text: a\n Item {\n  property int textFormat: 0\n  textFormat: 1\n }\n}\n")
            << false
            << QStringList{"V.qml:1: Text without a textFormat: it would show markup in its text",
                           "V.qml:3: Item shows 1 in a file that does not build and escape its own markup"};
        // A choice between two formats is reported even though one branch is plain, because the
        // other can still show markup. The message repeats the expression with its spaces taken
        // out. MonoText shows that a type outside the stock text items is checked once it binds a
        // format.
        QTest::newRow("rich text outside the markup files")
            << QStringLiteral("Item {\n Text {\n  text: t\n  textFormat: Text.RichText\n }\n"
                              " Text {\n  textFormat: Text.StyledText\n }\n"
                              " Text {\n  textFormat: Text.AutoText\n }\n"
                              " MonoText {\n  textFormat: rich ? Text.MarkdownText : Text.PlainText\n }\n}\n")
            << false
            << QStringList{
                   "V.qml:2: Text shows Text.RichText in a file that does not build and escape its own "
                   "markup",
                   "V.qml:6: Text shows Text.StyledText in a file that does not build and escape its own "
                   "markup",
                   "V.qml:9: Text shows Text.AutoText in a file that does not build and escape its own "
                   "markup",
                   "V.qml:12: MonoText shows rich?Text.MarkdownText:Text.PlainText in a file that does not "
                   "build and escape its own markup"};
        // The same format as in the row before, let through by markupAllowed alone.
        QTest::newRow("rich text in a markup file")
            << QStringLiteral("Text {\n text: runs.html\n textFormat: Text.RichText\n}\n") << true
            << QStringList{};
        QTest::newRow("braces in strings, comments, literals and code open nothing")
            << QStringLiteral("Item {\n"
                              " property string s: \"Text {\"\n"
                              " // Text {\n"
                              " /* Text { */\n"
                              " property var r: /Text {/\n"
                              " function f(a: int): Item { if (a) { return null } return ({ Text: 1 }) }\n"
                              " enum Kind { Text, Label }\n"
                              " Keys.onPressed: event => { const x = `Text {` }\n"
                              " Text {\n  text: \"}\"\n }\n"
                              "}\n")
            << false << QStringList{"V.qml:9: Text without a textFormat: it would show markup in its text"};
        // A literal is fixed in the view, so "发送" and "成员" pass, while a bound text can carry
        // anything. ItemDelegate passes with a bound text because it brings its own contentItem
        // with a stated format, and T.Button passes as well. Dialog is judged by its title, and
        // its message offers a header in place of a contentItem.
        QTest::newRow("stock controls draw a bound text through a label that guesses")
            << QStringLiteral(
                   "Column {\n"
                   " Button { text: \"发送\" }\n"
                   " MenuItem { text: room.title }\n"
                   " QQC2.CheckBox { text: member.name }\n"
                   " ItemDelegate {\n  text: member.name\n  contentItem: Text { text: parent.text; "
                   "textFormat: Text.PlainText }\n }\n"
                   " T.Button { text: room.title }\n"
                   " Dialog { title: room.title }\n"
                   " GroupBox { title: \"成员\" }\n"
                   " Button { icon.name: \"x\" }\n"
                   "}\n")
            << false
            << QStringList{"V.qml:3: MenuItem shows its text through the style's label, which would show "
                           "markup: give "
                           "a literal or a contentItem of its own",
                           "V.qml:4: QQC2.CheckBox shows its text through the style's label, which would "
                           "show markup: "
                           "give a literal or a contentItem of its own",
                           "V.qml:10: Dialog shows its title through the style's label, which would show "
                           "markup: give "
                           "a literal or a header of its own"};
        QTest::newRow("a format set inside a handler does not count")
            << QStringLiteral("Text {\n Component.onCompleted: {\n  textFormat: Text.PlainText\n }\n}\n")
            << false
            << QStringList{"V.qml:1: Text without a textFormat: it would show markup in its text",
                           outOfSight("V.qml", 3)};
    }

    void rules()
    {
        QFETCH(QString, source);
        QFETCH(bool, markupAllowed);
        QFETCH(QStringList, expected);
        // The order of the messages counts too; in the rows above they run from the top of the
        // source down.
        QCOMPARE(qmltext::violations(QStringLiteral("V.qml"), source, markupAllowed), expected);
    }

    // Views that reach markup by ways a look at the text items alone misses; and the safe forms
    // of the same things, which pass.
    void fixtures_data()
    {
        // The first column is a bare file name in qml_text_fixtures. The numbers in the messages
        // point into that file, so an edit there that shifts lines has to be carried over here.
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("markupAllowed");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("format set in script and in an object's properties")
            << QStringLiteral("format_in_script.qml") << false
            << QStringList{outOfSight("format_in_script.qml", 14), outOfSight("format_in_script.qml", 18),
                           outOfSight("format_in_script.qml", 29)};
        // A file that may build markup must not hand the format to script or to other files either.
        QTest::newRow("format set in script, in a markup file")
            << QStringLiteral("format_in_script.qml") << true
            << QStringList{outOfSight("format_in_script.qml", 14), outOfSight("format_in_script.qml", 18),
                           outOfSight("format_in_script.qml", 29)};
        // Here the format reaches an item from another object, so the item's own block never shows
        // it.
        QTest::newRow("format set through Binding and PropertyChanges")
            << QStringLiteral("format_through_binding.qml") << false
            << QStringList{outOfSight("format_through_binding.qml", 19),
                           outOfSight("format_through_binding.qml", 25),
                           outOfSight("format_through_binding.qml", 31)};
        QTest::newRow("format and a button's text handed out by aliases")
            << QStringLiteral("format_through_alias.qml") << false
            << QStringList{
                   outOfSight("format_through_alias.qml", 7),
                   QStringLiteral("format_through_alias.qml:8: an alias of Button button shows its text "
                                  "through the style's label, which would show markup: give a literal "
                                  "or a contentItem of its own")};
        QTest::newRow("a tool tip of its own")
            << QStringLiteral("own_tool_tip.qml") << false
            << QStringList{
                   QStringLiteral("own_tool_tip.qml:8: ToolTip shows its text through the style's label, "
                                  "which would show markup: give a literal or a contentItem of its own")};
        // A menu's title is drawn by some other control, so a contentItem would not help and the
        // message offers a literal alone. The action in the next row is treated alike.
        QTest::newRow("a submenu's title")
            << QStringLiteral("menu_title.qml") << false
            << QStringList{QStringLiteral("menu_title.qml:8: Menu shows its title through the label of the "
                                          "control that shows it, which would show markup: give a literal")};
        QTest::newRow("an action's text")
            << QStringLiteral("action_text.qml") << false
            << QStringList{QStringLiteral("action_text.qml:8: Action shows its text through the label of the "
                                          "control that shows it, which would show markup: give a literal")};
        // markupAllowed is true and the message still comes: leave to show markup does not extend
        // to views the check cannot read.
        QTest::newRow("a view made from text at run time")
            << QStringLiteral("object_from_text.qml") << true
            << QStringList{
                   QStringLiteral("object_from_text.qml:7: Qt.createQmlObject makes views from text that "
                                  "the check cannot read: write the view in a file")};
        // Run with markupAllowed false, so the forms pass on their own merit and not by
        // permission. This row guards against rules that report too much.
        QTest::newRow("the safe forms") << QStringLiteral("safe_forms.qml") << false << QStringList{};
    }

    void fixtures()
    {
        QFETCH(QString, fixture);
        QFETCH(bool, markupAllowed);
        QFETCH(QStringList, expected);
        QFile file(QStringLiteral(VANDREL_SOURCE_DIR "/tests/tree/qml_text_fixtures/") + fixture);
        // A missing fixture ends the row here under its own name, instead of being compared as an
        // empty source.
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(fixture));
        // Passes the bare name and not the full path, so the messages do not depend on where the
        // source tree lies.
        QCOMPARE(qmltext::violations(fixture, QString::fromUtf8(file.readAll()), markupAllowed), expected);
    }
};

QTEST_MAIN(TestQmlTextFormat)
#include "tst_qml_text_format.moc"
