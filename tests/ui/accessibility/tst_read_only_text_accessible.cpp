/*
 * Tests the accessible interface that ReadOnlyTextAccessible builds on a few overridden hooks,
 * with a plain struct in place of a real text item. A test sets up ShownText and calls the public
 * interface; the base class answers through ShownTextFace, whose overrides read and write that
 * same struct, so effects can be checked from either side. The struct and the interface are made
 * anew before each test function and each data row, while the QQuickItem beneath them is shared by
 * all. One table drives the unit lookups; the other tests cover a missing text, the selection and
 * cursor, and what a reader is told.
 */
#include "ui/accessibility/read_only_text_accessible.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

#include <memory>

using namespace vandrel;

namespace {

// A text item as the shared interface sees it: a text (or none yet), a selection and a cursor,
// lines cut at line feeds, and characters standing 10 wide in one row.
struct ShownText {
    // No value means no text was given yet, which differs from a text of length 0; hasText() tells
    // the two apart.
    std::optional<QString> text;
    std::optional<std::pair<int, int>> selected;
    int cursor = 0;
    // Starts at -1, which is no offset, so even a scroll to offset 0 would leave a mark.
    int scrolledTo = -1;
};

class ShownTextFace final : public ReadOnlyTextAccessible {
public:
    ShownTextFace(QQuickItem* item, ShownText* shown)
        : ReadOnlyTextAccessible(item)
        , m_shown(shown)
    {
    }
    // Qt keeps an interface's end to itself; the test owns this one.
    ~ShownTextFace() override = default;

protected:
    QString accessibleName() const override { return QStringLiteral("正文"); }
    bool hasText() const override { return m_shown->text.has_value(); }
    // Dereferences the optional unchecked, as textLength(), textBetween() and stretchAt() do, so
    // the base class has to ask hasText() before it calls any of them.
    QString wholeText() const override { return *m_shown->text; }
    int textLength() const override { return int(m_shown->text->size()); }
    // The end is exclusive and mid() wants a length: 7 to 13 becomes mid(7, 6), "fabric".
    QString textBetween(int start, int end) const override { return m_shown->text->mid(start, end - start); }
    std::pair<int, int> stretchAt(int offset, QAccessible::TextBoundaryType) const override
    {
        const QString& whole = *m_shown->text;
        // Searching from one before the offset keeps a line feed with the line it ends: offset 36,
        // the first feed, gives 0 to 37. Offset 0 needs its own case, because lastIndexOf() takes
        // -1 as the last character and would find the feed at 43.
        const int start = offset == 0 ? 0 : int(whole.lastIndexOf(u'\n', offset - 1)) + 1;
        const qsizetype feed = whole.indexOf(u'\n', offset);
        return {start, feed < 0 ? int(whole.size()) : int(feed) + 1};
    }
    std::optional<std::pair<int, int>> selectedRange() const override { return m_shown->selected; }
    void select(int start, int end) override
    {
        m_shown->selected = std::pair(start, end);
        m_shown->cursor = end;
    }
    void clearSelection() override { m_shown->selected.reset(); }
    int cursor() const override { return m_shown->cursor; }
    // Drops the selection as well, whereas select() leaves the cursor at the selection's end.
    void moveCursor(int position) override
    {
        m_shown->selected.reset();
        m_shown->cursor = position;
    }
    QRectF characterBox(int offset) const override
    {
        // Offset 2 stands at x 20 to 30; from offset 3 on there is no box.
        return offset < 3 ? QRectF(offset * 10, 0, 10, 20) : QRectF();
    }
    void scrollTo(int offset) override { m_shown->scrolledTo = offset; }

private:
    ShownText* m_shown;
};

// Offsets count UTF-16 units: the line feeds are at 36 and 43, the lines start at 0, 37 and 44,
// and the size is 48. The first e and its combining accent take two units, 44 and 45, while the
// last letter is a single one at 47.
const QString kText = QStringLiteral("Spring fabric arrives. Cut it today!\n面料到货说明\ne\u0301t\u00e9");

} // namespace

class TestReadOnlyTextAccessible : public QObject {
    Q_OBJECT

