/*
 * Turns the list of message views into the flat rows a list view draws. setMessages() and
 * setTextScale() both end in resync(), which gives each answer's text to its own text model,
 * builds the next rows from the block values cached from that model, and applies the difference
 * through KeyedRowSync. Changes a text model reports on its own come in through the handlers of
 * watch(): the cache is refreshed first, then the rows, by blocksChanged() for changed values and
 * by resync() for a changed number of blocks. While resync() runs, m_syncing keeps those handlers
 * to the cache alone.
 */
#include "ui/assistant/assistant_conversation_rows.h"

#include "ui/assistant/assistant_conversation_model.h"
#include "ui/markdown/markdown_lite_model.h"
#include "ui/messaging/keyed_row_sync.h"

#include <QColor>
#include <QFont>
#include <QQuickItem>
#include <QSet>

namespace vandrel {

namespace {

// Both ends are included. Block values are stored and looked up by their distance from KindRole,
// so the roles between the two must stay consecutive, and a role added after ContinuedRole is not
// carried until this range covers it.
constexpr int kBlockRoleCount = MarkdownLiteModel::ContinuedRole - MarkdownLiteModel::KindRole + 1;
// A conversation's messages keep their order; this only guards against one that arrives reordered.
constexpr qsizetype kMaxRowMoves = 8;

QString partName(AssistantConversationRows::Part part)
{
    switch (part) {
    case AssistantConversationRows::Part::message:
        return QStringLiteral("message");
    case AssistantConversationRows::Part::head:
        return QStringLiteral("head");
    case AssistantConversationRows::Part::block:
        return QStringLiteral("block");
    case AssistantConversationRows::Part::tail:
        return QStringLiteral("tail");
    }
    return {};
}

// The text an answer shows as blocks: the completed text, or what streamed before it ended.
QString blockSourceOf(const AssistantRowView& view)
{
    switch (view.form) {
    case AssistantRowForm::question:
        return {};
    case AssistantRowForm::completed:
        // A completed answer that hides its text gives an empty source, so resync() makes it a
        // head and a tail with no document between them.
        return view.showText ? view.text : QString();
    case AssistantRowForm::pending:
    case AssistantRowForm::failed:
        return view.streamedText;
    }
    return {};
}

// What a row that shows no block gives for a block's role: a value of the role's type, which the
// row's typed properties take without complaint.
QVariant emptyBlockValue(int role)
{
    switch (role) {
    case MarkdownLiteModel::KindRole:
    case MarkdownLiteModel::PromptTextRole:
    case MarkdownLiteModel::PlainTextRole:
    case MarkdownLiteModel::CodeTextRole:
    case MarkdownLiteModel::HtmlRole:
        return QString();
    case MarkdownLiteModel::BlockFontSizeRole:
        return AssistantConversationRows::kAnswerFontSize;
    case MarkdownLiteModel::BlockWeightRole:
        return int(QFont::Normal);
    case MarkdownLiteModel::BlockColorRole:
        return QColor(Qt::transparent);
    case MarkdownLiteModel::QuickPromptRole:
    case MarkdownLiteModel::ContinuedRole:
        return false;
    default:
        // Roles not listed above get an integer zero; a new block role of another type needs a
        // case of its own.
        return 0;
    }
}

} // namespace

AssistantConversationRows::AssistantConversationRows(QObject* parent)
    : QAbstractListModel(parent)
{
}

AssistantConversationRows::~AssistantConversationRows() = default;

int AssistantConversationRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QHash<int, QByteArray> AssistantConversationRows::roleNames() const
{
    // The message roles' names are taken from a temporary model. That model holds an
    // AssistantConversationRows itself, so calling this from the constructor would recurse without
    // end.
    QHash<int, QByteArray> names = AssistantConversationModel().roleNames();
    names.insert(PartRole, "part");
    names.insert(PlaceKeyRole, "placeKey");
    names.insert(DocumentRole, "document");
    names.insert(BlockIndexRole, "blockIndex");
    names.insert(CutRole, "cut");
    names.insert(HasBlocksRole, "hasBlocks");
    names.insert(OffersQuickPromptsRole, "offersQuickPrompts");
    const QHash<int, QByteArray> blockNames = MarkdownLiteModel().roleNames();
    // Shifts each block role so that KindRole lands on FirstBlockRole and the others follow at the
    // same distance; data() undoes the same shift.
    for (auto it = blockNames.cbegin(); it != blockNames.cend(); ++it)
        names.insert(FirstBlockRole + it.key() - MarkdownLiteModel::KindRole, it.value());
    return names;
}

QVariant AssistantConversationRows::data(const QModelIndex& index, int role) const
{
    // Refuses an index that is invalid, belongs to another model or lies past the last row, so the
    // at() below gets a row that exists.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows.at(index.row());
    if (role >= FirstBlockRole) {
        const int at = role - FirstBlockRole;
        // A block's row answers from its cached values. Rows of the other parts carry an empty
        // list and fall to the typed blanks below, and a role past the block range gives an
        // invalid value.
        if (at < row.blockValues.size())
            return row.blockValues.at(at);
        return at < kBlockRoleCount ? emptyBlockValue(MarkdownLiteModel::KindRole + at) : QVariant();
    }
    switch (role) {
    case PartRole:
        return partName(row.part);
    case PlaceKeyRole:
        return placeKey(row);
    case DocumentRole:
        // The row holds the text model through a QPointer, so this reads as null once the model
        // has been deleted.
        return QVariant::fromValue<QObject*>(row.document.data());
    case BlockIndexRole:
        return row.block;
    case CutRole:
        return row.cut;
    case HasBlocksRole:
        return row.hasBlocks;
    case OffersQuickPromptsRole:
        return row.view.form == AssistantRowForm::completed;
    default:
        return AssistantConversationModel::valueOf(row.view, role);
    }
}

// An answer "a1" of two blocks gives "a1", "a1#0", "a1#1" and "a1#end". The number is the block's
// position, not its content: a block added in front changes what "a1#0" shows and adds "a1#2" at
// the end, rather than moving rows.
QString AssistantConversationRows::placeKey(const Row& row)
{
    switch (row.part) {
    case Part::message:
    case Part::head:
        return row.view.messageId;
    case Part::block:
        return row.view.messageId + QLatin1Char('#') + QString::number(row.block);
    case Part::tail:
        return row.view.messageId + QStringLiteral("#end");
    }
    return {};
}

QString AssistantConversationRows::rowKey(const Row& row) { return placeKey(row); }

// Compares two rows that share a key. For a block that key already fixes the message and the block
// number, so neither is compared.
QList<int> AssistantConversationRows::changedRoles(const Row& before, const Row& after)
{
    QList<int> roles;
    if (before.part == Part::block) {
        // A block's row shows the block: the message's other roles change nothing it draws.
        if (before.view.form != after.view.form) {
            roles.append(AssistantConversationModel::FormRole);
            roles.append(OffersQuickPromptsRole);
        }
        if (before.document != after.document)
            roles.append(DocumentRole);
        // A value missing from the shorter list counts as an invalid one, so a block that gains
        // its values announces the roles that now have something to show.
        for (int k = 0; k < kBlockRoleCount; ++k) {
            const QVariant was = k < before.blockValues.size() ? before.blockValues.at(k) : QVariant();
            const QVariant now = k < after.blockValues.size() ? after.blockValues.at(k) : QVariant();
            if (was != now)
                roles.append(FirstBlockRole + k);
        }
        return roles;
    }
    roles = AssistantConversationModel::changedRoles(before.view, after.view);
    // The role is computed from the form and has no field of its own, so a change of form, such as
    // pending to completed, has to announce it here.
    if (before.view.form != after.view.form)
        roles.append(OffersQuickPromptsRole);
    if (before.document != after.document)
        roles.append(DocumentRole);
    if (before.cut != after.cut)
        roles.append(CutRole);
    if (before.hasBlocks != after.hasBlocks)
        roles.append(HasBlocksRole);
    return roles;
}

void AssistantConversationRows::setTextScale(qreal scale)
{
    if (qFuzzyCompare(scale, m_textScale))
        return;
    m_textScale = scale;
    // Listeners run while the rows still hold values of the old scale; resync() then hands the new
    // scale to the shown answers.
    Q_EMIT textScaleChanged();
    resync();
}

void AssistantConversationRows::setMessages(const QList<AssistantRowView>& messages)
{
    // The views are kept so that a new scale or a change inside a text model can rebuild the rows
    // without the caller passing them again.
    m_messages = messages;
    resync();
}

// Reads a block's roles in order, so that entry k holds role KindRole + k, the layout data() and
// changedRoles() index by.
QVariantList AssistantConversationRows::readBlock(const MarkdownLiteModel& document, int block) const
{
    QVariantList values;
    values.reserve(kBlockRoleCount);
    const QModelIndex at = document.index(block);
    for (int k = 0; k < kBlockRoleCount; ++k)
        values.append(document.data(at, MarkdownLiteModel::KindRole + k));
    return values;
}

// Finds the message's answer or makes it on first use. The Answer lives on the heap behind a
// shared pointer, so its address, which the handlers of watch() capture, stays the same when the
// hash grows and moves its entries.
AssistantConversationRows::Answer& AssistantConversationRows::answerFor(const QString& messageId)
{
    AnswerPtr& answer = m_answers[messageId];
    if (!answer) {
        answer = std::make_shared<Answer>();
        answer->document = std::make_unique<MarkdownLiteModel>();
        MarkdownLiteModel& document = *answer->document;
        // The style is set before watch() connects, so these setters reach no handler. The
        // connection must still come before resync() sets the text, because the first blocks enter
        // the cache only through the model's signals.
        document.setFontSize(kAnswerFontSize);
        document.setLineHeight(kAnswerLineHeight);
        document.setTextColor(QColor(0x38, 0x38, 0x38));
        document.setLinkifyBareUrls(false);
        document.setInteractiveLinks(true);
        document.setWrapLinkCells(false);
        document.setMaxLines(kAnswerMaxLines);
        document.setMaxChars(kAnswerMaxChars);
        document.setTextScale(m_textScale);
        watch(messageId, *answer);
    }
    return *answer;
}

// The answer's cache follows every change of its text model; a change made outside a sync (a
// link's hover or press) goes to the rows that show it at once.
void AssistantConversationRows::watch(const QString& messageId, Answer& answer)
{
    MarkdownLiteModel* document = answer.document.get();
    Answer* cache = &answer;
    connect(document, &QAbstractItemModel::dataChanged, this,
            [this, messageId, document, cache](const QModelIndex& first, const QModelIndex& last,
                                               const QList<int>& roles) {
                // The bound on the cache's size matters as well as the reported range: a row not
                // cached yet has no entry to overwrite.
                for (int block = first.row(); block <= last.row() && block < cache->values.size(); ++block)
                    cache->values[block] = readBlock(*document, block);
                // During a resync the rows are built from this cache anyway, and announcing here
                // would touch m_rows in the middle of that work.
                if (!m_syncing)
                    blocksChanged(messageId, first.row(), last.row(), roles);
            });
    connect(document, &QAbstractItemModel::rowsInserted, this,
            [this, document, cache](const QModelIndex&, int first, int last) {
                // Ascending order keeps the cache aligned with the model: with two entries cached
                // and rows 2 and 3 inserted, the first goes in at 2 and the second at 3.
                for (int block = first; block <= last; ++block)
                    cache->values.insert(block, readBlock(*document, block));
                if (!m_syncing)
                    resync();
            });
    connect(document, &QAbstractItemModel::rowsRemoved, this,
            [this, cache](const QModelIndex&, int first, int last) {
                cache->values.remove(first, last - first + 1);
                if (!m_syncing)
                    resync();
            });
    connect(document, &QAbstractItemModel::modelReset, this, [this, document, cache] {
        // A reset says nothing about which blocks survived, so the whole cache is read again.
        cache->values.clear();
        for (int block = 0; block < document->rowCount(); ++block)
            cache->values.append(readBlock(*document, block));
        if (!m_syncing)
            resync();
    });
}

void AssistantConversationRows::blocksChanged(const QString& messageId, int first, int last,
                                              const QList<int>& roles)
{
    const Answer* answer = m_answers.value(messageId).get();
    if (!answer)
        return;
    // An empty role list stays empty, which Qt reads as "all roles may have changed".
    QList<int> mapped;
    for (int role : roles)
        mapped.append(FirstBlockRole + role - MarkdownLiteModel::KindRole);
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        Row& row = m_rows[i];
        if (row.part != Part::block || row.view.messageId != messageId || row.block < first
            || row.block > last)
            continue;
        // The row takes the new values before dataChanged goes out, since views read data() while
        // the signal is being delivered.
        if (row.block < answer->values.size())
            row.blockValues = answer->values.at(row.block);
        Q_EMIT dataChanged(index(int(i)), index(int(i)), mapped);
    }
}

