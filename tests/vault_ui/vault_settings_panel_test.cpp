/*
 * Checks the vault's settings panel in a shown window: which cards appear in each vault state, the
 * auto-lock delay, the password change and the emptying of the vault. The fixture joins the panel
 * to a vault database and to a stored delay kept in a plain member, whose saving can be made to
 * fail. Tests set the stored delay and prepare the vault, then make the panel, act on it through
 * named widgets or on the notifier directly, and compare what is shown with what the vault and the
 * member hold. Panel work goes on in the event loop, so results are read after a wait or a settle.
 */
#include "vault_ui_test_support.h"

#include "shared/application/cached_future.h"
#include "vault/presentation/vault_settings_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

using namespace tallyra;
using namespace tallyra::test;

namespace {

class VaultSettingsPanelTest : public ::testing::Test {
protected:
    // The window owns the panel. The deps point into the fixture, so storedSeconds and the vault
    // should be prepared before this call.
    VaultSettingsPanel* makePanel()
    {
        VaultPanelDeps deps;
        deps.dialogs = VaultDialogDeps{&db.notifier(), &db.vault.resetService(), {}};
        deps.credentials = db.vault.credentialService();
        deps.autoLockSeconds = &stored;
        deps.saveAutoLockSeconds = [this](int seconds) -> QCoro::Task<void> {
            // The throw comes before the assignment, so a failed save leaves storedSeconds alone.
            // Inside a coroutine it reaches the caller when the task is awaited, not at the call.
            if (failSave)
                throw StateError(QStringLiteral("preferences unavailable"));
            storedSeconds = seconds;
            co_return;
        };
        auto* panel = new VaultSettingsPanel(deps, &ui.window);
        panel->resize(ui.window.size());
        panel->show();
        return panel;
    }

    // A widget that is missing and one that is hidden both give false; a test that must tell them
    // apart looks the widget up itself.
    bool shows(QWidget* panel, const QString& name)
    {
        settle();
        auto* widget = panel->findChild<QWidget*>(name);
        return widget && widget->isVisible();
    }

    // Gives the visible cards in the order of the names below, not their order on the screen.
    // Comparing the whole list therefore also catches a card that should not be there.
    QStringList cards(QWidget* panel)
    {
        settle(); // cards added to a shown panel show on the next turn of the event loop
        QStringList shown;
        for (const char* name :
             {"setupVaultCard", "unlockVaultCard", "autoLockCard", "changePasswordCard", "destroyVaultCard"}) {
            if (shows(panel, QString::fromLatin1(name)))
                shown.append(QString::fromLatin1(name));
        }
        return shown;
    }

    // Gives null, with a failure recorded, when no such dialog shows up in time.
    template <typename T>
    T* dialog()
    {
        T* found = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (found = ui.visible<T>()) != nullptr; }));
        return found;
    }

    // Replaces what the three fields held, an empty string leaving its field empty, and clicks.
    // The click asserts that the button is enabled, so an earlier change must have finished; a
    // failed assertion leaves only this helper, not the test.
    void changeWith(QWidget* panel, const QString& current, const QString& next, const QString& confirm)
    {
        type(panel->findChild<QLineEdit*>(QStringLiteral("currentPassword")), current);
        type(panel->findChild<QLineEdit*>(QStringLiteral("newPassword")), next);
        type(panel->findChild<QLineEdit*>(QStringLiteral("confirmPassword")), confirm);
        click(panel->findChild<QPushButton*>(QStringLiteral("changeButton")));
    }

    VaultDatabase db;
    TestWindow ui;
    int storedSeconds = 600;
    bool failSave = false;
    // The loader reads storedSeconds when it runs, so it gives the value of that moment. The
    // member it reads is declared above it.
    CachedFuture<int> stored{[this]() -> QCoro::Task<int> {
        const int seconds = storedSeconds;
        co_return seconds;
    }};
};

} // namespace

TEST_F(VaultSettingsPanelTest, TheCardsFollowTheVaultsState)
{
    db.initialize();
    VaultSettingsPanel* panel = makePanel();
    EXPECT_EQ(cards(panel), QStringList{QStringLiteral("setupVaultCard")});
    // The state is changed behind the panel's back, through the notifier, and the cards have to
    // follow without the panel being made again.
    runTask(db.notifier().setup(SecretText::fromString(u"maestra-1234")));
    EXPECT_EQ(cards(panel), (QStringList{QStringLiteral("autoLockCard"), QStringLiteral("changePasswordCard"),
                                         QStringLiteral("destroyVaultCard")}));
    db.notifier().lock();
    EXPECT_EQ(cards(panel), (QStringList{QStringLiteral("unlockVaultCard"), QStringLiteral("changePasswordCard"),
                                         QStringLiteral("destroyVaultCard")}));
    // The change card stays while the vault is locked, but with a text in place of its form: the
    // password fields do not exist at all, rather than being hidden.
    EXPECT_TRUE(shows(panel, QStringLiteral("changeLockedText")));
    EXPECT_FALSE(panel->findChild<QLineEdit*>(QStringLiteral("currentPassword")));
}

