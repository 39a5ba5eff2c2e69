#pragma once

#include "records/markdown/markdown_blocks.h"
#include "records/markdown/markdown_inline.h"
#include "records/markdown/markdown_layout.h"
#include "ui/markdown/markdown_table_layout.h"

#include <QAbstractListModel>
#include <QColor>
#include <QHash>
#include <QJSValue>
#include <QQmlParserStatus>
#include <QSet>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

// Opens an http or https link in the default browser; anything else, a link that does not
// parse or a launcher that fails, is dropped without a word.
void openMarkdownHttpUrl(const QString& url, const std::function<bool(const QUrl&)>& launcher);

// The blocks of one markdown-lite text as the MarkdownLite view draws them, one row per
// block, with the rich text of each paragraph, heading and table cell. Links are anchors
// "md:<token>"; a token is the view's handle on one link at one place (its descriptor) and
// stays the same across rebuilds while the link is still shown, so hover and press survive a
// change of the text elsewhere. Hover and press change only the rich text of the rows that
// show the links concerned (their `html` and `htmlRevision`): no other row lays its text out
// again.
class MarkdownLiteModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(QString text READ text WRITE setText NOTIFY inputsChanged)
    // The design's base size of body text (before the text scale) and the scale.
    Q_PROPERTY(qreal fontSize READ fontSize WRITE setFontSize NOTIFY inputsChanged)
    Q_PROPERTY(qreal textScale READ textScale WRITE setTextScale NOTIFY inputsChanged)
    // Line height as a factor of the font size; 0 keeps the face's own.
    Q_PROPERTY(qreal lineHeight READ lineHeight WRITE setLineHeight NOTIFY inputsChanged)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY inputsChanged)
    // The caller's link style (colour, underline); without one links take the accent and an
    // underline.
    Q_PROPERTY(bool customLinkStyle READ customLinkStyle WRITE setCustomLinkStyle NOTIFY inputsChanged)
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY inputsChanged)
    Q_PROPERTY(bool linkUnderline READ linkUnderline WRITE setLinkUnderline NOTIFY inputsChanged)
    Q_PROPERTY(bool linkifyBareUrls READ linkifyBareUrls WRITE setLinkifyBareUrls NOTIFY inputsChanged)
    Q_PROPERTY(bool interactiveLinks READ interactiveLinks WRITE setInteractiveLinks NOTIFY inputsChanged)
    Q_PROPERTY(bool wrapLinkCells READ wrapLinkCells WRITE setWrapLinkCells NOTIFY inputsChanged)
    // A function (url, kind) => true, false or nothing; false takes the link's reaction away.
    Q_PROPERTY(QJSValue linkFilter READ linkFilter WRITE setLinkFilter NOTIFY inputsChanged)
    // Whether the host takes activated links (linkActivated); otherwise http(s) links open in
    // the default browser from here.
    Q_PROPERTY(bool handlesLinkTaps READ handlesLinkTaps WRITE setHandlesLinkTaps NOTIFY inputsChanged)
    // The most of the text the view lays out: its first `maxLines` lines and `maxChars` code
    // units (0: no bound), cut at a line's end where one falls in the latter half. `cut` tells
    // whether the view shows less than the whole text.
    Q_PROPERTY(int maxLines READ maxLines WRITE setMaxLines NOTIFY inputsChanged)
    Q_PROPERTY(int maxChars READ maxChars WRITE setMaxChars NOTIFY inputsChanged)
    Q_PROPERTY(bool cut READ cut NOTIFY cutChanged)
    Q_PROPERTY(int htmlRevision READ htmlRevision NOTIFY htmlRevisionChanged)
    Q_PROPERTY(QString hoveredLink READ hoveredLink NOTIFY hoverChanged)
    Q_PROPERTY(QString pressedLink READ pressedLink NOTIFY hoverChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        GapBeforeRole,
        LevelRole,
        BlockFontSizeRole,
        BlockWeightRole,
        BlockColorRole,
        QuickPromptRole,
        PromptTextRole,
        PlainTextRole,
        CodeTextRole,
        ColumnCountRole,
        RowCountRole,
        // The rich text of a text block, and a count that moves whenever the rich text of the
        // row (its table cells included) changes with a hover or press.
        HtmlRole,
        HtmlRevisionRole,
        // A piece after the first of a block shown in pieces (a bullet's shows no marker).
        ContinuedRole,
    };
    Q_ENUM(Role)

    explicit MarkdownLiteModel(QObject* parent = nullptr);
    ~MarkdownLiteModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void classBegin() override;
    void componentComplete() override;

    QString text() const { return m_text; }
    void setText(const QString& text);
    qreal fontSize() const { return m_fontSize; }
    void setFontSize(qreal size);
    qreal textScale() const { return m_textScale; }
    void setTextScale(qreal scale);
    qreal lineHeight() const { return m_lineHeight; }
    void setLineHeight(qreal factor);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);
    bool customLinkStyle() const { return m_customLinkStyle; }
    void setCustomLinkStyle(bool on);
    QColor linkColor() const { return m_linkColor; }
    void setLinkColor(const QColor& color);
    bool linkUnderline() const { return m_linkUnderline; }
    void setLinkUnderline(bool underline);
    bool linkifyBareUrls() const { return m_linkifyBareUrls; }
    void setLinkifyBareUrls(bool on);
    bool interactiveLinks() const { return m_interactiveLinks; }
    void setInteractiveLinks(bool on);
    bool wrapLinkCells() const { return m_wrapLinkCells; }
    void setWrapLinkCells(bool on);
    QJSValue linkFilter() const { return m_linkFilter; }
    void setLinkFilter(const QJSValue& filter);
    bool handlesLinkTaps() const { return m_handlesLinkTaps; }
    void setHandlesLinkTaps(bool on);
    int htmlRevision() const { return m_htmlRevision; }
    int maxLines() const { return m_maxLines; }
    void setMaxLines(int lines);
    int maxChars() const { return m_maxChars; }
    void setMaxChars(int chars);
    bool cut() const { return m_cut; }
    // The part of the text the view shows.
    QString shownText() const { return m_shownText; }
    // Puts the whole text on the clipboard, as written.
    Q_INVOKABLE void copyText() const;
    QString hoveredLink() const;
    QString pressedLink() const;

    // The rich text of a text block, or of one table cell (row -1 is the header). The
    // revision argument only ties a binding to htmlRevision.
    Q_INVOKABLE QString blockHtml(int block, int revision) const;
    // The same; `shownText` only ties a binding to the block's plain text, which changes when
    // the block's text changes in place.
    Q_INVOKABLE QString blockHtml(int block, int revision, const QString& shownText) const
    {
        Q_UNUSED(shownText);
        return blockHtml(block, revision);
    }
    // The links of a text block that react, in text order, for the keyboard's stops on them:
    // each a map of "href" (its anchor), "text" (as shown) and "start" and "end" (where it
    // stands in the block's shown text, end exclusive). The revision only ties a binding.
    Q_INVOKABLE QVariantList blockLinks(int block, int revision) const;
    Q_INVOKABLE QString cellHtml(int block, int row, int column, int revision) const;
    // Whether a body cell wraps (it holds a link a tap can open, and cells with links wrap).
    Q_INVOKABLE bool cellWraps(int block, int row, int column) const;
    // "left", "center" or "right" per column. The lists go to the views as variant lists: the
    // QML compiler of Qt 6.4 turns a typed list of reals in a conditional into NaN.
    Q_INVOKABLE QVariantList tableAligns(int block) const;
    // Column widths in the available width; a negative width is unbounded.
    Q_INVOKABLE QVariantList tableColumnWidths(int block, qreal availableWidth) const;
    Q_INVOKABLE QVariantList tableContentWidths(int block) const;
    // One count per row of a table, the header first, that moves whenever that row's rich text
    // changes (its text as the table grows, a hover or press of one of its links): the table's
    // views redraw those rows alone.
    QList<int> tableRowRevisions(int block) const;
    QList<qreal> columnWidthsOf(int block, std::optional<qreal> availableWidth) const;
    QList<qreal> contentWidthsOf(int block) const;
    // The text of a cell as it shows (for accessibility). A view passes the row's revision so
    // that its binding reads the text again when the row changes while the view stays.
    Q_INVOKABLE QString cellPlainText(int block, int row, int column) const;
    Q_INVOKABLE QString cellPlainText(int block, int row, int column, int revision) const
    {
        Q_UNUSED(revision);
        return cellPlainText(block, row, column);
    }
    // Where a cell's first baseline stands below the top of its text; the cells of a row are
    // set on the lowest of theirs. The revision only ties a binding to the row's text.
    Q_INVOKABLE qreal cellBaseline(int block, int row, int column, int revision) const;
    // The lowest first baseline of a row's cells (row -1 is the header), on which they are set;
    // asked once for the row, not gathered from its cells' views as each comes.
    Q_INVOKABLE qreal rowBaseline(int block, int row, int revision) const;
    // Whether a cell shows its text alone, without bold, code or a link: the view sets such a
    // cell as plain text, which costs it no rich-text document of its own (a streamed table
    // brings dozens of cells into view at each piece).
    Q_INVOKABLE bool cellIsPlain(int block, int row, int column, int revision) const;
    // Where a plain cell's line starts below the top of its text, and the height of that text,
    // as the rich text set them on the block's line height: a plain cell stands and measures as
    // it would as rich text. Both 0 on the face's own line height (plain and rich text agree).
    Q_INVOKABLE qreal cellPlainTop(int block, int row, int column, int revision) const;
    Q_INVOKABLE qreal cellPlainHeight(int block, int row, int column, int revision) const;
    // How far below the top of a bullet's plain-text marker, set in `font` on the block's line
    // height, its text must start for its baseline to meet the one of the item's first line.
    Q_INVOKABLE qreal bulletMarkerTop(int block, const QFont& font) const;

    // The links' pointer feedback and activation, by the token of a shown anchor ("md:<n>").
    Q_INVOKABLE void setHovered(const QString& href, bool entering);
    Q_INVOKABLE void setPressed(const QString& href);
    Q_INVOKABLE void activate(const QString& href);

    // Every link currently shown with a reaction (tests and the room's checks).
    QList<MarkdownLinkDescriptor> interactiveDescriptors() const;
    QString hrefOf(const MarkdownLinkDescriptor& descriptor) const;
    // Where links open when the host does not take them; the browser by default.
    void setUrlLauncher(std::function<bool(const QUrl&)> launcher);
    // The measurer of table columns; the application's face by default.
    void setTextMeasurer(std::unique_ptr<MarkdownTextMeasurer> measurer);

