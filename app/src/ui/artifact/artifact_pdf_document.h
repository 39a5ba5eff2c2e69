#pragma once

#include <QList>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>

namespace vandrel {

class PluginPdfDocument;

// A PDF artifact for the viewer. A preflight on the thread pool first looks at the file: it
// is refused when it declares encryption or cannot be opened without a password, and when it
// has more than kArtifactPdfPageLimit pages; the document opened for it is closed again. Only
// then is it opened for display, again on the pool, and handed to the UI thread with the size
// of every page. Pages are drawn by ArtifactPdfPageView, each on the pool. Qt Pdf is reached
// through the program's PDF plug-in, loaded by the first preflight; without it every PDF fails.
class ArtifactPdfDocument : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    // "checking", "ready" or "failed", for the view.
    Q_PROPERTY(QString phase READ phase NOTIFY statusChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY statusChanged)

public:
    enum class Status { checking, ready, failed };
    Q_ENUM(Status)

    explicit ArtifactPdfDocument(QObject* parent = nullptr);
    ~ArtifactPdfDocument() override;

    QString path() const { return m_path; }
    void setPath(const QString& path);
    Status status() const { return m_status; }
    QString phase() const
    {
        return m_status == Status::ready    ? QStringLiteral("ready")
               : m_status == Status::failed ? QStringLiteral("failed")
                                            : QStringLiteral("checking");
    }
    int pageCount() const { return int(m_pageSizes.size()); }
    // Height over width of a page, for laying out a page before it is drawn.
    Q_INVOKABLE qreal pageAspect(int page) const;

    // The open document, shared with the page renders still running; none unless ready.
    std::shared_ptr<PluginPdfDocument> document() const { return m_document; }
    quint64 generation() const { return m_generation; }

signals:
    void pathChanged();
    void statusChanged();

private:
    QCoro::Task<> open(QString path, quint64 generation);
    void setStatus(Status status);

    QString m_path;
    Status m_status = Status::checking;
    quint64 m_generation = 0;
    std::shared_ptr<PluginPdfDocument> m_document;
    QList<QSizeF> m_pageSizes;
};

} // namespace vandrel
