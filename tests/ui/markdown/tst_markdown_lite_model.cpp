/*
 * Checks a list model that turns markdown text into rows of blocks with rich text, links and table
 * measures, and a second model that serves the body rows of one of its tables. Most tests set
 * options and a text, read back roles, HTML, link descriptors or revisions, and count the signals
 * sent in between. The streaming tests feed one model a growing text and compare it with a fresh
 * model given the same text at once. A measurer of fixed width makes the table widths sums that
 * can be done by hand. The tests share no state; one that needs a model builds its own.
 */
#include "records/markdown/markdown_inline.h"
#include "ui/markdown/markdown_lite_model.h"
#include "ui/markdown/markdown_table_layout.h"
#include "ui/markdown/markdown_table_rows.h"

#include <QAbstractItemModelTester>
#include <QJSEngine>
#include <QSignalSpy>
#include <QTextDocument>
#include <QtTest>

using namespace vandrel;

namespace {

// Seven pixels per UTF-16 unit whatever the size or weight: widths a test can add up.
class SevenPixelMeasurer final : public MarkdownTextMeasurer {
public:
    qreal lineWidth(const QString& text, qreal, int) const override
    {
        // Size and weight are ignored, so bold text and code measure the same as plain text and an
        // expected width depends on the number of units alone: 40 units are 280.
        return 7.0 * static_cast<qreal>(text.size());
    }
};

// "scope start-end kind:url" per link that reacts, in view order.
QStringList mdModelLinks(const MarkdownLiteModel& model)
{
    QStringList lines;
    for (const MarkdownLinkDescriptor& d : model.interactiveDescriptors()) {
        // Kind and URL go in by one two-argument call, made last, so a percent sign followed by a
        // digit inside a URL is not taken for a place marker and replaced.
        lines << QStringLiteral("%1 %2-%3 %4:%5")
                     .arg(d.scope)
                     .arg(d.start)
                     .arg(d.end)
                     .arg(markdownLinkKindName(d.activation.kind), d.activation.url);
    }
    return lines;
}

MarkdownLinkDescriptor mdFirstLinkIn(const MarkdownLiteModel& model, const QString& scope)
{
    // The scope names a block, or a cell as "block:B:table:LINE:COLUMN" with line -1 for the
    // header. Where a scope holds several links the first in view order wins.
    for (const MarkdownLinkDescriptor& d : model.interactiveDescriptors()) {
        if (d.scope == scope)
            return d;
    }
    // No link in that scope gives a default descriptor, so a caller sees the miss when it compares
    // the URL.
    return {};
}

// 19 units of address and 60 of "a" make 79, which is 553 pixels with SevenPixelMeasurer and so
// well over the 220 at which a link cell is capped.
QString mdLongUrl() { return QStringLiteral("https://example.cn/") + QString(60, u'a'); }

// Everything a view reads of a model, a line per row, with each link's handle written as the
// place it stands for (handles are the model's own and differ between two models).
QStringList mdModelShape(const MarkdownLiteModel& model)
{
    // Maps a handle to scope and range, such as "block:1@13-32". That place depends on the text
    // alone, so two models that showed different texts before can still be compared.
    QHash<QString, QString> places;
    for (const MarkdownLinkDescriptor& d : model.interactiveDescriptors())
        places.insert(model.hrefOf(d), QStringLiteral("%1@%2-%3").arg(d.scope).arg(d.start).arg(d.end));
    static const QRegularExpression handle(QStringLiteral("md:[0-9]+"));
    const auto placed = [&places](QString html) {
        QRegularExpressionMatch match;
        // The search goes on behind the place just written, because the replacement changes the
        // string's length and the old offsets no longer hold. A handle that belongs to no link
        // that reacts becomes "?", which shows up as a difference against a model where it is
        // known.
        qsizetype from = 0;
        while ((match = handle.match(html, from)).hasMatch()) {
            const QString place = places.value(match.captured(), QStringLiteral("?"));
            html.replace(match.capturedStart(), match.capturedLength(), place);
            from = match.capturedStart() + place.size();
        }
        return html;
    };
    QStringList lines;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex at = model.index(row);
        QStringList values;
        // Walks the roles as a run of consecutive enum values, so a role added between KindRole
        // and ContinuedRole is compared without a change here, while one added outside that run is
        // missed.
        for (int role = MarkdownLiteModel::KindRole; role <= MarkdownLiteModel::ContinuedRole; ++role) {
            // These two roles are left out because a revision tells how a row came about and not
            // what it shows, and the HTML is added below with its handles replaced.
            if (role != MarkdownLiteModel::HtmlRevisionRole && role != MarkdownLiteModel::HtmlRole)
                values << model.data(at, role).toString();
        }
        values << placed(model.blockHtml(row, 0));
        const int columns = at.data(MarkdownLiteModel::ColumnCountRole).toInt();
        const int bodyRows = at.data(MarkdownLiteModel::RowCountRole).toInt();
        if (columns > 0) {
            // Just the number of revisions goes into the shape. Their values depend on how often a
            // row was redrawn, which differs between a streamed table and one given at once.
            values << QString::number(model.tableRowRevisions(row).size());
            for (const qreal width : model.contentWidthsOf(row))
                values << QString::number(width);
            for (const QVariant& align : model.tableAligns(row))
                values << align.toString();
            // Line -1 is the header and lines from 0 are the body, so a table with two body rows
            // is read at -1, 0 and 1.
            for (int line = -1; line < bodyRows; ++line) {
                for (int column = 0; column < columns; ++column)
                    values << placed(model.cellHtml(row, line, column, 0))
                           << QString::number(model.cellWraps(row, line, column));
            }
        }
        lines << values.join(u'|');
    }
    // The links come last as lines of their own, so a link with the wrong URL or range is caught
    // even where the HTML of its row agrees.
    return lines + mdModelLinks(model);
}

} // namespace

