/*
 * Drives the vault's setup, unlock and reset dialogs through their widgets, on a vault database
 * and a shown window made anew for each test. A test starts a dialog's task, waits for the dialog
 * to be visible, finds its children by object name, types and clicks, then waits for the optional
 * shared with the task to hold a value. That value is true when the dialog did its work and false
 * when it was cancelled. The vault's state is read from the notifier as well, so the answer and
 * its effect are checked apart.
 */
#include "vault_ui_test_support.h"

#include <QCheckBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

using namespace tallyra;
using namespace tallyra::test;

namespace {

class VaultDialogsTest : public ::testing::Test {
protected:
    // The pointers lead into db, so these deps are good only while the fixture lives. A test that
    // wants afterReset sets it on the copy it gets here.
    VaultDialogDeps deps() { return VaultDialogDeps{&db.notifier(), &db.vault.resetService(), {}}; }

    // Turns the event loop until a T is shown in the window. A function that returns a value
    // cannot use ASSERT, so a timeout records a failure and the caller gets null.
    template <typename T>
    T* dialog()
    {
        T* found = nullptr;
        // The lookup is stored and tested in one expression, so found keeps the very dialog that
        // ended the wait.
        EXPECT_TRUE(waitUntil([&] { return (found = ui.visible<T>()) != nullptr; }));
        return found;
    }

    // Members go in reverse order: the window and the dialogs under it are destroyed before the
    // vault objects they point to.
    VaultDatabase db;
    TestWindow ui;
};

} // namespace

TEST_F(VaultDialogsTest, SetupChecksWhatWasTypedAndCreatesTheVault)
{
    db.initialize();
    // The task runs up to its first suspension here and goes on while later waits turn the event
    // loop; until it ends, result points to an empty optional.
    auto result = start(showVaultSetupDialog(&ui.window, deps()));
    auto* setup = dialog<VaultSetupDialog>();
    ASSERT_NE(setup, nullptr);
    EXPECT_FALSE(setup->isDismissible());
    auto* create = setup->findChild<QPushButton*>(QStringLiteral("createButton"));
    auto* error = setup->findChild<QLabel*>(QStringLiteral("setupError"));
    // The two password fields line up, one under the other, the same width.
    auto* password = setup->findChild<QLineEdit*>(QStringLiteral("setupPassword"));
    auto* confirmation = setup->findChild<QLineEdit*>(QStringLiteral("setupConfirm"));
    EXPECT_EQ(password->width(), confirmation->width());
    // x() alone is relative to each field's own parent, so both left edges are mapped to the
    // dialog before they are compared.
    EXPECT_EQ(password->mapTo(setup, QPoint(0, 0)).x(), confirmation->mapTo(setup, QPoint(0, 0)).x());
    // The seven characters are one short of the minimum of eight, which the button does not look
    // at: it stays disabled for an empty field or a missing acknowledgement.
    type(setup->findChild<QLineEdit*>(QStringLiteral("setupConfirm")), QStringLiteral("corta12"));
    EXPECT_FALSE(create->isEnabled());
    type(setup->findChild<QLineEdit*>(QStringLiteral("setupPassword")), QStringLiteral("corta12"));
    EXPECT_FALSE(create->isEnabled()); // not acknowledged yet
    // A click on the acknowledgement's text ticks its box too.
    QTest::mouseClick(setup->findChild<QLabel*>(QStringLiteral("setupAcknowledgeText")), Qt::LeftButton);
    EXPECT_TRUE(setup->findChild<QCheckBox*>(QStringLiteral("setupAcknowledge"))->isChecked());
    // Length and equality are checked only on the click, so a password that is too short still
    // enables the button.
    ASSERT_TRUE(create->isEnabled());

    click(create);
    EXPECT_EQ(visibleText(error), QStringLiteral("La contraseña debe tener al menos 8 caracteres."));
    // The first field still holds the seven characters of before, yet the message is about the
    // mismatch: equality is checked ahead of length.
    type(setup->findChild<QLineEdit*>(QStringLiteral("setupConfirm")), QStringLiteral("otra-clave-larga"));
    click(create);
    EXPECT_EQ(visibleText(error), QStringLiteral("Las contraseñas no coinciden."));
    auto* reveal = setup->findChild<QToolButton*>(QStringLiteral("setupReveal"));
    EXPECT_EQ(reveal->toolTip(), QStringLiteral("Mostrar"));
    reveal->click();
    EXPECT_EQ(reveal->toolTip(), QStringLiteral("Ocultar"));
    // The one reveal button also uncovers the confirmation field.
    EXPECT_EQ(setup->findChild<QLineEdit*>(QStringLiteral("setupConfirm"))->echoMode(), QLineEdit::Normal);

    // The space inside is part of the password and has to survive up to the unlock at the end.
    type(setup->findChild<QLineEdit*>(QStringLiteral("setupPassword")), QStringLiteral("maestra 1234"));
    type(setup->findChild<QLineEdit*>(QStringLiteral("setupConfirm")), QStringLiteral("maestra 1234"));
    click(create);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    // The first star opens the shared pointer and the second the optional, which must hold a value
    // by then.
    EXPECT_TRUE(**result);
    EXPECT_TRUE(db.notifier().state().isUnlocked());
    // Setup leaves the vault unlocked, so it is locked and opened again to prove that the password
    // kept is the one typed. A refused unlock would throw out of runTask.
    db.notifier().lock();
    runTask(db.notifier().unlock(SecretText::fromString(u"maestra 1234")));
}