TEST_F(VaultSettingsPanelTest, AnUnlistedDelayShowsTenMinutesAndPickingOneRestartsTheCountdown)
{
    // 900 seconds are fifteen minutes, which the list does not offer.
    storedSeconds = 900;
    db.setUp();
    VaultSettingsPanel* panel = makePanel();
    QComboBox* combo = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (combo = panel->findChild<QComboBox*>(QStringLiteral("autoLockCombo"))); }));
    EXPECT_EQ(combo->currentText(), QStringLiteral("10 minutos"));
    // Falling back to ten minutes is for display only; the 900 must not be overwritten just
    // because the panel was opened.
    EXPECT_EQ(storedSeconds, 900);
    const int hour = combo->findText(QStringLiteral("1 hora"));
    combo->setCurrentIndex(hour);
    // Qt emits activated only for a choice made by the user, so after setCurrentIndex it has to be
    // emitted by hand.
    Q_EMIT combo->activated(hour);
    ASSERT_TRUE(waitUntil([&] { return db.notifier().autoLockSeconds() == 3600; }));
    EXPECT_EQ(storedSeconds, 3600);
    // The countdown already running has to be replaced: one hour is 3600 seconds, and the running
    // timer carries that delay.
    EXPECT_EQ(db.timers.running()->delay, std::chrono::seconds(3600));

    // A failed save changes neither the vault nor what is stored.
    failSave = true;
    const int minute = combo->findText(QStringLiteral("1 minuto"));
    Q_EMIT combo->activated(minute);
    // Nothing is expected to change, so there is no condition to wait for; settling gives the
    // failed save time to run.
    settle();
    EXPECT_EQ(db.notifier().autoLockSeconds(), 3600);
    EXPECT_EQ(storedSeconds, 3600);
}

TEST_F(VaultSettingsPanelTest, ChangingThePasswordChecksTheFieldsAndTheCurrentPassword)
{
    db.setUp(QStringLiteral("maestra-1234"));
    // This credential is written under the old password and read back at the end under the new
    // one.
    db.add(QStringLiteral("1"), QStringLiteral("AFIP"), QStringLiteral("u"), QStringLiteral("p"));
    VaultSettingsPanel* panel = makePanel();
    auto* error = panel->findChild<QLabel*>(QStringLiteral("changeError"));
    auto* success = panel->findChild<QLabel*>(QStringLiteral("changeSuccess"));
    struct Case {
        const char* current;
        const char* next;
        const char* confirm;
        const char* message;
        const char* focused; // the field the refusal is about
    };
    // Each row breaks one rule: an empty current password, new passwords that differ in their last
    // character, and a new one of five characters where eight are needed. These are refused
    // without asking the vault, so the message is read right after the click.
    const Case refused[] = {
        {"", "nueva-clave-1", "nueva-clave-1", "Completá todos los campos.", "currentPassword"},
        {"maestra-1234", "nueva-clave-1", "nueva-clave-2", "Las contraseñas nuevas no coinciden.", "confirmPassword"},
        {"maestra-1234", "corta", "corta", "La nueva contraseña debe tener al menos 8 caracteres.", "newPassword"},
    };
    for (const Case& c : refused) {
        changeWith(panel, QString::fromUtf8(c.current), QString::fromUtf8(c.next), QString::fromUtf8(c.confirm));
        EXPECT_EQ(visibleText(error), QString::fromUtf8(c.message));
        // The window's focusWidget is used because it does not depend on the window being the
        // active one.
        EXPECT_EQ(panel->window()->focusWidget(), panel->findChild<QLineEdit*>(QLatin1String(c.focused)));
    }
    changeWith(panel, QStringLiteral("equivocada"), QStringLiteral("nueva-clave-1"), QStringLiteral("nueva-clave-1"));
    // The current password is checked by the vault and takes time; the button being enabled again
    // marks the end of that.
    ASSERT_TRUE(waitUntil([&] { return panel->findChild<QPushButton*>(QStringLiteral("changeButton"))->isEnabled(); }));
    EXPECT_EQ(visibleText(error), QStringLiteral("Contraseña maestra incorrecta."));

    changeWith(panel, QStringLiteral("maestra-1234"), QStringLiteral("nueva-clave-1"), QStringLiteral("nueva-clave-1"));
    ASSERT_TRUE(waitUntil([&] { return success->isVisible(); }));
    EXPECT_EQ(visibleText(error), QString());
    // After a success no password is left in the fields.
    for (const char* name : {"currentPassword", "newPassword", "confirmPassword"})
        EXPECT_EQ(panel->findChild<QLineEdit*>(QString::fromLatin1(name))->text(), QString()) << name;
    // A single key is enough to take the success message away, so it cannot be read as the result
    // of a new attempt.
    QTest::keyClicks(panel->findChild<QLineEdit*>(QStringLiteral("currentPassword")), QStringLiteral("x"));
    EXPECT_FALSE(success->isVisible());

    db.notifier().lock();
    runTask(db.notifier().unlock(SecretText::fromString(u"nueva-clave-1")));
    // Unlocking proves the new password; reading p back proves that the credential was encrypted
    // again to match it.
    EXPECT_EQ(runTask(db.credentials().findByClient(db.database, QStringLiteral("1")))[0].password.toString(),
              QStringLiteral("p"));
}

