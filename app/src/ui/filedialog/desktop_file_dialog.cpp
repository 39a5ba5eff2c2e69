/*
 * Runs open and save requests through one path: chooseWithDesktopDialog remembers the focused
 * item, askInDesktopDialog tries the portal and then Qt's dialog, and the focus is handed back
 * before the result or the exception reaches the caller. The public pickers wrap this with a fixed
 * mode and reshape the path list into entries or a single optional path. Inside, an empty list is
 * a final answer, whereas an empty optional from the portal step means that Qt's dialog should
 * still ask.
 */
#include "ui/filedialog/desktop_file_dialog.h"

#include "base/log/log.h"
#include "state/filecache/im_file_actions.h"

#include <QQuickWindow>

#include <exception>

namespace vandrel {

namespace {

const QString kDesktopDialogTag = QStringLiteral("file-dialog");
// The name of every open dialog, which the desktop shows and a screen reader reads.
const QString kOpenDialogTitle = QStringLiteral("选择文件");

// Drops URLs that do not name a local file and keeps the order of the rest: a file URL for
// /tmp/a.txt plus an http URL gives one path. If nothing remains, callers see the same empty list
// as after a cancel.
QStringList localPathsOf(const QList<QUrl>& urls)
{
    QStringList paths;
    for (const QUrl& url : urls) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths << url.toLocalFile();
    }
    return paths;
}

// The portal's answer, or nothing when the portal refused and Qt's dialog should ask instead.
QCoro::Task<std::optional<QStringList>> askDesktopPortal(QDBusConnection bus, QString parentWindow,
                                                         FileDialogRequest request)
{
    // Only ImFileDesktopUnavailable leads to the fallback; other exceptions pass through to the
    // caller.
    try {
        if (request.mode == FileDialogMode::saveFile) {
            const std::optional<QString> saved = co_await choosePortalSaveFile(
                bus, std::move(parentWindow), std::move(request.title), std::move(request.suggestedName));
            // A cancelled save becomes an empty list, not an empty optional, or the user would be
            // asked a second time by Qt's dialog.
            co_return saved ? QStringList{*saved} : QStringList();
        }
        co_return co_await choosePortalOpenFiles(bus, std::move(parentWindow), std::move(request.title),
                                                 request.mode == FileDialogMode::openFiles,
                                                 std::move(request.filters));
    } catch (const ImFileDesktopUnavailable&) {
        Log::w(kDesktopDialogTag, QStringLiteral("portal did not ask; Qt's dialog asks instead"));
    }
    co_return std::nullopt;
}

QCoro::Task<QStringList> askInDesktopDialog(QPointer<QQuickItem> context, FileDialogRequest request,
                                            QDBusConnection bus)
{
    const bool portal = co_await desktopPortalPresent(bus);
    if (portal) {
        // The context is checked again here because the item can be destroyed during the wait for
        // the bus.
        const QString parent = portalParentWindow(context ? context->window() : nullptr);
        // The request is passed as a copy, since the portal step moves its title, name and filters
        // away and Qt's dialog may still need them.
        const std::optional<QStringList> answered = co_await askDesktopPortal(bus, parent, request);
        // This tests whether the portal answered, not whether files were chosen, so a cancel ends
        // here with an empty list.
        if (answered)
            co_return *answered;
    }
    const QList<QUrl> chosen = co_await runQuickFileDialog(std::move(context), std::move(request));
    co_return localPathsOf(chosen);
}

// The item that held the keyboard focus when a dialog opened gets it back once the dialog has
// gone, whatever its answer: a dialog drawn in the window leaves the focus with the window's
// content, and the desktop's own takes it away while it stands.
void giveFocusBack(const QPointer<QQuickWindow>& window, const QPointer<QQuickItem>& opener)
{
    // Both pointers may have become null while the dialog was open, and the item may have moved to
    // another window. The window's root item is no particular place to return to.
    if (!window || !opener || opener == window->contentItem() || opener->window() != window)
        return;
    // A hidden or disabled item cannot sensibly take the keyboard, and one that already has the
    // focus needs no second focus event.
    if (!opener->isVisible() || !opener->isEnabled() || opener->hasActiveFocus())
        return;
    opener->forceActiveFocus(Qt::PopupFocusReason);
}

QCoro::Task<QList<ImPickedEntry>> openFilesWithDesktopDialog(QPointer<QQuickItem> context,
                                                             QDBusConnection bus)
{
    const QStringList paths = co_await chooseWithDesktopDialog(
        std::move(context), FileDialogRequest{.mode = FileDialogMode::openFiles, .title = kOpenDialogTitle},
        std::move(bus));
    QList<ImPickedEntry> entries;
    // Only the path is filled in; the other fields of an entry keep their defaults.
    for (const QString& path : paths)
        entries << ImPickedEntry{.path = path};
    co_return entries;
}

QCoro::Task<std::optional<QString>> chooseDesktopSavePath(QPointer<QQuickItem> context, QDBusConnection bus,
                                                          QString title, QString suggestedName)
{
    const QStringList paths =
        co_await chooseWithDesktopDialog(std::move(context),
                                         FileDialogRequest{.mode = FileDialogMode::saveFile,
                                                           .title = std::move(title),
                                                           .suggestedName = std::move(suggestedName)},
                                         std::move(bus));
    // An empty list, whether from a cancel or from a choice that was not a local file, becomes an
    // empty optional, so constFirst below always has an element.
    if (paths.isEmpty())
        co_return std::nullopt;
    co_return paths.constFirst();
}

} // namespace