// Rebuilds the wanted rows from m_messages and lets the sync turn the difference into row signals.
// A question followed by an answer of two blocks makes five rows: the question, the head, two
// blocks and the tail.
void AssistantConversationRows::resync()
{
    m_syncing = true;
    QList<Row> next;
    QSet<QString> shown;
    for (const AssistantRowView& view : std::as_const(m_messages)) {
        if (view.form == AssistantRowForm::question) {
            next.append(Row{.view = view, .part = Part::message});
            continue;
        }
        const QString source = blockSourceOf(view);
        Answer* answer = nullptr;
        // Without text the answer is neither looked up nor marked as shown, so a text model left
        // from earlier is dropped at the end.
        if (!source.isEmpty()) {
            answer = &answerFor(view.messageId);
            answer->document->setTextScale(m_textScale);
            // Setting the text fires the handlers of watch(), which fill answer->values; the lines
            // below depend on that cache being up to date already.
            answer->document->setText(source);
            shown.insert(view.messageId);
        }
        const bool hasBlocks = answer && !answer->values.isEmpty();
        MarkdownLiteModel* document = answer ? answer->document.get() : nullptr;
        next.append(Row{.view = view, .part = Part::head, .document = document, .hasBlocks = hasBlocks});
        if (answer) {
            for (qsizetype block = 0; block < answer->values.size(); ++block)
                next.append(Row{.view = view,
                                .part = Part::block,
                                .block = int(block),
                                .document = document,
                                .blockValues = answer->values.at(block)});
        }
        next.append(Row{.view = view,
                        .part = Part::tail,
                        .document = document,
                        .cut = document && document->cut(),
                        .hasBlocks = hasBlocks});
    }
    // Taken before the sync replaces m_rows, so that countChanged is sent only for a real
    // difference.
    const int before = count();
    KeyedRowSync<AssistantConversationRows, Row>::apply(*this, m_rows, next, kMaxRowMoves);
    // Text models of answers no longer shown go once no row names them (their views may still
    // read them until the list has dropped the rows: they go later).
    for (auto it = m_answers.begin(); it != m_answers.end();) {
        if (shown.contains(it.key())) {
            ++it;
            continue;
        }
        // The handlers hold a plain pointer to the Answer erased below, so they must be cut before
        // it goes; the model itself lives on until its deferred deletion.
        it.value()->document->disconnect(this);
        // release() takes the model out of the unique_ptr, which would otherwise delete it at once
        // when the entry is erased.
        it.value()->document.release()->deleteLater();
        it = m_answers.erase(it);
    }
    // Cleared before countChanged, so a listener that changes a text model gets its rows updated
    // again.
    m_syncing = false;
    if (count() != before)
        Q_EMIT countChanged();
}

