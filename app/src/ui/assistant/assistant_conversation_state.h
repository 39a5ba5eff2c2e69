#pragma once

#include "ui/assistant/assistant_conversation_model.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <atomic>

namespace vandrel {

class AssistantController;

// What the assistant conversation view shows of one AssistantController, read afresh at each
// change of it: the rows, the persistence notice, the history skeleton, whether sending is
// off, and the back-to-bottom button with the decisions of when the list follows new content.
//
// The view reports its scroll position (setScrollMetrics) as it changes and says when its
// reader scrolled (scrolled); the state answers with followRequested (scroll to the end after
// the next frame) or refreshRequested (look at the button again after the next frame). The
// state sends the view's quick prompts, suggestions and retries to the controller and waits for
// none of them.
class AssistantConversationState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The AssistantController; anything else is taken as none.
    Q_PROPERTY(QObject* controller READ controllerObject WRITE setControllerObject NOTIFY controllerChanged)
    Q_PROPERTY(vandrel::AssistantConversationModel* messages READ messages CONSTANT)
    Q_PROPERTY(QString persistenceNotice READ persistenceNotice NOTIFY stateChanged)
    Q_PROPERTY(bool showHistorySkeleton READ showHistorySkeleton NOTIFY stateChanged)
    Q_PROPERTY(bool sendingDisabled READ sendingDisabled NOTIFY stateChanged)
    Q_PROPERTY(bool hasMessages READ hasMessages NOTIFY stateChanged)
    Q_PROPERTY(QString conversationId READ conversationId NOTIFY stateChanged)
    Q_PROPERTY(bool showBackToBottom READ showBackToBottom NOTIFY showBackToBottomChanged)
    // The view whose window's frames frameDone follows.
    Q_PROPERTY(QQuickItem* view READ view WRITE setView NOTIFY viewChanged)
    // The one conversation this state shows, or empty for whichever is current. A held
    // conversation that is not current stays as it was last shown (its view is kept, laid out,
    // for when the reader comes back to it) and is read again when it is current once more.
    Q_PROPERTY(
        QString heldConversation READ heldConversation WRITE setHeldConversation NOTIFY controllerChanged)

public:
    explicit AssistantConversationState(QObject* parent = nullptr);
    ~AssistantConversationState() override;

    QObject* controllerObject() const;
    void setControllerObject(QObject* controller);
    AssistantController* controller() const { return m_controller; }
    void setController(AssistantController* controller);

    AssistantConversationModel* messages() { return &m_model; }
    const QString& persistenceNotice() const { return m_persistenceNotice; }
    bool showHistorySkeleton() const { return m_historyLoading; }
    bool sendingDisabled() const { return m_sendingDisabled; }
    bool hasMessages() const { return m_model.count() > 0; }
    const QString& conversationId() const { return m_conversationId; }
    bool showBackToBottom() const { return m_showBackToBottom; }

    const QString& heldConversation() const { return m_heldConversation; }
    void setHeldConversation(const QString& conversationId);
    // Whether the state follows the controller now: its conversation is the current one.
    bool followsController() const;

    QQuickItem* view() const { return m_view; }
    void setView(QQuickItem* view);
    // Asks the view's window for a frame and answers its number: the first frame laid out after
    // this call. frameDone with that number or a later one follows once the frame is out.
    Q_INVOKABLE int requestFrame();

    // Where the list stands: whether it has a scroll position, and how far its end is.
    Q_INVOKABLE void setScrollMetrics(bool attached, double distanceToEnd);
    // The view is on its way to the end (a follow is scheduled or moving): the reader counts as
    // at the end, whatever distance the list has still to go.
    Q_INVOKABLE void setFollowing(bool following);
    // The reader moved the list: the button shows exactly while the list is away from its end.
    Q_INVOKABLE void scrolled();
    // After a frame: the same, when the list has a scroll position.
    Q_INVOKABLE void refreshBackToBottom();
    // The list jumped to its end: the button goes.
    Q_INVOKABLE void jumpedToBottom();

    // A quick-prompt bullet of an answer: sent as a question while sending is on.
    Q_INVOKABLE void sendQuickPrompt(const QString& text);
    // A suggestion card: its question, with the prompt's id as the scenario.
    Q_INVOKABLE void sendPrompt(const QString& promptId, const QString& question);
    Q_INVOKABLE void retry(const QString& messageId);

Q_SIGNALS:
    void controllerChanged();
    void stateChanged();
    void showBackToBottomChanged();
    void followRequested();
    void refreshRequested();
    void viewChanged();
    // A frame of the view's window is out, on the UI thread; `frame` is its number.
    void frameDone(int frame);

private:
    void onControllerChanged();
    void applyControllerChange();
    void onFrameDone();
    // Whether the controller's messages differ from the shown ones only in the text of pending
    // answers (an answer streaming in).
    bool onlyStreamedTextChanged() const;
    void readController();
    void setShowBackToBottom(bool shown);
    void watchWindow();

    QPointer<AssistantController> m_controller;
    QString m_heldConversation;
    // Changes of the controller went by while the held conversation was not current.
    bool m_missedChanges = false;
    QPointer<QQuickItem> m_view;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_viewWindowSubscription;
    QMetaObject::Connection m_frameSubscription;
    QMetaObject::Connection m_frameStartSubscription;
    // Frames whose layout (polish) is done, counted from the window's first; read where the
    // frame is swapped, which is the render thread where there is one.
    std::atomic<int> m_framesLaidOut = 0;
    AssistantConversationModel m_model;
    // The messages shown: what a streamed piece is compared with.
    QList<AssistantMessage> m_messages;
    // Pieces of a streaming answer are shown at most once per frame of the view's window: the
    // first at once, later ones of the same frame together once it is out.
    bool m_appliedThisFrame = false;
    bool m_changeHeld = false;
    QString m_conversationId;
    QString m_fingerprint;
    bool m_historyLoading = false;
    bool m_sendingDisabled = true;
    QString m_persistenceNotice;
    bool m_showBackToBottom = false;
    bool m_positionAttached = false;
    double m_distanceToEnd = 0;
    bool m_following = false;
};

} // namespace vandrel