// Cancelling ends the task with false instead of an exception and leaves the vault as it was,
// still without a password.
TEST_F(VaultDialogsTest, SetupCancelGivesFalse)
{
    db.initialize();
    auto result = start(showVaultSetupDialog(&ui.window, deps()));
    click(dialog<VaultSetupDialog>()->findChild<QPushButton*>(QStringLiteral("cancelButton")));
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_FALSE(**result);
    EXPECT_EQ(db.notifier().state().kind(), VaultStateKind::notInitialized);
}

TEST_F(VaultDialogsTest, UnlockMessagesFollowTheCountOfFailures)
{
    db.setUp(QStringLiteral("maestra-1234"));
    // setUp leaves the vault open, and the unlock dialog needs a locked one.
    db.notifier().lock();
    auto result = start(showUnlockDialog(&ui.window, deps()));
    auto* unlock = dialog<UnlockDialog>();
    ASSERT_NE(unlock, nullptr);
    EXPECT_TRUE(unlock->isDismissible());
    auto* field = unlock->findChild<QLineEdit*>(QStringLiteral("unlockPassword"));
    auto* error = unlock->findChild<QLabel*>(QStringLiteral("unlockError"));
    auto* banner = unlock->findChild<QWidget*>(QStringLiteral("unlockBanner"));
    EXPECT_TRUE(field->hasFocus());
    // An attempt with no text must not start an unlock, or it would count as a failure and shift
    // the thresholds below.
    QTest::keyClick(field, Qt::Key_Return); // empty: nothing happens
    EXPECT_FALSE(unlock->isBusy());
    EXPECT_EQ(visibleText(error), QString());

    const QString shortMessage = QStringLiteral("Contraseña incorrecta. Intentá de nuevo.");
    const QString longMessage = QStringLiteral("Contraseña incorrecta. Si no recordás la contraseña, podés vaciar la "
                                               "bóveda desde Ajustes → Credenciales → Vaciar bóveda.");
    // Attempts 1 and 2 get the short message and 3 to 10 the long one; the banner is hidden up to
    // attempt 9 and appears at 10.
    for (int attempt = 1; attempt <= 10; ++attempt) {
        type(field, QStringLiteral("equivocada-%1").arg(attempt));
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !unlock->isBusy(); }));
        EXPECT_EQ(visibleText(error), attempt < 3 ? shortMessage : longMessage) << attempt;
        EXPECT_EQ(banner->isVisible(), attempt >= 10) << attempt;
    }
    // Ten failures do not bar the way: the right password still opens the vault, and the count
    // goes back to 0.
    type(field, QStringLiteral("maestra-1234"));
    click(unlock->findChild<QPushButton*>(QStringLiteral("unlockButton")));
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_TRUE(**result);
    EXPECT_TRUE(db.notifier().state().isUnlocked());
    EXPECT_EQ(db.notifier().failedAttempts(), 0);
}