    QQuickItem m_item;
    // The interface keeps a pointer to this member, so init() refills it in place, and it is
    // declared before m_face in order to outlive it.
    ShownText m_shown;
    std::unique_ptr<ShownTextFace> m_face;

private Q_SLOTS:
    void init()
    {
        m_shown = ShownText{kText, std::nullopt, 0, -1};
        m_face = std::make_unique<ShownTextFace>(&m_item, &m_shown);
    }

    void cleanup() { m_face.reset(); }

    // Every kind of unit around an offset, and the ones before and after it.
    void unitsAroundAnOffset_data()
    {
        QTest::addColumn<int>("offset");
        // The boundary type travels as an int, so each row has to cast it; QTest rejects a value
        // whose type differs from its column's.
        QTest::addColumn<int>("typeNumber");
        QTest::addColumn<QString>("at");
        QTest::addColumn<int>("atStart");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        const int second = int(kText.indexOf(u'\n')) + 1;
        const int third = int(kText.lastIndexOf(u'\n')) + 1;
        QTest::newRow("word in its middle") << 9 << int(QAccessible::WordBoundary) << QStringLiteral("fabric")
                                            << 7 << QStringLiteral(" ") << QStringLiteral(" ");
        QTest::newRow("word at its start") << 7 << int(QAccessible::WordBoundary) << QStringLiteral("fabric")
                                           << 7 << QStringLiteral(" ") << QStringLiteral(" ");
        QTest::newRow("first sentence")
            << 3 << int(QAccessible::SentenceBoundary) << QStringLiteral("Spring fabric arrives. ") << 0
            << QString() << QStringLiteral("Cut it today!\n");
        QTest::newRow("a character of several code points")
            << third << int(QAccessible::CharBoundary) << QStringLiteral("e\u0301") << third
            << QStringLiteral("\n") << QStringLiteral("t");
        QTest::newRow("a Chinese character")
            << second + 1 << int(QAccessible::CharBoundary) << QStringLiteral("料") << second + 1
            << QStringLiteral("面") << QStringLiteral("到");
        QTest::newRow("line with its line feed")
            << second + 2 << int(QAccessible::LineBoundary) << QStringLiteral("面料到货说明\n") << second
            << QStringLiteral("Spring fabric arrives. Cut it today!\n") << QStringLiteral("e\u0301t\u00e9");
        QTest::newRow("last line") << int(kText.size()) - 1 << int(QAccessible::LineBoundary)
                                   << QStringLiteral("e\u0301t\u00e9") << third
                                   << QStringLiteral("面料到货说明\n") << QString();
        QTest::newRow("the whole text")
            << 5 << int(QAccessible::NoBoundary) << kText << 0 << QString() << QString();
        // Offset 57 is taken as the end, 48: the unit there is empty, yet the one before it is
        // still the last letter.
        QTest::newRow("past the end") << int(kText.size()) + 9 << int(QAccessible::CharBoundary) << QString()
                                      << int(kText.size()) << QStringLiteral("\u00e9") << QString();
    }

    void unitsAroundAnOffset()
    {
        QFETCH(int, offset);
        QFETCH(int, typeNumber);
        const auto type = QAccessible::TextBoundaryType(typeNumber);
        QFETCH(QString, at);
        QFETCH(int, atStart);
        QFETCH(QString, before);
        QFETCH(QString, after);
        // -2 is never an expected result, so an output the call leaves untouched is noticed.
        int start = -2;
        int end = -2;
        QCOMPARE(m_face->textAtOffset(offset, type, &start, &end), at);
        QCOMPARE(start, atStart);
        QCOMPARE(end, atStart + int(at.size()));
        QCOMPARE(m_face->textBeforeOffset(offset, type, &start, &end), before);
        // Where no such unit exists both offsets must be -1; otherwise reading the reported range
        // back has to give the same text, which checks the offsets without columns of their own.
        if (before.isEmpty())
            QCOMPARE(std::pair(start, end), std::pair(-1, -1));
        else
            QCOMPARE(m_face->text(start, end), before);
        QCOMPARE(m_face->textAfterOffset(offset, type, &start, &end), after);
        if (after.isEmpty())
            QCOMPARE(std::pair(start, end), std::pair(-1, -1));
        else
            QCOMPARE(m_face->text(start, end), after);
    }

