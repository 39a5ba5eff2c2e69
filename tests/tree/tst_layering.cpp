/*
 * Checks the include rules between the source folders twice over: once against the real tree under
 * VANDREL_SOURCE_DIR, and once against small made-up lists of files whose violations are spelled
 * out word for word. The tree slots scan the disk and expect an empty list. The table slots never
 * touch the disk: each row of a _data slot goes to the slot of the same name, which hands the
 * files to the rule function and compares the messages.
 */
#include "layering_rules.h"

#include <QTest>

using SourceFile = layering::SourceFile;
// Makes the element type known to Qt's meta-type system, through which a QList<SourceFile> travels
// as a column of test data.
Q_DECLARE_METATYPE(SourceFile)

class TestLayering : public QObject {
    Q_OBJECT

private slots:
    void sourceTreeKeepsTheLayers()
    {
        const auto files = layering::scanTree(VANDREL_SOURCE_DIR);
        // An empty scan would yield no violations and pass the check below, so a wrong root has to
        // fail here first. The bound is strict: 101 files pass, 100 do not.
        QVERIFY2(files.size() > 100, "the scan found the source tree");
        const QStringList found = layering::violations(files);
        QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
    }

    // Scans the same root again, so the size check in sourceTreeKeepsTheLayers vouches for this
    // slot too.
    void onlyTheTransportHoldsTheNetworkManager()
    {
        const QStringList found = layering::transportViolations(layering::scanTree(VANDREL_SOURCE_DIR));
        QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
    }

    // The three parts of a SourceFile are its path, the headers it includes and the names found in
    // its code. This rule turns on the third, so the second stays empty in these rows.
    void transportRule_data()
    {
        QTest::addColumn<QList<SourceFile>>("files");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("the transport and the host may")
            << QList<SourceFile>{{"app/src/net/http/http_exchange.cpp", {}, {"QNetworkAccessManager"}},
                                 {"host/update/engine.cpp", {}, {"QNetworkAccessManager"}}}
            << QStringList{};
        // One file that uses two of the names gives two messages, in the order the file lists
        // them.
        QTest::newRow("a client may not")
            << QList<SourceFile>{{"app/src/net/im/client.cpp",
                                  {},
                                  {"QNetworkAccessManager", "sendCustomRequest"}}}
            << QStringList{"app/src/net/im/client.cpp names QNetworkAccessManager: requests go out through "
                           "net/http's HttpExchange",
                           "app/src/net/im/client.cpp names sendCustomRequest: requests go out through "
                           "net/http's HttpExchange"};
    }

    void transportRule()
    {
        QFETCH(QList<SourceFile>, files);
        QFETCH(QStringList, expected);
        // The lists must agree in order and wording, so a reworded message in the rule has to be
        // changed in the rows as well.
        QCOMPARE(layering::transportViolations(files), expected);
    }