TEST_F(VaultDialogsTest, TheBannerLeadsToTheResetDialog)
{
    db.setUp();
    db.notifier().lock();
    // These failures happen before any dialog exists. The banner shows at once because the count
    // belongs to the notifier, not to the dialog.
    for (int i = 0; i < 10; ++i)
        failureOf(db.notifier().unlock(SecretText::fromString(u"equivocada")));
    auto result = start(showUnlockDialog(&ui.window, deps()));
    auto* unlock = dialog<UnlockDialog>();
    ASSERT_TRUE(unlock->findChild<QWidget*>(QStringLiteral("unlockBanner"))->isVisible());
    click(unlock->findChild<QPushButton*>(QStringLiteral("bannerResetButton")));
    auto* reset = dialog<ResetVaultDialog>();
    ASSERT_NE(reset, nullptr);
    click(reset->findChild<QPushButton*>(QStringLiteral("cancelButton")));
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    // Cancelling the reset ends the unlock task too, with false, and the vault stays locked with
    // its contents.
    EXPECT_FALSE(**result);
    EXPECT_EQ(db.notifier().state().kind(), VaultStateKind::locked);
}

TEST_F(VaultDialogsTest, ResetAsksForTheExactPhraseAndEmptiesTheVault)
{
    db.setUp();
    db.add(QStringLiteral("3"), QStringLiteral("AFIP"), QStringLiteral("u"), QStringLiteral("p"));
    db.add(QStringLiteral("4"), QStringLiteral("ARBA"), QStringLiteral("u"), QStringLiteral("p"));
    bool listsRead = false;
    VaultDialogDeps withReload = deps();
    // The callback writes to a local by reference, so the test must not end before the reset has.
    withReload.afterReset = [&] { listsRead = true; };
    auto result = start(showResetVaultDialog(&ui.window, withReload));
    auto* reset = dialog<ResetVaultDialog>();
    EXPECT_FALSE(reset->isDismissible());
    auto* count = reset->findChild<QLabel*>(QStringLiteral("resetCount"));
    // The label stays hidden until the count has been read, so its text means nothing earlier.
    ASSERT_TRUE(waitUntil([&] { return count->isVisible(); }));
    // The closing bracket before the 2 makes the match exact: a count of 12 would read >12</b> and
    // fail.
    EXPECT_TRUE(count->text().contains(QStringLiteral(">2</b> credenciales serán eliminadas permanentemente")));
    auto* field = reset->findChild<QLineEdit*>(QStringLiteral("resetConfirm"));
    auto* button = reset->findChild<QPushButton*>(QStringLiteral("resetButton"));
    // Each near miss breaks one rule: letter case, a leading space, a trailing space, a missing
    // last letter. The text is neither trimmed nor case-folded.
    for (const QString& typed : {QStringLiteral("vaciar"), QStringLiteral(" VACIAR"), QStringLiteral("VACIAR "),
                                 QStringLiteral("VACIA")}) {
        type(field, typed);
        EXPECT_FALSE(button->isEnabled()) << typed.toStdString();
        // Return must not be a way round the disabled button.
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_FALSE(reset->isBusy());
    }
    type(field, QStringLiteral("VACIAR"));
    EXPECT_TRUE(button->isEnabled());
    // The phrase is checked on each edit: Backspace leaves VACIA and disables the button, and the
    // R typed next enables it again.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_FALSE(button->isEnabled());
    QTest::keyClicks(field, QStringLiteral("R"));
    click(button);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_TRUE(**result);
    EXPECT_TRUE(listsRead);
    EXPECT_EQ(db.notifier().state().kind(), VaultStateKind::notInitialized);
    EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM client_credentials")), 0);
}

