// The frames a WebSocket server sends, read into messages: the stream fed whole, and again cut
// where its first byte says, which must come to the same messages and the same fault. Every text
// the reader hands out is valid UTF-8, and no message passes the bound.

#include "fuzz_support.h"

#include "net/websocket/web_socket_frame_reader.h"

#include <QStringEncoder>

using namespace vandrel;

namespace {

constexpr qint64 kBound = 4096;

bool sameEvents(const QList<WebSocketFrameReader::Event>& a, const QList<WebSocketFrameReader::Event>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].text != b[i].text || a[i].data != b[i].data
            || a[i].closeCode != b[i].closeCode || a[i].closeReason != b[i].closeReason)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    const QByteArrayView input = fuzz::bytes(data, size);
    if (input.isEmpty())
        return 0;
    WebSocketFrameReader whole(kBound);
    const QList<WebSocketFrameReader::Event> events = whole.feed(input.sliced(1));

    const qsizetype step = 1 + quint8(input.at(0)) % 64;
    WebSocketFrameReader pieces(kBound);
    QList<WebSocketFrameReader::Event> cut;
    for (qsizetype at = 1; at < input.size(); at += step)
        cut += pieces.feed(input.sliced(at, std::min(step, input.size() - at)));
    if (!sameEvents(events, cut) || whole.failure().has_value() != pieces.failure().has_value())
        __builtin_trap();
    if (whole.failure() && whole.failure()->code != pieces.failure()->code)
        __builtin_trap();

    for (const WebSocketFrameReader::Event& event : events) {
        const QByteArray utf8 = event.text.toUtf8();
        if (utf8.size() > kBound || event.data.size() > kBound)
            __builtin_trap();
        // A text that came from valid UTF-8 goes back to it without a replacement.
        QStringEncoder encoder(QStringEncoder::Utf8);
        (void)encoder.encode(event.text);
        if (encoder.hasError())
            __builtin_trap();
    }
    return 0;
}
