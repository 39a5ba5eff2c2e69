// The profile card's state: the signature editor with its rule, counter and draft lease, the
// save through the session's operation, the avatar change with its type and size gates, and the
// fallback face's character.

#include "base/activity/activity_registry.h"
#include "ui/desktop/desktop_profile_card_state.h"
#include "ui/desktop/desktop_shell_inputs.h"
#include "wait_bounds.h"

#include "profile_card_test_support.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing::profile;

namespace {

// Tests the profile card's state object directly, without a scene. A test hands the card profile
// values and a set of actions, calls what the user's input would call, and reads back texts, flags
// and notices. ProfileOperations plays the session: it records saved texts and uploads, and can
// answer directly, wait for release() or fail. Saves and uploads end through the event loop, so
// outcomes are polled and a short wait precedes a check that nothing was sent. This helper makes a
// file of an exact size for the avatar tests and returns an empty path on failure.
QString profileImageOfSize(const QTemporaryDir& dir, const QString& name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // The file is resized and gets no image data. An upload that passes with it shows that the
    // type is taken from the name and not from the content.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        return {};
    return path;
}

} // namespace

class TestDesktopProfileCard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void withoutMessagingNothingIsOffered();
    void editingHoldsTheDraftLeaseWhileChanged();
    void invalidTextIsShownAndNotSaved_data();
    void invalidTextIsShownAndNotSaved();
    void saveStoresWhatTheSessionAnswers();
    void failedSaveKeepsTheEditor();
    void composingDoesNotSave();
    void avatarGate_data();
    void avatarGate();
    void avatarUploadReplacesOnlyOnSuccess();
    void initialIsAWholeCharacter_data();
    void initialIsAWholeCharacter();
    void inputsOfferTheCard();
};

// Empty actions leave the card readable but not editable, and a call to start editing is ignored.
// A missing or blank signature then hides its section, as there is nothing to show and no way to
// add one. With a save action, the section stays visible even when empty, as
// saveStoresWhatTheSessionAnswers() checks.
void TestDesktopProfileCard::withoutMessagingNothingIsOffered()
{
    DesktopProfileCardState card;
    card.present(profileValues(), {});
    QVERIFY(!card.canUploadAvatar());
    QVERIFY(!card.canEditSignature());
    QVERIFY(card.signatureSectionVisible());
    QCOMPARE(card.signatureAccessibleName(), QStringLiteral("个性签名：专注女装批发"));
    QCOMPARE(card.department(), QStringLiteral("华东销售部"));
    card.startSignatureEdit();
    QVERIFY(!card.editing());

    card.present(profileValues(std::nullopt), {});
    QVERIFY(!card.signatureSectionVisible());
    card.present(profileValues(QStringLiteral("   ")), {});
    QVERIFY(!card.signatureSectionVisible());
}

// The lease follows the difference between the edited text and the saved one, with blanks at the
// ends ignored. Opening the editor takes none, a real change takes it, and returning to the saved
// text, cancelling or disposing the card gives it up. The registry's count is read beside the
// card's own flag, so a lease left behind would show.
void TestDesktopProfileCard::editingHoldsTheDraftLeaseWhileChanged()
{
    ActivityRegistry registry;
    ProfileOperations operations;
    DesktopProfileCardState card;
    card.setRegistry(&registry);
    card.present(profileValues(), operations.actions());
    QCOMPARE(card.signatureAccessibleName(), QStringLiteral("个性签名：专注女装批发，点击编辑"));

    card.startSignatureEdit();
    QVERIFY(card.editing());
    QCOMPARE(card.signatureText(), QStringLiteral("专注女装批发"));
    QVERIFY(!card.holdsDraftLease());
    card.setSignatureText(QStringLiteral("专注女装批发，欢迎来样"));
    QVERIFY(card.holdsDraftLease());
    QCOMPARE(registry.snapshot().draftCount, 1);
    QCOMPARE(registry.snapshot().activeSiteIds, QStringList{QStringLiteral("profileEditDraft")});
    // Blanks around the saved text are no change.
    card.setSignatureText(QStringLiteral("  专注女装批发 "));
    QVERIFY(!card.holdsDraftLease());
    card.setSignatureText(QStringLiteral("改了"));
    QVERIFY(card.holdsDraftLease());

    // Escape: the saved text is back and the lease gone.
    card.cancelSignatureEdit();
    QVERIFY(!card.editing());
    QCOMPARE(card.signatureText(), QStringLiteral("专注女装批发"));
    QCOMPARE(registry.snapshot().draftCount, 0);

    // Closing the card while editing with changes releases the lease.
    card.startSignatureEdit();
    card.setSignatureText(QStringLiteral("未保存的签名"));
    // Confirms that the lease is held at this point; without it, the zero after dispose() would
    // prove nothing.
    QCOMPARE(registry.snapshot().draftCount, 1);
    card.dispose();
    QCOMPARE(registry.snapshot().draftCount, 0);
}

