/*
 * Checks which PDF files ArtifactPdfDocument accepts, and that the newest path decides what it
 * shows. Setting a path puts the document into the checking state at once and the verdict follows
 * later, so the cases wait in pdfSettled() before they read status and page count. A two-page file
 * written at the start is the source of the encrypted variants and the good file that ends the
 * path-replacement case.
 */
#include "ui/artifact/artifact_pdf_document.h"
#include "ui/plugin/pdf_plugin.h"
#include "ui/plugin/plugin_library.h"

#include "artifact_renderer_files.h"
#include "test_wait.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vandrel;

namespace {

// True means only that the check is over, with success or failure alike, so callers still compare
// the status. After two minutes of checking it gives up and returns false.
bool pdfSettled(const ArtifactPdfDocument& document)
{
    return testing::waitFor(
        [&document] { return document.status() != ArtifactPdfDocument::Status::checking; },
        std::chrono::minutes(2));
}

} // namespace

class TestArtifactPdfDocument : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_plain =
            test::writeRendererFile(m_dir.path(), QStringLiteral("plain.pdf"), test::rendererPdfOfPages(2));
        QVERIFY(!m_plain.isEmpty());
    }

    // The 500 and 501 rows sit on both sides of the page limit. Refused rows that do not generate
    // pages by number carry 0.
    void preflight_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("one page") << "pages" << 1 << true;
        QTest::newRow("500 pages") << "pages" << 500 << true;
        QTest::newRow("501 pages") << "pages" << 501 << false;
        QTest::newRow("user password") << "user password" << 0 << false;
        // Opens without a password (only the owner's rights are protected), which Qt Pdf alone
        // would show: refused all the same.
        QTest::newRow("owner password only") << "owner password" << 0 << false;
        QTest::newRow("not a PDF") << "garbage" << 0 << false;
        QTest::newRow("cut short") << "truncated" << 0 << false;
        QTest::newRow("missing") << "missing" << 0 << false;
    }

    void preflight()
    {
        QFETCH(QString, kind);
        QFETCH(int, pages);
        QFETCH(bool, accepted);
        const QDir dir(m_dir.path());
        // Named after the row, so that rows do not share a file: "one page" becomes one-page.pdf.
        const QString name =
            QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-') + QStringLiteral(".pdf");
        // The "missing" kind matches no branch below, so its path is left naming a file that was
        // not written.
        QString path = dir.filePath(name);
        if (kind == QLatin1String("pages")) {
            path = test::writeRendererFile(dir, name, test::rendererPdfOfPages(pages));
        } else if (kind == QLatin1String("user password") || kind == QLatin1String("owner password")) {
            // An empty user password gives a file that is encrypted yet opens without asking. A
            // skip here ends this row, not the others.
            if (!test::encryptRendererPdf(
                    m_plain, path,
                    kind == QLatin1String("user password") ? QStringLiteral("user-secret") : QString()))
                QSKIP("the qpdf tool is not installed (scripts/install-deps.sh installs it)");
            if (kind == QLatin1String("owner password")) {
                // Qt Pdf alone (through the program's plug-in) would open it.
                PdfPlugin* plugin = pdfPlugin();
                QVERIFY(plugin);
                QVERIFY(plugin->open(path) != nullptr);
            }
        } else if (kind == QLatin1String("garbage")) {
            path = test::writeRendererFile(dir, name, QByteArray("%PDF-1.4\nnot really\n"));
        } else if (kind == QLatin1String("truncated")) {
            // The first 200 bytes keep the beginning of a real PDF but lose the rest.
            path = test::writeRendererFile(dir, name, test::rendererPdfOfPages(3).left(200));
        }
        ArtifactPdfDocument document;
        document.setPath(path);
        // Read before the event loop runs. It also makes the wait below meaningful, since
        // pdfSettled() would return at once for a document that was not checking.
        QCOMPARE(document.status(), ArtifactPdfDocument::Status::checking);
        QVERIFY(pdfSettled(document));
        QCOMPARE(document.status(),
                 accepted ? ArtifactPdfDocument::Status::ready : ArtifactPdfDocument::Status::failed);
        QCOMPARE(document.pageCount(), accepted ? pages : 0);
        QCOMPARE(bool(document.document()), accepted);
        // The aspect is height over width: 842 / 595, about 1.415 for an upright page.
        if (accepted)
            QCOMPARE(document.pageAspect(0), 842.0 / 595.0);
    }

    // A result for a path that was replaced meanwhile is not shown.
    void newerPathWins()
    {
        // At 400 pages this file is within the limit, so if its result were shown the document
        // would be ready with 400 pages. The junk file that replaces it must fail, which tells the
        // two outcomes apart.
        const QString many =
            test::writeRendererFile(m_dir.path(), QStringLiteral("many.pdf"), test::rendererPdfOfPages(400));
        const QString garbage =
            test::writeRendererFile(m_dir.path(), QStringLiteral("junk.pdf"), QByteArray("junk"));
        ArtifactPdfDocument document;
        document.setPath(many);
        document.setPath(garbage);
        QVERIFY(pdfSettled(document));
        QCOMPARE(document.status(), ArtifactPdfDocument::Status::failed);
        // The failure may be known long before the larger file has been checked, so a late result
        // gets time to arrive and be ignored.
        QTest::qWait(500);
        testing::drainEvents();
        QCOMPARE(document.status(), ArtifactPdfDocument::Status::failed);
        QCOMPARE(document.pageCount(), 0);

        // A document that has failed can be given a good path and recovers.
        document.setPath(m_plain);
        QVERIFY(pdfSettled(document));
        QCOMPARE(document.pageCount(), 2);
    }

private:
    QTemporaryDir m_dir;
    QString m_plain;
};

QTEST_MAIN(TestArtifactPdfDocument)
#include "tst_artifact_pdf_document.moc"