int AssistantConversationRows::rowOf(const QString& place) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (placeKey(m_rows.at(i)) == place)
            return int(i);
    }
    // A place within an answer that no longer has it (its text changed) falls back to the answer.
    const qsizetype mark = place.lastIndexOf(QLatin1Char('#'));
    // "a1#7" in an answer that now has three blocks becomes "a1", the row of its head. Cutting at
    // the last mark keeps an id that contains "#" whole, and each call shortens the place, so the
    // search ends with -1 at the latest when no mark is left.
    return mark > 0 ? rowOf(place.left(mark)) : -1;
}

void AssistantConversationRows::placeInReadingOrder(QQuickItem* row) const
{
    QQuickItem* holder = row ? row->parentItem() : nullptr;
    if (!holder)
        return;
    bool known = false;
    // An item without an "index" property gives an invalid value, which toInt() reports through
    // the flag; 0 alone could not be told from the first row.
    const int index = row->property("index").toInt(&known);
    if (!known)
        return;
    // Only the list's rows have an index; its header and footer stand among them without one.
    QQuickItem* next = nullptr;
    int nextIndex = 0;
    const QList<QQuickItem*> siblings = holder->childItems();
    for (QQuickItem* other : siblings) {
        if (other == row)
            continue;
        bool isRow = false;
        const int otherIndex = other->property("index").toInt(&isRow);
        // Looks for the smallest index above this row's. With rows 4, 5 and 6 present and 3 just
        // added after them, that is 4, whatever order the siblings stand in.
        if (isRow && otherIndex > index && (!next || otherIndex < nextIndex)) {
            next = other;
            nextIndex = otherIndex;
        }
    }
    // When no later row exists, the item stays where the list put it.
    if (next)
        row->stackBefore(next);
}

// The answer keeps ownership. A resync() that no longer shows the text schedules the model's
// deletion, so the pointer should not be stored without a guard.
MarkdownLiteModel* AssistantConversationRows::documentOf(const QString& messageId) const
{
    const AnswerPtr answer = m_answers.value(messageId);
    return answer ? answer->document.get() : nullptr;
}

} // namespace vandrel
