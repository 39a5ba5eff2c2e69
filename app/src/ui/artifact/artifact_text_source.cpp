/*
 * Loads a text file on a pool thread, decodes it and publishes it as blocks, and for CSV also as
 * rows. startRead() begins a new generation, read() delivers the text and blocks, and startSplit()
 * follows when CSV is wanted. Results return to the object's own thread and are dropped if the
 * generation has moved on. Status is not stored but derived from the path, the reading flag, the
 * text and the split state.
 */
#include "ui/artifact/artifact_text_source.h"

#include "base/platform/guarded_start.h"
#include "base/platform/stored_file.h"
#include "base/platform/thread_pool.h"
#include "records/artifact/artifact_content_rules.h"

#include <algorithm>

namespace vandrel {

ArtifactTextRowModel::ArtifactTextRowModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int ArtifactTextRowModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant ArtifactTextRowModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const qsizetype row = index.row();
    // Flags may be fewer than lines: a missing one means not continued. That also makes the last
    // row a line end, since it asks for the row after it.
    const auto continued = [this](qsizetype at) { return at < m_continued.size() && m_continued.at(at); };
    switch (role) {
    case LineTextRole:
        return m_lines.at(row);
    case BlockStartRole:
        // CSV rows are set without starts and report 0 here.
        return int(m_starts.value(row, 0));
    case ContinuedRole:
        return continued(row);
    case LineEndRole:
        return !continued(row + 1);
    default:
        return {};
    }
}

QHash<int, QByteArray> ArtifactTextRowModel::roleNames() const
{
    return {{LineTextRole, "lineText"},
            {BlockStartRole, "blockStart"},
            {ContinuedRole, "continued"},
            {LineEndRole, "lineEnd"}};
}

void ArtifactTextRowModel::setLines(QStringList lines, QList<qsizetype> starts, QList<bool> continued)
{
    beginResetModel();
    m_lines = std::move(lines);
    m_starts = std::move(starts);
    m_continued = std::move(continued);
    endResetModel();
}

// Cuts long lines into rows of bounded length and marks the rows that carry on a line. With a
// limit of 4, "abcdefghij" gives "abcd", "efgh" and "ij", flagged false, true, true.
ArtifactCsvRows artifactCsvRowsOf(const QStringList& lines, qsizetype maxCharacters)
{
    // With a limit of 1, stepping back from a surrogate pair would give an empty piece and the
    // loop would never advance.
    maxCharacters = qMax<qsizetype>(2, maxCharacters);
    ArtifactCsvRows rows;
    rows.texts.reserve(lines.size());
    rows.continued.reserve(lines.size());
    for (const QString& line : lines) {
        qsizetype start = 0;
        // The body runs once even for an empty line, which so keeps its own empty row.
        do {
            qsizetype end = qMin(line.size(), start + maxCharacters);
            // A cut after a high surrogate would split one character over two rows, so the piece
            // ends one unit earlier.
            if (end < line.size() && line.at(end - 1).isHighSurrogate())
                --end;
            rows.texts.append(line.sliced(start, end - start));
            rows.continued.append(start > 0);
            start = end;
        } while (start < line.size());
    }
    return rows;
}

ArtifactTextSource::ArtifactTextSource(QObject* parent)
    : QObject(parent)
    , m_rows(new ArtifactTextRowModel(this))
    , m_blocks(new ArtifactTextRowModel(this))
{
}

ArtifactTextSource::~ArtifactTextSource() = default;

QString ArtifactTextSource::textBetween(int start, int end) const
{
    if (!m_text)
        return {};
    const qsizetype size = m_text->size();
    // Accepts the ends in either order and outside the text: with 10 characters, 12 and 4 give the
    // last six.
    const qsizetype from = std::clamp<qsizetype>(std::min(start, end), 0, size);
    const qsizetype to = std::clamp<qsizetype>(std::max(start, end), 0, size);
    return m_text->mid(from, to - from);
}

void ArtifactTextSource::setPath(const QString& path)
{
    if (path == m_path)
        return;
    m_path = path;
    emit pathChanged();
    startRead();
}

void ArtifactTextSource::setCsv(bool csv)
{
    if (csv == m_csv)
        return;
    m_csv = csv;
    emit csvChanged();
    // While a read is running, read() starts the split itself at its end. A finished split is
    // kept, so switching CSV off and on again does not repeat it.
    if (m_csv && !m_reading && m_text && m_split == Split::none)
        startSplit();
    emit statusChanged();
}

