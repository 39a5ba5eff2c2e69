/*
 * Keeps what a profile card shows, the signature draft, and the flags of a running save and
 * upload. present() starts afresh from given values; an edit then goes through
 * startSignatureEdit(), setSignatureText() and saveSignature(), an avatar through pickAvatar(),
 * chooseAvatarFile() and runUpload(). The slow steps are static coroutines that hold the card by
 * QPointer, since it may be destroyed while they wait, and they check it before touching it again.
 * The draft lease follows from m_editing, m_text and m_savedSignature, so syncDraftLease() has to
 * run after a change to them. Once set, m_disposed is never cleared.
 */
#include "ui/desktop/desktop_profile_card_state.h"

#include "base/activity/activity_registry.h"
#include "base/platform/guarded_start.h"
#include "records/im/attachment_rules.h"
#include "records/wire_rules.h"
#include "state/messaging/personal_signature_rule.h"
#include "state/room/transient_notice.h"
#include "ui/desktop/desktop_shell_inputs.h"
#include "ui/filedialog/desktop_file_dialog.h"
#include "ui/shell/activity_registry_scope.h"

#include <QFileInfo>

namespace vandrel {

namespace {

constexpr std::chrono::milliseconds kProfileNoticeDuration{4000};

} // namespace

DesktopProfileCardState::DesktopProfileCardState(QObject* parent)
    : QObject(parent)
    , m_notice(std::make_unique<TransientNotice>(kProfileNoticeDuration))
{
    connect(m_notice.get(), &TransientNotice::changed, this, &DesktopProfileCardState::noticeChanged);
}

// Releases the lease even when nobody closed the card; after an earlier dispose() this call does
// nothing.
DesktopProfileCardState::~DesktopProfileCardState() { dispose(); }

void DesktopProfileCardState::setInputs(DesktopShellInputs* inputs)
{
    if (m_inputs == inputs)
        return;
    m_inputs = inputs;
    // The values are copied at this moment and no signal of the inputs is connected, so later
    // changes to them do not reach the card by themselves. present() emits changed; the other
    // branch has to do it itself.
    if (inputs && inputs->profile())
        present(*inputs->profile(), inputs->profileActions());
    else
        Q_EMIT changed();
}

// Drops any edit in progress, with its text and message.
void DesktopProfileCardState::present(const DesktopProfileValues& values, DesktopProfileActions actions)
{
    m_values = values;
    m_actions = std::move(actions);
    m_avatarUrl = values.avatarUrl.value_or(QString()).trimmed();
    m_savedSignature = normalizeImSignature(values.signature.value_or(QString()));
    m_text = m_savedSignature.value_or(QString());
    m_editing = false;
    m_editorMessage.reset();
    // Synced before the signal, so that a handler reading holdsDraftLease gets the new state.
    syncDraftLease();
    Q_EMIT changed();
}

void DesktopProfileCardState::setRegistry(ActivityRegistry* registry)
{
    if (m_registry == registry)
        return;
    // A lease belongs to the registry it was taken from.
    m_draftLease.dispose();
    m_registry = registry;
    m_draftLease.bind(registry);
    // A draft that is already dirty takes its lease again, now from the new registry. On a
    // disposed card this does nothing, so a closed card takes none.
    syncDraftLease();
    Q_EMIT changed();
}

void DesktopProfileCardState::setScopeItem(QQuickItem* item)
{
    if (m_scopeItem == item)
        return;
    // The null slot removes every parentChanged connection from the old item to this card, the
    // lambda below included.
    if (m_scopeItem)
        disconnect(m_scopeItem, &QQuickItem::parentChanged, this, nullptr);
    m_scopeItem = item;
    // The card's place may be settled only after it was made (a loader parents what it made).
    if (item) {
        connect(item, &QQuickItem::parentChanged, this,
                [this]() { setRegistry(m_scopeItem ? ActivityRegistryScope::of(m_scopeItem) : nullptr); });
    }
    // The item may already have its parent, in which case parentChanged might not come.
    // setRegistry() returns silently when the registry is the same, hence the separate signal for
    // scopeItem.
    setRegistry(item ? ActivityRegistryScope::of(item) : nullptr);
    Q_EMIT changed();
}

QString DesktopProfileCardState::initial() const
{
    const QString name = m_values.displayName.trimmed();
    if (name.isEmpty())
        return QStringLiteral("#");
    // A whole code point: a character beyond the basic plane is two UTF-16 units.
    const int length = name.at(0).isHighSurrogate() && name.size() > 1 && name.at(1).isLowSurrogate() ? 2 : 1;
    return name.left(length);
}

QString DesktopProfileCardState::signatureAccessibleName() const
{
    // With no saved signature the section is visible only if editing is possible (see
    // signatureSectionVisible), so the name can offer to add one.
    if (!m_savedSignature)
        return QStringLiteral("添加个性签名");
    if (canEditSignature())
        return QStringLiteral("个性签名：") + *m_savedSignature + QStringLiteral("，点击编辑");
    return QStringLiteral("个性签名：") + *m_savedSignature;
}

void DesktopProfileCardState::setSignatureText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    // A message from a failed save goes away as soon as the text changes.
    m_editorMessage.reset();
    syncDraftLease();
    Q_EMIT changed();
}

