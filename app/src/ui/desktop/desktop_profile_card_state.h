#pragma once

#include "base/activity/activity_registry.h"
#include "base/activity/draft_lease_binding.h"
#include "ui/desktop/desktop_profile_values.h"
#include "ui/desktop/desktop_shell_inputs.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vandrel {

class TransientNotice;

// The signed-in user's profile card: the avatar with its change (an image of at most 5 MiB,
// uploaded through the messaging session), the personal signature with its editor, the name,
// department and account. It changes nothing by itself: the upload and the save are the
// session's operations, each run at most once at a time. While an edited signature differs from
// the saved one the card holds a draft lease of `profileEditDraft`, so a pending software update
// waits for it; closing the card releases it.
class DesktopProfileCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // Where the card takes its values and operations from when it opens.
    Q_PROPERTY(vandrel::DesktopShellInputs* inputs READ inputs WRITE setInputs NOTIFY changed)
    Q_PROPERTY(vandrel::ActivityRegistry* registry READ registry WRITE setRegistry NOTIFY changed)
    // An item of the card's surroundings: the registry is that of the scope around it.
    Q_PROPERTY(QQuickItem* scopeItem READ scopeItem WRITE setScopeItem NOTIFY changed)

    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    Q_PROPERTY(QString accountLabel READ accountLabel NOTIFY changed)
    Q_PROPERTY(QString department READ department NOTIFY changed)
    // The fallback face's character: the name's first code point, "#" for a blank name.
    Q_PROPERTY(QString initial READ initial NOTIFY changed)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY changed)
    Q_PROPERTY(bool canUploadAvatar READ canUploadAvatar NOTIFY changed)
    Q_PROPERTY(bool canEditSignature READ canEditSignature NOTIFY changed)
    Q_PROPERTY(bool uploading READ uploading NOTIFY changed)

    // The signature line while not editing.
    Q_PROPERTY(bool signatureSectionVisible READ signatureSectionVisible NOTIFY changed)
    Q_PROPERTY(QString savedSignature READ savedSignature NOTIFY changed)
    Q_PROPERTY(QString signatureAccessibleName READ signatureAccessibleName NOTIFY changed)

    // The editor.
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString signatureText READ signatureText WRITE setSignatureText NOTIFY changed)
    Q_PROPERTY(QString editorMessage READ shownEditorMessage NOTIFY changed)
    Q_PROPERTY(QString counterText READ counterText NOTIFY changed)
    Q_PROPERTY(bool signatureValid READ signatureValid NOTIFY changed)
    Q_PROPERTY(bool holdsDraftLease READ holdsDraftLease NOTIFY changed)

    // The window's snack bar of the avatar change (4 s).
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    static constexpr qint64 kMaxAvatarBytes = 5 * 1024 * 1024;
    static inline const QString kPickerFailedNotice = QStringLiteral("无法打开系统文件选择器，请重试");
    static inline const QString kAvatarTooLargeNotice = QStringLiteral("图片过大（>5MB），请换一张");
    static inline const QString kNotAnImageNotice = QStringLiteral("请选择图片文件");
    static inline const QString kSaveFailedMessage = QStringLiteral("保存失败，请稍后重试");

    explicit DesktopProfileCardState(QObject* parent = nullptr);
    ~DesktopProfileCardState() override;

    DesktopShellInputs* inputs() const { return m_inputs; }
    void setInputs(DesktopShellInputs* inputs);
    // Shows these values with these operations (what setInputs does with the inputs').
    void present(const DesktopProfileValues& values, DesktopProfileActions actions);
    ActivityRegistry* registry() const { return m_registry; }
    void setRegistry(ActivityRegistry* registry);
    QQuickItem* scopeItem() const { return m_scopeItem; }
    void setScopeItem(QQuickItem* item);

    const QString& displayName() const { return m_values.displayName; }
    const QString& accountLabel() const { return m_values.accountLabel; }
    QString department() const { return m_values.department.trimmed(); }
    QString initial() const;
    const QString& avatarUrl() const { return m_avatarUrl; }
    bool canUploadAvatar() const { return bool(m_actions.uploadAvatar); }
    bool canEditSignature() const { return bool(m_actions.saveSignature); }
    bool uploading() const { return m_uploading; }
    bool signatureSectionVisible() const { return m_savedSignature.has_value() || canEditSignature(); }
    QString savedSignature() const { return m_savedSignature.value_or(QString()); }
    QString signatureAccessibleName() const;
    bool editing() const { return m_editing; }
    bool saving() const { return m_saving; }
    const QString& signatureText() const { return m_text; }
    void setSignatureText(const QString& text);
    QString shownEditorMessage() const;
    QString counterText() const;
    bool signatureValid() const;
    bool holdsDraftLease() const { return m_draftLease.holdsLease(); }
    QString notice() const;

    Q_INVOKABLE void startSignatureEdit();
    Q_INVOKABLE void cancelSignatureEdit();
    // Enter, the keypad's Enter, the field's done action and "保存"; nothing while an input
    // method is composing.
    Q_INVOKABLE void saveSignature(bool composing = false);
    Q_INVOKABLE void clearSignatureText();
    // Opens the system's file chooser over the window of `context` for one image, then takes
    // what was chosen; nothing while an upload runs or without the operation.
    Q_INVOKABLE void pickAvatar(QQuickItem* context);
    // The file the user chose in the system's file chooser (an empty URL: nothing chosen). Only a
    // picture by its name's type is taken, up to kMaxAvatarBytes; the notice tells why not.
    Q_INVOKABLE void chooseAvatarFile(const QUrl& file);
    // The file chooser could not be opened.
    Q_INVOKABLE void avatarPickerFailed();
    // The card closes: the draft lease goes.
    Q_INVOKABLE void dispose();

Q_SIGNALS:
    void changed();
    void noticeChanged();

private:
    bool draftDirty() const;
    void syncDraftLease();
    static QCoro::Task<> runPick(QPointer<DesktopProfileCardState> self, QPointer<QQuickItem> context);
    static QCoro::Task<> runSave(QPointer<DesktopProfileCardState> self, DesktopProfileActions actions,
                                 QString text);
    static QCoro::Task<> runUpload(QPointer<DesktopProfileCardState> self, DesktopProfileActions actions,
                                   LocalFile file);

    QPointer<DesktopShellInputs> m_inputs;
    QPointer<ActivityRegistry> m_registry;
    QPointer<QQuickItem> m_scopeItem;
    DesktopProfileValues m_values;
    DesktopProfileActions m_actions;
    QString m_avatarUrl;
    std::optional<QString> m_savedSignature;
    QString m_text;
    bool m_editing = false;
    bool m_saving = false;
    bool m_uploading = false;
    std::optional<QString> m_editorMessage;
    DraftLeaseBinding m_draftLease{ActivitySite::profileEditDraft};
    std::unique_ptr<TransientNotice> m_notice;
    bool m_disposed = false;
};

} // namespace vandrel
