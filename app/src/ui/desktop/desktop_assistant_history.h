#pragma once

#include "state/assistant/assistant_controller.h"
#include "state/room/transient_notice.h"
#include "ui/desktop/desktop_shell_inputs.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

namespace vandrel {

// What the assistant side of the desktop sidebar shows and changes: the conversation history
// grouped by day, the archived conversations for the account menu, the archive toast and the
// archived-conversations dialog's list.
//
// It reads the identity's assistant controller from the shell's inputs and changes nothing but
// through it (rename, archive, restore). The rows are rebuilt on every change of the controller;
// the dialog's list is a copy taken when it opens, so archives made while it shows stay out of
// it. Every step after an awaited controller call first checks that this object still stands.
class DesktopAssistantHistory : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(vandrel::DesktopShellInputs* inputs READ inputs WRITE setInputs NOTIFY inputsChanged)
    // Until the controller's first history load has answered.
    Q_PROPERTY(bool loading READ loading NOTIFY historyChanged)
    // Loaded, and no group holds a conversation.
    Q_PROPERTY(bool empty READ empty NOTIFY historyChanged)
    // Group labels and tiles in the order shown; maps of kind ("label" or "tile"), title,
    // conversationId, dateText and selected.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY historyChanged)
    Q_PROPERTY(int archivedCount READ archivedCount NOTIFY historyChanged)
    // The archive toast; empty while none shows.
    Q_PROPERTY(QString toastText READ toastText NOTIFY toastChanged)
    // The archived dialog's copy: maps of conversationId, title and timeText.
    Q_PROPERTY(bool archivedDialogOpen READ archivedDialogOpen NOTIFY archivedDialogChanged)
    Q_PROPERTY(QVariantList archivedEntries READ archivedEntries NOTIFY archivedDialogChanged)
    Q_PROPERTY(qreal archivedFrameHeight READ archivedFrameHeight NOTIFY archivedDialogChanged)
    Q_PROPERTY(bool archivedScrolls READ archivedScrolls NOTIFY archivedDialogChanged)

public:
    static inline const QString kArchivedToastText = QStringLiteral("任务已归档");
    static constexpr int kRenameMaxLength = 24;
    static constexpr qreal kArchivedRowHeight = 75;
    static constexpr qreal kArchivedFrameMax = 420;
    static constexpr qreal kArchivedFrameEmpty = 88;

    explicit DesktopAssistantHistory(QObject* parent = nullptr);
    ~DesktopAssistantHistory() override;

    DesktopShellInputs* inputs() const { return m_inputs; }
    void setInputs(DesktopShellInputs* inputs);

    bool loading() const;
    bool empty() const;
    const QVariantList& rows() const { return m_rows; }
    int archivedCount() const { return m_archivedCount; }
    QString toastText() const { return m_notice.text(); }
    TransientNotice& notice() { return m_notice; }
    bool archivedDialogOpen() const { return m_archivedDialogOpen; }
    QVariantList archivedEntries() const;
    qreal archivedFrameHeight() const { return archivedFrameHeightFor(m_archivedCopy.size()); }
    bool archivedScrolls() const { return archivedListScrolls(m_archivedCopy.size()); }

    // The tile's date: local month and day, two digits each ("03-07").
    static QString shortTime(qint64 micros);
    // The archived row's time in local time: "2026年3月9日 08:05".
    static QString archiveTime(qint64 micros);
    static qreal archivedFrameHeightFor(qsizetype count);
    static bool archivedListScrolls(qsizetype count);
    // The account button's initial: the first user-perceived character of the trimmed name.
    Q_INVOKABLE static QString initialOf(const QString& name);
    // What the rename dialog returns: the trimmed text, or empty when it may not be saved.
    Q_INVOKABLE static QString renameResult(const QString& text);

    // The rename dialog's result; nothing for an empty one.
    Q_INVOKABLE void rename(const QString& conversationId, const QString& title);
    // After the confirmation: archives, then shows the toast however the archive ended.
    Q_INVOKABLE void archive(const QString& conversationId);
    Q_INVOKABLE void dismissToast() { m_notice.clear(); }
    // Takes the copy of the archived conversations and shows the dialog.
    Q_INVOKABLE void openArchivedDialog();
    Q_INVOKABLE void closeArchivedDialog();
    // "恢复": the row leaves the copy once the controller has answered, however it answered.
    Q_INVOKABLE void restore(const QString& conversationId);

    QCoro::Task<> archiveNow(QString conversationId);
    QCoro::Task<> restoreNow(QString conversationId);

Q_SIGNALS:
    void inputsChanged();
    void historyChanged();
    void toastChanged();
    void archivedDialogChanged();
    // An archive asked through `archive` has ended, however it ended: the view hands the
    // keyboard on from the tile that went.
    void archiveFinished(const QString& conversationId);

private:
    AssistantController* controller() const;
    void followController();
    void rebuild();

    QPointer<DesktopShellInputs> m_inputs;
    QPointer<AssistantController> m_controller;
    QMetaObject::Connection m_inputsConnection;
    QMetaObject::Connection m_controllerConnection;
    QVariantList m_rows;
    int m_archivedCount = 0;
    bool m_empty = true;
    bool m_loading = true;
    TransientNotice m_notice;
    bool m_archivedDialogOpen = false;
    // Counts the dialog's openings, so a restore that answers after the dialog was closed and
    // opened again leaves the new copy alone.
    quint64 m_archivedDialogGeneration = 0;
    QList<AssistantConversation> m_archivedCopy;
};

} // namespace vandrel
