#pragma once

#include "base/activity/activity_lease.h"
#include "net/assistant/assistant_doc_transport.h"
#include "records/assistant/assistant_doc_download.h"
#include "records/assistant/assistant_doc_file.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace vandrel {

class ActivityRegistry;

// Downloads the documents of assistant answers into a private folder of the application's
// temporary directory, one folder per identity, conversation and document. A download follows
// at most five redirects, each of which must stay on https and on a trusted document host, and
// keeps the file only when its size and SHA-256 are the declared ones. One per assistant shell;
// the shell's document cards read snapshotOf() and listen to `changed`.
//
// Every download, cancel, discard and binding change raises the generation of its copy; a
// running download writes its state only while its generation is current, so late results are
// dropped.
class AssistantDocDownloadController : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRedirects = 5;
    // The folder of all copies inside the application's private temporary directory.
    static inline const QString kFolderName = QStringLiteral("vandrel_assistant_doc");

    using TemporaryDirectory = std::function<QString()>;

    // `temporaryDirectory` answers the application's private temporary folder (AppPaths by
    // default); an empty answer makes downloads fail with storage.
    AssistantDocDownloadController(ActivityRegistry& activityRegistry, QString principalNamespace,
                                   std::shared_ptr<AssistantDocTransport> transport = nullptr,
                                   TemporaryDirectory temporaryDirectory = {}, QObject* parent = nullptr);
    ~AssistantDocDownloadController() override;

    AssistantDocDownloadScope scopeFor(const AssistantDocFileV1& file, const QString& conversationId) const;
    AssistantDocDownloadSnapshot snapshotOf(const AssistantDocFileV1& file,
                                            const QString& conversationId) const;

    QCoro::Task<AssistantDocDownloadOutcome> download(AssistantDocFileV1 file, QString conversationId);
    void cancel(const AssistantDocFileV1& file, const QString& conversationId);
    // Forgets the downloaded copy, deleting it when it is still in the private folder.
    void discard(const AssistantDocFileV1& file, const QString& conversationId);
    // The user saved the file at `savedPath`; the private copy is no longer needed.
    void adoptSavedCopy(const AssistantDocFileV1& file, const QString& conversationId,
                        const QString& savedPath);
    // Cancels and forgets everything and deletes the private folder.
    QCoro::Task<> bindingChanged();
    void dispose();

    // The private folder of the copies, once a download made it (for the shell and tests).
    QString temporaryRoot() const;

Q_SIGNALS:
    void changed();

private:
    struct State;
    struct Operation;

    static QCoro::Task<AssistantDocDownloadOutcome> runDownload(std::shared_ptr<State> state,
                                                                AssistantDocFileV1 file, QString key);
    static QCoro::Task<QString> fetch(std::shared_ptr<State> state, std::shared_ptr<Operation> operation,
                                      AssistantDocFileV1 file, QString key, qint64 generation,
                                      QString target);
    static QCoro::Task<QString> receive(std::shared_ptr<State> state, std::shared_ptr<Operation> operation,
                                        AssistantDocResponse& response, AssistantDocFileV1 file, QString key,
                                        qint64 generation, QString target);

    std::shared_ptr<State> m_state;
};

} // namespace vandrel