    // Before its text is given the item reads as empty, and no call fails.
    void withoutTextNothingIsRead()
    {
        // From here a hook that reads the text would dereference an empty optional, so these calls
        // must be answered without one.
        m_shown.text.reset();
        int start = -2;
        int end = -2;
        QCOMPARE(m_face->characterCount(), 0);
        QCOMPARE(m_face->text(0, -1), QString());
        QCOMPARE(m_face->textAtOffset(0, QAccessible::LineBoundary, &start, &end), QString());
        QCOMPARE(std::pair(start, end), std::pair(-1, -1));
        QCOMPARE(m_face->textAfterOffset(0, QAccessible::CharBoundary, &start, &end), QString());
        QCOMPARE(m_face->characterRect(0), QRect());
    }

    // One selection at most: added, set, removed; the cursor goes where it is put.
    void selectionAndCursor()
    {
        int start = -2;
        int end = -2;
        QCOMPARE(m_face->selectionCount(), 0);
        m_face->selection(0, &start, &end);
        QCOMPARE(std::pair(start, end), std::pair(0, 0));
        m_face->addSelection(2, 5);
        // Replaces the first selection instead of joining it, so the count stays 1 and the cursor
        // lands on 13.
        m_face->addSelection(7, 13);
        QCOMPARE(m_face->selectionCount(), 1);
        m_face->selection(0, &start, &end);
        QCOMPARE(std::pair(start, end), std::pair(7, 13));
        QCOMPARE(m_face->cursorPosition(), 13);
        // Index 0 is the only valid one: asking for index 1 gives 0 to 0, and removing or setting
        // it changes nothing.
        m_face->selection(1, &start, &end);
        QCOMPARE(std::pair(start, end), std::pair(0, 0));
        m_face->removeSelection(1);
        QCOMPARE(m_face->selectionCount(), 1);
        m_face->removeSelection(0);
        QCOMPARE(m_face->selectionCount(), 0);
        m_face->setSelection(1, 0, 3);
        QCOMPARE(m_face->selectionCount(), 0);
        m_face->setCursorPosition(4);
        QCOMPARE(m_face->cursorPosition(), 4);
        m_face->scrollToSubstring(20, 24);
        QCOMPARE(m_shown.scrolledTo, 20);
    }

    // The name, the role and the state a screen reader is told; without a window nothing has a
    // place on the screen.
    void whatItIs()
    {
        QCOMPARE(m_face->role(), QAccessible::EditableText);
        QCOMPARE(m_face->text(QAccessible::Name), QStringLiteral("正文"));
        QCOMPARE(m_face->text(QAccessible::Description), QString());
        const QAccessible::State state = m_face->state();
        QVERIFY(state.readOnly && state.multiLine && state.focusable && state.selectableText);
        QVERIFY(!state.invisible);
        m_item.setVisible(false);
        QVERIFY(m_face->state().invisible);
        // The item outlives this test function and init() does not touch it, so its visibility is
        // put back here.
        m_item.setVisible(true);
        QCOMPARE(m_face->childCount(), 0);
        QVERIFY(m_face->interface_cast(QAccessible::TextInterface) != nullptr);
        QVERIFY(m_face->interface_cast(QAccessible::ValueInterface) == nullptr);
        // characterBox(1) does have a box, but without a window it cannot be mapped to the screen.
        QCOMPARE(m_face->characterRect(1), QRect());
        QCOMPARE(m_face->characterRect(-1), QRect());
        QCOMPARE(m_face->offsetAtPoint(QPoint(5, 5)), -1);
        int start = -2;
        int end = -2;
        QCOMPARE(m_face->attributes(3, &start, &end), QString());
        QCOMPARE(std::pair(start, end), std::pair(0, int(kText.size())));
    }
};

QTEST_MAIN(TestReadOnlyTextAccessible)
#include "tst_read_only_text_accessible.moc"
