/*
 * Asks the user for files through a QML FileDialog created in code and hands the choice back as
 * coroutine results. The public coroutines share runQuickFileDialog, which creates the dialog,
 * opens it and suspends until a QuickFileDialogAnswer hears accepted or rejected; they then turn
 * the URLs into the records their callers want. A cancel travels back as an empty list, while a
 * missing engine or dialog is thrown as StateError.
 */
#include "ui/composer/quick_file_dialog.h"

#include "base/errors.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include <QCoroSignal>

#include <memory>

namespace vandrel {

namespace {

const QByteArray kQuickFileDialog = R"(
import QtQuick.Dialogs
FileDialog {
    fileMode: FileDialog.OpenFiles
}
)";

QCoro::Task<QList<QUrl>> runQuickFileDialog(QPointer<QQuickItem> context, QStringList nameFilters,
                                            bool singleFile = false)
{
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    if (!engine)
        throw StateError(QStringLiteral("no engine for the file dialog"));
    QQmlComponent component(engine);
    component.setData(kQuickFileDialog, QUrl(QStringLiteral("qrc:/vandrel/FileDialog.qml")));
    std::unique_ptr<QObject> dialog(component.create());
    if (!dialog)
        throw StateError(QStringLiteral("no file dialog"));
    if (!nameFilters.isEmpty())
        dialog->setProperty("nameFilters", nameFilters);
    if (singleFile)
        dialog->setProperty("fileMode", 0); // FileDialog.OpenFile
    if (context->window())
        dialog->setProperty("parentWindow", QVariant::fromValue(static_cast<QWindow*>(context->window())));
    // The answer and the dialog both live in the coroutine frame, so they outlast the wait and go
    // when the coroutine ends.
    QuickFileDialogAnswer answer;
    QObject::connect(dialog.get(), SIGNAL(accepted()), &answer, SLOT(accept()));
    QObject::connect(dialog.get(), SIGNAL(rejected()), &answer, SLOT(reject()));
    QMetaObject::invokeMethod(dialog.get(), "open");
    // An answer that came while open was still running has already sent its signal, and waiting
    // for it now would never end.
    if (!answer.isAnswered())
        co_await qCoro(&answer, &QuickFileDialogAnswer::answered);
    if (!answer.isAccepted())
        co_return QList<QUrl>();
    co_return dialog->property("selectedFiles").value<QList<QUrl>>();
}

} // namespace

void QuickFileDialogAnswer::accept()
{
    if (m_answered)
        return;
    // Both flags are set before the signal, because the coroutine it wakes reads isAccepted.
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

QCoro::Task<QUrl> chooseOneFileWithQuickDialog(QPointer<QQuickItem> context, QStringList nameFilters)
{
    const QList<QUrl> chosen = co_await runQuickFileDialog(context, std::move(nameFilters), true);
    co_return chosen.isEmpty() ? QUrl() : chosen.constFirst();
}

QCoro::Task<QList<ImPickedEntry>> openFilesWithQuickDialog(QPointer<QQuickItem> context)
{
#ifdef VANDREL_DEV_CA_FILE
    // Only builds pointed at the local stand-in services (never a release) take the files an
    // end-to-end run names here instead of asking: a dialog drawn by the toolkit cannot be
    // driven through the accessibility tree.
    if (const QString named = qEnvironmentVariable("VANDREL_E2E_OPEN_FILES"); !named.isEmpty()) {
        QList<ImPickedEntry> entries;
        // Skipping empty parts keeps a stray colon from making an entry: "/a/x.png::/b/y.pdf"
        // gives two.
        for (const QString& path : named.split(u':', Qt::SkipEmptyParts))
            entries << ImPickedEntry{.path = path};
        co_return entries;
    }
#endif
    const QList<QUrl> chosen = co_await runQuickFileDialog(context, {});
    QList<ImPickedEntry> entries;
    for (const QUrl& url : chosen) {
        // A URL that is not a local file has no path to hand on and is skipped, so even an
        // accepted dialog can give an empty list.
        if (url.isLocalFile())
            entries << ImPickedEntry{.path = url.toLocalFile()};
    }
    co_return entries;
}

QCoro::Task<QList<PickedImage>> pickImagesWithQuickDialog(QPointer<QQuickItem> context)
{
    const QList<QUrl> chosen = co_await runQuickFileDialog(
        context, {QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.heic)")});
    QList<PickedImage> images;
    for (const QUrl& url : chosen) {
        if (url.isLocalFile())
            images << PickedImage{.path = url.toLocalFile()};
    }
    co_return images;
}

ImOpenFilesPanel quickOpenFilesPanel(QPointer<QQuickItem> context)
{
    // The lambda holds a guarded pointer: a panel used after the item is gone ends in StateError.
    return [context]() { return openFilesWithQuickDialog(context); };
}

} // namespace vandrel
