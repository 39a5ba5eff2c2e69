/*
 * Runs the desktop preview pane, the file cards and their downloads on top of three replaceable
 * controllers, two for artifact previews and one for documents. Cards pass an id, which is looked
 * up in the current messages or through the room lookup, and the result goes to the matching
 * controller. Controller changes arrive at notify(), which raises the revision, points the pane's
 * binding at the active controller and then emits changed(). Two flags, m_filePreview and
 * m_showsMessage, decide whether the panel is open and which controller is active. installFor()
 * must run before assistant content can show, and after dispose() the object stays inert.
 */
#include "ui/desktop/desktop_file_preview.h"

#include "base/activity/activity_registry.h"
#include "base/log/log.h"
#include "base/platform/disk_step.h"
#include "base/platform/guarded_start.h"
#include "net/artifact/artifact_access.h"
#include "state/assistant/assistant_controller.h"
#include "state/assistant/assistant_doc_download_controller.h"
#include "state/filecache/im_file_actions.h"
#include "ui/artifact/artifact_view_rules.h"

#include <utility>

namespace vandrel {

namespace {

// Gives the "phase" value of a document card. The switch has no default label, so a compiler can
// warn when a new phase lacks a case; the return after it serves only a value outside the
// enumerators.
QString docPhaseName(AssistantDocDownloadPhase phase)
{
    switch (phase) {
    case AssistantDocDownloadPhase::idle:
        return QStringLiteral("idle");
    case AssistantDocDownloadPhase::downloading:
        return QStringLiteral("downloading");
    case AssistantDocDownloadPhase::ready:
        return QStringLiteral("ready");
    case AssistantDocDownloadPhase::failed:
        return QStringLiteral("failed");
    }
    return QStringLiteral("idle");
}

// The function-local static is one slot for the whole process, empty until a test fills it. It is
// returned by reference because setDefaultFactoriesForTesting() assigns through it.
DesktopFilePreview::PreviewControllerFactory& testPreviewFactory()
{
    static DesktopFilePreview::PreviewControllerFactory factory;
    return factory;
}

DesktopFilePreview::DocDownloadsFactory& testDocDownloadsFactory()
{
    static DesktopFilePreview::DocDownloadsFactory factory;
    return factory;
}

// The result is a copy taken when a preview object is constructed, so replacing the test factory
// later does not reach objects that already exist. An empty std::function tests false and leads to
// the real controller.
DesktopFilePreview::PreviewControllerFactory productionPreviewFactory()
{
    if (testPreviewFactory())
        return testPreviewFactory();
    return [](ArtifactPreviewController::AccessProvider access,
              ArtifactPreviewController::ContextProvider context) {
        return std::make_unique<ArtifactPreviewController>(std::move(access), std::move(context));
    };
}

// Follows the same rule as the preview factory: a test override wins if it is set at construction
// time, otherwise documents go through the process-wide activity registry under the given
// namespace.
DesktopFilePreview::DocDownloadsFactory productionDocDownloadsFactory()
{
    if (testDocDownloadsFactory())
        return testDocDownloadsFactory();
    return [](QString principalNamespace) {
        return std::make_unique<AssistantDocDownloadController>(ActivityRegistry::instance(),
                                                                std::move(principalNamespace));
    };
}

// A binding change whose purge the disk refused (a full disk cannot take the tombstone) leaves
// the old binding's files to a later purge; the previews go on, and the log says why.
QCoro::Task<> settleBindingChange(QCoro::Task<> change)
{
    // The co_await has to be inside the try, since a failure of the awaited task is rethrown
    // there. Only StorageError is absorbed; other exceptions pass on to whoever started this task.
    try {
        co_await std::move(change);
    } catch (const StorageError& error) {
        Log::w(QStringLiteral("assistant-artifact"),
               QStringLiteral("artifact cache scope not purged: ") + storageFaultName(error.fault()));
    }
}

// What the notice says of a download that failed.
QString downloadFailureNotice(const ArtifactTransferOutcome& outcome)
{
    // The specific fault is tested before the general one, because noSpace would also satisfy the
    // next check. An outcome without a storage fault equals neither and falls to the last text,
    // about permissions or the network.
    if (outcome.storageFault == StorageFault::noSpace)
        return QStringLiteral("磁盘空间不足，文件未能下载");
    if (outcome.storageFault)
        return QStringLiteral("无法写入本机文件，文件未能下载");
    return QStringLiteral("下载失败，请检查权限或网络后重试");
}

} // namespace

// Affects only objects constructed afterwards, and of those only the ones given no factory of
// their own. The slots outlive a test, so it should be called again with empty factories at the
// end.
void DesktopFilePreview::setDefaultFactoriesForTesting(PreviewControllerFactory previewFactory,
                                                       DocDownloadsFactory docDownloadsFactory)
{
    testPreviewFactory() = std::move(previewFactory);
    testDocDownloadsFactory() = std::move(docDownloadsFactory);
}

// The two factories fall back independently, so a caller may inject just one of them. No
// controller is made here; that waits for installFor() or setMessageArtifactClient(). The binding
// is a QObject child and therefore needs no delete.
DesktopFilePreview::DesktopFilePreview(PreviewControllerFactory previewFactory,
                                       DocDownloadsFactory docDownloadsFactory, QObject* parent)
    : QObject(parent)
    , m_previewFactory(previewFactory ? std::move(previewFactory) : productionPreviewFactory())
    , m_docDownloadsFactory(docDownloadsFactory ? std::move(docDownloadsFactory)
                                                : productionDocDownloadsFactory())
    , m_binding(new ArtifactPreviewBinding(this))
{
    connect(m_binding, &ArtifactPreviewBinding::downloadRequested, this,
            guarded([this] { downloadShown(); }, "DesktopFilePreview.paneDownload"));
}

// Disposing here, while the members are still alive, cuts the controllers' signals before member
// destruction begins. It does nothing if the shell has already called dispose().
DesktopFilePreview::~DesktopFilePreview() { dispose(); }

void DesktopFilePreview::notify()
{
    if (m_disposed)
        return;
    // The order matters: the revision and the binding are brought up to date first, so that a view
    // reading them in answer to changed() does not see the previous controller or artifact.
    ++m_revision;
    rebind();
    Q_EMIT changed();
}

// Compares before binding, so a change that alters neither the active controller nor its selection
// leaves the binding alone. With the panel closed the controller is still bound, but without a
// descriptor.
void DesktopFilePreview::rebind()
{
    ArtifactPreviewController* active = activePreview();
    std::optional<ArtifactDescriptorV1> shown;
    if (m_filePreview && active)
        shown = active->selected();
    if (active != m_binding->controller() || shown != m_binding->descriptor())
        m_binding->bind(active, std::move(shown));
}

// The result depends on m_showsMessage alone, even with the panel closed, and may be null. Code
// that closes a preview must therefore call this before it resets the flag, or it would get the
// assistant's controller instead of the message one.
ArtifactPreviewController* DesktopFilePreview::activePreview() const
{
    return m_showsMessage ? m_messagePreview.get() : m_assistantPreview.get();
}

bool DesktopFilePreview::paneShown() const
{
    const ArtifactPreviewController* active = activePreview();
    return m_filePreview && active && active->selected().has_value();
}

bool DesktopFilePreview::canPresentManagedArtifacts() const
{
    try {
        return m_controller && !m_controller->isDisposed() && m_controller->canPresentManagedArtifacts();
    } catch (const std::exception&) {
        // A provider session that is no longer current presents nothing.
        return false;
    }
}

// --- controllers ---------------------------------------------------------------------------

void DesktopFilePreview::installFor(AssistantController* controller)
{
    // Without this, the previous assistant controller would go on triggering notify() after being
    // replaced.
    disconnect(m_contractConnection);
    m_controller = controller;
    // The cards' preview and download actions follow the contract, which the controller
    // settles only after it started.
    if (controller && !m_disposed)
        m_contractConnection = connect(controller, &AssistantController::artifactContractChanged, this,
                                       guarded([this] { notify(); }, "DesktopFilePreview.artifactContract"));
    // The flags are cleared without closePreview(), since both preview controllers are disposed
    // and replaced just below. m_controller is already set at this point, as the install steps
    // read it.
    m_filePreview = false;
    m_showsMessage = false;
    installAssistantPreview();
    installMessagePreview();
    installDocDownloads();
    notify();
}

void DesktopFilePreview::installAssistantPreview()
{
    // The old controller is disposed and released before the m_disposed check, so a call after the
    // shell's end still tears down but creates nothing new.
    if (m_assistantPreview)
        m_assistantPreview->dispose();
    m_assistantPreview.reset();
    if (m_disposed)
        return;
    const AssistantArtifactSource source = assistantArtifactSourceOf(m_controller);
    // The same gates as ArtifactPreviewController::forAssistant, over the injected factory.
    auto shared = std::make_shared<AssistantArtifactSource>(source);
    // Access and context are providers, evaluated when the controller calls them rather than now.
    // Both hold the same source through the shared pointer, and both answer with nothing when the
    // gate is closed or throws.
    ArtifactPreviewController::AccessProvider access = [shared]() -> std::shared_ptr<ArtifactAccess> {
        try {
            if (!shared->canPresentManagedArtifacts())
                return nullptr;
        } catch (const std::exception&) {
            return nullptr;
        }
        return shared->artifactAccess();
    };
    ArtifactPreviewController::ContextProvider context =
        [shared]() -> std::optional<ArtifactTransferContext> {
        try {
            if (!shared->canPresentManagedArtifacts())
                return std::nullopt;
            // The conversation id is read on each call, so the scope follows the current
            // conversation without a new controller. An empty id, as before a conversation exists,
            // gives no context.
            const QString conversationId = shared->currentConversationId();
            if (conversationId.isEmpty())
                return std::nullopt;
            return ArtifactTransferContext::create(shared->providerCode(), shared->principalNamespace(),
                                                   ArtifactScope::conversation(conversationId));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    m_assistantPreview = m_previewFactory(std::move(access), std::move(context));
    // A factory may return null; the other methods check for a missing controller, so the pane
    // then simply has nothing to show.
    if (m_assistantPreview)
        connect(m_assistantPreview.get(), &ArtifactPreviewController::changed, this,
                &DesktopFilePreview::notify);
}

void DesktopFilePreview::installMessagePreview()
{
    if (m_messagePreview)
        m_messagePreview->dispose();
    m_messagePreview.reset();
    if (m_disposed)
        return;
    // The client is captured by value, which is why setMessageArtifactClient() has to build a new
    // controller. The room source is instead read through self at each call, so a new source or
    // another room takes effect without rebuilding.
    const std::shared_ptr<ArtifactAccess> client = m_messageClient;
    const QPointer<AssistantController> controller = m_controller;
    const QPointer<DesktopFilePreview> self(this);
    ArtifactPreviewController::AccessProvider access = [client]() { return client; };
    ArtifactPreviewController::ContextProvider context =
        [self, controller]() -> std::optional<ArtifactTransferContext> {
        // The QPointers turn null when this object or the assistant controller is destroyed, so a
        // provider called after that reports no context instead of reaching into a dead object.
        if (!self || !controller || !self->m_roomId)
            return std::nullopt;
        const std::optional<QString> roomId = self->m_roomId();
        if (!roomId || roomId->isEmpty())
            return std::nullopt;
        try {
            return ArtifactTransferContext::create(
                controller->providerCode(), controller->principalNamespace(), ArtifactScope::room(*roomId));
        } catch (const std::exception&) {
            // A room id the artifact service cannot name has no artifacts to show.
            return std::nullopt;
        }
    };
    m_messagePreview = m_previewFactory(std::move(access), std::move(context));
    if (m_messagePreview)
        connect(m_messagePreview.get(), &ArtifactPreviewController::changed, this,
                &DesktopFilePreview::notify);
}

void DesktopFilePreview::installDocDownloads()
{
    if (m_docDownloads)
        m_docDownloads->dispose();
    m_docDownloads.reset();
    // Documents are stored under a principal's namespace, so without one there is no download
    // controller. Cards then show the default snapshot, and a tap ends early in runDocumentTap().
    if (m_disposed || !m_controller || m_controller->principalNamespace().isEmpty())
        return;
    m_docDownloads = m_docDownloadsFactory(m_controller->principalNamespace());
    if (m_docDownloads)
        connect(m_docDownloads.get(), &AssistantDocDownloadController::changed, this,
                &DesktopFilePreview::notify);
}

void DesktopFilePreview::setMessageArtifactClient(std::shared_ptr<ArtifactAccess> client)
{
    // Setting the same client again must not tear down a running preview or download, so it
    // returns early.
    if (client == m_messageClient)
        return;
    m_messageClient = std::move(client);
    // Closing comes before installing, because it goes through the controller that the install
    // step destroys.
    closeIfShowing(true);
    installMessagePreview();
    notify();
}

void DesktopFilePreview::dispose()
{
    if (m_disposed)
        return;
    // Set before anything else, so that a signal raised during the teardown finds notify() already
    // inert. Together with m_shown it also makes stillShown() false, and waiting coroutines then
    // drop their outcome.
    m_disposed = true;
    m_shown = false;
    disconnect(m_contractConnection);
    m_binding->bind(nullptr, std::nullopt);
    for (ArtifactPreviewController* preview : {m_assistantPreview.get(), m_messagePreview.get()}) {
        if (preview) {
            // Disconnecting comes before dispose(), so changes the controller raises while
            // shutting down no longer arrive here. The controller objects themselves stay until
            // this object is destroyed or installFor() replaces them.
            disconnect(preview, nullptr, this, nullptr);
            preview->dispose();
        }
    }
    if (m_docDownloads) {
        disconnect(m_docDownloads.get(), nullptr, this, nullptr);
        m_docDownloads->dispose();
    }
}

// --- opening and closing -------------------------------------------------------------------

void DesktopFilePreview::closeIfShowing(bool message)
{
    if (!m_filePreview || m_showsMessage != message)
        return;
    if (ArtifactPreviewController* active = activePreview())
        active->closePreview();
    m_filePreview = false;
    m_showsMessage = false;
}

void DesktopFilePreview::openArtifactDescriptor(const ArtifactDescriptorV1& descriptor)
{
    if (m_disposed || !canPresentManagedArtifacts() || !m_assistantPreview)
        return;
    // The flags are set and announced before the load starts, so the pane is already bound to the
    // assistant's controller when its changes begin to arrive. paneShown() still waits for that
    // controller to have a selection.
    m_showsMessage = false;
    m_filePreview = true;
    notify();
    guardedStart(m_assistantPreview->openPreview(descriptor), "DesktopFilePreview.openArtifact");
}

void DesktopFilePreview::openMessageArtifactDescriptor(const ArtifactDescriptorV1& descriptor)
{
    if (m_disposed || !m_messageClient || !m_messagePreview)
        return;
    if (m_assistantPreview)
        m_assistantPreview->closePreview();
    m_showsMessage = true;
    m_filePreview = true;
    notify();
    guardedStart(m_messagePreview->openPreview(descriptor), "DesktopFilePreview.openMessageArtifact");
}

// Only closes the pane. Unlike modeChanged() it does not report a binding change to the
// controller, since the conversation or room is still the same.
void DesktopFilePreview::closeFilePreview()
{
    if (!m_filePreview || m_disposed)
        return;
    if (ArtifactPreviewController* active = activePreview())
        active->closePreview();
    m_filePreview = false;
    m_showsMessage = false;
    notify();
}

void DesktopFilePreview::modeChanged()
{
    if (!m_filePreview || m_disposed)
        return;
    // Taken before the flags are cleared: with a message artifact shown, clearing m_showsMessage
    // first would make activePreview() return the assistant's controller, and the wrong one would
    // be closed.
    ArtifactPreviewController* active = activePreview();
    m_filePreview = false;
    m_showsMessage = false;
    if (active) {
        active->closePreview();
        guardedStart(settleBindingChange(active->bindingChanged()), "DesktopFilePreview.modeBinding");
    }
    notify();
}

void DesktopFilePreview::conversationChanged()
{
    if (m_disposed)
        return;
    closeIfShowing(false);
    // The controllers are told even if no preview was open, because downloads can be started from
    // the cards without opening the pane.
    if (m_assistantPreview)
        guardedStart(settleBindingChange(m_assistantPreview->bindingChanged()),
                     "DesktopFilePreview.conversationBinding");
    if (m_docDownloads)
        guardedStart(m_docDownloads->bindingChanged(), "DesktopFilePreview.documentBinding");
    notify();
}

void DesktopFilePreview::roomChanged()
{
    if (m_disposed)
        return;
    closeIfShowing(true);
    if (m_messagePreview)
        guardedStart(settleBindingChange(m_messagePreview->bindingChanged()),
                     "DesktopFilePreview.roomBinding");
    notify();
}

// --- cards ---------------------------------------------------------------------------------

std::optional<ArtifactDescriptorV1> DesktopFilePreview::assistantArtifact(const QString& artifactId) const
{
    if (!m_controller || m_controller->isDisposed())
        return std::nullopt;
    // A linear search through the current messages in which the first match wins, so an id from
    // another conversation finds nothing. The descriptor is returned as a copy and stays valid
    // when the message list changes.
    for (const AssistantMessage& message : m_controller->currentMessages()) {
        for (const ArtifactDescriptorV1& artifact : message.artifacts) {
            if (artifact.artifactId == artifactId)
                return artifact;
        }
    }
    return std::nullopt;
}

std::optional<AssistantDocFileV1> DesktopFilePreview::documentFile(const QString& docId) const
{
    if (!m_controller || m_controller->isDisposed())
        return std::nullopt;
    for (const AssistantMessage& message : m_controller->currentMessages()) {
        for (const AssistantDocFileV1& file : message.assistantFiles) {
            if (file.docId == docId)
                return file;
        }
    }
    return std::nullopt;
}

QVariantMap DesktopFilePreview::cardOf(const std::optional<ArtifactDescriptorV1>& descriptor,
                                       ArtifactPreviewController* preview, bool actions) const
{
    QVariantMap card;
    // "found" is present in both cases. For an unknown artifact it is the only key, so a view has
    // to test it before reading the others.
    card.insert(QStringLiteral("found"), descriptor.has_value());
    if (!descriptor)
        return card;
    std::optional<ArtifactPreviewSnapshot> previewSnapshot;
    ArtifactDownloadSnapshot download;
    if (preview && !preview->isDisposed()) {
        // A preview controller has one selection, so its snapshot is passed only to the card of
        // that same artifact; the remaining cards get none. Download state is looked up per
        // artifact id instead.
        if (preview->selected() && preview->selected()->artifactId == descriptor->artifactId)
            previewSnapshot = preview->selectedPreviewSnapshot();
        download = preview->downloadSnapshotOf(descriptor->artifactId);
    }
    // An action needs both the caller's gate and the descriptor's permission. With actions true,
    // canPreview() true and canDownload() false, the arguments are true and false; with actions
    // false both are false.
    const ArtifactFileCardView view =
        artifactFileCardView(*descriptor, previewSnapshot, download, std::nullopt,
                             actions && descriptor->canPreview(), actions && descriptor->canDownload());
    card.insert(QStringLiteral("key"), view.key);
    card.insert(QStringLiteral("badge"), view.badge);
    card.insert(QStringLiteral("name"), view.name);
    card.insert(QStringLiteral("shortName"), view.shortName);
    card.insert(QStringLiteral("sizeText"), view.sizeText);
    card.insert(QStringLiteral("status"), view.status);
    card.insert(QStringLiteral("statusLine"), view.statusLine);
    card.insert(QStringLiteral("previewEnabled"), view.previewEnabled);
    card.insert(QStringLiteral("downloadEnabled"), view.downloadEnabled);
    card.insert(QStringLiteral("downloading"), view.downloading);
    return card;
}

QVariantMap DesktopFilePreview::artifactCard(const QString& artifactId) const
{
    return cardOf(assistantArtifact(artifactId), m_assistantPreview.get(), canPresentManagedArtifacts());
}

QVariantMap DesktopFilePreview::messageArtifactCard(const QString& artifactId) const
{
    const std::optional<ArtifactDescriptorV1> descriptor =
        m_messageLookup ? m_messageLookup(artifactId) : std::nullopt;
    return cardOf(descriptor, m_messagePreview.get(), m_messageClient != nullptr);
}

QVariantMap DesktopFilePreview::documentCard(const QString& docId) const
{
    QVariantMap card;
    const std::optional<AssistantDocFileV1> file = documentFile(docId);
    card.insert(QStringLiteral("found"), file.has_value());
    if (!file)
        return card;
    // A found file implies a live m_controller, since documentFile() returns nothing without one;
    // that is why it is dereferenced here without a check of its own.
    const AssistantDocDownloadSnapshot snapshot =
        m_docDownloads ? m_docDownloads->snapshotOf(*file, m_controller->currentConversationId())
                       : AssistantDocDownloadSnapshot{};
    card.insert(QStringLiteral("name"), file->name);
    card.insert(QStringLiteral("mime"), file->mime);
    // Byte counts as QML numbers: doubles hold every count below 2^53 exactly.
    card.insert(QStringLiteral("size"), double(file->size));
    card.insert(QStringLiteral("sizeText"), formatArtifactBytes(file->size));
    card.insert(QStringLiteral("phase"), docPhaseName(snapshot.phase));
    card.insert(QStringLiteral("receivedBytes"), double(snapshot.receivedBytes));
    card.insert(QStringLiteral("totalBytes"), snapshot.totalBytes ? double(*snapshot.totalBytes) : -1.0);
    card.insert(QStringLiteral("progress"), snapshot.progress().value_or(-1));
    card.insert(QStringLiteral("failure"),
                snapshot.failure ? assistantDocDownloadFailureName(*snapshot.failure) : QString());
    return card;
}

void DesktopFilePreview::openArtifact(const QString& artifactId)
{
    // The permission is checked again because the card's map is a copy of earlier values, and the
    // message may have changed or gone since it was drawn.
    if (const std::optional<ArtifactDescriptorV1> descriptor = assistantArtifact(artifactId);
        descriptor && descriptor->canPreview())
        openArtifactDescriptor(*descriptor);
}

void DesktopFilePreview::openMessageArtifact(const QString& artifactId)
{
    if (!m_messageLookup)
        return;
    if (const std::optional<ArtifactDescriptorV1> descriptor = m_messageLookup(artifactId);
        descriptor && descriptor->canPreview())
        openMessageArtifactDescriptor(*descriptor);
}

// --- downloads -----------------------------------------------------------------------------

void DesktopFilePreview::downloadArtifact(const QString& artifactId)
{
    const std::optional<ArtifactDescriptorV1> descriptor = assistantArtifact(artifactId);
    if (descriptor && descriptor->canDownload() && canPresentManagedArtifacts())
        guardedStart(downloadAndSave(*descriptor, false), "DesktopFilePreview.download");
}

void DesktopFilePreview::downloadMessageArtifact(const QString& artifactId)
{
    const std::optional<ArtifactDescriptorV1> descriptor =
        m_messageLookup ? m_messageLookup(artifactId) : std::nullopt;
    if (descriptor && descriptor->canDownload() && m_messageClient)
        guardedStart(downloadAndSave(*descriptor, true), "DesktopFilePreview.downloadMessage");
}

void DesktopFilePreview::downloadShown()
{
    if (!paneShown() || !m_binding->downloadEnabled())
        return;
    // paneShown() has just established that an active controller exists and has a selection, which
    // both dereferences here rely on. m_showsMessage makes downloadAndSave() pick that same
    // controller.
    guardedStart(downloadAndSave(*activePreview()->selected(), m_showsMessage),
                 "DesktopFilePreview.paneDownload");
}

// Not a coroutine itself: it resolves the members now and hands them to a static one. The
// coroutine's frame then holds its own copies and guarded pointers and never uses `this`, which
// may be gone after a wait.
QCoro::Task<> DesktopFilePreview::downloadAndSave(ArtifactDescriptorV1 descriptor, bool message)
{
    ArtifactPreviewController* preview = message ? m_messagePreview.get() : m_assistantPreview.get();
    return runDownloadAndSave(QPointer(this), QPointer(preview), m_desktop, std::move(descriptor));
}

QCoro::Task<> DesktopFilePreview::runDownloadAndSave(QPointer<DesktopFilePreview> self,
                                                     QPointer<ArtifactPreviewController> preview,
                                                     std::shared_ptr<ImFileDesktop> desktop,
                                                     ArtifactDescriptorV1 descriptor)
{
    if (!self || !preview)
        co_return;
    const ArtifactTransferOutcome outcome = co_await preview->downloadOriginal(descriptor);
    // Only self is checked again, since the preview controller is not used after this wait.
    // Leaving the shell during the download means no save dialog and no notice.
    if (!self || !self->stillShown())
        co_return;
    if (!outcome.localPath) {
        Q_EMIT self->noticeRequested(downloadFailureNotice(outcome), QString());
        co_return;
    }
    if (!desktop) {
        Q_EMIT self->noticeRequested(QStringLiteral("未保存文件"), QString());
        co_return;
    }
    // The desktop is held by this step, so a save dialog that outlives the pane or the shell
    // answers into a living object and its answer is dropped below.
    const bool saved = co_await saveImFile(*desktop, *outcome.localPath, descriptor.mime, descriptor.name);
    if (!self || !self->stillShown())
        co_return;
    Q_EMIT self->noticeRequested(saved ? QStringLiteral("文件已保存") : QStringLiteral("未保存文件"),
                                 QString());
}

// The file's present state decides what a tap does: it cancels a running download, opens a saved
// copy, or otherwise downloads and saves.
void DesktopFilePreview::tapDocument(const QString& docId)
{
    if (const std::optional<AssistantDocFileV1> file = documentFile(docId))
        guardedStart(tapDocumentFile(*file), "DesktopFilePreview.document");
}

QCoro::Task<> DesktopFilePreview::tapDocumentFile(AssistantDocFileV1 file)
{
    // The conversation id is fixed at the tap. The later calls thus name the same download even if
    // the user switches conversation while the file loads or the save dialog is open.
    const QString conversationId = m_controller ? m_controller->currentConversationId() : QString();
    return runDocumentTap(QPointer(this), QPointer(m_docDownloads.get()), m_desktop, std::move(file),
                          conversationId);
}

QCoro::Task<> DesktopFilePreview::runDocumentTap(QPointer<DesktopFilePreview> self,
                                                 QPointer<AssistantDocDownloadController> downloads,
                                                 std::shared_ptr<ImFileDesktop> desktop,
                                                 AssistantDocFileV1 file, QString conversationId)
{
    if (!self || !downloads || conversationId.isEmpty())
        co_return;
    const AssistantDocDownloadSnapshot snapshot = downloads->snapshotOf(file, conversationId);
    if (snapshot.phase == AssistantDocDownloadPhase::downloading) {
        downloads->cancel(file, conversationId);
        co_return;
    }
    // Both conditions are needed: a file that is ready but has no saved path skips this branch and
    // goes through download and save again.
    if (snapshot.phase == AssistantDocDownloadPhase::ready && snapshot.savedPath) {
        bool opened = false;
        if (desktop)
            opened = co_await openImFile(*desktop, *snapshot.savedPath, file.mime);
        // Also reached without a desktop, as opened then stays false. The check of self follows
        // the wait and covers both its destruction and a hidden shell.
        if (!opened && self && self->stillShown())
            Q_EMIT self->noticeRequested(QStringLiteral("无法打开文件"), QString());
        co_return;
    }
    const AssistantDocDownloadOutcome outcome = co_await downloads->download(file, conversationId);
    if (!self || !self->stillShown() || !downloads)
        co_return;
    const std::optional<QString> path = outcome.path();
    // A failed download shows on the card through its snapshot.
    if (!path)
        co_return;
    // Stays empty both without a desktop and when the save yields no path, so the two cases share
    // the "not saved" branch below.
    std::optional<QString> savedPath;
    if (desktop)
        savedPath = co_await saveImFileToPath(*desktop, *path, file.mime, file.name);
    // downloads is checked along with self, because installFor() may have replaced the document
    // controller while the save was pending, and both branches below call into it.
    if (!self || !self->stillShown() || !downloads)
        co_return;
    if (!savedPath) {
        downloads->discard(file, conversationId);
        Q_EMIT self->noticeRequested(QStringLiteral("未保存文件"), QString());
        co_return;
    }
    // Hands the controller the path of the saved file; the open branch above depends on a
    // savedPath in the snapshot. The notice carries the path too, which gives it the action that
    // leads to revealSaved().
    downloads->adoptSavedCopy(file, conversationId, *savedPath);
    Q_EMIT self->noticeRequested(QStringLiteral("文件已保存"), *savedPath);
}

void DesktopFilePreview::revealSaved(const QString& path)
{
    if (!m_desktop || path.isEmpty() || m_disposed)
        return;
    guardedStart(revealImFile(*m_desktop, path), "DesktopFilePreview.reveal");
}

} // namespace vandrel
