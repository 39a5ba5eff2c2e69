#pragma once

#include "records/artifact/artifact_records.h"
#include "records/assistant/assistant_doc_file.h"
#include "state/artifact/artifact_preview_controller.h"
#include "ui/artifact/artifact_preview_binding.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

class ActivityRegistry;
class ArtifactAccess;
class AssistantController;
class AssistantDocDownloadController;
class ImFileDesktop;

// The desktop shell's file previews and downloads: the preview pane at the window's right edge
// for artifacts of assistant answers and of room messages, the cards' preview and download
// state, the download-and-save of an artifact, and the document files of answers.
//
// It owns three controllers: one preview controller for the assistant's artifacts (bound to
// the current conversation), one for artifacts in messages (bound to the selected room, over
// the messaging client) and the document downloads. The shell tells it when the mode, the
// conversation, the room or its inputs change; each closes the previews that no longer belong
// and makes the controllers drop what they were doing. Every step after a wait (a download, a
// save dialog) checks that this object still exists and that the shell is still shown, and
// otherwise drops its outcome: a save dialog may outlive the pane and the shell.
class DesktopFilePreview : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The desktop shell owns its file preview")

    // "none" or "filePreview".
    Q_PROPERTY(QString contextPanel READ contextPanel NOTIFY changed)
    // The pane shows: the panel is the file preview and the active controller has a selection.
    Q_PROPERTY(bool paneShown READ paneShown NOTIFY changed)
    Q_PROPERTY(bool showsMessageArtifact READ showsMessageArtifact NOTIFY changed)
    Q_PROPERTY(vandrel::ArtifactPreviewBinding* binding READ binding CONSTANT)
    // Raised on every change of a controller: the cards re-read their values with it.
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    // The room screen gets artifact cards only with a messaging client.
    Q_PROPERTY(bool messageCardsAvailable READ messageCardsAvailable NOTIFY changed)

public:
    using PreviewControllerFactory = std::function<std::unique_ptr<ArtifactPreviewController>(
        ArtifactPreviewController::AccessProvider, ArtifactPreviewController::ContextProvider)>;
    using DocDownloadsFactory = std::function<std::unique_ptr<AssistantDocDownloadController>(QString)>;
    // The artifact of a message in the selected room, by artifact id.
    using MessageArtifactLookup = std::function<std::optional<ArtifactDescriptorV1>(const QString&)>;
    using RoomIdSource = std::function<std::optional<QString>()>;

    // Without factories the controllers use the documents folder's cache, the HTTP transport
    // and the process's activity registry.
    explicit DesktopFilePreview(PreviewControllerFactory previewFactory = {},
                                DocDownloadsFactory docDownloadsFactory = {}, QObject* parent = nullptr);
    ~DesktopFilePreview() override;

    // The factories that a file preview made without its own takes instead of the production
    // ones: view tests reach the shell's previews only through the shell that QML creates. Empty
    // factories restore the production ones.
    static void setDefaultFactoriesForTesting(PreviewControllerFactory previewFactory,
                                              DocDownloadsFactory docDownloadsFactory);

    // --- what the shell tells ------------------------------------------------------------

    // At start and for another assistant controller: every controller is made anew; the panel
    // closes.
    void installFor(AssistantController* controller);
    // Another messaging client: the message controller is made anew; a message preview closes.
    void setMessageArtifactClient(std::shared_ptr<ArtifactAccess> client);
    void setSelectedRoomSource(RoomIdSource source) { m_roomId = std::move(source); }
    void setMessageArtifactLookup(MessageArtifactLookup lookup) { m_messageLookup = std::move(lookup); }
    void setFileDesktop(std::shared_ptr<ImFileDesktop> desktop) { m_desktop = std::move(desktop); }
    // Whether the shell is shown; false from the shell's end on.
    void setShown(bool shown) { m_shown = shown; }
    // A mode change: any preview closes and its controller's binding changes.
    void modeChanged();
    // The current assistant conversation changed.
    void conversationChanged();
    // The selected room changed, or another workspace came.
    void roomChanged();
    // The shell ends: the controllers are disposed.
    void dispose();

    // --- what the views ask --------------------------------------------------------------

    QString contextPanel() const
    {
        return m_filePreview ? QStringLiteral("filePreview") : QStringLiteral("none");
    }
    bool filePreviewPanel() const { return m_filePreview; }
    bool paneShown() const;
    bool showsMessageArtifact() const { return m_showsMessage; }
    ArtifactPreviewBinding* binding() const { return m_binding; }
    int revision() const { return m_revision; }
    bool messageCardsAvailable() const { return m_messageClient != nullptr; }
    // The pane's width and what it takes with its divider, for the shell's available width.
    static qreal paneWidthFor(qreal availableWidth) { return availableWidth >= 1280 ? 360 : 320; }
    qreal reservedWidth(qreal availableWidth) const
    {
        return paneShown() ? paneWidthFor(availableWidth) + 1 : 0;
    }

    ArtifactPreviewController* assistantPreview() const { return m_assistantPreview.get(); }
    ArtifactPreviewController* messagePreview() const { return m_messagePreview.get(); }
    ArtifactPreviewController* activePreview() const;
    AssistantDocDownloadController* docDownloads() const { return m_docDownloads.get(); }

    // The card of an artifact of the current conversation, or of a message in the selected
    // room: "found", "key", "badge", "name", "shortName", "sizeText", "status", "statusLine",
    // "previewEnabled", "downloadEnabled", "downloading" and the accessible names.
    Q_INVOKABLE QVariantMap artifactCard(const QString& artifactId) const;
    Q_INVOKABLE QVariantMap messageArtifactCard(const QString& artifactId) const;
    // What a document file's card is drawn from: "found", "name", "mime", "size", "sizeText",
    // "phase", "receivedBytes", "totalBytes" (-1 while unknown), "progress" (-1 for none) and
    // "failure" (empty for none).
    Q_INVOKABLE QVariantMap documentCard(const QString& docId) const;

    // The cards' actions, by id; an unknown id or a missing action does nothing.
    Q_INVOKABLE void openArtifact(const QString& artifactId);
    Q_INVOKABLE void openMessageArtifact(const QString& artifactId);
    Q_INVOKABLE void downloadArtifact(const QString& artifactId);
    Q_INVOKABLE void downloadMessageArtifact(const QString& artifactId);
    Q_INVOKABLE void tapDocument(const QString& docId);
    // The pane's close button and Escape.
    Q_INVOKABLE void closeFilePreview();
    // The pane's download button: the shown artifact through the active controller.
    Q_INVOKABLE void downloadShown();
    // The notice's action: shows the saved file in the file manager.
    Q_INVOKABLE void revealSaved(const QString& path);

    // The same, with the descriptor (the shell's own steps and tests).
    void openArtifactDescriptor(const ArtifactDescriptorV1& descriptor);
    void openMessageArtifactDescriptor(const ArtifactDescriptorV1& descriptor);
    QCoro::Task<> downloadAndSave(ArtifactDescriptorV1 descriptor, bool message);
    QCoro::Task<> tapDocumentFile(AssistantDocFileV1 file);

    std::optional<ArtifactDescriptorV1> assistantArtifact(const QString& artifactId) const;
    std::optional<AssistantDocFileV1> documentFile(const QString& docId) const;
    bool canPresentManagedArtifacts() const;

