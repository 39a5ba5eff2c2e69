#include "qml_text_rules.h"

#include <QFileInfo>
#include <QTest>

// Every text item of the views states its format, and markup is shown only by the files that
// build it themselves.
class TestQmlTextFormat : public QObject {
    Q_OBJECT

private slots:
    void viewsStateTheirTextFormat()
    {
        int files = 0;
        const QStringList found = qmltext::treeViolations(
            VANDREL_SOURCE_DIR, {QStringLiteral("app/qml"), QStringLiteral("host/qml")}, &files);
        QVERIFY2(files > 100, "the scan found the views");
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }

    void markupFilesExist()
    {
        for (auto it = qmltext::markupFiles().cbegin(); it != qmltext::markupFiles().cend(); ++it)
            QVERIFY2(QFileInfo::exists(QStringLiteral(VANDREL_SOURCE_DIR "/") + it.key()),
                     qPrintable(it.key()));
    }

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
        QTest::newRow("a nested item's format is not its parent's")
            << QStringLiteral(
                   "Text {\n text: a\n Item {\n  property int textFormat: 0\n  textFormat: 1\n }\n}\n")
            << false
            << QStringList{"V.qml:1: Text without a textFormat: it would show markup in its text",
                           "V.qml:3: Item shows 1 in a file that does not build and escape its own markup"};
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
            << false << QStringList{"V.qml:1: Text without a textFormat: it would show markup in its text"};
    }

    void rules()
    {
        QFETCH(QString, source);
        QFETCH(bool, markupAllowed);
        QFETCH(QStringList, expected);
        QCOMPARE(qmltext::violations(QStringLiteral("V.qml"), source, markupAllowed), expected);
    }
};

QTEST_MAIN(TestQmlTextFormat)
#include "tst_qml_text_format.moc"
