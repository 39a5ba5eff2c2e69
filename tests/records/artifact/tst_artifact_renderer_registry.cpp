/*
 * Two table-driven checks of ArtifactRendererRegistry: how many bytes a preview may load, and
 * which renderer a MIME type gets. QTest runs a _data slot first and then the slot of the same
 * name once per row, so a row must stream its values in the order and types of the columns. The
 * limit test turns a row into a descriptor and an access record through the two helpers and
 * compares the returned optional with the row's limit. The kind test needs just the MIME text.
 */
#include "records/artifact/artifact_renderer_registry.h"

#include <QTest>

using namespace vandrel;

namespace {

// Size, type and capabilities vary; the rest are fixed values that create accepts. The
// descriptor's MIME type stays application/octet-stream even for image or text rows, so two rows
// that turn on the MIME type differ by the access record's content type alone.
ArtifactDescriptorV1 rendererDescriptor(ArtifactRenderType type, qint64 size,
                                        QList<ArtifactCapability> capabilities = {
                                            ArtifactCapability::preview})
{
    return ArtifactDescriptorV1::create(QStringLiteral("art_1"), QStringLiteral("file.bin"),
                                        QStringLiteral("application/octet-stream"), size, QString(64, u'a'),
                                        type, capabilities);
}

ResolvedArtifactAccess rendererAccess(ArtifactRepresentation representation, const QString& contentType)
{
    ResolvedArtifactAccess access;
    access.purpose = ArtifactPurpose::preview;
    access.accessUrl = QUrl(QStringLiteral("https://h/artifact/content/t"));
    access.representation = representation;
    access.contentType = contentType;
    return access;
}

// 1,048,576 as qint64, so that products such as 100 * kRegistryMiB stream as the qint64 that the
// size and limit columns expect.
constexpr qint64 kRegistryMiB = 1024 * 1024;

} // namespace

class TestArtifactRendererRegistry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void previewLimits_data();
    void previewLimits();
    void rendererKinds_data();
    void rendererKinds();
};

void TestArtifactRendererRegistry::previewLimits_data()
{
    QTest::addColumn<int>("renderType");
    QTest::addColumn<int>("representation");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("canPreview");
    QTest::addColumn<qint64>("limit"); // -1: none

    const int original = int(ArtifactRepresentation::original);
    const int preview = int(ArtifactRepresentation::preview);
    using T = ArtifactRenderType;
    // The return type is spelled out because the lambda would otherwise deduce a QTestData by
    // value and lose the reference to the row QTest owns.
    const auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };

    // Originals that may be shown: the table's MIME list and original limit.
    row("image png upper-case with charset") << int(T::image) << original << "image/PNG; charset=binary"
                                             << 20 * kRegistryMiB << true << 100 * kRegistryMiB;
    // Same type and size as the row above with another MIME type: bmp is not on the list, so there
    // is no limit to give and the original is not shown.
    row("image bmp") << int(T::image) << original << "image/bmp" << 20 * kRegistryMiB << true << qint64(-1);
    row("video mp4") << int(T::video) << original << "video/mp4" << kRegistryMiB << true
                     << 100 * kRegistryMiB;
    row("audio original") << int(T::audio) << original << "audio/mpeg" << kRegistryMiB << true
                          << 100 * kRegistryMiB;
    row("pdf original") << int(T::pdf) << original << "application/pdf" << kRegistryMiB << true
                        << 100 * kRegistryMiB;
    // The bound is inclusive: 5,242,880 bytes pass, and one byte more gives no limit at all, which
    // means no preview rather than a shortened one.
    row("text 5 MiB") << int(T::text) << original << "text/plain" << 5 * kRegistryMiB << true
                      << 5 * kRegistryMiB;
    row("text 5 MiB + 1") << int(T::text) << original << "text/plain" << 5 * kRegistryMiB + 1 << true
                          << qint64(-1);
    row("html original as text") << int(T::text) << original << "text/html" << qint64(10) << true
                                 << 5 * kRegistryMiB;
    // An original of type text with a csv MIME type gets no limit, although rendererFor has a csv
    // kind; html, by contrast, passes as text.
    row("text csv original") << int(T::text) << original << "text/csv" << qint64(10) << true << qint64(-1);
    // Office originals are never shown as they are.
    row("spreadsheet original") << int(T::spreadsheet) << original << "text/csv" << qint64(10) << true
                                << qint64(-1);
    // application/pdf passes for the type pdf, so here the render type decides and the MIME type
    // cannot rescue an office original.
    row("document original") << int(T::document) << original << "application/pdf" << qint64(10) << true
                             << qint64(-1);
    row("presentation original") << int(T::presentation) << original << "application/pdf" << qint64(10)
                                 << true << qint64(-1);
    // Preview representations: the preview limit of the row.
    row("image preview") << int(T::image) << preview << "image/png" << 90 * kRegistryMiB << true
                         << 20 * kRegistryMiB;
    row("video preview") << int(T::video) << preview << "video/mp4" << qint64(10) << true
                         << 50 * kRegistryMiB;
    // The descriptor's size is not held against the limit of a preview representation: 100 MiB
    // still yields 5 MiB, as 90 MiB yields 20 MiB for the image preview.
    row("audio preview") << int(T::audio) << preview << "audio/mpeg" << 100 * kRegistryMiB << true
                         << 5 * kRegistryMiB;
    row("pdf preview") << int(T::pdf) << preview << "application/pdf" << qint64(10) << true
                       << 50 * kRegistryMiB;
    row("text preview") << int(T::text) << preview << "text/plain" << qint64(10) << true << 5 * kRegistryMiB;
    row("spreadsheet preview") << int(T::spreadsheet) << preview << "application/pdf" << qint64(10) << true
                               << 50 * kRegistryMiB;
    row("document preview") << int(T::document) << preview << "application/pdf" << qint64(10) << true
                            << 50 * kRegistryMiB;
    row("presentation preview") << int(T::presentation) << preview << "application/pdf" << qint64(10) << true
                                << 50 * kRegistryMiB;
    // Never previewable.
    row("unsupported original") << int(T::unsupported) << original << "image/png" << qint64(10) << true
                                << qint64(-1);
    row("unsupported preview") << int(T::unsupported) << preview << "image/png" << qint64(10) << true
                               << qint64(-1);
    // With the capability present these values would give 20 MiB, as in the image preview row; its
    // absence alone removes the limit.
    row("no preview capability") << int(T::image) << preview << "image/png" << qint64(10) << false
                                 << qint64(-1);
    row("no preview capability original")
        << int(T::image) << original << "image/png" << qint64(10) << false << qint64(-1);
}

