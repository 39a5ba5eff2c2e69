#pragma once

#include "state/composer/composer_preference_stores.h"
#include "state/room/inline_segments.h"
#include "state/room/room_chat_types.h"
#include "ui/composer/inline_image_controller.h"
#include "ui/room/room_reply_logic.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

class ComposerKeyEvent;
class RoomChatController;

// The room's side of its composer: the composer's document (text with inline images), the send
// that turns it into ordered segments for the room controller, and what each outcome keeps.
//
// A send runs one at a time and never while a dragged image is being added. Sent: the images'
// files are deleted, the upload record is dropped and the composer is emptied. Not sent, for
// whatever reason (the room closed, an image that could not go out, any other refusal): a notice
// says why and the draft stays whole, text, images and the record of the images already
// uploaded, so the next attempt uploads only what is missing. Every inline image is the
// application's own temporary copy, so whoever takes one out of the draft deletes its file; the
// files of a send in flight are never deleted by a clean-up meanwhile, the send deletes them
// itself when it returns to a page that has gone.
class RoomComposerSession : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A room page's composer session belongs to its page")

    Q_PROPERTY(vandrel::InlineImageController* input READ input CONSTANT)
    Q_PROPERTY(bool sending READ sending NOTIFY stateChanged)
    // A dragged room image is being added: sending waits for it.
    Q_PROPERTY(bool imageDropBusy READ imageDropBusy WRITE setImageDropBusy NOTIFY stateChanged)
    // The room is live (connected, not stopped) and no image drop is busy.
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY stateChanged)
    // The desktop card's height as stored or chosen; undefined for the default.
    Q_PROPERTY(QVariant desktopHeight READ desktopHeight NOTIFY desktopHeightChanged)
    // The mention panel over the composer: shown after a typed "@" while candidates exist.
    Q_PROPERTY(bool mentionPanelShown READ mentionPanelShown NOTIFY mentionChanged)
    // "群成员" in a group room, "选择 Agent" in a direct one.
    Q_PROPERTY(QString mentionPanelTitle READ mentionPanelTitle NOTIFY mentionChanged)
    // The candidates matching the query: maps of key, display, subtitle, accessibleName,
    // enabled, isAll, agent and avatarUrl.
    Q_PROPERTY(QVariantList mentionItems READ mentionItems NOTIFY mentionChanged)
    Q_PROPERTY(int mentionHighlight READ mentionHighlight NOTIFY mentionChanged)
    // The reply bar: shown while a reply is drafted, with "回复 name: excerpt".
    Q_PROPERTY(bool replyShown READ replyShown NOTIFY replyChanged)
    Q_PROPERTY(QString replyText READ replyText NOTIFY replyChanged)