TEST_F(VaultDialogsTest, ResetWorksWhenTheCountFails)
{
    db.setUp();
    // With the table renamed, the query that counts the credentials fails, while the rest of the
    // vault stays usable.
    db.exec(QStringLiteral("ALTER TABLE client_credentials RENAME TO client_credentials_gone"));
    auto result = start(showResetVaultDialog(&ui.window, deps()));
    auto* reset = dialog<ResetVaultDialog>();
    auto* count = reset->findChild<QLabel*>(QStringLiteral("resetCount"));
    ASSERT_TRUE(waitUntil([&] { return count->isVisible(); }));
    EXPECT_TRUE(count->text().contains(QStringLiteral("No se pudo obtener la cantidad de credenciales.")));
    // The table gets its name back before the reset, which has to empty it. Only the count was
    // meant to fail.
    db.exec(QStringLiteral("ALTER TABLE client_credentials_gone RENAME TO client_credentials"));
    type(reset->findChild<QLineEdit*>(QStringLiteral("resetConfirm")), QStringLiteral("VACIAR"));
    click(reset->findChild<QPushButton*>(QStringLiteral("resetButton")));
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_TRUE(**result);
    EXPECT_EQ(db.notifier().state().kind(), VaultStateKind::notInitialized);
}

// The master password, typed key by key (shown or hidden, corrected with Backspace), stays in one
// buffer: a text that grew would leave each shorter copy behind in freed memory. A wrong password
// stays to be corrected; the dialog that goes overwrites what was typed.
TEST_F(VaultDialogsTest, TheTypedPasswordStaysInOneBufferThatGoesWithTheDialog)
{
    db.setUp(QStringLiteral("maestra-1234"));
    db.notifier().lock();
    auto result = start(showUnlockDialog(&ui.window, deps()));
    // QPointer turns null when the dialog is deleted, which the last wait relies on; a plain
    // pointer would be left dangling.
    QPointer<UnlockDialog> unlock = dialog<UnlockDialog>();
    ASSERT_TRUE(unlock);
    auto* field = unlock->findChild<QLineEdit*>(QStringLiteral("unlockPassword"));
    // text() shares its data with the field and constData() does not detach, so this is the
    // address of the field's own buffer rather than of a copy.
    const auto place = [field] { return static_cast<const void*>(field->text().constData()); };
    // One key is typed first, so that the address remembered belongs to a buffer that holds text.
    QTest::keyClick(field, Qt::Key_X);
    const void* first = place();
    const QString longWrong = QStringLiteral("equivocada-pero-larga-para-que-crezca-0123456789");
    // The address is compared after each of the 48 keys, so a failure tells the length at which
    // the text moved.
    for (const QChar key : longWrong) {
        QTest::keyClicks(field, QString(key));
        ASSERT_EQ(place(), first) << "moved after " << field->text().size() << " characters";
    }
    unlock->findChild<QToolButton*>(QStringLiteral("unlockReveal"))->click();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, QStringLiteral("Z"));
    EXPECT_EQ(place(), first);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !unlock->isBusy(); }));
    // 48 characters and the first x make 49; the Backspace and the Z cancel out.
    EXPECT_EQ(field->text().size(), longWrong.size() + 1) << "a wrong password stays to be corrected";

    type(field, QStringLiteral("maestra-1234"));
    // Both strings share the field's buffers, and the reveal button has left the display text
    // readable. If the dialog overwrites in place these copies turn to zeros too; if it wrote to a
    // detached copy they would still read as the password.
    const QString typed = field->text();
    const QString shown = field->displayText();
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        // processEvents does not deliver deferred deletions, so they are sent by hand; otherwise
        // the dialog would linger and the wait would time out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return result->has_value() && !unlock;
    }));
    EXPECT_TRUE(**result);
    // The overwritten text keeps its length: twelve null characters for the twelve of
    // maestra-1234.
    EXPECT_EQ(typed, QString(12, QChar(0)));
    EXPECT_EQ(shown, QString(12, QChar(0)));
}