// The text is validated on each read, and its error wins over the stored message. The failure of a
// save therefore shows only while the text is valid.
QString DesktopProfileCardState::shownEditorMessage() const
{
    const PersonalSignatureValidation validation = validatePersonalSignature(m_text);
    if (validation.error)
        return *validation.error;
    return m_editorMessage.value_or(QString());
}

QString DesktopProfileCardState::counterText() const
{
    return QString::number(validatePersonalSignature(m_text).length) + QLatin1Char('/')
           + QString::number(PersonalSignatureValidation::kMaxCodePoints);
}

bool DesktopProfileCardState::signatureValid() const { return !validatePersonalSignature(m_text).error; }

QString DesktopProfileCardState::notice() const { return m_notice->text(); }

bool DesktopProfileCardState::draftDirty() const
{
    // Spaces at the ends do not count: with "Hello" saved, "Hello  " is clean. The same goes for a
    // text of spaces when nothing is saved.
    return m_editing && m_text.trimmed() != m_savedSignature.value_or(QString());
}

void DesktopProfileCardState::syncDraftLease()
{
    // Keeps a late call from taking a lease after dispose() has released it.
    if (m_disposed)
        return;
    m_draftLease.sync(draftDirty());
}

void DesktopProfileCardState::startSignatureEdit()
{
    if (!canEditSignature() || m_saving || m_disposed)
        return;
    m_text = m_savedSignature.value_or(QString());
    m_editing = true;
    m_editorMessage.reset();
    syncDraftLease();
    Q_EMIT changed();
}

void DesktopProfileCardState::cancelSignatureEdit()
{
    // Ignored during a save, because runSave() sets the text and the editing state itself when it
    // ends.
    if (m_saving || m_disposed)
        return;
    m_text = m_savedSignature.value_or(QString());
    m_editing = false;
    m_editorMessage.reset();
    syncDraftLease();
    Q_EMIT changed();
}

void DesktopProfileCardState::clearSignatureText()
{
    if (m_saving)
        return;
    setSignatureText(QString());
    // setSignatureText() returns early when the text is already empty, so the message is cleared
    // and the change signalled here too.
    m_editorMessage.reset();
    Q_EMIT changed();
}

void DesktopProfileCardState::saveSignature(bool composing)
{
    if (!canEditSignature() || m_saving || composing || m_disposed)
        return;
    const PersonalSignatureValidation validation = validatePersonalSignature(m_text);
    if (validation.error) {
        m_editorMessage = validation.error;
        Q_EMIT changed();
        return;
    }
    // Set before the coroutine starts: a QCoro task runs at once up to its first suspension, so a
    // save that ends without suspending must find the flag set in order to clear it.
    m_saving = true;
    m_editorMessage.reset();
    Q_EMIT changed();
    // The text as typed: the session normalises it before sending.
    guardedStart(runSave(this, m_actions, m_text), "ui.profile-signature");
}

// Takes the operations and the text by value, so they live in the coroutine's frame even if
// present() replaces m_actions or the card goes away meanwhile.
QCoro::Task<> DesktopProfileCardState::runSave(QPointer<DesktopProfileCardState> self,
                                               DesktopProfileActions actions, QString text)
{
    // The outer optional tells whether the save worked, the inner one holds the resulting
    // signature. Set outside but empty inside is a success that leaves no signature text; empty
    // outside is a failure.
    std::optional<std::optional<QString>> saved;
    try {
        saved = co_await actions.saveSignature(std::move(text));
    } catch (...) {
        saved.reset();
    }
    if (!self || self->m_disposed)
        co_return;
    self->m_saving = false;
    if (saved) {
        // What the session returned becomes the saved signature, not the text as typed.
        self->m_savedSignature = normalizeImSignature(saved->value_or(QString()));
        self->m_text = self->m_savedSignature.value_or(QString());
        self->m_editing = false;
        self->m_editorMessage.reset();
    } else {
        // The editor stays open with its text, so the user can try again.
        self->m_editorMessage = kSaveFailedMessage;
    }
    self->syncDraftLease();
    Q_EMIT self->changed();
}

