#pragma once

#include "records/im/im_file_picker.h"
#include "state/composer/attachment_picking.h"

#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>

#include <QCoroTask>

namespace vandrel {

// The system's open-files panel as Qt Quick's file dialog offers it: the desktop's own where its
// platform theme has one (the desktop portal's file chooser among them), Qt's otherwise. Opened
// over the window of `context`; answers the chosen files in the dialog's order, empty when the
// user cancels; fails when no dialog can be made (the QtQuick.Dialogs module missing).

// Any number of files of any type.
QCoro::Task<QList<ImPickedEntry>> openFilesWithQuickDialog(QPointer<QQuickItem> context);

// Any number of images (the photo library of the mobile layout; on the desktop a file dialog
// filtered to images), as picked images of one batch.
QCoro::Task<QList<PickedImage>> pickImagesWithQuickDialog(QPointer<QQuickItem> context);

// One file of the types `nameFilters` name ("图片 (*.png *.jpg)"); an empty URL when the user
// cancels.
QCoro::Task<QUrl> chooseOneFileWithQuickDialog(QPointer<QQuickItem> context, QStringList nameFilters);

// openFilesWithQuickDialog as the file picker's panel.
ImOpenFilesPanel quickOpenFilesPanel(QPointer<QQuickItem> context);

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

Q_SIGNALS:
    void answered();

private:
    bool m_answered = false;
    bool m_accepted = false;
};

} // namespace vandrel
