#pragma once

#include "ui/filedialog/portal_file_chooser.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QString>
#include <QUrl>

#include <QCoroTask>

namespace vandrel {

// Qt Quick's file dialog (QtQuick.Dialogs): the desktop's own where its platform theme offers
// one, else Qt's dialog drawn inside the window.

enum class FileDialogMode { openFile, openFiles, saveFile };

struct FileDialogRequest {
    FileDialogMode mode = FileDialogMode::openFiles;
    QString title;
    // No filters: any file.
    QList<FileDialogFilter> filters;
    // A save dialog's proposed file name.
    QString suggestedName;
};

// Whether Qt's own dialog, the one Qt falls back to where the desktop offers none, loads in
// `engine`. Qt 6.4 does not check: opening a dialog whose fallback cannot load (its QML module
// Qt.labs.folderlistmodel missing) ends the process.
bool quickFileDialogFallbackLoads(QQmlEngine* engine);

// Opens the dialog over the window of `context` and answers the chosen files' URLs, empty when
// the user cancels or the window goes while the dialog is open. Raises ImFileDesktopUnavailable
// when no dialog can be made or shown: no engine or window, the QtQuick.Dialogs module or
// Qt's fallback dialog missing, or a dialog that did not show. (Qt's own dialog picks one file
// even where several are allowed.) A save onto a file that is there asks whether to replace it
// (askToReplaceFile); kept, the dialog opens again in that folder with that name.
QCoro::Task<QList<QUrl>> runQuickFileDialog(QPointer<QQuickItem> context, FileDialogRequest request);

// The folder a dialog of `mode` starts in: where the last dialog of its kind (open or save) chose
// a file in this run of the program, else the user's home for opening and their downloads (or
// home) for saving.
QString quickFileDialogStartFolder(FileDialogMode mode);
// Forgets the folders of earlier choices; for tests, which each start as a new run.
void forgetQuickFileDialogFolders();

// The answer of one dialog (its type is QML's own, so its signals are reached by name).
class QuickFileDialogAnswer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isAnswered() const { return m_answered; }
    bool isAccepted() const { return m_accepted; }

public Q_SLOTS:
    void accept();
    void reject();
    void answer(bool accepted);

Q_SIGNALS:
    void answered();

private:
    bool m_answered = false;
    bool m_accepted = false;
};

} // namespace vandrel
