#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vandrel {

// One dispatched event of a text/event-stream.
struct SseEvent {
    QString name;
    QString data;

    friend bool operator==(const SseEvent&, const SseEvent&) = default;
};

// Reads a text/event-stream as it arrives, in pieces of any size: lines end at a line feed, a
// carriage return or both (also when the pair is split between two pieces), and a UTF-8
// character may be split between pieces too, since lines are only decoded once complete.
// Comments (":...") are skipped; an event without an "event" field is a "message"; an empty
// line dispatches the gathered data lines joined by a line feed. Text that is not UTF-8, or a
// line or event past kMaxEventBytes, puts the parser into a failed state for good: a stream
// that breaks its framing is not trusted further.
class SseLineParser {
public:
    // A server cannot make the client hold more than this for one event.
    static constexpr qsizetype kMaxEventBytes = 1024 * 1024;

    // Takes the next bytes and answers the events they completed, in order; none once failed.
    QList<SseEvent> feed(QByteArrayView bytes);
    bool failed() const { return m_failed; }

private:
    void endLine(QList<SseEvent>& events);
    void fail();

    QByteArray m_line;
    bool m_afterCarriageReturn = false;
    bool m_failed = false;
    std::optional<QString> m_eventName;
    QStringList m_dataLines;
    qsizetype m_dataBytes = 0;
};

} // namespace vandrel