void TestArtifactRendererRegistry::previewLimits()
{
    QFETCH(int, renderType);
    QFETCH(int, representation);
    QFETCH(QString, contentType);
    QFETCH(qint64, size);
    QFETCH(bool, canPreview);
    QFETCH(qint64, limit);

    const ArtifactDescriptorV1 descriptor = rendererDescriptor(
        ArtifactRenderType(renderType), size,
        canPreview ? QList<ArtifactCapability>{ArtifactCapability::download, ArtifactCapability::preview}
                   : QList<ArtifactCapability>{ArtifactCapability::download});
    const std::optional<qint64> result = ArtifactRendererRegistry::previewByteLimit(
        descriptor, rendererAccess(ArtifactRepresentation(representation), contentType));
    // -1 stands for an empty optional; it cannot be mistaken for a real byte limit.
    QCOMPARE(result.value_or(-1), limit);
}

void TestArtifactRendererRegistry::rendererKinds_data()
{
    QTest::addColumn<QString>("mime");
    QTest::addColumn<int>("kind");

    using K = ArtifactRendererKind;
    QTest::newRow("image") << "IMAGE/Webp" << int(K::image);
    QTest::newRow("video") << "video/anything" << int(K::video);
    // Blanks around the type and the parameter after the semicolon are dropped before matching, so
    // this is read as audio/ogg.
    QTest::newRow("audio") << " audio/ogg ; x=1" << int(K::audio);
    QTest::newRow("pdf") << "application/pdf" << int(K::pdf);
    QTest::newRow("csv") << "text/csv; charset=utf-8" << int(K::csv);
    QTest::newRow("markdown") << "text/markdown" << int(K::text);
    QTest::newRow("html is text") << "text/html" << int(K::text);
    QTest::newRow("json with charset") << "application/json; charset=utf-8" << int(K::text);
    QTest::newRow("xml") << "application/xml" << int(K::text);
    QTest::newRow("octet stream") << "application/octet-stream" << int(K::unsupported);
    // application/xml is matched as a whole in the xml row; a +xml suffix does not make a type
    // text.
    QTest::newRow("xhtml") << "application/xhtml+xml" << int(K::unsupported);
    QTest::newRow("empty") << "" << int(K::unsupported);
}

void TestArtifactRendererRegistry::rendererKinds()
{
    QFETCH(QString, mime);
    QFETCH(int, kind);
    QCOMPARE(int(ArtifactRendererRegistry::rendererFor(mime)), kind);
}

// Runs on QCoreApplication, so no display is needed. The moc include below is required because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestArtifactRendererRegistry)
#include "tst_artifact_renderer_registry.moc"