Q_SIGNALS:
    void changed();
    // A snack bar: `revealPath` non-empty gives it the action "在文件夹中显示" and keeps it until
    // it is dismissed; otherwise it closes by itself.
    void noticeRequested(const QString& text, const QString& revealPath);

private:
    void installAssistantPreview();
    void installMessagePreview();
    void installDocDownloads();
    void rebind();
    void notify();
    // Closes the given kind of preview when it is the one shown.
    void closeIfShowing(bool message);
    QVariantMap cardOf(const std::optional<ArtifactDescriptorV1>& descriptor,
                       ArtifactPreviewController* preview, bool actions) const;
    static QCoro::Task<> runDownloadAndSave(QPointer<DesktopFilePreview> self,
                                            QPointer<ArtifactPreviewController> preview,
                                            std::shared_ptr<ImFileDesktop> desktop,
                                            ArtifactDescriptorV1 descriptor);
    static QCoro::Task<> runDocumentTap(QPointer<DesktopFilePreview> self,
                                        QPointer<AssistantDocDownloadController> downloads,
                                        std::shared_ptr<ImFileDesktop> desktop, AssistantDocFileV1 file,
                                        QString conversationId);
    bool stillShown() const { return m_shown && !m_disposed; }

    PreviewControllerFactory m_previewFactory;
    DocDownloadsFactory m_docDownloadsFactory;
    QPointer<AssistantController> m_controller;
    QMetaObject::Connection m_contractConnection;
    std::shared_ptr<ArtifactAccess> m_messageClient;
    RoomIdSource m_roomId;
    MessageArtifactLookup m_messageLookup;
    std::shared_ptr<ImFileDesktop> m_desktop;
    std::unique_ptr<ArtifactPreviewController> m_assistantPreview;
    std::unique_ptr<ArtifactPreviewController> m_messagePreview;
    std::unique_ptr<AssistantDocDownloadController> m_docDownloads;
    ArtifactPreviewBinding* m_binding = nullptr;
    bool m_filePreview = false;
    bool m_showsMessage = false;
    bool m_shown = true;
    bool m_disposed = false;
    int m_revision = 0;
};

} // namespace vandrel
