#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QPointer>

namespace vandrel {

// A request body that goes out once. Qt sends a request again by itself when its connection
// closed before the reply, rewinding the body first; for a request that may already have taken
// effect on the server (a sign-in code sent, a message posted, a file stored) that second
// delivery is worse than the failure. This body refuses every rewind, so the resend fails the
// exchange with ContentReSendError instead. It holds its bytes, or reads exactly `length` bytes
// from a source device as the network asks for them, never holding more than the network's read.
class UnrepeatableBody final : public QIODevice {
public:
    explicit UnrepeatableBody(QByteArray bytes);
    UnrepeatableBody(QIODevice* source, qint64 length);
    ~UnrepeatableBody() override;

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_length; }
    // Only to where it stands: QIODevice seeks there itself before a read.
    bool seek(qint64 position) override;
    bool reset() override { return false; }
    bool atEnd() const override { return pos() >= m_length; }
    qint64 bytesAvailable() const override { return m_length - pos() + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    QPointer<QIODevice> m_source;
    bool m_fromSource = false;
    qint64 m_length = 0;
};

} // namespace vandrel
