// What one oversize message costs the receiving socket: the time until the socket is done with
// it and the growth of resident memory meanwhile. A loopback peer announces one text frame of
// the given size and streams its payload only as fast as the client reads, so the peer itself
// holds little. Without a bound (Qt's default, 2 GiB) the client buffers the whole message and
// decodes it to UTF-16 before anyone sees it; with the program's bound (16 MiB, the largest
// any of its sockets takes) it closes with 1009 once it has read the frame head.
//
// Arguments: the message size in MiB, then 1 for the bounded socket or 0 for Qt's default. The
// counters report the peak growth of resident memory in MiB, whether the message was taken
// whole, and the close code the socket ended with (1009 for the bounded one; 0 while open).
#include "bench_main.h"
#include "net/websocket/web_socket_limits.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace vandrel;

namespace {

constexpr qint64 kProgramBound = 16 * 1024 * 1024;
constexpr qint64 kChunkBytes = 1024 * 1024;
constexpr qint64 kMaxPendingBytes = 4 * kChunkBytes;

qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

// Samples resident memory on a thread of its own: the client decodes a large message in one
// call on the main thread, where no timer could look.
class ResidentPeak {
public:
    ResidentPeak()
        : m_base(residentBytes())
        , m_peak(m_base)
        , m_thread([this] {
            while (!m_stop.load()) {
                const qint64 now = residentBytes();
                if (now > m_peak.load())
                    m_peak.store(now);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        })
    {
    }
    ~ResidentPeak() { stop(); }
    qint64 growth()
    {
        stop();
        return m_peak.load() - m_base;
    }

private:
    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }

    qint64 m_base;
    std::atomic<qint64> m_peak;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Accepts one upgrade and sends one text frame of `size` bytes, its payload paced by the reader.
class OversizePeer : public QObject {
public:
    explicit OversizePeer(qint64 size)
        : m_size(size)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_socket = m_server.nextPendingConnection();
            connect(m_socket, &QTcpSocket::readyRead, this, [this] { readHandshake(); });
            connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(m_server.serverPort())); }

private:
    void readHandshake()
    {
        if (m_upgraded) {
            m_socket->readAll();
            return;
        }
        m_head += m_socket->readAll();
        const qsizetype end = m_head.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        QByteArray key;
        for (const QByteArray& line : m_head.left(end).split('\n')) {
            if (line.toLower().startsWith("sec-websocket-key:"))
                key = line.mid(line.indexOf(':') + 1).trimmed();
        }
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
                .toBase64();
        m_upgraded = true;
        QByteArray head = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Accept: "
                          + accept + "\r\n\r\n";
        // One final text frame, unmasked, with a 64-bit length.
        head += char(0x81);
        head += char(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            head += char((quint64(m_size) >> shift) & 0xFF);
        m_socket->write(head);
        pump();
    }

    void pump()
    {
        if (!m_upgraded || m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        while (m_sent < m_size && m_socket->bytesToWrite() < kMaxPendingBytes) {
            const qint64 chunk = std::min(kChunkBytes, m_size - m_sent);
            if (m_chunk.size() != chunk)
                m_chunk = QByteArray(chunk, 'a');
            m_socket->write(m_chunk);
            m_sent += chunk;
        }
    }

    qint64 m_size;
    QTcpServer m_server;
    QTcpSocket* m_socket = nullptr;
    QByteArray m_head;
    QByteArray m_chunk;
    bool m_upgraded = false;
    qint64 m_sent = 0;
};

void BM_OversizeMessage(benchmark::State& state)
{
    const qint64 size = state.range(0) * 1024 * 1024;
    const bool bounded = state.range(1) != 0;
    double growthMiB = 0;
    int closeCode = 0;
    bool received = false;
    for (auto _ : state) {
        OversizePeer peer(size);
        QWebSocket client;
        if (bounded)
            limitIncomingMessages(client, kProgramBound);
        QEventLoop loop;
        bool done = false;
        QObject::connect(&client, &QWebSocket::textMessageReceived, &loop, [&](const QString&) {
            done = true;
            received = true;
            loop.quit();
        });
        QObject::connect(&client, &QWebSocket::disconnected, &loop, [&] {
            done = true;
            closeCode = int(client.closeCode());
            loop.quit();
        });
        ResidentPeak peak;
        QElapsedTimer elapsed;
        elapsed.start();
        client.open(peer.url());
        if (!done)
            loop.exec();
        state.SetIterationTime(double(elapsed.nsecsElapsed()) / 1e9);
        growthMiB = double(peak.growth()) / (1024.0 * 1024.0);
        QObject::disconnect(&client, nullptr, &loop, nullptr);
        client.abort();
    }
    state.counters["rss_growth_MiB"] = growthMiB;
    state.counters["close_code"] = closeCode;
    state.counters["received"] = received ? 1 : 0;
}
BENCHMARK(BM_OversizeMessage)
    ->Args({100, 0})
    ->Args({300, 0})
    ->Args({100, 1})
    ->Args({1000, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