void DesktopProfileCardState::pickAvatar(QQuickItem* context)
{
    if (!canUploadAvatar() || m_uploading || m_disposed)
        return;
    guardedStart(runPick(this, context), "ui.profile-avatar-pick");
}

QCoro::Task<> DesktopProfileCardState::runPick(QPointer<DesktopProfileCardState> self,
                                               QPointer<QQuickItem> context)
{
    // Stays empty when the user cancels, and chooseAvatarFile() then returns without a notice.
    QUrl chosen;
    bool failed = false;
    try {
        const std::optional<QString> path = co_await chooseOneFileWithDesktopDialog(
            context, {FileDialogFilter{.label = QStringLiteral("图片"),
                                       .globs = {QStringLiteral("*.bmp"), QStringLiteral("*.gif"),
                                                 QStringLiteral("*.jpeg"), QStringLiteral("*.jpg"),
                                                 QStringLiteral("*.png"), QStringLiteral("*.webp")}}});
        if (path)
            chosen = QUrl::fromLocalFile(*path);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed)
        self->avatarPickerFailed();
    else
        self->chooseAvatarFile(chosen);
}

void DesktopProfileCardState::avatarPickerFailed()
{
    if (!m_disposed)
        m_notice->show(kPickerFailedNotice);
}

void DesktopProfileCardState::chooseAvatarFile(const QUrl& file)
{
    // Checked again after pickAvatar(), because the card may have changed or closed while the
    // chooser was open.
    if (!canUploadAvatar() || m_uploading || m_disposed)
        return;
    // An address that is not a local file is treated as nothing chosen.
    const QString path = file.isLocalFile() ? file.toLocalFile() : QString();
    if (path.isEmpty())
        return;
    // A regular file whose size the disk tells; a folder, a device or a vanished file is a
    // failure of the chooser.
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        m_notice->show(kPickerFailedNotice);
        return;
    }
    // The chooser's filter names only pictures, but a path typed into it passes any file.
    const QString mime = mimeOfName(info.fileName());
    if (!mime.startsWith(QLatin1String("image/"))) {
        m_notice->show(kNotAnImageNotice);
        return;
    }
    // Exactly 5242880 bytes still passes; one byte more is refused.
    if (info.size() > kMaxAvatarBytes) {
        m_notice->show(kAvatarTooLargeNotice);
        return;
    }
    // Set before the coroutine starts, for the same reason as m_saving.
    m_uploading = true;
    Q_EMIT changed();
    LocalFile picked{.path = info.absoluteFilePath(),
                     .name = info.fileName(),
                     .size = info.size(),
                     .mime = mime,
                     .kind = std::nullopt,
                     .durationMs = std::nullopt,
                     .ownedSource = false};
    guardedStart(runUpload(this, m_actions, std::move(picked)), "ui.profile-avatar");
}

QCoro::Task<> DesktopProfileCardState::runUpload(QPointer<DesktopProfileCardState> self,
                                                 DesktopProfileActions actions, LocalFile file)
{
    std::optional<QString> address;
    try {
        address = co_await actions.uploadAvatar(std::move(file));
    } catch (...) {
        // The session shows its own message for a failed upload; the old avatar stays.
        address.reset();
    }
    if (!self || self->m_disposed)
        co_return;
    self->m_uploading = false;
    // A failed upload and a blank address both end up empty here and leave the present avatar in
    // place.
    const QString trimmed = address.value_or(QString()).trimmed();
    if (!trimmed.isEmpty())
        self->m_avatarUrl = trimmed;
    Q_EMIT self->changed();
}

void DesktopProfileCardState::dispose()
{
    if (m_disposed)
        return;
    // Set first, so that handlers of the signals below find the card closed. A running save or
    // upload is not cancelled; its result is dropped when the coroutine checks this flag.
    m_disposed = true;
    m_draftLease.dispose();
    m_notice->clear();
    Q_EMIT changed();
}

} // namespace vandrel
