#pragma once

#include "records/im/attachment_rules.h"
#include "records/im/im_file_picker.h"
#include "records/im/local_file.h"
#include "state/composer/draft_image_files.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace vandrel {

// The ways the user picks something to attach, each turned into local files to send: the
// system file picker with its notices, the attachment sheet (photos, the in-app camera, files)
// and the avatar sheet of the mobile layout, and the images they give, held in memory until
// they are written to files of the application's own.

// An image picked or photographed, held in memory before it is written to a file.
struct PendingImage {
    QByteArray bytes;
    QString fileName;
    // Lower case, without the dot.
    QString extension;

    friend bool operator==(const PendingImage&, const PendingImage&) = default;
};

// The text after the last "." of `path`, lower-cased, when it is 1 to 5 characters long and
// holds neither "/" nor a space; otherwise "jpg".
QString extOfPath(const QString& path);

// "<epochMs>-<index>.<ext>": the name of the image at `index` of a batch taken at `epochMs`.
QString attachFilename(int index, const QString& extension, qint64 epochMs);

// A notice for the user, shown only while the view that asked is still there.
struct AttachNotice {
    QString text;
    std::chrono::milliseconds duration{2200};
    // Shown in red.
    bool error = false;

    friend bool operator==(const AttachNotice&, const AttachNotice&) = default;
};

// What the picking flows need of the view that asked: whether it is still there, and where
// its notices go.
struct AttachFeedback {
    std::function<bool()> viewAlive;
    std::function<void(const AttachNotice&)> notice;

    void show(const AttachNotice& shown) const;
};

inline const QString kAttachPickerFailedText = QStringLiteral("无法打开系统文件选择器，请重试");

// The system file picker with its notices: the accepted files in the picker's order, with
// "文件超过 100MB 限制" (4 s) when any was over the limit, and "无法打开系统文件选择器，请重试"
// (4 s, red) with a warning under "im_attach" when the picker fails. Never fails.
QCoro::Task<QList<LocalFile>>
pickImFilesWithFeedback(std::function<QCoro::Task<ImFilePickResult>()> pickFiles, AttachFeedback feedback);

// A picked image as the platform's picker gives it: its path and, when the picker holds
// them, its bytes.
struct PickedImage {
    QString path;
    std::optional<QByteArray> bytes;
};

// The picked images as pending images of one batch taken at `epochMs`: extension extOfPath of
// the path, bytes those the picker holds or else the file's content, name attachFilename.
// Reads on the thread pool; fails when a file cannot be read.
QCoro::Task<QList<PendingImage>> toPendingImages(QList<PickedImage> picked, qint64 epochMs);

// Writes the images to "im-img-<epochMs>-<index>.<ext>" in the private temporary folder, each
// made exclusively with mode 0600 and owned by its send; an image that cannot be written is
// skipped. The local files carry the images' own names.
QCoro::Task<QList<LocalFile>> imagesToTempLocalFiles(QList<PendingImage> images,
                                                     DraftImageFileSettings settings = {});

enum class AttachSheetChoice { gallery, camera, file };

// Where the attachment sheet's choices lead.
struct AttachSheetSources {
    // Shows the sheet; none when it was dismissed.
    std::function<QCoro::Task<std::optional<AttachSheetChoice>>()> showSheet;
    std::function<QCoro::Task<ImFilePickResult>()> pickFiles;
    std::function<QCoro::Task<QList<PendingImage>>()> pickFromGallery;
    // Empty when the user left the camera without a photo.
    std::function<QCoro::Task<QList<PendingImage>>()> pickFromCamera;
    DraftImageFileSettings files;
};

// The attachment sheet of the mobile layout: its choice turned into local files; a failure of
// the photo pick, the camera or the files shows "无法选取：" and the error. Never fails.
QCoro::Task<QList<LocalFile>> showImAttachSheet(AttachSheetSources sources, AttachFeedback feedback);

enum class AvatarSheetChoice { camera, gallery };

// The avatar's file: the picked file itself (not copied, so not owned), named
// "avatar-<epochMs>.<ext of the path>", its size as given.
LocalFile avatarLocalFile(const QString& path, qint64 size, qint64 epochMs);

// The avatar sheet: none when dismissed; "无法选取图片：" and the error when the pick fails.
QCoro::Task<std::optional<LocalFile>>
showAvatarSheet(std::function<QCoro::Task<std::optional<AvatarSheetChoice>>()> showSheet,
                std::function<QCoro::Task<std::optional<LocalFile>>(AvatarSheetChoice)> pickAvatar,
                AttachFeedback feedback);

// The text an error shows after "无法选取：".
QString attachErrorText(std::exception_ptr error);

} // namespace vandrel