void TestDesktopProfileCard::invalidTextIsShownAndNotSaved_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<QString>("message");
    // One character over the limit of 60. The counter shows the true length and the text is not
    // cut.
    QTest::newRow("61 characters") << QString(61, QChar(u'衣')) << "61/60"
                                   << "个性签名最多 60 个字符";
    // Three characters, the newline and three more make 7, so the newline is counted. The text is
    // far below 60, which leaves the newline as the sole reason for the refusal.
    QTest::newRow("a newline") << QStringLiteral("第一行\n第二行") << "7/60"
                               << "个性签名不能包含换行或控制字符";
}

void TestDesktopProfileCard::invalidTextIsShownAndNotSaved()
{
    QFETCH(QString, text);
    QFETCH(QString, counter);
    QFETCH(QString, message);
    ProfileOperations operations;
    DesktopProfileCardState card;
    card.present(profileValues(), operations.actions());
    card.startSignatureEdit();
    card.setSignatureText(text);
    QCOMPARE(card.counterText(), counter);
    QVERIFY(!card.signatureValid());
    QCOMPARE(card.shownEditorMessage(), message);
    card.saveSignature();
    // A save reaches the operations through the event loop, so one started by mistake needs this
    // moment to show up in savedTexts.
    QTest::qWait(10);
    QVERIFY(operations.savedTexts.isEmpty());
    QVERIFY(card.editing());
    QVERIFY(!card.saving());
}

// Three saves in a row on one card: an unchanged text, a changed text with a different answer, and
// an empty one. Each builds on the signature that the save before it left.
void TestDesktopProfileCard::saveStoresWhatTheSessionAnswers()
{
    ActivityRegistry registry;
    ProfileOperations operations;
    // Answers are held until release(), which gives the test time to look at the card while a save
    // is running.
    operations.immediate = false;
    DesktopProfileCardState card;
    card.setRegistry(&registry);
    card.present(profileValues(), operations.actions());

    // An unchanged signature is still saved.
    card.startSignatureEdit();
    card.saveSignature();
    QVERIFY(card.saving());
    QTRY_COMPARE(operations.savedTexts, QStringList{QStringLiteral("专注女装批发")});
    operations.release();
    QTRY_VERIFY(!card.saving());
    QVERIFY(!card.editing());

    // The text goes as typed; what the session stored comes back trimmed.
    card.startSignatureEdit();
    card.setSignatureText(QStringLiteral(" 秋冬新款已上 "));
    QVERIFY(card.holdsDraftLease());
    // The answer differs from the typed text by one character and by its blanks. The saved
    // signature checked below can therefore only come from the answer, trimmed.
    operations.answer = QStringLiteral("  秋冬新款已上架  ");
    card.saveSignature();
    // Nothing else runs while a save does.
    card.cancelSignatureEdit();
    card.saveSignature();
    // Still editing, so the cancel above was ignored while the save runs.
    QVERIFY(card.editing());
    QTRY_COMPARE(operations.savedTexts.size(), 2);
    QCOMPARE(operations.savedTexts.last(), QStringLiteral(" 秋冬新款已上 "));
    operations.release();
    QTRY_VERIFY(!card.saving());
    // One save from the first part and one from this part: the second call to saveSignature() was
    // dropped and not queued for later.
    QCOMPARE(operations.savedTexts.size(), 2);
    QCOMPARE(card.savedSignature(), QStringLiteral("秋冬新款已上架"));
    QVERIFY(!card.editing());
    QVERIFY(!card.holdsDraftLease());

    // An empty signature is stored as none: the card then offers to add one.
    operations.immediate = true;
    // From here the operations answer without release(), so waiting for the editor to close is
    // enough.
    operations.answer = QString();
    card.startSignatureEdit();
    card.clearSignatureText();
    card.saveSignature();
    QTRY_VERIFY(!card.editing());
    QCOMPARE(card.savedSignature(), QString());
    QCOMPARE(card.signatureAccessibleName(), QStringLiteral("添加个性签名"));
    QVERIFY(card.signatureSectionVisible());
}