ArtifactTextSource::Status ArtifactTextSource::status() const
{
    // Checked first because m_text is also empty before and during a read; only after one does a
    // missing text mean failure. An empty path stays at checking.
    if (m_reading || m_path.isEmpty())
        return Status::checking;
    if (!m_text)
        return Status::failed;
    if (!m_csv)
        return Status::ready;
    switch (m_split) {
    case Split::done:
        return Status::ready;
    case Split::tooMany:
        return Status::failed;
    case Split::none:
    case Split::running:
        break;
    }
    return Status::checking;
}

QString ArtifactTextSource::phase() const
{
    switch (status()) {
    case Status::ready:
        return QStringLiteral("ready");
    case Status::failed:
        return QStringLiteral("failed");
    case Status::checking:
        break;
    }
    return QStringLiteral("checking");
}

// A ready status implies that m_text holds a value, so the dereference relies on that check coming
// first.
QString ArtifactTextSource::text() const { return status() == Status::ready && !m_csv ? *m_text : QString(); }

void ArtifactTextSource::startRead()
{
    // Makes results of reads and splits still under way stale, so they cannot overwrite the new
    // path's state.
    ++m_generation;
    m_text.reset();
    m_split = Split::none;
    m_rows->setLines({});
    m_blocks->setLines({});
    m_reading = !m_path.isEmpty();
    if (m_reading) {
        ++m_readCount;
        guardedStart(read(m_path, m_generation), "artifact text read");
    }
    emit statusChanged();
}

void ArtifactTextSource::startSplit()
{
    // Set before the start, so setCsv() cannot begin a second split of the same text.
    m_split = Split::running;
    guardedStart(split(*m_text, m_generation), "artifact csv split");
}

struct ArtifactTextSource::Reading {
    std::optional<QString> text;
    QStringList blocks;
    QList<qsizetype> starts;
};

// The parameters are taken by value because the coroutine outlives the call, and m_path may change
// while it is suspended.
QCoro::Task<> ArtifactTextSource::read(QString path, quint64 generation)
{
    QPointer<ArtifactTextSource> self(this);
    Reading reading = co_await runOnThreadPool([path] {
        Reading result;
        // The size is checked on the file and on the bytes read, so a file that grows
        // meanwhile is judged by what was read.
        const StoredFileContent content = readStoredFile(path, kArtifactTextByteLimit);
        if (!content.ok())
            return result;
        result.text = decodeArtifactText(content.bytes);
        if (result.text) {
            // Both calls use the same limit, so that starts line up with blocks by index.
            result.blocks = splitArtifactTextBlocks(*result.text, kArtifactTextBlockCharacters);
            result.starts = artifactTextBlockStarts(*result.text, kArtifactTextBlockCharacters);
        }
        return result;
    });
    // `self` is tested first: once the object is gone, m_generation must not be read.
    if (!self || generation != m_generation)
        co_return;
    m_reading = false;
    m_text = std::move(reading.text);
    m_blocks->setLines(std::move(reading.blocks), std::move(reading.starts));
    if (m_text && m_csv)
        startSplit();
    emit statusChanged();
}

QCoro::Task<> ArtifactTextSource::split(QString text, quint64 generation)
{
    // The text is this coroutine's own copy, as startRead() may reset m_text while the pool works.
    QPointer<ArtifactTextSource> self(this);
    std::optional<ArtifactCsvRows> rows =
        co_await runOnThreadPool([text = std::move(text)]() -> std::optional<ArtifactCsvRows> {
            const std::optional<QStringList> lines = splitArtifactCsvLines(text);
            // No lines means the split was refused; it ends as tooMany, which status() reports as
            // failed in CSV mode.
            if (!lines)
                return std::nullopt;
            return artifactCsvRowsOf(*lines, kArtifactTextBlockCharacters);
        });
    if (!self || generation != m_generation)
        co_return;
    if (rows) {
        m_split = Split::done;
        m_rows->setLines(std::move(rows->texts), {}, std::move(rows->continued));
    } else {
        m_split = Split::tooMany;
    }
    emit statusChanged();
}

} // namespace vandrel
