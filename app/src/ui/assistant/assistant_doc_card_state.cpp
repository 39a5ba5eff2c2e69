/*
 * Holds one document and its download snapshot, and answers the card's questions from those two
 * values alone. Each setter compares first, so writing the same value again emits nothing. A real
 * change emits the single changed signal shared by the inputs and the derived properties, which
 * makes bindings read the label, status, tone and progress again whichever input moved. Phase and
 * failure cross to the view as names and are kept here as enum values.
 */
#include "ui/assistant/assistant_doc_card_state.h"

#include "ui/assistant/assistant_attachment_texts.h"

#include <array>
#include <utility>

namespace vandrel {

namespace {

// Read in both directions: phase() looks up the name of a value, setPhase() the value of a name. A
// phase added to the enum needs a row here, or it would read as "idle" and could not be set.
constexpr std::array kDocPhaseNames{
    std::pair{AssistantDocDownloadPhase::idle, "idle"},
    std::pair{AssistantDocDownloadPhase::downloading, "downloading"},
    std::pair{AssistantDocDownloadPhase::ready, "ready"},
    std::pair{AssistantDocDownloadPhase::failed, "failed"},
};

// The candidates setFailure() tries. Their names come from assistantDocDownloadFailureName, so
// reading and writing cannot drift apart, but a failure left out of this list is never matched.
constexpr std::array kDocFailures{
    AssistantDocDownloadFailure::unavailable, AssistantDocDownloadFailure::offline,
    AssistantDocDownloadFailure::untrusted,   AssistantDocDownloadFailure::integrity,
    AssistantDocDownloadFailure::oversize,    AssistantDocDownloadFailure::storage,
};

} // namespace

AssistantDocCardState::AssistantDocCardState(QObject* parent)
    : QObject(parent)
{
}

void AssistantDocCardState::setDocId(const QString& docId)
{
    if (docId != m_file.docId) {
        m_file.docId = docId;
        Q_EMIT changed();
    }
}

void AssistantDocCardState::setName(const QString& name)
{
    if (name != m_file.name) {
        m_file.name = name;
        Q_EMIT changed();
    }
}

void AssistantDocCardState::setMime(const QString& mime)
{
    if (mime != m_file.mime) {
        m_file.mime = mime;
        Q_EMIT changed();
    }
}

void AssistantDocCardState::setSize(qint64 size)
{
    if (size != m_file.size) {
        m_file.size = size;
        Q_EMIT changed();
    }
}

QString AssistantDocCardState::phase() const
{
    for (const auto& [value, name] : kDocPhaseNames) {
        if (value == m_snapshot.phase)
            return QLatin1String(name);
    }
    return QStringLiteral("idle");
}

void AssistantDocCardState::setPhase(const QString& phase)
{
    // A name outside the table leaves this start value, so an unknown or empty phase becomes idle
    // instead of keeping the previous one.
    AssistantDocDownloadPhase next = AssistantDocDownloadPhase::idle;
    for (const auto& [value, name] : kDocPhaseNames) {
        if (phase == QLatin1String(name))
            next = value;
    }
    if (next != m_snapshot.phase) {
        m_snapshot.phase = next;
        Q_EMIT changed();
    }
}

void AssistantDocCardState::setReceivedBytes(qint64 bytes)
{
    if (bytes != m_snapshot.receivedBytes) {
        m_snapshot.receivedBytes = bytes;
        Q_EMIT changed();
    }
}

void AssistantDocCardState::setTotalBytes(qint64 bytes)
{
    // Any negative count means the total is unknown: -1 is stored as no value, while 0 is stored
    // as a known total of zero.
    const std::optional<qint64> next = bytes >= 0 ? std::optional<qint64>(bytes) : std::nullopt;
    if (next != m_snapshot.totalBytes) {
        m_snapshot.totalBytes = next;
        Q_EMIT changed();
    }
}

QString AssistantDocCardState::failure() const
{
    return m_snapshot.failure ? assistantDocDownloadFailureName(*m_snapshot.failure) : QString();
}

void AssistantDocCardState::setFailure(const QString& failure)
{
    // Stays empty when no candidate's name matches, so an empty or unknown name clears an earlier
    // failure.
    std::optional<AssistantDocDownloadFailure> next;
    for (AssistantDocDownloadFailure candidate : kDocFailures) {
        if (failure == assistantDocDownloadFailureName(candidate))
            next = candidate;
    }
    if (next != m_snapshot.failure) {
        m_snapshot.failure = next;
        Q_EMIT changed();
    }
}

QString AssistantDocCardState::cardKey() const { return assistantDocFileCardKey(m_file.docId); }

QString AssistantDocCardState::typeLabel() const { return assistantDocTypeLabel(m_file); }

QString AssistantDocCardState::statusText() const { return assistantDocStatusText(m_file, m_snapshot); }

QString AssistantDocCardState::tone() const { return assistantDocTone(m_snapshot); }

double AssistantDocCardState::progress() const
{
    // A snapshot can still hold byte counts in another phase; they are not reported as progress
    // then. While downloading, -1 also stands for a progress the snapshot cannot give.
    if (m_snapshot.phase != AssistantDocDownloadPhase::downloading)
        return -1;
    return m_snapshot.progress().value_or(-1.0);
}

bool AssistantDocCardState::tappable() const { return assistantDocTappable(m_snapshot); }

} // namespace vandrel
