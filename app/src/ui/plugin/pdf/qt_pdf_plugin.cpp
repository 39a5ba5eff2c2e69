// The Qt Pdf plug-in: a library of its own that only the loader in ui/plugin opens (see
// pdf_plugin.h). It links Qt Pdf and nothing of the application.
#include "ui/plugin/pdf_plugin.h"

#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QThread>

namespace {

class QtPluginPdfDocument final : public vandrel::PluginPdfDocument {
public:
    QtPluginPdfDocument()
        : m_document(new QPdfDocument())
    {
    }

    ~QtPluginPdfDocument() override
    {
        // Qt Pdf's document must go on its own thread; the last holder of this one may be a
        // thread of the pool.
        if (m_document->thread() == QThread::currentThread())
            delete m_document;
        else
            m_document->deleteLater();
    }

    bool load(const QString& path) { return m_document->load(path) == QPdfDocument::Error::None; }

    int pageCount() const override { return m_document->pageCount(); }
    QSizeF pagePointSize(int page) const override { return m_document->pagePointSize(page); }

    QImage render(int page, QSize size) override
    {
        // No annotation flag: annotations and form fields are not drawn.
        return m_document->render(page, size, QPdfDocumentRenderOptions());
    }

    void moveToThread(QThread* thread) override { m_document->moveToThread(thread); }

private:
    QPdfDocument* m_document;
};

class QtPdfPlugin final : public vandrel::PdfPlugin {
public:
    std::unique_ptr<vandrel::PluginPdfDocument> open(const QString& path) override
    {
        auto document = std::make_unique<QtPluginPdfDocument>();
        if (!document->load(path))
            return nullptr;
        return document;
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) vandrel::PdfPlugin* vandrelPdfPlugin(int abi)
{
    if (abi != vandrel::kPdfPluginAbi)
        return nullptr;
    static QtPdfPlugin plugin;
    return &plugin;
}
