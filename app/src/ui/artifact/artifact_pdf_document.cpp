/*
 * Opens a PDF in two trips to the thread pool, one to vet the file and one to open it for display,
 * and publishes the result on the object's own thread. setPath() clears the old document, raises
 * the generation and starts open(). After each trip open() compares its generation with the
 * current one, so a result for an earlier path is dropped. A null document in PdfOpening is how
 * the second trip reports failure.
 */
#include "ui/artifact/artifact_pdf_document.h"

#include "base/platform/guarded_start.h"
#include "base/platform/stored_file.h"
#include "base/platform/thread_pool.h"
#include "records/artifact/artifact_content_rules.h"
#include "ui/plugin/pdf_plugin.h"
#include "ui/plugin/plugin_library.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QThread>

namespace vandrel {

namespace {

struct PdfOpening {
    std::shared_ptr<PluginPdfDocument> document;
    QList<QSizeF> pageSizes;
};

// What the preflight decides, with the document it opened closed again whatever the outcome.
bool pdfPassesPreflight(const QString& path)
{
    QFile file;
    if (openStoredFileForReading(file, path) != StoredFileHandle::Status::open)
        return false;
    const qint64 size = file.size();
    // An empty file is not mapped, so it is refused just below.
    uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
    if (!mapped)
        return false;
    const bool encrypted =
        pdfDeclaresEncryption(QByteArrayView(reinterpret_cast<const char*>(mapped), qsizetype(size)));
    file.unmap(mapped);
    file.close();
    if (encrypted)
        return false;
    // The plug-in gets the path only after the byte scan found no declared encryption, hence the
    // constant false passed with the page count.
    PdfPlugin* plugin = pdfPlugin();
    if (!plugin)
        return false;
    const std::unique_ptr<PluginPdfDocument> document = plugin->open(path);
    return document && artifactPdfAcceptable(false, document->pageCount());
}

// Opens the document for display; none when it no longer opens as the preflight found it.
PdfOpening openPdfForDisplay(const QString& path, QThread* uiThread)
{
    PdfPlugin* plugin = pdfPlugin();
    // The file is read through the path: Qt Pdf keeps its own device open for the document.
    // Whichever thread lets go of it last, the document goes on the UI thread (the plug-in's
    // document sees to it).
    std::shared_ptr<PluginPdfDocument> document = plugin ? plugin->open(path) : nullptr;
    PluginPdfDocument* opened = document.get();
    if (!opened || !artifactPdfAcceptable(false, opened->pageCount()))
        return {};
    PdfOpening opening;
    for (int page = 0; page < opened->pageCount(); ++page)
        opening.pageSizes.append(opened->pagePointSize(page));
    // Qt lets an object be moved only from the thread it lives on, so this happens here on the
    // pool, after the page sizes have been read.
    opened->moveToThread(uiThread);
    opening.document = std::move(document);
    return opening;
}

} // namespace

ArtifactPdfDocument::ArtifactPdfDocument(QObject* parent)
    : QObject(parent)
{
}

ArtifactPdfDocument::~ArtifactPdfDocument() = default;

void ArtifactPdfDocument::setPath(const QString& path)
{
    if (path == m_path)
        return;
    m_path = path;
    // Outdates any open() still running: if path A started as 1 and path B as 2, the result for A
    // finds 2 and is discarded.
    ++m_generation;
    m_document.reset();
    m_pageSizes.clear();
    emit pathChanged();
    m_status = Status::checking;
    // Sent even when the status was already checking, because pageCount has dropped to 0. An empty
    // path then stays in this status.
    emit statusChanged();
    if (!m_path.isEmpty())
        guardedStart(open(m_path, m_generation), "artifact pdf open");
}

// A 612 × 792 point page gives about 1.294; an unknown page or an empty size gets the fallback, so
// layout has a positive ratio to work with.
qreal ArtifactPdfDocument::pageAspect(int page) const
{
    if (page < 0 || page >= m_pageSizes.size())
        return 1.4142;
    const QSizeF size = m_pageSizes.at(page);
    return size.width() > 0 && size.height() > 0 ? size.height() / size.width() : 1.4142;
}

void ArtifactPdfDocument::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

QCoro::Task<> ArtifactPdfDocument::open(QString path, quint64 generation)
{
    QPointer<ArtifactPdfDocument> self(this);
    const bool accepted = co_await runOnThreadPool([path] { return pdfPassesPreflight(path); });
    // The object may have been destroyed during the wait, so self is tested before any member is
    // read.
    if (!self || generation != m_generation)
        co_return;
    if (!accepted) {
        setStatus(Status::failed);
        co_return;
    }
    // Read before the switch to the pool, where the current thread would be a worker.
    QThread* uiThread = thread();
    PdfOpening opening =
        co_await runOnThreadPool([path, uiThread] { return openPdfForDisplay(path, uiThread); });
    if (!self || generation != m_generation)
        co_return;
    if (!opening.document) {
        setStatus(Status::failed);
        co_return;
    }
    // Document and sizes are stored before the signal, so handlers that see ready find both.
    m_document = std::move(opening.document);
    m_pageSizes = std::move(opening.pageSizes);
    m_status = Status::ready;
    emit statusChanged();
}

} // namespace vandrel
