#pragma once

#include "records/assistant/assistant_doc_download.h"
#include "records/assistant/assistant_doc_file.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// What the card of a document in an assistant answer shows, from the document and its download
// snapshot as the conversation view hands them over (phase and failure by name): its key, type
// badge, status text, tone, progress and whether a tap goes anywhere. What a tap does is the
// host's to decide from the snapshot.
class AssistantDocCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString docId READ docId WRITE setDocId NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString mime READ mime WRITE setMime NOTIFY changed)
    Q_PROPERTY(double size READ sizeValue WRITE setSizeValue NOTIFY changed)
    // "idle", "downloading", "ready" or "failed".
    Q_PROPERTY(QString phase READ phase WRITE setPhase NOTIFY changed)
    Q_PROPERTY(double receivedBytes READ receivedValue WRITE setReceivedValue NOTIFY changed)
    // -1 while unknown.
    Q_PROPERTY(double totalBytes READ totalValue WRITE setTotalValue NOTIFY changed)
    // Empty, or "unavailable", "offline", "untrusted", "integrity", "oversize", "storage".
    Q_PROPERTY(QString failure READ failure WRITE setFailure NOTIFY changed)

    Q_PROPERTY(QString cardKey READ cardKey NOTIFY changed)
    Q_PROPERTY(QString typeLabel READ typeLabel NOTIFY changed)
    // The badge shows at most four characters of the label.
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // "neutral", "progress", "success" or "error".
    Q_PROPERTY(QString tone READ tone NOTIFY changed)
    // 0..1 while downloading with a known total; -1 otherwise.
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool tappable READ tappable NOTIFY changed)

public:
    explicit AssistantDocCardState(QObject* parent = nullptr);

    QString docId() const { return m_file.docId; }
    void setDocId(const QString& docId);
    QString name() const { return m_file.name; }
    void setName(const QString& name);
    QString mime() const { return m_file.mime; }
    void setMime(const QString& mime);
    qint64 size() const { return m_file.size; }
    void setSize(qint64 size);
    QString phase() const;
    void setPhase(const QString& phase);
    qint64 receivedBytes() const { return m_snapshot.receivedBytes; }
    void setReceivedBytes(qint64 bytes);
    qint64 totalBytes() const { return m_snapshot.totalBytes.value_or(-1); }
    void setTotalBytes(qint64 bytes);
    QString failure() const;
    void setFailure(const QString& failure);
    // Byte counts as QML hands them (its numbers are doubles).
    double sizeValue() const { return double(size()); }
    void setSizeValue(double size) { setSize(qint64(size)); }
    double receivedValue() const { return double(receivedBytes()); }
    void setReceivedValue(double bytes) { setReceivedBytes(qint64(bytes)); }
    double totalValue() const { return double(totalBytes()); }
    void setTotalValue(double bytes) { setTotalBytes(qint64(bytes)); }

    QString cardKey() const;
    QString typeLabel() const;
    QString badgeText() const { return typeLabel().left(4); }
    QString statusText() const;
    QString tone() const;
    double progress() const;
    bool tappable() const;

Q_SIGNALS:
    void changed();

private:
    AssistantDocFileV1 m_file;
    AssistantDocDownloadSnapshot m_snapshot;
};

} // namespace vandrel
