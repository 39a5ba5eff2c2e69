#pragma once

#include "state/composer/inline_document.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QTextDocument>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vandrel {

// The composer's text with its inline images: the text of the editor (a Qt Quick TextEdit) in
// which each image is one U+FFFC, drawn by the text engine as the image's thumbnail, and the
// ordered list of at most nine attachments beside it; the k-th attachment belongs to the k-th
// placeholder.
//
// Only this controller puts a placeholder into the text. Every other change of the editor's
// document (typing, a paste, the input method, undo) is looked at once it is done: the
// placeholders it inserted are taken out again, and the placeholders it removed are found from
// the change itself (what the text before and after share at both ends, the caret deciding
// between equal neighbours), so exactly their attachments leave the list and are handed back
// through attachmentsDropped, whose receiver releases their files. An image that left can
// never come back through undo: the undo history is cleared whenever one leaves.
//
// Without an editor (between two text fields, say) the controller keeps the document itself;
// the next editor takes it over with its images. Everything runs on the UI thread.
class InlineImageController : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The TextEdit that shows and edits the text.
    Q_PROPERTY(QQuickItem* editor READ editor WRITE setEditor NOTIFY editorChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(int attachmentCount READ attachmentCount NOTIFY attachmentsChanged)
    Q_PROPERTY(bool full READ isFull NOTIFY attachmentsChanged)
    // The input method is composing in the editor.
    Q_PROPERTY(bool composing READ composing NOTIFY composingChanged)
    // The caret's height for the desktop card: 39 beside an image, else 20.
    Q_PROPERTY(qreal desktopCursorHeight READ desktopCursorHeight NOTIFY cursorChanged)

public:
    static constexpr int kThumbnailHeight = 36;
    static constexpr int kThumbnailMinWidth = 18;
    static constexpr int kThumbnailMaxWidth = 200;
    static constexpr int kThumbnailMargin = 2;

    explicit InlineImageController(QObject* parent = nullptr);
    ~InlineImageController() override;

    QQuickItem* editor() const { return m_editor; }
    void setEditor(QQuickItem* editor);

    // The text with "\n" between paragraphs and U+FFFC for each image.
    QString text() const;
    const std::vector<InlineAttachment>& attachments() const { return m_attachments; }
    int attachmentCount() const { return int(m_attachments.size()); }
    bool isFull() const { return attachmentCount() >= kInlineImageLimit; }
    bool composing() const;
    qreal desktopCursorHeight() const;

    // The editor's selection (either order), or the caret; -1 when there is none.
    qsizetype selectionStart() const;
    qsizetype selectionEnd() const;
    void select(qsizetype start, qsizetype end);

    // Places `attachment` over the selection (at the end without one), the caret after it.
    // False, and nothing changes, when nine are placed already. The images whose placeholders
    // the selection held leave the list and go out through attachmentsDropped.
    bool insertAttachmentAtCursor(InlineAttachment attachment);
    // Removes the image of `ordinal` and its placeholder; none when there is no such image.
    std::optional<InlineAttachment> removeAttachmentAt(int ordinal);
    // Brings the list in step with the text as it stands, for a caret at `cursor` after the
    // edit; what left the list is returned (and announced through attachmentsDropped).
    std::vector<InlineAttachment> syncAfterEdit(qsizetype cursor);
    // Empties the text and the list; the attachments are the caller's (a sent message's).
    void clear();
    // Replaces the whole text by `text` (placeholders in it left out), the caret at its end, as
    // one edit; the images that were placed leave through attachmentsDropped.
    void replaceText(const QString& text);
    // Replaces [start, end) of the text (clamped to it) by `text` (placeholders in it left out)
    // as one edit, the caret after it; the images whose placeholders the range held leave.
    void replaceTextRange(qsizetype start, qsizetype end, const QString& text);

    // The emoji panel's edits: an emoji over the selection, and the panel's backspace (false
    // when there was nothing before the caret).
    Q_INVOKABLE void insertEmoji(const QString& emoji);
    Q_INVOKABLE bool deleteBackward();
    // A line break over the selection, the input method's composition committed first.
    Q_INVOKABLE void insertLineBreak();
    // The ordinal of the image drawn at (x, y) of the editor, or -1.
    Q_INVOKABLE int attachmentAt(qreal x, qreal y) const;
    // A tap (or a secondary tap) on the image drawn at (x, y); false when none is there.
    Q_INVOKABLE bool tapAt(qreal x, qreal y, bool secondary);
    // Every paragraph at least `height` high (the desktop card's 20 px line, scaled).
    Q_INVOKABLE void setMinimumLineHeight(qreal height);
    // How far below the top of its line the middle of the text at `position` stands: a line
    // made tall by a thumbnail keeps its text down on the baseline, where a caret centred in
    // the line would float above it. -1 when the position is not laid out. (`lineTop` is
    // unused: it is the caret's rectangle, which makes a binding read this again.)
    Q_INVOKABLE qreal textMiddleBelowLineTop(int position, qreal lineTop = 0) const;

    // The drawn width of an image of that aspect ratio, margins excluded.
    static int thumbnailWidth(double aspectRatio);

Q_SIGNALS:
    void editorChanged();
    void textChanged();
    void attachmentsChanged();
    void composingChanged();
    void cursorChanged();
    // Attachments that left the list; their files are the receiver's to release.
    void attachmentsDropped(const std::vector<vandrel::InlineAttachment>& attachments);
    void attachmentTapped(int ordinal);
    void attachmentSecondaryTapped(int ordinal);

private:
    QTextDocument* document() const;
    void adoptDocument(QTextDocument* from, QTextDocument* to);
    void onContentsChanged();
    // Replaces [start, end) by `text` (a placeholder for `image`), the caret after it, in one
    // change; the images whose placeholders [start, end) held leave.
    void replaceRange(qsizetype start, qsizetype end, const QString& text, const InlineAttachment* image);
    void stripPlaceholders(qsizetype from, qsizetype to);
    // Gives the emoji of [from, to) the colour emoji face and the rest of it the field's own.
    void formatEmoji(qsizetype from, qsizetype to, bool joinPreviousEdit);
    void commitComposition();
    void setCaret(qsizetype position);
    void announceDropped(std::vector<InlineAttachment> dropped);
    QUrl thumbnailUrl(const InlineAttachment& attachment);
    void addThumbnail(QTextDocument* document, const InlineAttachment& attachment);
    QCoro::Task<> decodeThumbnail(InlineAttachment attachment);

    QPointer<QQuickItem> m_editor;
    // The document while no editor holds it.
    QTextDocument m_ownDocument;
    QPointer<QTextDocument> m_connectedDocument;
    std::vector<InlineAttachment> m_attachments;
    QString m_lastSynced;
    bool m_ownEdit = false;
    qsizetype m_fallbackStart = -1;
    qsizetype m_fallbackEnd = -1;
    qreal m_minimumLineHeight = 0;
    int m_nextThumbnail = 1;
    std::map<InlineAttachmentKey, QUrl> m_thumbnailUrls;
    // Decoded thumbnails, so a new editor's document gets them at once.
    std::map<InlineAttachmentKey, QImage> m_thumbnails;
    std::vector<QMetaObject::Connection> m_editorConnections;
};

} // namespace vandrel