// Qt Test runs the private slots as tests, and a slot named with the suffix _data fills the table
// of rows for the test it is named after. QFETCH reads the columns by name and type, so both must
// match the addColumn calls.
class TestMarkdownLiteModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tableWidths_data()
    {
        QTest::addColumn<QString>("source");
        // A negative value stands for space without a bound; tableWidths() turns it into an empty
        // optional before it asks for the widths.
        QTest::addColumn<qreal>("available");
        QTest::addColumn<bool>("wrapLinkCells");
        QTest::addColumn<bool>("linkify");
        QTest::addColumn<QList<qreal>>("expected");

        const QString shortTable = QStringLiteral("| a | b |\n|---|---|\n| c | d |");
        // One unit is 7 + 18 = 25, raised to the least width of 112. Two columns take 224, and the
        // 376 left of 600 are shared evenly: 112 + 188 = 300.
        QTest::newRow("short table fills 600")
            << shortTable << 600.0 << false << false << QList<qreal>{300, 300};
        // With no bound there is no space left over to share, so the columns stay at the least
        // width.
        QTest::newRow("unbounded gives 112 each")
            << shortTable << -1.0 << false << false << QList<qreal>{112, 112};
        // 40 units = 280 + 18 insets; the space is too small, so the measure stays and it scrolls.
        QTest::newRow("wide table keeps its measure")
            << QStringLiteral("| x | y |\n|---|---|\n| %1 | z |").arg(QString(40, u'w')) << 300.0 << false
            << false << QList<qreal>{298, 112};
        // The address measures 7 × 79 = 553, is cut to 220 and gets the 18 of insets, which makes
        // 238. The neighbour with its single unit stays at 112.
        QTest::newRow("body link cell capped at 220 while link cells wrap")
            << QStringLiteral("| h | i |\n|---|---|\n| %1 | z |").arg(mdLongUrl()) << -1.0 << true << true
            << QList<qreal>{238, 112};
        QTest::newRow("no cap while link cells do not wrap")
            << QStringLiteral("| h | i |\n|---|---|\n| %1 | z |").arg(mdLongUrl()) << -1.0 << false << true
            << QList<qreal>{7.0 * 79 + 18, 112};
        // The label of 40 units measures 280 and is cut to 220, so the column comes to 238 like
        // the one with a bare address. Linkify is off here: an explicit link needs no help to
        // count as one.
        QTest::newRow("explicit link counts its label")
            << QStringLiteral("| h |\n|---|\n| [%1](%2) |").arg(QString(40, u'l'), mdLongUrl()) << -1.0
            << true << false << QList<qreal>{238};
        // The same address as in the body case, but in the header it keeps its full 553 + 18 = 571
        // although link cells wrap.
        QTest::newRow("header link never capped") << QStringLiteral("| %1 |\n|---|\n| z |").arg(mdLongUrl())
                                                  << -1.0 << true << true << QList<qreal>{7.0 * 79 + 18};
        // 20 units are 140 and with insets 158. Were the markers counted, the bold column would
        // come to 24 units and 186, the code column to 22 units and 172.
        QTest::newRow("markers do not count")
            << QStringLiteral("| **%1** | `%2` |\n|---|---|").arg(QString(20, u'b'), QString(20, u'c'))
            << -1.0 << false << false << QList<qreal>{158, 158};
    }

    void tableWidths()
    {
        QFETCH(QString, source);
        QFETCH(qreal, available);
        QFETCH(bool, wrapLinkCells);
        QFETCH(bool, linkify);
        QFETCH(QList<qreal>, expected);
        MarkdownLiteModel model;
        // The measurer is handed over by unique_ptr, so the model owns it and each data row gets a
        // new one.
        model.setTextMeasurer(std::make_unique<SevenPixelMeasurer>());
        model.setWrapLinkCells(wrapLinkCells);
        model.setLinkifyBareUrls(linkify);
        model.setText(source);
        QCOMPARE(
            model.columnWidthsOf(0, available < 0 ? std::optional<qreal>() : std::optional<qreal>(available)),
            expected);
    }

    void columnWidthsAreShared()
    {
        // With insets the columns are 28, 218 and 18, of which the outer two are raised to 112.
        // That makes 442, and the remaining 258 of 700 are split in three parts of 86, whatever
        // the columns hold.
        QCOMPARE(markdownTableColumnWidths({10, 200, 0}, 700.0),
                 (QList<qreal>{112 + 86, 218 + 86, 112 + 86}));
        // No columns must give an empty list, since the spare space cannot be divided by a count
        // of zero.
        QCOMPARE(markdownTableColumnWidths({}, 700.0), QList<qreal>{});
    }

    void linksFollowTheViewOptions_data()
    {
        QTest::addColumn<bool>("linkify");
        QTest::addColumn<bool>("interactive");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("answer: explicit http only")
            << false << true << QString() << QStringList{"block:1 13-32 explicit:https://e.cn/a"};
        QTest::newRow("room: bare links and headings too")
            << true << true << QString()
            << QStringList{"block:0 0-11 bare:http://h.cn", "block:1 0-12 bare:https://b.cn",
                           "block:1 13-32 explicit:https://e.cn/a"};
        // Refusing one link leaves the ranges of the others as they were, because the source they
        // are counted in has not changed.
        QTest::newRow("filter refuses one")
            << true << true << QStringLiteral("https://b.cn")
            << QStringList{"block:0 0-11 bare:http://h.cn", "block:1 13-32 explicit:https://e.cn/a"};
        QTest::newRow("not interactive") << true << false << QString() << QStringList();
    }

    void linksFollowTheViewOptions()
    {
        QFETCH(bool, linkify);
        QFETCH(bool, interactive);
        QFETCH(QString, refused);
        QFETCH(QStringList, expected);
        // One heading with a bare link, then a paragraph with a bare, an explicit and a mailto
        // link. The mailto link is in none of the expected lists, whichever options are set.
        const QString text =
            QStringLiteral("# http://h.cn\nhttps://b.cn [e](https://e.cn/a) [m](mailto:a@b.cn)");
        // Declared before the model so that it is destroyed after it: the filter given to the
        // model is a function living in this engine.
        QJSEngine engine;
        MarkdownLiteModel model;
        model.setLinkifyBareUrls(linkify);
        model.setInteractiveLinks(interactive);
        // Without a refused URL no filter is set at all, so these data rows also cover the model's
        // behaviour with no filter. The script answers undefined for the other links, and that
        // must let a link through; only false refuses it.
        if (!refused.isEmpty())
            model.setLinkFilter(
                engine.evaluate(QStringLiteral("(function(url, kind) { return url === '%1' ? false "
                                               ": undefined })")
                                    .arg(refused)));
        model.setText(text);
        QCOMPARE(mdModelLinks(model), expected);
        // The listing does not depend on the view: bare links and headings always count.
        QStringList listed;
        // Read straight from the text by a free function, so no option of the model above can
        // affect it. The mailto link is missing here as well.
        for (const MarkdownLinkActivation& link : markdownLinkActivations(text))
            listed << markdownLinkKindName(link.kind) + u':' + link.url;
        QCOMPARE(listed, (QStringList{"bare:http://h.cn", "bare:https://b.cn", "explicit:https://e.cn/a"}));
    }

    void headingWithoutLinksShowsItsMarkers()
    {
        MarkdownLiteModel model;
        model.setText(QStringLiteral("## **粗** [a](https://a.cn)"));
        const QString html = model.blockHtml(0, 0);
        QVERIFY2(html.contains(QStringLiteral("**粗** [a](https://a.cn)")), qPrintable(html));
        // The option changes after the text was set, and no second setText follows: the model has
        // to make the heading's HTML anew by itself.
        model.setLinkifyBareUrls(true);
        QVERIFY(!model.blockHtml(0, 0).contains(QStringLiteral("**")));
    }

    void cellLinksHaveTheirOwnDescriptors()
    {
        MarkdownLiteModel model;
        model.setText(QStringLiteral("| [a](https://a.cn) |\n|---|\n| [a](https://a.cn) |"));
        const MarkdownLinkDescriptor header = mdFirstLinkIn(model, QStringLiteral("block:0:table:-1:0"));
        const MarkdownLinkDescriptor body = mdFirstLinkIn(model, QStringLiteral("block:0:table:0:0"));
        QCOMPARE(header.activation.url, QStringLiteral("https://a.cn"));
        QCOMPARE(body.activation, header.activation);
        // The activations are equal, but the handles must differ. Sharing one would make a hover
        // or a press in the header mark the body cell too.
        QVERIFY(model.hrefOf(header) != model.hrefOf(body));
        model.setHovered(model.hrefOf(header), true);
        QVERIFY(model.cellHtml(0, -1, 0, 0).contains(QStringLiteral("text-decoration:underline")));
        // The body link keeps the accent style's own underline but not the hover: it is not
        // the hovered one.
        QCOMPARE(model.hoveredLink(), model.hrefOf(header));
    }

    // A cell of text alone is set as plain text by the view: any mark (bold, code, a link,
    // shown with or without a reaction) keeps it rich, or the mark would be lost.
    void cellsOfTextAloneArePlain_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<bool>("linkify");
        QTest::addColumn<bool>("interactive");
        QTest::addColumn<bool>("plain");
        QTest::newRow("Chinese and digits") << QStringLiteral("第12店 3800 元") << false << true << true;
        // The angle brackets are text here and not markup, so the cell may be plain although its
        // HTML has to escape them.
        QTest::newRow("markup characters") << QStringLiteral("<i>c</i> & 1 < 2") << false << true << true;
        QTest::newRow("empty") << QString() << false << true << true;
        QTest::newRow("bold") << QStringLiteral("共 **40.6%**") << false << true << false;
        QTest::newRow("code") << QStringLiteral("款号 `K-2031`") << false << true << false;
        QTest::newRow("link") << QStringLiteral("[规格](https://docs.example.cn/k)") << false << true
                              << false;
        // A link without reaction still has its colour to show, so the cell stays rich even though
        // no anchor is in it.
        QTest::newRow("link shown without reaction")
            << QStringLiteral("[规格](https://docs.example.cn/k)") << false << false << false;
        QTest::newRow("bare address, linked")
            << QStringLiteral("见 https://docs.example.cn/k") << true << true << false;
        // The same text as in the row above with linkify off. The address is then ordinary text
        // and the cell counts as plain.
        QTest::newRow("bare address, as text")
            << QStringLiteral("见 https://docs.example.cn/k") << false << true << true;
    }

    void cellsOfTextAloneArePlain()
    {
        QFETCH(QString, cell);
        QFETCH(bool, linkify);
        QFETCH(bool, interactive);
        QFETCH(bool, plain);
        MarkdownLiteModel model;
        model.setLinkifyBareUrls(linkify);
        model.setInteractiveLinks(interactive);
        // Both markers take the same cell, which puts it in the header's second column and in the
        // body's first. The other two cells hold one character each and must stay plain whatever
        // stands beside them.
        model.setText(QStringLiteral("| 甲 | %1 |\n| --- | --- |\n| %1 | 乙 |").arg(cell));
        QCOMPARE(model.cellIsPlain(0, -1, 1, 0), plain);
        QCOMPARE(model.cellIsPlain(0, 0, 0, 0), plain);
        QVERIFY(model.cellIsPlain(0, 0, 1, 0));
        QVERIFY(model.cellIsPlain(0, -1, 0, 0));
        // Guards against a plain cell that shows entities or loses characters: Qt's own rich text
        // reader turns the cell's HTML back into text, and the two must agree.
        if (plain) {
            // What the plain cell shows is the text its rich text shows.
            QTextDocument rich;
            rich.setHtml(model.cellHtml(0, 0, 0, 0));
            QCOMPARE(model.cellPlainText(0, 0, 0), rich.toPlainText());
        }
    }

    void hoverAndPressShowInTheText()
    {
        MarkdownLiteModel model;
        // The custom style shows no underline at rest, so an underline counted below can come from
        // the hover alone. The accent style underlines its links at all times.
        model.setCustomLinkStyle(true);
        model.setLinkColor(QColor(0x57, 0x6B, 0x95));
        model.setText(QStringLiteral("[a](https://a.cn) and [b](https://b.cn)"));
        const QList<MarkdownLinkDescriptor> links = model.interactiveDescriptors();
        QCOMPARE(links.size(), 2);
        const QString first = model.hrefOf(links.at(0));
        const QString second = model.hrefOf(links.at(1));
        QVERIFY(!model.blockHtml(0, 0).contains(QStringLiteral("underline")));

        QSignalSpy restyled(&model, &QAbstractItemModel::dataChanged);
        model.setHovered(first, true);
        // One signal for one hover. The spy is not cleared in this test, so the later counts add
        // up: 1 after entering, 2 after leaving, 3 after the first press.
        QCOMPARE(restyled.size(), 1);
        QCOMPARE(model.blockHtml(0, 0).count(QStringLiteral("text-decoration:underline")), 1);
        QCOMPARE(model.data(model.index(0), MarkdownLiteModel::HtmlRole).toString(), model.blockHtml(0, 0));
        // Leaving a link that is not the hovered one changes nothing.
        model.setHovered(second, false);
        QCOMPARE(model.hoveredLink(), first);
        QCOMPARE(restyled.size(), 1);
        model.setHovered(first, false);
        QCOMPARE(model.hoveredLink(), QString());

        // Pressed: the link colour blended 18 % toward #202020.
        model.setPressed(second);
        // Channel by channel, 82 % of the colour plus 18 % of 32: 87 gives 77.1 or 4d, 107 gives
        // 93.5 or 5e, 149 gives 127.94 or 80.
        QVERIFY2(model.blockHtml(0, 0).contains(QStringLiteral("color:#4d5e80")),
                 qPrintable(model.blockHtml(0, 0)));
        // Pressing the link that is pressed already sends nothing, so the count moves by one over
        // both calls.
        model.setPressed(second);
        QCOMPARE(restyled.size(), 3);
        model.setPressed(QString());
        QCOMPARE(model.pressedLink(), QString());
    }

    // The pointer over a link restyles the rows that show it, and no other: a text of many
    // links in many blocks lays out one block again, not the whole text.
    void hoverRestylesOnlyTheRowsOfItsLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("link");
        QTest::addColumn<QList<int>>("rows");
        QString many;
        // The argument fills both markers of the line, so bullet and address carry the same
        // number. Link i stands in row i, which is why link 17 is expected to touch row 17.
        for (int i = 0; i < 40; ++i)
            many += QStringLiteral("- 第%1项 [详情](https://a.cn/%1)\n").arg(i);
        QTest::newRow("one bullet of forty") << many << 17 << QList<int>{17};
        QTest::newRow("a table cell") << QStringLiteral(
            "前言 [a](https://a.cn)\n\n| 款号 | 链接 |\n| --- | --- |\n| A | [b](https://b.cn) |")
                                      << 1 << QList<int>{1};
        // The empty lines make three blocks, so the second link is in row 2. Row 0 shows the same
        // address and must stay untouched, because the hover follows the handle and not the URL.
        QTest::newRow("the same link in two blocks")
            << QStringLiteral("[a](https://a.cn)\n\n中间\n\n[a](https://a.cn)") << 1 << QList<int>{2};
    }

    void hoverRestylesOnlyTheRowsOfItsLinks()
    {
        QFETCH(QString, text);
        QFETCH(int, link);
        QFETCH(QList<int>, rows);
        MarkdownLiteModel model;
        model.setText(text);
        const QString href = model.hrefOf(model.interactiveDescriptors().value(link));
        // An index past the end gives a default descriptor and an empty handle. Without this check
        // a wrong index in the data would look like a hover that restyles nothing.
        QVERIFY(!href.isEmpty());
        QSignalSpy restyled(&model, &QAbstractItemModel::dataChanged);
        // Emitted when rich text has to be read again throughout the view. The count of 0 at the
        // end shows that a hover does not take that way.
        QSignalSpy everything(&model, &MarkdownLiteModel::htmlRevisionChanged);
        // Entering and leaving must touch the same rows, since the underline has to go from the
        // very places it was drawn in.
        for (const bool entering : {true, false}) {
            restyled.clear();
            model.setHovered(href, entering);
            QList<int> changed;
            for (const QList<QVariant>& change : std::as_const(restyled)) {
                // The signal carries first index, last index and roles. A range over several rows
                // would make a view lay out rows that have not changed, so both ends must be the
                // same row.
                QCOMPARE(change.at(0).toModelIndex().row(), change.at(1).toModelIndex().row());
                changed << change.at(0).toModelIndex().row();
                const auto roles = change.at(2).value<QList<int>>();
                QVERIFY(roles.contains(MarkdownLiteModel::HtmlRevisionRole));
            }
            QCOMPARE(changed, rows);
        }
        QCOMPARE(everything.size(), 0);
    }

    void accentLinksAreUnderlinedAndPressDarkens()
    {
        MarkdownLiteModel model;
        model.setText(QStringLiteral("[a](https://a.cn)"));
        const QString href = model.hrefOf(model.interactiveDescriptors().value(0));
        QVERIFY(model.blockHtml(0, 0).contains(QStringLiteral("color:#c25e3f;text-decoration:underline")));
        model.setPressed(href);
        // The same 18 % blend toward 32 as in the custom style: c2, 5e and 3f (194, 94, 63) give
        // 164.84, 82.84 and 57.42, rounded to a5, 53 and 39.
        QVERIFY(model.blockHtml(0, 0).contains(QStringLiteral("color:#a55339")));
    }

    void linksKeepTheirHandleWhileShown()
    {
        MarkdownLiteModel model;
        model.setText(QStringLiteral("[a](https://a.cn)\n\n[b](https://b.cn)"));
        const QList<MarkdownLinkDescriptor> before = model.interactiveDescriptors();
        const QString keptHref = model.hrefOf(before.at(0));
        const QString goneHref = model.hrefOf(before.at(1));
        // The hover is put on the link that will vanish and the press on the one that stays, so a
        // single new text shows both outcomes.
        model.setHovered(goneHref, true);
        model.setPressed(keptHref);

        model.setText(QStringLiteral("[a](https://a.cn)\n\nno link now"));
        QCOMPARE(model.hrefOf(before.at(0)), keptHref);
        // A descriptor kept from before can outlive its link. Asking for its handle then gives an
        // empty string and not the handle of some other link.
        QCOMPARE(model.hrefOf(before.at(1)), QString());
        QCOMPARE(model.pressedLink(), keptHref);
        // The hover is dropped together with its link; otherwise hoveredLink() would go on naming
        // a handle that nothing shows.
        QCOMPARE(model.hoveredLink(), QString());

        // A tap on a link released in the meantime does nothing.
        QSignalSpy taps(&model, &MarkdownLiteModel::linkActivated);
        // With this on, activate() reports through linkActivated and does not open the address, so
        // the spy sees the taps and no browser starts.
        model.setHandlesLinkTaps(true);
        model.activate(goneHref);
        QCOMPARE(taps.size(), 0);
        model.activate(keptHref);
        QCOMPARE(taps.size(), 1);
        QCOMPARE(taps.at(0).at(0).toString(), QStringLiteral("https://a.cn"));
        QCOMPARE(taps.at(0).at(1).toString(), QStringLiteral("explicit"));
    }

    void identicalLinksAreDistinct()
    {
        MarkdownLiteModel model;
        model.setLinkifyBareUrls(true);
        // URL, kind and block are the same for both, so nothing but the range tells them apart:
        // 0-12 and 13-25.
        model.setText(QStringLiteral("https://a.cn https://a.cn"));
        const QList<MarkdownLinkDescriptor> links = model.interactiveDescriptors();
        QCOMPARE(links.size(), 2);
        QVERIFY(model.hrefOf(links.at(0)) != model.hrefOf(links.at(1)));
    }

    void activationRoutes_data()
    {
        QTest::addColumn<bool>("hostTakesTaps");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("hostSignals");
        QTest::addColumn<QStringList>("launched");

        QTest::newRow("host takes the tap")
            << true << QStringLiteral("[a](https://a.cn/x)") << 1 << QStringList();
        // The launcher gets a QUrl, which lowers the scheme's case. The upper-case HTTP in the
        // text must still be recognised as a scheme that may be opened.
        QTest::newRow("opens http itself")
            << false << QStringLiteral("[a](HTTP://a.cn/x)") << 0 << QStringList{"http://a.cn/x"};
    }

    void activationRoutes()
    {
        QFETCH(bool, hostTakesTaps);
        QFETCH(QString, text);
        QFETCH(int, hostSignals);
        QFETCH(QStringList, launched);
        QStringList opened;
        MarkdownLiteModel model;
        // Stands in for the system's browser and records what would be opened. The list is
        // captured by reference and declared before the model, so it outlives the launcher stored
        // there.
        model.setUrlLauncher([&opened](const QUrl& url) {
            opened << url.toString();
            return true;
        });
        model.setHandlesLinkTaps(hostTakesTaps);
        model.setText(text);
        QSignalSpy taps(&model, &MarkdownLiteModel::linkActivated);
        model.activate(model.hrefOf(model.interactiveDescriptors().value(0)));
        QCOMPARE(taps.size(), hostSignals);
        QCOMPARE(opened, launched);
    }

    // The keyboard's stops on a block's links: each link that reacts, where it stands in the
    // block's shown text (bold and code markers gone), with its anchor; none for a link without a
    // reaction or in a view whose links only show.
    void blockLinksTellWhereEachLinkStands()
    {
        MarkdownLiteModel model;
        // Source and shown offsets differ here: "销售看板" starts at 9 in the shown text, but its
        // opening bracket is at 15 in the source because of the bold, code and link markers.
        model.setText(
            QStringLiteral("**本周** `12%` 详见[销售看板](https://bi.example.cn/s)和[邮件](mailto:a@b.cn)，"
                           "[日报](https://bi.example.cn/d)。"));
        const QVariantList links = model.blockLinks(0, 0);
        QCOMPARE(links.size(), 2);
        const QString shown = model.data(model.index(0), MarkdownLiteModel::PlainTextRole).toString();
        const QList<MarkdownLinkDescriptor> reacting = model.interactiveDescriptors();
        QCOMPARE(reacting.size(), 2);
        // The mail link between the two must be skipped without a gap, so that stop i belongs to
        // descriptor i. Its label still counts in the shown text, which puts "日报" at 17-19.
        for (int i = 0; i < 2; ++i) {
            const QVariantMap link = links.at(i).toMap();
            const int start = link.value(QStringLiteral("start")).toInt();
            const int end = link.value(QStringLiteral("end")).toInt();
            QCOMPARE(shown.mid(start, end - start), link.value(QStringLiteral("text")).toString());
            QCOMPARE(link.value(QStringLiteral("href")).toString(), model.hrefOf(reacting.at(i)));
        }
        QCOMPARE(links.at(0).toMap().value(QStringLiteral("text")).toString(), QStringLiteral("销售看板"));
        QCOMPARE(links.at(1).toMap().value(QStringLiteral("text")).toString(), QStringLiteral("日报"));
        QCOMPARE(links.at(0).toMap().value(QStringLiteral("start")).toInt(),
                 int(shown.indexOf(QStringLiteral("销售看板"))));
        // A row past the end or before the start gives no stops, so a view may ask with an index
        // that has just gone out of date.
        QVERIFY(model.blockLinks(1, 0).isEmpty());
        QVERIFY(model.blockLinks(-1, 0).isEmpty());
        model.setInteractiveLinks(false);
        QVERIFY(model.blockLinks(0, 0).isEmpty());
    }

    void openingSwallowsFailures()
    {
        int calls = 0;
        // Counts before it throws, so the total tells which addresses reached the launcher at all.
        const auto failing = [&calls](const QUrl&) -> bool {
            ++calls;
            throw std::runtime_error("no browser");
        };
        openMarkdownHttpUrl(QStringLiteral("https://a.cn"), failing);
        openMarkdownHttpUrl(QStringLiteral("mailto:a@b.cn"), failing);
        openMarkdownHttpUrl(QStringLiteral("file:///etc/passwd"), failing);
        // Just the https address gets through. The mailto and file addresses are turned away
        // before the launcher is called, and the exception of the one call does not leave
        // openMarkdownHttpUrl().
        QCOMPARE(calls, 1);
    }

    void nonHttpLinksShowWithoutReaction()
    {
        MarkdownLiteModel model;
        model.setText(QStringLiteral("[m](mailto:a@b.cn)"));
        QVERIFY(model.interactiveDescriptors().isEmpty());
        const QString html = model.blockHtml(0, 0);
        // Without an anchor there is nothing to tap, yet the accent colour is still there, so the
        // link is recognisable as one.
        QVERIFY(!html.contains(QStringLiteral("<a ")));
        QVERIFY(html.contains(QStringLiteral("color:#c25e3f")));
    }

    void textIsEscaped()
    {
        MarkdownLiteModel model;
        // Markup written by hand is tested both in running text and inside a code span, since
        // either could let a tag through into the rich text. The single line break has to turn
        // into a br tag.
        model.setText(QStringLiteral("<b>x</b> & `<i>`\nnext"));
        const QString html = model.blockHtml(0, 0);
        QVERIFY2(html.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; ")), qPrintable(html));
        QVERIFY(html.contains(QStringLiteral("&lt;i&gt;")));
        QVERIFY(html.contains(QStringLiteral("<br>next")));
    }

    void aGrowingTextRemakesOnlyItsLastRows()
    {
        MarkdownLiteModel model;
        // Checks the model's structure and signals at each change and fails the running test when,
        // say, rows are inserted without the matching begin and end calls.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QString line = QStringLiteral(
            "本周门店销售额环比上升，外套与针织品贡献最多，详见 [报表](https://example.cn/r)。\n");
        // The paragraph has 120 lines of 54 units, 6480 in all, far too long for one row. The
        // heading before it and the table after it show whether the neighbours survive its growth.
        const QString whole = QStringLiteral("## 结论\n") + line.repeated(120)
                              + QStringLiteral("\n| 门店 | 销售额 |\n|---|---|\n| 一店 | 12 |");
        // The spies are in place before the first text, so filling an empty model must not send a
        // reset either.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy html(&model, &MarkdownLiteModel::htmlRevisionChanged);

        model.setText(whole.first(100));
        const int initialRows = model.rowCount();
        int lastRows = initialRows;
        // Steps of 173 are no multiple of the line's 54 units, so the cuts fall at changing
        // places: within words, links and, near the end, the table. The loop stops short of the
        // full length, which is set after it.
        for (qsizetype end = 100 + 173; end < whole.size(); end += 173) {
            removed.clear();
            inserted.clear();
            model.setText(whole.first(end));
            // At most the last row of the shorter text goes; whatever replaces it comes after
            // the rows that stayed.
            QVERIFY(removed.size() <= 1);
            // Often nothing is removed, as a last row may also change in place. The signal's
            // arguments 1 and 2 are the first and last row taken out.
            if (!removed.isEmpty()) {
                QCOMPARE(removed.first().at(1).toInt(), lastRows - 1);
                QCOMPARE(removed.first().at(2).toInt(), lastRows - 1);
            }
            for (const QList<QVariant>& insert : std::as_const(inserted))
                QVERIFY(insert.at(1).toInt() >= lastRows - 1);
            lastRows = model.rowCount();
        }
        model.setText(whole);
        QCOMPARE(reset.size(), 0);
        // Rich text is read again only by the rows that were made anew.
        QCOMPARE(html.size(), 0);

        // The rows of the grown text are those of the whole text shown at once: the long
        // paragraph in pieces of its lines, with their links under the paragraph's own scope.
        MarkdownLiteModel fresh;
        fresh.setText(whole);
        QCOMPARE(model.rowCount(), fresh.rowCount());
        QVERIFY(model.rowCount() > 4);
        QString paragraph;
        for (int row = 0; row < model.rowCount(); ++row) {
            for (int role = MarkdownLiteModel::KindRole; role <= MarkdownLiteModel::RowCountRole; ++role)
                QCOMPARE(model.data(model.index(row), role), fresh.data(fresh.index(row), role));
            // The HTML is compared with its link handles as they are, unlike in mdModelShape().
            // The links must therefore have been numbered in the same order as in a text given at
            // once.
            QCOMPARE(model.blockHtml(row, 0), fresh.blockHtml(row, 0));
            if (row > 0
                && model.data(model.index(row), MarkdownLiteModel::KindRole).toString()
                       == QStringLiteral("paragraph")) {
                // The pieces of one paragraph follow each other without a gap, so they look like a
                // single block. The line break between two pieces belongs to neither row and is
                // put back here.
                if (!paragraph.isEmpty()) {
                    QCOMPARE(model.data(model.index(row), MarkdownLiteModel::GapBeforeRole).toInt(), 0);
                    paragraph += u'\n';
                }
                paragraph += model.data(model.index(row), MarkdownLiteModel::PlainTextRole).toString();
            }
        }
        QCOMPARE(paragraph, visibleMarkdownText(line.repeated(120).trimmed()));
        QCOMPARE(mdModelLinks(model), mdModelLinks(fresh));
        const QStringList links = mdModelLinks(model);
        QCOMPARE(links.size(), 120);
        const qsizetype linkAt = line.indexOf(u'[');
        // Ranges run through the whole paragraph and do not start again in each piece. A line has
        // 54 units with the bracket at 26, so the last link is at 119 × 54 + 26 = 6452 and ends 26
        // later at 6478.
        QCOMPARE(links.last(), QStringLiteral("block:1 %1-%2 explicit:https://example.cn/r")
                                   .arg(119 * line.size() + linkAt)
                                   .arg(119 * line.size() + linkAt + 26));
        QCOMPARE(model.cellPlainText(model.rowCount() - 1, 0, 1), QStringLiteral("12"));
    }

    // A text streamed in pieces shows, after each piece, exactly what the same text shows when
    // given at once, however it is cut: a table whose second line turns out to be no delimiter
    // row, a fence opened midway, a heading line completed by the next piece, CRLF line ends,
    // links in cells and blocks shown in pieces. A text that is no continuation of the last one
    // (rewritten or shortened) is taken afresh, with the same result.
    void aStreamedTextShowsWhatTheWholeTextShows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("everyCut");
        QTest::addColumn<bool>("linkify");
        // One body row has a cell too many and one has two too few, and a line without pipes ends
        // the table, so the cuts also pass through rows that do not fit the header.
        QTest::newRow("a table with links between paragraphs")
            << QStringLiteral("各门店：\n\n| 门店 | 链接 | 销量 |\n| :--- | :---: | ---: |\n"
                              "| 一店 | [报表](https://a.cn/1) | 12 |\n| 二店 | https://a.cn/2 | 8 |\n"
                              "| 三店 | | 7 | 多余 |\n| 四店 |\n以上。\n")
            << true << true;
        // With "|---|--" received, the second line could still become a delimiter row, and the x
        // then rules that out. A table shown up to that point has to turn back into text.
        QTest::newRow("a table head whose delimiter row is none")
            << QStringLiteral("| 门店 | 销量 |\n| 一店 | 12 |\n\n| a | b |\n|---|--x|\n| c | d |\n") << true
            << false;
        // Pipe lines inside the fence must stay code, and the last fence has no end. Between the
        // cuts the text behind a fence changes from code to paragraph or the other way round.
        QTest::newRow("a fence opened midway") << QStringLiteral(
            "说明\n```sql\nselect 1;\n| a | b |\n|---|---|\n```\n后文 [链](https://a.cn)\n```\n未完")
                                               << true << true;
        QTest::newRow("a heading completed by the next piece") << QStringLiteral(
            "## 结\n## 结论 [链接](https://a.cn/h)\n正文\n###补充\n### 补充说明\n注释\n- 条目")
                                                               << true << false;
        // Among the cuts are those between the carriage return and the line feed, where half a
        // line end must not be shown as text or counted as a line of its own.
        QTest::newRow("crlf") << QStringLiteral(
            "## 结论\r\n| a | b |\r\n|---|---|\r\n| 1 | [x](https://a.cn) |\r\n尾\r\n")
                              << true << true;
        QTest::newRow("quick prompts") << QStringLiteral(
            "你可以这样问我：\n- 本月销量？\n- 库存？\n\n其它\n- 不是\n| q | r |\n|---|---|\n- 后")
                                       << true << false;
        const QString line = QStringLiteral("本周门店销售额环比上升，详见 [报表](https://example.cn/r)。\n");
        QTest::newRow("a long paragraph in pieces and a long table")
            << QStringLiteral("## 结论\n") + line.repeated(140)
                   + QStringLiteral("\n| 门店 | 销售额 |\n|---|---|\n")
                   + QStringLiteral("| 第N店 | [表](https://a.cn/t) |\n").repeated(60) + QStringLiteral("完")
            << false << true;
    }

    void aStreamedTextShowsWhatTheWholeTextShows()
    {
        QFETCH(QString, text);
        QFETCH(bool, everyCut);
        QFETCH(bool, linkify);
        // Builds a new model for each comparison, with the same measurer and linkify option as the
        // streamed one. A difference in the shape can then come only from the way the text
        // arrived.
        const auto shapeOf = [linkify](const QString& whole) {
            MarkdownLiteModel fresh;
            fresh.setTextMeasurer(std::make_unique<SevenPixelMeasurer>());
            fresh.setLinkifyBareUrls(linkify);
            fresh.setText(whole);
            return mdModelShape(fresh);
        };
        // Two pieces at every cut (short texts), and steady pieces of several sizes.
        QList<QList<qsizetype>> cutLists;
        // everyCut stands in the loop's condition, so a long text skips this part. For a short one
        // each position gives one list of two pieces, the text up to the cut and then the whole.
        for (qsizetype cut = 1; everyCut && cut < text.size(); ++cut)
            cutLists.append({cut, text.size()});
        for (const qsizetype step : {3, 7, 64, 500}) {
            // A long text in the smallest pieces shows nothing the larger ones do not.
            if (!everyCut && step < 64)
                continue;
            QList<qsizetype> cuts;
            for (qsizetype at = step; at < text.size(); at += step)
                cuts.append(at);
            // The full length is added apart because the loop stops before it. A text shorter than
            // the step gives a list with this one entry.
            cuts.append(text.size());
            cutLists.append(cuts);
        }
        for (const QList<qsizetype>& cuts : std::as_const(cutLists)) {
            MarkdownLiteModel model;
            model.setTextMeasurer(std::make_unique<SevenPixelMeasurer>());
            model.setLinkifyBareUrls(linkify);
            QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
            for (const qsizetype cut : cuts) {
                // The same model goes through all cuts of a list, so an error left behind by an
                // early piece is still there to be found at a later one.
                model.setText(text.first(cut));
                const QStringList shown = mdModelShape(model);
                const QStringList whole = shapeOf(text.first(cut));
                // Names the cut and the first step of the list before the comparison fails, since
                // the comparison itself knows nothing of the cutting.
                if (shown != whole)
                    qWarning() << "cut at" << cut << "of" << cuts.first() << "linkify" << linkify;
                QCOMPARE(shown, whole);
            }
            // Rewritten or shortened: taken afresh.
            for (const QString& other :
                 {text.first(text.size() / 2), QStringLiteral("# 新\n") + text, text}) {
                model.setText(other);
                QCOMPARE(mdModelShape(model), shapeOf(other));
            }
        }
    }

    // A paragraph that grows within its last piece keeps that row (and so its view): the row
    // changes in place and shows what a model given the longer text at once shows.
    void aGrowingLastPieceChangesInPlace()
    {
        MarkdownLiteModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The first text ends in the middle of a word, and the next one ends within an open bold
        // mark. The row has to be read again as a whole, since markers that close later change
        // what stood there before.
        model.setText(QStringLiteral("## 结论\n本周销售"));
        QCOMPARE(model.rowCount(), 2);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        for (const QString& text :
             {QStringLiteral("## 结论\n本周销售额上升，**外套"),
              QStringLiteral(
                  "## 结论\n本周销售额上升，**外套**贡献最多\n详见 [报表](https://example.cn/r)")}) {
            changed.clear();
            model.setText(text);
            // One signal for row 1 and none for the heading in row 0, which has not changed. The
            // insert and remove counts below run over both texts together.
            QCOMPARE(changed.size(), 1);
            QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
            QCOMPARE(changed.first().at(1).toModelIndex().row(), 1);
            MarkdownLiteModel fresh;
            fresh.setText(text);
            QCOMPARE(model.rowCount(), fresh.rowCount());
            for (int row = 0; row < model.rowCount(); ++row) {
                for (int role = MarkdownLiteModel::KindRole; role <= MarkdownLiteModel::RowCountRole; ++role)
                    QCOMPARE(model.data(model.index(row), role), fresh.data(fresh.index(row), role));
                QCOMPARE(model.blockHtml(row, 0), fresh.blockHtml(row, 0));
            }
            QCOMPARE(mdModelLinks(model), mdModelLinks(fresh));
        }
        QCOMPARE(removed.size(), 0);
        QCOMPARE(inserted.size(), 0);
        // A bullet after it is a row of its own.
        model.setText(model.text() + QStringLiteral("\n- 继续"));
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(removed.size(), 0);
        QCOMPARE(inserted.size(), 1);
    }

    // However long one block of the text, no row holds more than a view lays out in a moment:
    // long paragraphs, bullets, headings and code bodies show in pieces, table cells their
    // first kMarkdownCellChars.
    void longBlocksShowInBoundedRows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("rows");
        // 1,048,576 characters without a line break to cut at. Spread over the expected 256 rows
        // they make 4096 a row.
        const QString megabyte = QString(1 << 20, u'字');
        QTest::newRow("a megabyte line") << megabyte << QStringLiteral("paragraph") << 256;
        // 10,000 characters need a third row behind two of 4096, which leaves 1808 for it. The
        // heading of 9000 leaves 808 in the same way, and the 20,000 of code need five rows.
        QTest::newRow("a long bullet")
            << QStringLiteral("- ") + QString(10000, u'项') << QStringLiteral("bullet") << 3;
        QTest::newRow("a long heading")
            << QStringLiteral("## ") + QString(9000, u'题') << QStringLiteral("heading") << 3;
        QTest::newRow("a long code line")
            << QStringLiteral("```\n") + QString(20000, u'x') + QStringLiteral("\n```")
            << QStringLiteral("code") << 5;
        // A table stays a single row of the model however long its cells are, so the bound has to
        // come from cutting the cell's text.
        QTest::newRow("a long table cell") << QStringLiteral("| 款号 | 说明 |\n| --- | --- |\n| A | ")
                                                  + QString(100000, u'长') + QStringLiteral(" |")
                                           << QStringLiteral("table") << 1;
    }

    void longBlocksShowInBoundedRows()
    {
        QFETCH(QString, text);
        QFETCH(QString, kind);
        QFETCH(int, rows);
        MarkdownLiteModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setText(text);
        QCOMPARE(model.rowCount(), rows);
        qsizetype shown = 0;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex at = model.index(row);
            QCOMPARE(at.data(MarkdownLiteModel::KindRole).toString(), kind);
            // Row 0 starts the block and the rest continue it, which lets a view draw the bullet
            // or the frame of a code block once.
            QCOMPARE(at.data(MarkdownLiteModel::ContinuedRole).toBool(), row > 0);
            QCOMPARE(at.data(MarkdownLiteModel::GapBeforeRole).toInt(), 0);
            const QString piece = kind == QLatin1String("code")
                                      ? at.data(MarkdownLiteModel::CodeTextRole).toString()
                                      : at.data(MarkdownLiteModel::PlainTextRole).toString();
            QVERIFY(piece.size() <= kMarkdownLineChars);
            shown += piece.size();
        }
        if (kind == QLatin1String("table")) {
            QCOMPARE(model.cellPlainText(0, 0, 1).size(), kMarkdownCellChars);
            QVERIFY(model.contentWidthsOf(0).value(1) > 0);
        } else {
            // Within a line, pieces follow one another with nothing left out.
            QCOMPARE(shown, kind == QLatin1String("code")
                                ? 20000
                                : text.size() - text.indexOf(QString(1, text.back())));
        }
        // A bullet shown in pieces asks its whole text, from its last piece only.
        if (kind == QLatin1String("bullet")) {
            QCOMPARE(model.index(rows - 1).data(MarkdownLiteModel::PromptTextRole).toString(),
                     QString(10000, u'项'));
        }
    }

    // A table streaming in a row at a time changes its row in place: the rows it had keep their
    // revisions (their views are not redrawn), a row that was still coming moves on, and the
    // result is what the whole text shows at once.
    void aGrowingTableChangesInPlace()
    {
        // No measurer is set here, so the widths come from the model's default one. They are
        // compared with those of a second model and not with numbers.
        MarkdownLiteModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QString text =
            QStringLiteral("各门店：\n\n| 门店 | 链接 |\n| --- | --- |\n| 一店 | [报表](https://a.cn/1) |\n");
        model.setText(text);
        QCOMPARE(model.rowCount(), 2);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        const QString firstLink = model.hrefOf(model.interactiveDescriptors().value(0));
        QVERIFY(!firstLink.isEmpty());
        for (int row = 2; row <= 60; ++row) {
            // Entry 0 is the header's revision and body row i has entry i + 1, so the list grows
            // at its end and a comparison of its front covers the rows that were there before.
            const QList<int> before = model.tableRowRevisions(1);
            // Half a row first, then the rest of it.
            text += QStringLiteral("| 第%1店 | [报表](https://a.cn/").arg(row);
            model.setText(text);
            const QList<int> half = model.tableRowRevisions(1);
            QCOMPARE(half.first(before.size()), before);
            text += QString::number(row) + QStringLiteral(") |\n");
            model.setText(text);
            const QList<int> after = model.tableRowRevisions(1);
            // After body row number row is complete there are that many body rows and the header.
            // The first pass, with row = 2, has to give 3.
            QCOMPARE(after.size(), row + 1);
            QCOMPARE(after.first(before.size()), before);
            QVERIFY(after.last() != half.last());
        }
        QCOMPARE(removed.size(), 0);
        QCOMPARE(inserted.size(), 0);
        // The first row's link kept its handle all along.
        QCOMPARE(model.hrefOf(model.interactiveDescriptors().value(0)), firstLink);

        MarkdownLiteModel fresh;
        fresh.setText(text);
        QCOMPARE(mdModelLinks(model), mdModelLinks(fresh));
        QCOMPARE(model.contentWidthsOf(1), fresh.contentWidthsOf(1));
        for (int row = -1; row < 60; ++row) {
            for (int column = 0; column < 2; ++column)
                QCOMPARE(model.cellHtml(1, row, column, 0), fresh.cellHtml(1, row, column, 0));
        }
        // A hover redraws the row of its link alone.
        const QList<int> still = model.tableRowRevisions(1);
        model.setHovered(model.hrefOf(model.interactiveDescriptors().value(30)), true);
        const QList<int> hovered = model.tableRowRevisions(1);
        // Each body row has one link, so link 30 is in body row 30. The header takes entry 0 of
        // the list, which makes the changed entry 31.
        for (qsizetype line = 0; line < still.size(); ++line)
            QCOMPARE(hovered.at(line) != still.at(line), line == 31);
    }

    // The table view's row model follows a table streaming in: its body rows come by insertion
    // alone, the header's revision stands apart, and its measures change (and say so) only when
    // a new row widens a column or the space changes.
    void tableRowsFollowAStreamedTable_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("widens");
        QTest::addColumn<QList<qreal>>("contents");

        // Seven pixels a unit: the header's "门店" and "销量" are 14 wide, the first row's 21.
        QTest::newRow("narrower row") << QStringLiteral("| 二 | 8 |") << false << QList<qreal>{21, 14};
        QTest::newRow("wider first column")
            << QStringLiteral("| 第二十店 | 8 |") << true << QList<qreal>{28, 14};
        QTest::newRow("wider second column")
            << QStringLiteral("| 二 | 123456 |") << true << QList<qreal>{21, 42};
    }

    void tableRowsFollowAStreamedTable()
    {
        QFETCH(QString, row);
        QFETCH(bool, widens);
        QFETCH(QList<qreal>, contents);
        MarkdownLiteModel document;
        document.setTextMeasurer(std::make_unique<SevenPixelMeasurer>());
        QString text = QStringLiteral("各门店：\n\n| 门店 | 销量 |\n| --- | ---: |\n| 第一店 | 12 |\n");
        document.setText(text);
        MarkdownTableRows rows;
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        rows.setDocument(&document);
        // Block 0 is the paragraph in front of the table, so the table is row 1 of the document.
        rows.setBlock(1);
        rows.setAvailableWidth(600);
        QCOMPARE(rows.rowCount(), 1);
        // Both columns are at the least width of 112 and get half of the remaining 376. Content of
        // 21 or 42 pixels does not change that, so a wider row moves the content widths but not
        // the column widths.
        QCOMPARE(rows.columnWidthList(), (QList<qreal>{300, 300}));
        QCOMPARE(rows.aligns(), (QVariantList{QStringLiteral("left"), QStringLiteral("right")}));
        QSignalSpy measures(&rows, &MarkdownTableRows::measuresChanged);
        const int revision = rows.measureRevision();
        QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
        text += row + u'\n';
        document.setText(text);
        QCOMPARE(rows.rowCount(), 2);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(reset.size() + removed.size(), 0);
        // The signal follows the content widths: "第二十店" raises the first from 21 to 28 and
        // "123456" the second from 14 to 42. The narrower row leaves both alone, and nothing may
        // be sent.
        QCOMPARE(measures.size(), widens ? 1 : 0);
        QCOMPARE(rows.contentWidths(), (QVariantList{contents.at(0), contents.at(1)}));
        // Each cell reads its own column's measures; the revision it reads them with moves with
        // the lists, and past the last column there is nothing to read.
        QCOMPARE(rows.measureRevision() != revision, widens);
        QCOMPARE(rows.measuredColumns(), 2);
        for (int column = 0; column < 2; ++column) {
            QCOMPARE(rows.columnWidthAt(column, 0), rows.columnWidthList().at(column));
            QCOMPARE(rows.contentWidthAt(column, 0), contents.at(column));
            QCOMPARE(rows.alignAt(column, 0), rows.aligns().at(column).toString());
        }
        // Indexes outside the columns give 0 or "left". A cell that asks while the number of
        // columns changes gets a usable value.
        QCOMPARE(rows.columnWidthAt(2, 0), 0.0);
        QCOMPARE(rows.contentWidthAt(-1, 0), 0.0);
        QCOMPARE(rows.alignAt(2, 0), QStringLiteral("left"));
        // Where the space has no bound each column takes at least 112.
        QCOMPARE(rows.naturalWidth(), 224.0);
        rows.setAvailableWidth(-1);
        QCOMPARE(rows.columnWidthList(), (QList<qreal>{112, 112}));
        QCOMPARE(rows.tableWidth(), 224.0);

        // A hover of a link in the header redraws the header alone.
        text = QStringLiteral("| [门店](https://a.cn/1) | 销量 |\n| --- | ---: |\n| 一店 | 12 |\n");
        // The new text has a single block, so for a moment the rows model points at block 1, which
        // is gone. It has to bear that until setBlock(0) follows.
        document.setText(text);
        rows.setBlock(0);
        const int header = rows.headerRevision();
        const QVariant first = rows.data(rows.index(0), MarkdownTableRows::RevisionRole);
        document.setHovered(document.hrefOf(document.interactiveDescriptors().value(0)), true);
        // Header and body have separate revisions. Were they one, a hover in the header would
        // redraw the body rows as well.
        QVERIFY(rows.headerRevision() != header);
        QCOMPARE(rows.data(rows.index(0), MarkdownTableRows::RevisionRole), first);
    }

    // A row streamed in halves is drawn again when its rest comes, in the document that grows
    // and in another document that takes its place (an answer's text once it is complete).
    void aRowStreamedInHalvesIsDrawnAgain()
    {
        const QString head = QStringLiteral("| 面料 | 销量 | 环比 |\n| --- | ---: | ---: |\n");
        MarkdownLiteModel document;
        document.setTextMeasurer(std::make_unique<SevenPixelMeasurer>());
        // The row breaks off inside its second cell and has no third one. It still counts as a
        // body row, so its completion is a change of row 0 and not an insertion.
        document.setText(head + QStringLiteral("| 亚麻 | 5,2"));
        MarkdownTableRows rows;
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        rows.setDocument(&document);
        rows.setBlock(0);
        QCOMPARE(rows.rowCount(), 1);
        QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
        const QString whole = head + QStringLiteral("| 亚麻 | 5,200 | +12.4% |\n| 天丝 | 3,980 | +6.1% |\n");
        document.setText(whole);
        QCOMPARE(rows.rowCount(), 2);
        QCOMPARE(changed.size(), 1);
        // The new second row comes by insertion and adds nothing to this count, so the one change
        // belongs to the row that was completed.
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);

        MarkdownLiteModel complete;
        complete.setTextMeasurer(std::make_unique<SevenPixelMeasurer>());
        complete.setText(whole);
        QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
        QSignalSpy header(&rows, &MarkdownTableRows::headerRevisionChanged);
        // Both documents hold the same text at this point. The reset and the header's signal
        // therefore come from the change of document, not from any difference in content.
        rows.setDocument(&complete);
        QCOMPARE(rows.rowCount(), 2);
        QCOMPARE(reset.size(), 1);
        QCOMPARE(header.size(), 1);
    }

    void blockRoles()
    {
        MarkdownLiteModel model;
        model.setFontSize(15);
        // Seven rows: two headings, a paragraph, a bullet, the prompt line, its bullet and the
        // code. The prompt line appears first as a bullet and then as a paragraph, to show which
        // of the two introduces prompts.
        model.setText(QStringLiteral(
            "# 标题\n### 补充说明\n说明\n- 你可以这样问我：\n\n你可以这样问我：\n- 问题\n```\ncode\n```"));
        QCOMPARE(model.rowCount(), 7);
        const auto role = [&model](int row, MarkdownLiteModel::Role r) {
            return model.data(model.index(row), r);
        };
        QCOMPARE(role(0, MarkdownLiteModel::KindRole).toString(), QStringLiteral("heading"));
        // With a base size of 15 the first heading level comes out at 17, while the third level
        // and ordinary text are both 14. The third level is set apart by its grey colour and not
        // by its size.
        QCOMPARE(role(0, MarkdownLiteModel::BlockFontSizeRole).toReal(), 17.0);
        QCOMPARE(role(1, MarkdownLiteModel::BlockFontSizeRole).toReal(), 14.0);
        QCOMPARE(role(1, MarkdownLiteModel::BlockColorRole).value<QColor>(), QColor(0x66, 0x66, 0x66));
        QCOMPARE(role(2, MarkdownLiteModel::BlockFontSizeRole).toReal(), 14.0);
        QCOMPARE(role(2, MarkdownLiteModel::GapBeforeRole).toInt(), 4);
        QCOMPARE(role(3, MarkdownLiteModel::KindRole).toString(), QStringLiteral("bullet"));
        // The bullet in row 3 has the wording of the prompt line, but it follows an ordinary
        // paragraph. What makes a quick prompt is the paragraph in front of the bullet, as in row
        // 5, not the bullet's own text.
        QCOMPARE(role(3, MarkdownLiteModel::QuickPromptRole).toBool(), false);
        QCOMPARE(role(5, MarkdownLiteModel::QuickPromptRole).toBool(), true);
        QCOMPARE(role(5, MarkdownLiteModel::PromptTextRole).toString(), QStringLiteral("问题"));
    }
};

// Supplies main() with the application object that the tests run under. The moc file has to be
// included below because a class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestMarkdownLiteModel)
#include "tst_markdown_lite_model.moc"