    // These rows give a path and its includes and leave the names empty, as the layer rules are
    // judged by includes.
    void rules_data()
    {
        QTest::addColumn<QList<SourceFile>>("files");
        QTest::addColumn<QStringList>("expected");

        // Covers what must stay allowed: net reaching down to records and base, net/http within
        // its own layer, and headers without a folder such as client.h. The app layer and the host
        // may both include channels/hub.h, and the host may include app_entry.h.
        QTest::newRow("downward and sideways includes pass") << QList<SourceFile>{
            {"app/src/net/im/client.cpp",
             {"records/im/message.h", "base/errors.h", "net/http/reply.h", "client.h", "client.moc"}},
            {"app/src/net/http/reply.h", {"base/clock.h"}},
            {"app/src/app/entry.cpp", {"app_entry.h", "channels/hub.h", "ui/style/theme.h"}},
            {"host/main.cpp",
             {"app_entry.h", "channels/hub.h", "host/window.h",
              "window.h"}}} << QStringList{};
        QTest::newRow("upward include")
            << QList<SourceFile>{{"app/src/records/im/message.cpp", {"net/im/client.h"}}}
            << QStringList{"app/src/records/im/message.cpp includes \"net/im/client.h\": upward include from "
                           "records to net"};
        // The file lies directly in app/src/base with no subfolder, and still counts as part of
        // the base layer.
        QTest::newRow("layer root includes upward")
            << QList<SourceFile>{{"app/src/base/errors.h", {"ui/style/theme.h"}}}
            << QStringList{
                   "app/src/base/errors.h includes \"ui/style/theme.h\": upward include from base to ui"};
        QTest::newRow("circle between two folders of a layer")
            << QList<SourceFile>{{"app/src/base/log/log.cpp", {"base/platform/clock.h"}},
                                 {"app/src/base/platform/start.cpp", {"base/log/log.h"}},
                                 {"app/src/base/activity/lease.cpp", {"base/log/log.h"}}}
            << QStringList{"circle between base/log, base/platform"};
        // The path runs from records/im to records/artifact, on to the layer root records, and
        // back to records/im. It gives a single message, with the folders in alphabetical order
        // rather than in the order of the includes.
        QTest::newRow("circle through three folders and a layer root")
            << QList<SourceFile>{{"app/src/records/im/a.h", {"records/artifact/b.h"}},
                                 {"app/src/records/artifact/b.h", {"records/c.h"}},
                                 {"app/src/records/c.h", {"records/im/a.h"}}}
            << QStringList{"circle between records, records/artifact, records/im"};
        QTest::newRow("host reaches into the library")
            << QList<SourceFile>{{"host/main_window.cpp", {"base/log/log.h"}}}
            << QStringList{
                   "host/main_window.cpp includes \"base/log/log.h\": the host sees only the library's "
                   "entry header"};
        // The shared header is open to the host and to ui/artifact, but its own source file pays
        // for that by including nothing else of the application. The last file shows that the
        // exception does not spread: a header that builds on the shared one stays closed to the
        // host.
        QTest::newRow("host shares the accessible text, and nothing else through it")
            << QList<SourceFile>{{"host/reader/reader_text_accessible.h",
                                  {"ui/accessibility/read_only_text_accessible.h"}},
                                 {"app/src/ui/accessibility/read_only_text_accessible.cpp",
                                  {"ui/accessibility/read_only_text_accessible.h", "base/log/log.h"}},
                                 {"app/src/ui/artifact/artifact_text_area.cpp",
                                  {"ui/accessibility/read_only_text_accessible.h"}},
                                 {"host/reader/reader_text_area.cpp", {"ui/artifact/artifact_text_area.h"}}}
            << QStringList{
                   "app/src/ui/accessibility/read_only_text_accessible.cpp includes \"base/log/log.h\": "
                   "what the host shares includes nothing else of the application",
                   "host/reader/reader_text_area.cpp includes \"ui/artifact/artifact_text_area.h\": "
                   "the host sees only the library's entry header"};
        QTest::newRow("library includes the host")
            << QList<SourceFile>{{"app/src/app/start.cpp", {"host/main_window.h"}}}
            << QStringList{
                   "app/src/app/start.cpp includes \"host/main_window.h\": the library never includes "
                   "the host"};
        // The library's own channels/codec.h passes in the same file, so just one of the two
        // includes is reported.
        QTest::newRow("channel library includes the application")
            << QList<SourceFile>{{"channels/method_channel.cpp", {"base/log/log.h", "channels/codec.h"}}}
            << QStringList{"channels/method_channel.cpp includes \"base/log/log.h\": this library includes "
                           "nothing of the application"};
        // The same header passes in the first row, where a file of the app layer includes it.
        QTest::newRow("a lower layer talks to the channel library")
            << QList<SourceFile>{{"app/src/base/log/log.cpp", {"channels/hub.h"}}}
            << QStringList{
                   "app/src/base/log/log.cpp includes \"channels/hub.h\": only the app layer talks to "
                   "the channel library"};
    }

    void rules()
    {
        QFETCH(QList<SourceFile>, files);
        QFETCH(QStringList, expected);
        QCOMPARE(layering::violations(files), expected);
    }
};

// The rules read text and need no window, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestLayering)
#include "tst_layering.moc"
