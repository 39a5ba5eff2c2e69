#include "ui/filedialog/quick_file_dialog.h"

#include "base/log/log.h"
#include "state/filecache/im_file_actions.h"
#include "ui/filedialog/file_replace_question.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QStandardPaths>

#include <QCoroSignal>

namespace vandrel {

namespace {

const QString kQuickDialogTag = QStringLiteral("file-dialog");

const QByteArray kQuickFileDialog = R"(
import QtQuick.Dialogs
FileDialog {}
)";

// Where Qt keeps the dialog it draws itself; its own code loads this very component.
const QUrl kQuickFallbackDialog(
    QStringLiteral("qrc:/qt-project.org/imports/QtQuick/Dialogs/quickimpl/qml/FileDialog.qml"));

int quickFileModeOf(FileDialogMode mode)
{
    // FileDialog.OpenFile, FileDialog.OpenFiles, FileDialog.SaveFile.
    switch (mode) {
    case FileDialogMode::openFile:
        return 0;
    case FileDialogMode::openFiles:
        return 1;
    case FileDialogMode::saveFile:
        return 2;
    }
    return 1;
}

// "图片 (*.png *.jpg)", as the dialog names a group of types.
QStringList quickNameFiltersOf(const QList<FileDialogFilter>& filters)
{
    QStringList named;
    for (const FileDialogFilter& filter : filters)
        named << filter.label + QStringLiteral(" (") + filter.globs.join(u' ') + u')';
    return named;
}

// The user's downloads when there is such a folder.
QString quickSaveFolder()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QDir(downloads).exists())
        return downloads;
    return QDir::homePath();
}

// Where the dialogs of this run last chose a file, one folder for opening and one for saving.
struct QuickDialogFolders {
    QString open;
    QString save;
};

QuickDialogFolders& quickDialogFolders()
{
    static QuickDialogFolders folders;
    return folders;
}

QString& rememberedFolderOf(FileDialogMode mode)
{
    return mode == FileDialogMode::saveFile ? quickDialogFolders().save : quickDialogFolders().open;
}

void rememberQuickDialogChoice(FileDialogMode mode, const QList<QUrl>& chosen)
{
    for (const QUrl& url : chosen) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            rememberedFolderOf(mode) = QFileInfo(url.toLocalFile()).absolutePath();
            return;
        }
    }
}

[[noreturn]] void quickDialogUnavailable(const QString& why)
{
    Log::w(kQuickDialogTag, QStringLiteral("file dialog not shown: ") + why);
    throw ImFileDesktopUnavailable();
}

// Qt's own dialog, once shown, moves the part it draws under the window and keeps it there after
// the dialog is gone: a whole dialog per showing, kept until the window closes. And deleting that
// part while a screen reader listens fells Qt 6.4 (its items announce themselves shown again on
// their way out). So a window keeps one dialog, shown again each time; a dialog asked for while
// that one shows is made for the occasion and deleted after.
constexpr char kKeptDialogName[] = "vandrel-quick-file-dialog";
constexpr char kDialogInUse[] = "vandrelDialogInUse";

struct QuickDialogLease {
    QPointer<QObject> dialog;
    bool ownOnly = false;
    ~QuickDialogLease()
    {
        if (!dialog)
            return;
        if (ownOnly) {
            dialog->deleteLater();
            return;
        }
        // A run that ended with its view gone leaves no dialog showing for nobody.
        if (dialog->property("visible").toBool())
            QMetaObject::invokeMethod(dialog, "close");
        dialog->setProperty(kDialogInUse, false);
    }
};

} // namespace

void QuickFileDialogAnswer::accept()
{
    if (m_answered)
        return;
    m_answered = true;
    m_accepted = true;
    Q_EMIT answered();
}

void QuickFileDialogAnswer::reject()
{
    if (m_answered)
        return;
    m_answered = true;
    Q_EMIT answered();
}

void QuickFileDialogAnswer::answer(bool accepted)
{
    if (accepted)
        accept();
    else
        reject();
}

bool quickFileDialogFallbackLoads(QQmlEngine* engine)
{
    if (!engine)
        return false;
    QQmlComponent probe(engine, kQuickFallbackDialog, QQmlComponent::PreferSynchronous);
    if (probe.isReady())
        return true;
    Log::w(kQuickDialogTag, QStringLiteral("Qt's own file dialog does not load"));
    return false;
}

