#pragma once

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>

class QThread;

// What the program's Qt Pdf plug-in offers (the sources in pdf/, built as a library of their
// own and loaded by pdfPlugin() the first time a PDF is opened): Qt Pdf is a large library
// of its own, which a start should not map. Plain C++ for the reasons multimedia_plugin.h gives.
namespace vandrel {

// Raised whenever an interface below changes; the loader refuses a plug-in of another number.
inline constexpr int kPdfPluginAbi = 1;

// One open document. Made on any thread; moved to the thread that will own it. Pages render
// on any thread, as Qt Pdf allows, while the document lives.
class PluginPdfDocument {
public:
    // Closes the document; from a thread other than its owner's, the owner's event loop does.
    virtual ~PluginPdfDocument() = default;
    virtual int pageCount() const = 0;
    virtual QSizeF pagePointSize(int page) const = 0;
    // The page at `size` pixels, without annotations or form fields; null when it does not draw.
    virtual QImage render(int page, QSize size) = 0;
    virtual void moveToThread(QThread* thread) = 0;
};

class PdfPlugin {
public:
    // The document at `path`; none when it does not open without a password or is broken.
    virtual std::unique_ptr<PluginPdfDocument> open(const QString& path) = 0;

protected:
    ~PdfPlugin() = default;
};

} // namespace vandrel

extern "C" {
using VandrelPdfPluginEntry = vandrel::PdfPlugin* (*)(int abi);
}