// After a failure the editor stays open with the typed text, so the user can try again without
// retyping. The lease stays too, because that text still differs from the saved signature, which
// has not changed.
void TestDesktopProfileCard::failedSaveKeepsTheEditor()
{
    ActivityRegistry registry;
    ProfileOperations operations;
    operations.fail = true;
    DesktopProfileCardState card;
    card.setRegistry(&registry);
    card.present(profileValues(), operations.actions());
    card.startSignatureEdit();
    card.setSignatureText(QStringLiteral("新签名"));
    card.saveSignature();
    QTRY_VERIFY(!card.saving());
    QVERIFY(card.editing());
    QCOMPARE(card.signatureText(), QStringLiteral("新签名"));
    QCOMPARE(card.shownEditorMessage(), QStringLiteral("保存失败，请稍后重试"));
    QVERIFY(card.holdsDraftLease());
    QCOMPARE(card.savedSignature(), QStringLiteral("专注女装批发"));
    // Typing clears the message.
    card.setSignatureText(QStringLiteral("新签名！"));
    QCOMPARE(card.shownEditorMessage(), QString());
}

void TestDesktopProfileCard::composingDoesNotSave()
{
    ProfileOperations operations;
    DesktopProfileCardState card;
    card.present(profileValues(), operations.actions());
    card.startSignatureEdit();
    card.setSignatureText(QStringLiteral("拼音输入中"));
    // The text is changed and valid, so the argument alone holds the save back. It tells the card
    // that the input method is still composing.
    card.saveSignature(true);
    QTest::qWait(10);
    QVERIFY(operations.savedTexts.isEmpty());
    QVERIFY(!card.saving());
}

void TestDesktopProfileCard::avatarGate_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    // Empty: uploaded.
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("mime");
    const QString tooLarge = QStringLiteral("图片过大（>5MB），请换一张");
    const QString notAnImage = QStringLiteral("请选择图片文件");
    // The limit is 5 × 1024 × 1024 = 5242880 bytes and is inclusive: this size passes and one byte
    // more is refused. The upper-case ending shows that the case of the file type does not matter.
    QTest::newRow("exactly 5 MiB") << "头像.PNG" << qint64(5'242'880) << QString() << "image/png";
    QTest::newRow("one byte more") << "头像.PNG" << qint64(5'242'881) << tooLarge << QString();
    QTest::newRow("small") << "头像.PNG" << qint64(2048) << QString() << "image/png";
    QTest::newRow("a webp") << "face.webp" << qint64(2048) << QString() << "image/webp";
    // The chooser's filter holds only for what is clicked; a typed path passes any file.
    QTest::newRow("a PDF") << "价目表.pdf" << qint64(2048) << notAnImage << QString();
    QTest::newRow("a text file") << "notes.txt" << qint64(10) << notAnImage << QString();
    QTest::newRow("a name without a type") << "头像" << qint64(10) << notAnImage << QString();
    // Both rules are broken here and the type message is expected, so the type is checked before
    // the size.
    QTest::newRow("a large PDF") << "价目表.pdf" << qint64(5'242'881) << notAnImage << QString();
}

void TestDesktopProfileCard::avatarGate()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(QString, notice);
    QFETCH(QString, mime);
    QTemporaryDir dir;
    const QString path = profileImageOfSize(dir, name, size);
    QVERIFY(!path.isEmpty());
    ProfileOperations operations;
    operations.answer = QStringLiteral("https://doc.example/avatar.png");
    DesktopProfileCardState card;
    card.present(profileValues(), operations.actions());
    card.chooseAvatarFile(QUrl::fromLocalFile(path));
    // Refused files end here: the notice is set, nothing has been sent even after a turn of the
    // event loop, and the avatar is the one presented at the start.
    if (!notice.isEmpty()) {
        QCOMPARE(card.notice(), notice);
        QTest::qWait(10);
        QVERIFY(operations.uploads.isEmpty());
        QVERIFY(!card.uploading());
        QCOMPARE(card.avatarUrl(), profileValues().avatarUrl.value_or(QString()));
        return;
    }
    // Just one upload is expected, carrying the path, name, size and type worked out from the
    // chosen file.
    QTRY_COMPARE(operations.uploads.size(), 1);
    const LocalFile& file = operations.uploads.first();
    QCOMPARE(file.path, path);
    QCOMPARE(file.name, name);
    QCOMPARE(file.size, size);
    QCOMPARE(file.mime, mime);
    QVERIFY(!file.ownedSource);
    QCOMPARE(card.notice(), QString());
}