TEST_F(VaultSettingsPanelTest, AChangeNamesTheDamagedRowItCouldNotCarryOver)
{
    db.setUp(QStringLiteral("maestra-1234"));
    db.add(QStringLiteral("1"), QStringLiteral("AFIP"), QStringLiteral("u"), QStringLiteral("p"));
    const Credential damaged =
        db.add(QStringLiteral("4"), QStringLiteral("ARBA"), QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("CABA"));
    // The encrypted password is overwritten straight in the table with twenty bytes that do not
    // decrypt, which damages this row and leaves the first one whole.
    db.exec(QStringLiteral("UPDATE client_credentials SET password_ct = ? WHERE id = ?"),
            {QByteArray(20, '\x01'), damaged.id});
    VaultSettingsPanel* panel = makePanel();
    auto* success = panel->findChild<QLabel*>(QStringLiteral("changeSuccess"));
    auto* skipped = panel->findChild<QLabel*>(QStringLiteral("changeSkipped"));
    changeWith(panel, QStringLiteral("maestra-1234"), QStringLiteral("nueva-clave-1"), QStringLiteral("nueva-clave-1"));
    // One damaged row does not stop the change: success is shown, with the skipped row named
    // beside it.
    ASSERT_TRUE(waitUntil([&] { return success->isVisible(); }));
    // The label CABA goes in brackets after the system's name, and the client and row numbers let
    // the user find the credential. The AFIP row was carried over and must not be named.
    EXPECT_EQ(visibleText(skipped),
              QStringLiteral("Esta credencial está dañada y no se pudo volver a cifrar: «ARBA (CABA)» del cliente n.º 4 "
                             "(credencial n.º %1). Las demás quedaron con la nueva contraseña. Eliminala y volvé a "
                             "cargarla.")
                  .arg(damaged.id));
}

TEST_F(VaultSettingsPanelTest, EmptyingFromTheDestroyCardLeavesOnlyTheSetupCard)
{
    db.setUp();
    VaultSettingsPanel* panel = makePanel();
    // The first round is cancelled and must leave the vault open; the second one goes through.
    click(panel->findChild<QPushButton*>(QStringLiteral("destroyVaultButton")));
    click(dialog<ResetVaultDialog>()->findChild<QPushButton*>(QStringLiteral("cancelButton")));
    settle();
    EXPECT_TRUE(db.notifier().state().isUnlocked());

    click(panel->findChild<QPushButton*>(QStringLiteral("destroyVaultButton")));
    auto* reset = dialog<ResetVaultDialog>();
    type(reset->findChild<QLineEdit*>(QStringLiteral("resetConfirm")), QStringLiteral("VACIAR"));
    click(reset->findChild<QPushButton*>(QStringLiteral("resetButton")));
    // cards settles on each try, so the wait follows the panel while it swaps its cards.
    ASSERT_TRUE(waitUntil([&] { return cards(panel) == QStringList{QStringLiteral("setupVaultCard")}; }));
    ASSERT_TRUE(waitUntil([&] {
        // The notice is looked for in the whole window, as it need not be a child of the panel.
        for (QLabel* label : ui.window.findChildren<QLabel*>()) {
            if (label->isVisible() && label->text() == QStringLiteral("Bóveda vaciada correctamente."))
                return true;
        }
        return false;
    }));
}

TEST_F(VaultSettingsPanelTest, TheSettingsSpeakOfTheVaultNotOfAClient)
{
    db.initialize();
    runTask(db.notifier().setup(SecretText::fromString(u"maestra-1234")));
    db.notifier().lock();
    VaultSettingsPanel* panel = makePanel();
    ASSERT_TRUE(shows(panel, QStringLiteral("changePasswordCard")));
    QStringList texts;
    for (const QLabel* label :
         panel->findChild<QWidget*>(QStringLiteral("changePasswordCard"))->findChildren<QLabel*>())
        texts << label->text();
    // On a failure the texts found are printed, which shows what the card said instead.
    EXPECT_TRUE(texts.contains(QStringLiteral("Todas las credenciales se re-encriptan automáticamente.")))
        << texts.join(QStringLiteral(" | ")).toStdString();

    click(panel->findChild<QPushButton*>(QStringLiteral("unlockVaultButton")));
    auto* unlock = dialog<UnlockDialog>();
    ASSERT_NE(unlock, nullptr);
    EXPECT_EQ(unlock->findChild<QLabel*>(QStringLiteral("unlockIntro"))->text(),
              QStringLiteral("Ingresá tu contraseña maestra para desbloquear la bóveda."));
    // The dialog is closed here so that it is not still open when the fixture is taken down.
    unlock->reject();
}