namespace {

// One showing of the dialog, starting in `folder`.
QCoro::Task<QList<QUrl>> showQuickFileDialog(QPointer<QQuickItem> context, FileDialogRequest request,
                                             QString folder)
{
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    if (!engine)
        quickDialogUnavailable(QStringLiteral("no engine"));
    const QPointer<QQuickWindow> window = context->window();
    if (!window)
        quickDialogUnavailable(QStringLiteral("no window"));
    QuickDialogLease holder;
    QObject* kept = window->findChild<QObject*>(QLatin1String(kKeptDialogName), Qt::FindDirectChildrenOnly);
    if (kept && !kept->property(kDialogInUse).toBool()) {
        holder.dialog = kept;
    } else {
        QQmlComponent component(engine);
        component.setData(kQuickFileDialog, QUrl(QStringLiteral("qrc:/vandrel/FileDialog.qml")));
        QObject* made = component.create();
        if (!made)
            quickDialogUnavailable(QStringLiteral("QtQuick.Dialogs missing"));
        holder.dialog = made;
        if (kept) {
            holder.ownOnly = true;
        } else {
            made->setObjectName(QLatin1String(kKeptDialogName));
            made->setParent(window);
        }
    }
    // Checked once the dialog module is loaded, since the fallback's component comes with it.
    if (!quickFileDialogFallbackLoads(engine))
        quickDialogUnavailable(QStringLiteral("fallback missing"));
    QObject* dialog = holder.dialog;
    dialog->setProperty(kDialogInUse, true);
    const bool saving = request.mode == FileDialogMode::saveFile;
    // Every property is set each time: the kept dialog holds the last showing's.
    dialog->setProperty("fileMode", quickFileModeOf(request.mode));
    dialog->setProperty("title", request.title);
    dialog->setProperty("nameFilters", quickNameFiltersOf(request.filters));
    // Qt's own dialog names its accept button "Open" whatever it does.
    dialog->setProperty("acceptLabel", saving ? QStringLiteral("保存") : QStringLiteral("打开"));
    dialog->setProperty("rejectLabel", QStringLiteral("取消"));
    dialog->setProperty("currentFolder", QUrl::fromLocalFile(folder));
    // (An empty file is refused with a warning: the open modes leave the last one, which the
    // folder set above overrides.)
    if (saving && !request.suggestedName.isEmpty())
        dialog->setProperty("selectedFile",
                            QUrl::fromLocalFile(QDir(folder).filePath(request.suggestedName)));
    dialog->setProperty("parentWindow", QVariant::fromValue(static_cast<QWindow*>(window.data())));
    QuickFileDialogAnswer answer;
    QObject::connect(dialog, SIGNAL(accepted()), &answer, SLOT(accept()));
    QObject::connect(dialog, SIGNAL(rejected()), &answer, SLOT(reject()));
    // A dialog whose window or view goes away answers as cancelled rather than never.
    QObject::connect(window.data(), &QObject::destroyed, &answer, &QuickFileDialogAnswer::reject);
    QObject::connect(context.data(), &QObject::destroyed, &answer, &QuickFileDialogAnswer::reject);
    QObject::connect(dialog, &QObject::destroyed, &answer, &QuickFileDialogAnswer::reject);
    QMetaObject::invokeMethod(dialog, "open");
    if (!answer.isAnswered() && !dialog->property("visible").toBool())
        quickDialogUnavailable(QStringLiteral("not shown"));
    if (!answer.isAnswered())
        co_await qCoro(&answer, &QuickFileDialogAnswer::answered);
    QList<QUrl> chosen;
    if (answer.isAccepted() && holder.dialog) {
        if (saving) {
            const QUrl file = holder.dialog->property("selectedFile").toUrl();
            if (!file.isEmpty())
                chosen << file;
        } else {
            chosen = holder.dialog->property("selectedFiles").value<QList<QUrl>>();
        }
    }
    co_return chosen;
}

} // namespace

QCoro::Task<QList<QUrl>> runQuickFileDialog(QPointer<QQuickItem> context, FileDialogRequest request)
{
    QString folder = quickFileDialogStartFolder(request.mode);
    for (;;) {
        const QList<QUrl> chosen = co_await showQuickFileDialog(context, request, folder);
        rememberQuickDialogChoice(request.mode, chosen);
        if (request.mode != FileDialogMode::saveFile || chosen.isEmpty()
            || !chosen.constFirst().isLocalFile())
            co_return chosen;
        const QFileInfo there(chosen.constFirst().toLocalFile());
        // A link that leads nowhere is still a name a copy would write over.
        if (!there.exists() && !there.isSymLink())
            co_return chosen;
        if (co_await askToReplaceFile(context, there.fileName()))
            co_return chosen;
        // Kept: the user names another file, starting from the one they chose.
        request.suggestedName = there.fileName();
        folder = there.absolutePath();
    }
}

QString quickFileDialogStartFolder(FileDialogMode mode)
{
    const QString remembered = rememberedFolderOf(mode);
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    return mode == FileDialogMode::saveFile ? quickSaveFolder() : QDir::homePath();
}

void forgetQuickFileDialogFolders() { quickDialogFolders() = QuickDialogFolders(); }

} // namespace vandrel