public:
    static inline const QString kSendFailedText = QStringLiteral("发送失败");
    static inline const QString kImageRetryText = QStringLiteral("请重试");

    // `showNotice` puts a notice at the page's foot; `heights` stores the desktop card's
    // height (none on mobile).
    RoomComposerSession(std::function<void(const QString&)> showNotice,
                        std::unique_ptr<ComposerHeightStore> heights, QObject* parent = nullptr);
    ~RoomComposerSession() override;

    InlineImageController* input() const { return m_input; }
    bool sending() const { return m_sending; }
    bool imageDropBusy() const { return m_imageDropBusy; }
    void setImageDropBusy(bool busy);
    bool sendEnabled() const;
    QVariant desktopHeight() const;

    // How a draft goes to the room: the room controller's inline send.
    using InlineSend = std::function<QCoro::Task<ImInlineSendOutcome>(
        std::vector<InlineSegment> segments, std::optional<ImReplyDraft> replyDraft,
        std::shared_ptr<InlineUploadedImages> uploaded)>;

    // The room sent to. The draft stays with its room: another controller of the same room (the
    // room opened again) goes on with it, another room starts from an empty draft.
    void setController(RoomChatController* controller);
    // The room the draft was written for; empty before the first room.
    const QString& roomId() const { return m_roomId; }
    // Where the notices of sends go: the page showing the composer (none while no page does).
    void setNoticeSink(std::function<void(const QString&)> showNotice);
    // Anything a page would show again: text, images, a reply, or a send still under way.
    bool hasContent() const;
    // Unsent content as the composer counts it for its draft lease: text that is not only white
    // space, or an image.
    bool hasDraft() const;
    // The page showing the composer goes while its draft stays: the panel closes, the document
    // leaves the page's field (with its selection) for the next field, and notices go nowhere
    // until another page takes the composer.
    void leavePage();
    // Sends through `send` instead of the room controller (tests script the outcomes).
    void setInlineSendForTesting(InlineSend send);
    // The room changed: connected, stopped.
    void roomChanged();
    // The page goes: the draft's files go with it, except those a send still reads.
    void dispose();

    // The composer's send: button, and Enter on the desktop.
    Q_INVOKABLE void send();
    QCoro::Task<> sendDraft();
    // The desktop card's handle chose a height (undefined: back to the default).
    Q_INVOKABLE void chooseDesktopHeight(const QVariant& height);
    QCoro::Task<> loadDesktopHeight();
    // Puts the kept text of my recalled message back into the composer in place of the draft.
    Q_INVOKABLE void reEdit(const QVariant& messageId);

    // Mentions. The room's kind: a group lists its members (and, in a chat room, "所有人");
    // a direct room its agents.
    void setRoomKind(bool isGroup, bool chatScene);
    bool mentionPanelShown() const { return m_panelShown; }
    QString mentionPanelTitle() const;
    QVariantList mentionItems() const;
    int mentionHighlight() const { return m_highlight; }
    const QString& mentionQuery() const { return m_query; }
    const QList<MentionSpan>& mentionSpans() const { return m_spans; }
    // The candidates of the room as they stand, and those the query leaves.
    QList<MentionCandidate> mentionCandidates() const;
    QList<MentionCandidate> visibleMentionCandidates() const;
    // The composer's key hook: Up, Down, Enter and Escape while the panel shows.
    Q_INVOKABLE void handleMentionKey(vandrel::ComposerKeyEvent* event);
    // Keys as the hook sees them; true when the panel took the key.
    bool handleMentionKey(int key, const QString& phase);
    // The visible candidate at `index` was chosen.
    Q_INVOKABLE void selectMention(int index);
    Q_INVOKABLE void hideMentionPanel();

    // Replies. `row` is the message replied to, `senderName` the page's name of its sender.
    void startReply(const RoomChatRow& row, const QString& senderName);
    Q_INVOKABLE void cancelReply();
    bool replyShown() const { return m_reply.has_value(); }
    QString replyText() const;
    const std::optional<ImReplyDraft>& replyDraft() const { return m_reply; }
    // The message replied to was recalled: the draft goes.
    void dropReplyTo(qint64 messageId);

    // The inline image preview that a tap on a thumbnail opened has closed: the composer takes
    // the focus back with the selection it had.
    Q_INVOKABLE void inlineImagePreviewClosed();

    // The images of the draft already uploaded, by attachment.
    const InlineUploadedImages& uploaded() const { return *m_uploaded; }
    const QSet<QString>& inFlightFiles() const { return m_inFlight; }

Q_SIGNALS:
    void stateChanged();
    // A tap on an inline thumbnail: the page shows the image of that file over the window.
    void inlineImagePreviewRequested(const QUrl& file);
    void desktopHeightChanged();
    void mentionChanged();
    void replyChanged();

private:
    void onAttachmentsDropped(const std::vector<InlineAttachment>& attachments);
    void forget(const InlineAttachment& attachment);
    // Deletes the files of the draft not being sent and forgets what was uploaded; unless
    // disposing, the composer is emptied too.
    void discardDraft(bool disposing);
    void setSending(bool sending);
    void restoreSelection(qsizetype start, qsizetype end);
    void onInputChanged();
    qsizetype caret() const;
    void showMentionPanel(qsizetype anchor);
    void selectMentionCandidate(const MentionCandidate& candidate);
    // Replaces [start, end) by `text` without the mention rules running on the edit.
    void writeProgrammatically(qsizetype start, qsizetype end, const QString& text);
    void resetMentions();

    void showNotice(const QString& text) const;

    std::function<void(const QString&)> m_showNotice;
    QString m_roomId;
    std::unique_ptr<ComposerHeightStore> m_heights;
    InlineImageController* m_input = nullptr;
    QPointer<RoomChatController> m_controller;
    InlineSend m_sendOverride;
    bool m_sending = false;
    bool m_imageDropBusy = false;
    bool m_disposed = false;
    // The selection when the inline preview opened, given back when it closes.
    std::optional<std::pair<qsizetype, qsizetype>> m_previewSelection;
    std::shared_ptr<InlineUploadedImages> m_uploaded = std::make_shared<InlineUploadedImages>();
    QSet<QString> m_inFlight;
    std::optional<double> m_desktopHeight;
    // Raised by every explicit choice: a stored height read later does not override it.
    quint64 m_heightChoices = 0;
    bool m_isGroup = true;
    bool m_chatScene = true;
    QList<MentionSpan> m_spans;
    QString m_lastSynced;
    bool m_programmaticEdit = false;
    bool m_panelShown = false;
    qsizetype m_anchor = -1;
    QString m_query;
    int m_highlight = 0;
    std::optional<ImReplyDraft> m_reply;
};

// Deletes an application-owned draft file; a failure is only logged ("im_capture").
void discardRoomDraftFile(const QString& path);

} // namespace vandrel
