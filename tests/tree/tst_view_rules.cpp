/*
 * Holds the views to the press rules of view_rules.h, first on the real QML files and then on
 * short sources with known violations. The rows give each source a path, and the file name in it
 * matters: the rules excuse some files, and judge ModalMenu.qml differently, by name alone.
 */
#include "view_rules.h"

#include <QTest>

using QmlFile = view_rules::QmlFile;
Q_DECLARE_METATYPE(QmlFile)

class TestViewRules : public QObject {
    Q_OBJECT

private slots:
    void viewsKeepThePressRules()
    {
        // scanViews passes over files it cannot open and returns an empty list for a wrong root,
        // so the count below is what shows that there was something to check.
        const QList<QmlFile> files = view_rules::scanViews(QStringLiteral(VANDREL_SOURCE_DIR));
        QVERIFY2(files.size() > 100, "the scan found the views");
        const QStringList found = view_rules::violations(files);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }

    void rules_data()
    {
        QTest::addColumn<QList<QmlFile>>("files");
        QTest::addColumn<QStringList>("expected");

        // Names that merely contain a checked type do not match: the patterns want TapHandler,
        // Popup or Menu at the start of a line with the brace after it, so ExclusiveTapHandler,
        // ModalLayer and MenuItem pass. The base files and the toast pass by file name, and
        // ModalMenu.qml also because its block holds "modal: true".
        QTest::newRow("exclusive handlers, a declared watcher, layers and menus on their bases pass")
            << QList<QmlFile>{{"app/qml/A.qml",
                               "Rectangle {\n    ExclusiveTapHandler { onTapped: a() }\n"
                               "    TapHandler {\n        gesturePolicy: TapHandler.DragThreshold\n    }\n"
                               "    ModalLayer { }\n    ModalMenu {\n        MenuItem {}\n    }\n}\n"},
                              {"app/qml/ExclusiveTapHandler.qml", "TapHandler {\n}\n"},
                              {"app/qml/ModalLayer.qml", "Popup {\n}\n"},
                              {"app/qml/ModalMenu.qml", "Menu {\n    modal: true\n}\n"},
                              {"app/qml/DesktopArchiveToast.qml", "Popup {\n    modal: false\n}\n"}}
            << QStringList{};
        QTest::newRow("a watching handler that does not say so")
            << QList<QmlFile>{{"app/qml/Row.qml",
                               "Rectangle {\n    TapHandler {\n        onTapped: a()\n    }\n}\n"}}
            << QStringList{"app/qml/Row.qml: a TapHandler that neither takes the press (ExclusiveTapHandler) "
                           "nor says it only watches"};
        QTest::newRow("a policy in a later handler does not count for an earlier one")
            << QList<QmlFile>{{"app/qml/Row.qml",
                               "Item {\n    TapHandler { onTapped: a() }\n"
                               "    TapHandler { gesturePolicy: TapHandler.WithinBounds }\n}\n"}}
            << QStringList{"app/qml/Row.qml: a TapHandler that neither takes the press (ExclusiveTapHandler) "
                           "nor says it only watches"};
        // The T. prefix is matched too. Popups are checked before menus within a file, which fixes
        // the order of the two messages.
        QTest::newRow("a plain popup and a non-modal menu")
            << QList<QmlFile>{{"app/qml/Menu.qml",
                               "Item {\n    T.Popup {\n    }\n    Menu {\n        MenuItem {}\n    }\n}\n"}}
            << QStringList{"app/qml/Menu.qml: a Popup that is not a ModalLayer",
                           "app/qml/Menu.qml: a Menu that is not a ModalMenu"};
        // Modal alone is not enough: the toolkit's menu leaves the keyboard with the window's root.
        QTest::newRow("a modal menu of its own and a base that is not modal")
            << QList<QmlFile>{{"app/qml/Copy.qml", "Item {\n    Menu {\n        modal: true\n    }\n}\n"},
                              {"app/qml/ModalMenu.qml", "Menu {\n    dim: true\n}\n"}}
            << QStringList{"app/qml/Copy.qml: a Menu that is not a ModalMenu",
                           "app/qml/ModalMenu.qml: the menus' base is not modal"};
    }

    void rules()
    {
        QFETCH(QList<QmlFile>, files);
        QFETCH(QStringList, expected);
        // Messages follow the order of the files in the row, so reordering the files changes the
        // expected list.
        QCOMPARE(view_rules::violations(files), expected);
    }
};

QTEST_MAIN(TestViewRules)
#include "tst_view_rules.moc"