QCoro::Task<QStringList> chooseWithDesktopDialog(QPointer<QQuickItem> context, FileDialogRequest request,
                                                 QDBusConnection bus)
{
    // Window and focused item are read before the first suspension, because the dialog may change
    // the focus as soon as it opens. QPointers let either one disappear meanwhile.
    const QPointer<QQuickWindow> window = context ? context->window() : nullptr;
    const QPointer<QQuickItem> opener = window ? window->activeFocusItem() : nullptr;
    QStringList paths;
    // The exception is kept rather than left to propagate, so that the focus is returned after a
    // failure as well as after an answer; it is then rethrown unchanged.
    std::exception_ptr failure;
    try {
        paths = co_await askInDesktopDialog(std::move(context), std::move(request), std::move(bus));
    } catch (...) {
        failure = std::current_exception();
    }
    giveFocusBack(window, opener);
    if (failure)
        std::rethrow_exception(failure);
    co_return paths;
}

ImOpenFilesPanel desktopOpenFilesPanel(QPointer<QQuickItem> context, QDBusConnection bus)
{
    // Each call copies the context and the bus, so the panel can be opened repeatedly.
    return [context, bus]() { return openFilesWithDesktopDialog(context, bus); };
}

QCoro::Task<std::optional<QString>> chooseOneFileWithDesktopDialog(QPointer<QQuickItem> context,
                                                                   QList<FileDialogFilter> filters,
                                                                   QDBusConnection bus)
{
    // Goes through the same focus and fallback handling as the other pickers; only the mode and
    // the filters differ.
    const QStringList paths = co_await chooseWithDesktopDialog(
        std::move(context),
        FileDialogRequest{
            .mode = FileDialogMode::openFile, .title = kOpenDialogTitle, .filters = std::move(filters)},
        std::move(bus));
    if (paths.isEmpty())
        co_return std::nullopt;
    co_return paths.constFirst();
}

std::function<QCoro::Task<std::optional<QString>>(QString, QString)>
desktopSavePathChooser(QPointer<QQuickItem> context, QDBusConnection bus)
{
    return [context, bus](QString title, QString suggestedName) {
        return chooseDesktopSavePath(context, bus, std::move(title), std::move(suggestedName));
    };
}

} // namespace vandrel