// Uses one card for a success, a failure and several choices that cannot be uploaded. The upload
// count is carried through all of them, so each later check depends on the number reached before
// it.
void TestDesktopProfileCard::avatarUploadReplacesOnlyOnSuccess()
{
    QTemporaryDir dir;
    const QString path = profileImageOfSize(dir, QStringLiteral("face.jpg"), 1000);
    ProfileOperations operations;
    operations.immediate = false;
    operations.answer = QStringLiteral("  https://doc.example/new.jpg ");
    DesktopProfileCardState card;
    DesktopProfileValues values = profileValues();
    values.avatarUrl = QStringLiteral("https://doc.example/old.jpg");
    card.present(values, operations.actions());

    card.chooseAvatarFile(QUrl::fromLocalFile(path));
    // The flag is already set when chooseAvatarFile() returns, which is what lets the card turn
    // away a second choice made straight after.
    QVERIFY(card.uploading());
    // One upload at a time.
    card.chooseAvatarFile(QUrl::fromLocalFile(path));
    QTRY_COMPARE(operations.uploads.size(), 1);
    operations.release();
    QTRY_VERIFY(!card.uploading());
    QCOMPARE(card.avatarUrl(), QStringLiteral("https://doc.example/new.jpg"));
    // The count is read again after the first upload has ended, to show that the second choice was
    // dropped and did not wait its turn.
    QCOMPARE(operations.uploads.size(), 1);

    // A failed upload keeps the avatar; the session tells why.
    operations.immediate = true;
    operations.fail = true;
    card.chooseAvatarFile(QUrl::fromLocalFile(path));
    QTRY_COMPARE(operations.uploads.size(), 2);
    QTRY_VERIFY(!card.uploading());
    QCOMPARE(card.avatarUrl(), QStringLiteral("https://doc.example/new.jpg"));

    // Nothing chosen, a folder, a file that is gone.
    card.chooseAvatarFile(QUrl());
    // An empty URL, as when nothing was chosen, is no error and leaves no notice. A folder does
    // set one.
    QCOMPARE(card.notice(), QString());
    card.chooseAvatarFile(QUrl::fromLocalFile(dir.path()));
    QCOMPARE(card.notice(), QStringLiteral("无法打开系统文件选择器，请重试"));
    card.chooseAvatarFile(QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.png"))));
    // Still the two uploads from before: neither the empty URL, the folder nor the missing file
    // has started another.
    QCOMPARE(operations.uploads.size(), 2);

    // Without the operation nothing is offered.
    DesktopProfileCardState plain;
    plain.present(profileValues(), {});
    plain.chooseAvatarFile(QUrl::fromLocalFile(path));
    QVERIFY(!plain.uploading());
}

// The rows cover a plain character, leading blanks that are skipped, and a blank name that falls
// back to "#". The character U+1F600 takes two QChar units in a QString, so an initial made from
// the first unit would be half a character.
void TestDesktopProfileCard::initialIsAWholeCharacter_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("initial");
    QTest::newRow("Chinese") << "林晓"
                             << "林";
    QTest::newRow("blanks first") << "  Zoe"
                                  << "Z";
    QTest::newRow("beyond the basic plane")
        << QString::fromUcs4(U"\U0001F600小店") << QString::fromUcs4(U"\U0001F600");
    QTest::newRow("blank") << "   "
                           << "#";
}

void TestDesktopProfileCard::initialIsAWholeCharacter()
{
    QFETCH(QString, name);
    QFETCH(QString, initial);
    DesktopProfileCardState card;
    DesktopProfileValues values = profileValues();
    values.displayName = name;
    card.present(values, {});
    QCOMPARE(card.initial(), initial);
}

// Follows the profile from the shell's inputs into a card. Availability depends on whether a
// profile is set, and the change signal is counted to see that equal values are not announced
// twice.
void TestDesktopProfileCard::inputsOfferTheCard()
{
    DesktopShellInputs inputs;
    QSignalSpy changed(&inputs, &DesktopShellInputs::profileChanged);
    QVERIFY(!inputs.profileCardAvailable());
    ProfileOperations operations;
    inputs.setProfile(profileValues(), operations.actions());
    QVERIFY(inputs.profileCardAvailable());
    QCOMPARE(changed.count(), 1);
    // The same values again tell nothing.
    inputs.setProfile(profileValues(), operations.actions());
    // The second call passes a newly obtained set of actions, and that alone does not count as a
    // change.
    QCOMPARE(changed.count(), 1);

    // Declared after the inputs and so destroyed before them; the card does not outlive the object
    // it was given.
    DesktopProfileCardState card;
    card.setInputs(&inputs);
    QCOMPARE(card.displayName(), QStringLiteral("林晓"));
    QVERIFY(card.canEditSignature());
    inputs.setProfile(std::nullopt, {});
    QVERIFY(!inputs.profileCardAvailable());
}

QTEST_MAIN(TestDesktopProfileCard)
#include "tst_desktop_profile_card.moc"
