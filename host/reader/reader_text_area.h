#pragma once

#include "host/reader/reader_text_model.h"

#include <QHash>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QtQmlIntegration>

#include <optional>
#include <utility>

class QTextDocument;
class QTextLine;

namespace vandrel {

// The reader's text as one thing for the keyboard, the pointer and assistive technology, over a
// view that makes only the blocks on the screen. The view (a ListView of the model's blocks,
// inside this item) hands each block's text item over as it makes it (`attachBlock`) and when it
// lets it go; this item fills it, styled at `fontSize`, and shows the model's selection and
// cursor in the blocks that stand on the screen.
//
// A press and a drag select across blocks (the view scrolls when the pointer leaves it), a
// double click selects a word, Shift extends; the arrows move the cursor (by characters, words
// with Ctrl, lines, pages, to a line's or the text's ends), with Shift they select; Ctrl+A
// selects all and Ctrl+C copies the selection as plain text. Screen readers read the whole
// text, the cursor and the selection through the item's accessible text interface.
class LargeTextReaderTextArea : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(ReaderTextArea)
    Q_PROPERTY(vandrel::LargeTextReaderTextModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QQuickItem* view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(int fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(
        QString accessibleName READ accessibleName WRITE setAccessibleName NOTIFY accessibleNameChanged)

public:
    explicit LargeTextReaderTextArea(QQuickItem* parent = nullptr);
    ~LargeTextReaderTextArea() override;

    LargeTextReaderTextModel* model() const { return m_model; }
    void setModel(LargeTextReaderTextModel* model);
    QQuickItem* view() const { return m_view; }
    void setView(QQuickItem* view);
    int fontSize() const { return m_fontSize; }
    void setFontSize(int size);
    QString accessibleName() const { return m_accessibleName; }
    void setAccessibleName(const QString& name);

    // The view's block items come and go with what shows.
    Q_INVOKABLE void attachBlock(int block, QQuickItem* editor);
    Q_INVOKABLE void detachBlock(int block, QQuickItem* editor);
    // Copies the selection as plain text; an empty one leaves the clipboard as it was.
    Q_INVOKABLE void copySelection() const;

    // The position of the text under a point of this item: the nearest of the blocks on the
    // screen; -1 when none is.
    int positionAt(QPointF point) const;
    // Where the character at `position` stands, in this item's coordinates; empty when its
    // block is not on the screen.
    QRectF positionRectangle(int position) const;
    // The line on the screen a position stands on, as [start, end); its block when the block
    // is not on the screen.
    std::pair<int, int> lineAt(int position) const;
    // Scrolls so that `position` shows, making its block if it is not made.
    void ensureVisible(int position);
    // To the text's top or end, its margin above or below it included.
    Q_INVOKABLE void scrollToStart();
    Q_INVOKABLE void scrollToEnd();
    // How many block items the view holds at the moment.
    int madeBlockCount() const { return int(m_editors.size()); }

Q_SIGNALS:
    void modelChanged();
    void viewChanged();
    void fontSizeChanged();
    void accessibleNameChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    bool childMouseEventFilter(QQuickItem* item, QEvent* event) override;

private:
    QQuickItem* editorOf(int block) const;
    // The block's item, made by scrolling to it when it is not.
    QQuickItem* madeEditorOf(int block);
    QTextDocument* documentOf(QQuickItem* editor) const;
    void fill(int block, QQuickItem* editor) const;
    void showSelectionIn(int block, QQuickItem* editor) const;
    void showSelection();
    void selectionChanged();
    void contentChanged();
    // The line of the block's laid-out text a position stands on.
    std::optional<QTextLine> textLineAt(QQuickItem* editor, int local) const;
    int verticalMove(int position, int lines);
    int wordMove(int position, bool forward) const;
    int characterMove(int position, bool forward) const;
    int pageMove(int position, bool down);
    void pressAt(QPointF point, Qt::KeyboardModifiers modifiers);
    void dragTo(QPointF point);
    void release();
    void selectWordAt(QPointF point);
    void autoScroll();
    qreal contentY() const;
    void setContentY(qreal y);

    QPointer<LargeTextReaderTextModel> m_model;
    QPointer<QQuickItem> m_view;
    int m_fontSize = 24;
    QString m_accessibleName;
    QHash<int, QPointer<QQuickItem>> m_editors;
    // The x the cursor keeps while it moves up and down, in the blocks' own coordinates.
    std::optional<qreal> m_goalX;
    bool m_dragging = false;
    QPointF m_dragPoint;
    QTimer m_autoScroll;
};

} // namespace vandrel