Q_SIGNALS:
    void inputsChanged();
    void htmlRevisionChanged();
    // The hovered or the pressed link changed.
    void hoverChanged();
    void cutChanged();
    // A link the user activated, as written, with its kind ("explicit" or "bare").
    void linkActivated(const QString& url, const QString& kind);

private:
    struct ShownRun {
        MdInlineRun run;
        // The link's token, or 0 when the link shows without a reaction.
        int token = 0;
    };
    // The first line of a cell's text in the view's face: its ascent, and the room its faces
    // take in whole pixels (where a line of a fixed height sets them, at its foot).
    struct CellLine {
        qreal ascent = 0;
        qreal room = 0;
        // The pixel size it was measured at; negative before it was.
        qreal pixelSize = -1;
    };
    struct ShownText {
        QList<ShownRun> runs;
        QSet<int> tokens;
        QString plain;
        // A cell's line, measured once for the several questions a cell's view asks of it.
        mutable CellLine line;
    };
    struct ShownBlock {
        // A long paragraph, bullet, heading or code body shows as several rows, its pieces: then
        // this holds one piece's text, and `wholeText` the block's.
        MdBlock block;
        MdBlockLayout layout;
        ShownText text;
        // Tables: the header, then the body rows.
        QList<ShownText> headerCells;
        QList<QList<ShownText>> bodyCells;
        // The index of the parsed block, and where the piece starts in that block's text.
        qsizetype blockNumber = 0;
        qsizetype pieceOffset = 0;
        // Every link token the row shows, its cells' included.
        QSet<int> tokens;
        int htmlRevision = 0;
        QString wholeText;
        // Tables: the revision of each row, the header first.
        QList<int> tableRowRevisions;
        // Tables: for one measure, the widest cell of each column over the header and the body
        // rows before each row: entry k holds the header and the first k body rows, so a table
        // that grows measures its new rows alone and one whose last row changed drops its entry.
        struct RowWidths {
            QList<QList<qreal>> widest;
            qreal pixelSize = -1;
            bool wrapLinkCells = false;
            bool linkifyBareUrls = false;
        };
        mutable RowWidths rowWidths;

        // Whether a row's view can show `other` in its place: a text or code block of the same
        // place and kind whose shown text changed (the view's rich text is read again when its
        // plain text changes).
        bool grewInPlace(const ShownBlock& other) const
        {
            return blockNumber == other.blockNumber && pieceOffset == other.pieceOffset
                   && layout == other.layout && block.index() == other.block.index()
                   && !std::holds_alternative<MdTable>(block)
                   && (text.plain != other.text.plain || std::holds_alternative<MdCode>(block));
        }
        // Whether `other` is this row's table with the same head and other rows (a table that
        // grows as an answer streams): the row keeps its view and the rows that stayed.
        bool tableGrewInto(const ShownBlock& other) const
        {
            const auto* table = std::get_if<MdTable>(&block);
            const auto* next = std::get_if<MdTable>(&other.block);
            return table && next && blockNumber == other.blockNumber && pieceOffset == other.pieceOffset
                   && layout == other.layout && table->header == next->header
                   && table->aligns == next->aligns;
        }
        // Whether two rows show the same thing (the shown texts follow from these).
        bool sameSource(const ShownBlock& other) const
        {
            return blockNumber == other.blockNumber && pieceOffset == other.pieceOffset
                   && layout == other.layout && block == other.block;
        }
    };

    // A change of the text alone keeps the rows that still show the same thing, with their
    // views; any other input builds every row again.
    void rebuild(bool textOnly = false);
    // The shown text follows the text and the bounds; true when it changed.
    bool updateShownText();
    // The rows of the blocks from `from` on.
    QList<ShownBlock> shownBlocksOf(const QList<MdBlock>& blocks, qsizetype from) const;
    void buildShown(ShownBlock& shown);
    QList<ShownText> buildTableRow(const QStringList& cells, const QString& scope);
    // Builds the cells of a table that grew from `old`, taking over the rows that stayed (the
    // first `keptRows` are known to), and adds the links of the rows it drops to `leaving`.
    void growTable(ShownBlock& next, ShownBlock& old, qsizetype keptRows, QSet<int>& leaving);
    void forgetUnseenLinks();
    // The links of `leaving` that no row built since the last clear of m_seen shows.
    void forgetUnseenOf(const QSet<int>& leaving);
    ShownText buildText(const QString& text, const QString& scope, bool linkify, qsizetype offset = 0);
    bool filterAllows(const MarkdownLinkActivation& activation) const;
    QString htmlOf(const ShownText& text, qreal pixelSize) const;
    qreal blockDesignSize(const ShownBlock& block) const;
    QColor blockColor(const ShownBlock& block) const;
    int tokenOf(const QString& href) const;
    void bumpHtml();
    // The rows showing one of the links of two tokens take their rich text anew.
    void restyleRowsOf(int before, int after);
    const ShownText* cellAt(int block, int row, int column) const;
    // The first line of a cell's text in the view's face, or nothing for a cell that is not.
    std::optional<CellLine> cellLine(int block, int row, int column) const;

    QString m_text;
    QString m_shownText;
    int m_maxLines = 0;
    int m_maxChars = 0;
    bool m_cut = false;
    qreal m_fontSize = 14;
    qreal m_textScale = 1;
    qreal m_lineHeight = 0;
    QColor m_textColor = QColor(0x20, 0x20, 0x20);
    bool m_customLinkStyle = false;
    QColor m_linkColor = QColor(0x57, 0x6B, 0x95);
    bool m_linkUnderline = false;
    bool m_linkifyBareUrls = false;
    bool m_interactiveLinks = true;
    bool m_wrapLinkCells = false;
    QJSValue m_linkFilter;
    bool m_handlesLinkTaps = false;
    bool m_complete = true;

    // Keeps the blocks of the text before its last line, so a growing text is parsed from there.
    MdBlockParser m_parser;
    QList<ShownBlock> m_blocks;
    // The reaction of each shown link: descriptor to token, and back.
    QHash<MarkdownLinkDescriptor, int> m_tokens;
    QHash<int, MarkdownLinkDescriptor> m_descriptors;
    QSet<MarkdownLinkDescriptor> m_seen;
    int m_nextToken = 1;
    int m_hovered = 0;
    int m_pressed = 0;
    int m_htmlRevision = 0;
    std::function<bool(const QUrl&)> m_launcher;
    std::unique_ptr<MarkdownTextMeasurer> m_measurer;
};

} // namespace vandrel
