#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace vandrel {

// The size of one piece of a plain text's view: some hundred lines, laid out in a moment.
inline constexpr qsizetype kArtifactTextBlockCharacters = 8192;

// Rows of a text artifact's view: the lines of a CSV file, or the pieces of a plain text; the
// view builds them lazily as they scroll in. A CSV line longer than a row lays out in a
// moment stands in several rows, the pieces of the line: "continued" on all but its first,
// "lineEnd" on its last (which alone carries the divider).
class ArtifactTextRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by ArtifactTextSource")

public:
    // "blockStart": where a piece of a plain text starts in the whole text (0 for CSV lines);
    // "continued": a CSV row that goes on the row before; "lineEnd": the last row of its line.
    enum Role { LineTextRole = Qt::UserRole + 1, BlockStartRole, ContinuedRole, LineEndRole };

    explicit ArtifactTextRowModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // `starts` (empty: all 0) gives each piece's place in the whole text; `continued` (empty:
    // none) marks the rows that go on the row before.
    void setLines(QStringList lines, QList<qsizetype> starts = {}, QList<bool> continued = {});

private:
    QStringList m_lines;
    QList<qsizetype> m_starts;
    QList<bool> m_continued;
};

// The rows of a CSV view for its lines: each line whole when it holds at most `maxCharacters`,
// else in pieces of that many (never cut inside a surrogate pair), all but the first marked
// as continuing. One text item of a line of hundreds of kilobytes is laid out whole on the UI
// thread, for minutes.
struct ArtifactCsvRows {
    QStringList texts;
    QList<bool> continued;
};
ArtifactCsvRows artifactCsvRowsOf(const QStringList& lines, qsizetype maxCharacters);

// The content of a text or CSV artifact: the local file read and decoded on the thread pool
// (at most kArtifactTextByteLimit bytes of well-formed UTF-8), for the CSV view split into
// rows (at most kArtifactCsvLineLimit). A new path reads again and drops whatever an older read
// brings; switching only between plain and CSV keeps the text already read.
class ArtifactTextSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(bool csv READ csv WRITE setCsv NOTIFY csvChanged)
    // "checking", "ready" or "failed", for the view.
    Q_PROPERTY(QString phase READ phase NOTIFY statusChanged)
    Q_PROPERTY(QString text READ text NOTIFY statusChanged)
    Q_PROPERTY(vandrel::ArtifactTextRowModel* rows READ rows CONSTANT)
    // The plain text in pieces of at most kArtifactTextBlockCharacters, for the plain view.
    Q_PROPERTY(vandrel::ArtifactTextRowModel* blocks READ blocks CONSTANT)
    // How many reads of a file this source has started; tests tell a re-read from a kept text.
    Q_PROPERTY(int readCount READ readCount NOTIFY statusChanged)

public:
    enum class Status { checking, ready, failed };
    Q_ENUM(Status)

    explicit ArtifactTextSource(QObject* parent = nullptr);
    ~ArtifactTextSource() override;

    QString path() const { return m_path; }
    void setPath(const QString& path);
    bool csv() const { return m_csv; }
    void setCsv(bool csv);
    Status status() const;
    QString phase() const;
    QString text() const;
    // The length of the text; 0 while none was read.
    Q_INVOKABLE int textLength() const { return m_text ? int(m_text->size()) : 0; }
    // The text from `start` to `end` (either order, clamped to the text).
    Q_INVOKABLE QString textBetween(int start, int end) const;
    ArtifactTextRowModel* rows() const { return m_rows; }
    ArtifactTextRowModel* blocks() const { return m_blocks; }
    int readCount() const { return m_readCount; }

signals:
    void pathChanged();
    void csvChanged();
    void statusChanged();

private:
    void startRead();
    void startSplit();
    QCoro::Task<> read(QString path, quint64 generation);
    struct Reading;
    QCoro::Task<> split(QString text, quint64 generation);

    QString m_path;
    bool m_csv = false;
    quint64 m_generation = 0;
    int m_readCount = 0;
    bool m_reading = false;
    // The text read for m_path; none when the read failed.
    std::optional<QString> m_text;
    // Whether the rows of m_text are being split, are in m_rows, or were too many.
    enum class Split { none, running, done, tooMany };
    Split m_split = Split::none;
    ArtifactTextRowModel* m_rows = nullptr;
    ArtifactTextRowModel* m_blocks = nullptr;
};

} // namespace vandrel
