/*
 * Drives the credentials tab of one client through its widgets, on a real vault, and checks what
 * the user sees against the stored rows, the audit events and the clipboard. The fixture owns the
 * vault, the window, the hand-fired timers and the clipboard, and makeTab() wires a tab to them.
 * Work started by a click may end later, so tests poll with waitUntil before they check its
 * outcome. Locking is mostly checked without a wait, because the state and the tab change within
 * the call. Several tests also follow the secrets themselves: out of the audit trail, off the
 * clipboard and out of memory once a dialog closes.
 */
#include "vault_ui_test_support.h"

#include "audit/domain/canonical_json.h"
#include "vault/presentation/credential_dialogs.h"
#include "vault/presentation/credentials_tab.h"
#include "vault/presentation/vault_lifecycle_observer.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QListView>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>

using namespace tallyra;
using namespace tallyra::test;

namespace {

class CredentialsTabTest : public ::testing::Test {
protected:
    // The default client is the one most tests store rows for; rows of another client leave this
    // tab empty.
    CredentialsTab* makeTab(const QString& clientId = QStringLiteral("12"))
    {
        CredentialsTabDeps deps;
        deps.dialogs = VaultDialogDeps{&db.notifier(), &db.vault.resetService(), {}};
        deps.credentials = db.vault.credentialService();
        deps.clipboard = &clipboard;
        // The window owns the tab as its Qt parent. A test may still delete it earlier, since a
        // deleted child removes itself from its parent.
        auto* tab = new CredentialsTab(clientId, deps, &ui.window);
        tab->resize(ui.window.size());
        tab->show();
        return tab;
    }

    // Waits for a visible T. On a timeout the failure is recorded and null is returned, as
    // EXPECT_TRUE does not stop the test.
    template <typename T>
    T* dialog()
    {
        T* found = nullptr;
        // The predicate also stores what it found, so the pointer returned is the one from the
        // last poll.
        EXPECT_TRUE(waitUntil([&] { return (found = ui.visible<T>()) != nullptr; }));
        return found;
    }

    // False both when the widget does not exist and when it or one of its parents is hidden, so a
    // gate that was replaced counts as not shown.
    bool shows(CredentialsTab* tab, const QString& name)
    {
        auto* widget = tab->findChild<QWidget*>(name);
        return widget && widget->isVisible();
    }

    // Needs a visible list as well as the row count, so a list left behind a gate does not pass.
    bool listed(CredentialsTab* tab, int rows)
    {
        return tab->list() && tab->list()->isVisible() && tab->list()->model()->rowCount() == rows;
    }

    // Reads the table afresh on each call, which lets waitUntil poll it for an event still being
    // written.
    std::vector<ChangeEvent> eventsOf(ChangeEventType type)
    {
        std::vector<ChangeEvent> found;
        for (const ChangeEvent& event : db.events()) {
            if (event.eventType() == type)
                found.push_back(event);
        }
        return found;
    }

    // Fills the open form and saves it.
    void fillForm(const QString& system, const QString& label, const QString& username, const QString& password,
                  const QString& notes = {})
    {
        auto* form = dialog<CredentialFormDialog>();
        // Stops this helper alone: a fatal gtest assertion returns from the function it stands in,
        // and the calling test goes on.
        ASSERT_NE(form, nullptr);
        type(form->findChild<QLineEdit*>(QStringLiteral("systemField")), system);
        type(form->findChild<QLineEdit*>(QStringLiteral("labelField")), label);
        type(form->findChild<QLineEdit*>(QStringLiteral("usernameField")), username);
        type(form->findChild<QLineEdit*>(QStringLiteral("passwordField")), password);
        form->findChild<QPlainTextEdit*>(QStringLiteral("notesField"))->setPlainText(notes);
        click(form->findChild<QPushButton*>(QStringLiteral("saveButton")));
    }

    // Reads the application's real clipboard, the same one SecretClipboard is expected to fill and
    // clear.
    QString clipboardText() const { return QGuiApplication::clipboard()->text(); }

    // Declared before the window, so the window and its tabs are destroyed while the notifier they
    // point to still exists.
    VaultDatabase db;
    TestWindow ui;
    ManualOneShots timers;
    // Must follow timers, whose factory it takes. With it the clearing runs when a test fires it,
    // not after a real wait.
    SecretClipboard clipboard{timers.factory()};
};

} // namespace

TEST_F(CredentialsTabTest, WithoutAVaultTheSetupPromptLeadsToAnEmptyList)
{
    // Initialising without setting up leaves the database with no vault, the state in which the
    // tab shows its setup prompt.
    db.initialize();
    CredentialsTab* tab = makeTab();
    ASSERT_TRUE(shows(tab, QStringLiteral("setupGate")));
    click(tab->findChild<QPushButton*>(QStringLiteral("setupVaultButton")));
    auto* setup = dialog<VaultSetupDialog>();
    type(setup->findChild<QLineEdit*>(QStringLiteral("setupPassword")), QStringLiteral("maestra-1234"));
    type(setup->findChild<QLineEdit*>(QStringLiteral("setupConfirm")), QStringLiteral("maestra-1234"));
    setup->findChild<QCheckBox*>(QStringLiteral("setupAcknowledge"))->setChecked(true);
    click(setup->findChild<QPushButton*>(QStringLiteral("createButton")));
    // The same tab moves from the prompt to the empty list by itself; nothing here reloads it.
    ASSERT_TRUE(waitUntil([&] { return shows(tab, QStringLiteral("credentialsEmpty")); }));
    EXPECT_TRUE(shows(tab, QStringLiteral("addButton")));
}

// Follows one credential from creation to deletion, counting the audit events of each kind on the
// way, then searches the whole trail for the secret values.
TEST_F(CredentialsTabTest, AddRevealCopyEditAndDeleteEachLeaveOneEventWithoutSecrets)
{
    db.setUp();
    CredentialsTab* tab = makeTab();
    ASSERT_TRUE(waitUntil([&] { return shows(tab, QStringLiteral("credentialsEmpty")); }));

    // Add.
    click(tab->findChild<QPushButton*>(QStringLiteral("addButton")));
    // The blanks are part of the test: those around the system are trimmed, giving "AFIP", while
    // those around the password must survive. Username, password and notes are distinctive texts,
    // so the search at the end can recognise them.
    fillForm(QStringLiteral("  AFIP "), QStringLiteral("Principal"), QStringLiteral("20-12345678-6"),
             QStringLiteral(" Clave Secreta 77 "), QStringLiteral("Nota-Privada-55"));
    ASSERT_TRUE(waitUntil([&] { return listed(tab, 1); }));
    // Taken as a copy, so it stays valid when the tab reloads its rows.
    const Credential stored = tab->credentials().at(0);
    EXPECT_EQ(stored.system, QStringLiteral("AFIP"));
    EXPECT_EQ(stored.password.toString(), QStringLiteral(" Clave Secreta 77 ")); // blanks kept as typed
    ASSERT_EQ(eventsOf(ChangeEventType::created).size(), 1u);

    // Open: recorded; both fields masked; revealing records nothing.
    tab->openCredential(0);
    auto* opened = dialog<CredentialActionsDialog>();
    auto* password = opened->findChild<SecretFieldRow*>(QStringLiteral("passwordRow"));
    EXPECT_TRUE(password->isMasked());
    // The mask has eight dots while the password has eighteen characters, so it does not give away
    // the length.
    EXPECT_EQ(password->shownText(), QStringLiteral("••••••••"));
    EXPECT_EQ(opened->findChild<QToolButton*>(QStringLiteral("passwordRowReveal"))->toolTip(), QStringLiteral("Mostrar"));
    opened->findChild<QToolButton*>(QStringLiteral("passwordRowReveal"))->click();
    EXPECT_EQ(password->shownText(), QStringLiteral(" Clave Secreta 77 "));
    // Revealing the password leaves the username masked: each row keeps its own state.
    EXPECT_TRUE(opened->findChild<SecretFieldRow*>(QStringLiteral("usernameRow"))->isMasked());

    // Copy: on the clipboard, marked secret, cleared when the injected 30 s run out.
    opened->findChild<QToolButton*>(QStringLiteral("passwordRowCopy"))->click();
    EXPECT_EQ(clipboardText(), QStringLiteral(" Clave Secreta 77 "));
    // Clipboard managers that honour this KDE hint leave the entry out of their history.
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("x-kde-passwordManagerHint")),
              QByteArray("secret"));
    // The clipboard is filled within the click, but the event is stored by work that ends later,
    // hence the wait.
    ASSERT_TRUE(waitUntil([&] { return eventsOf(ChangeEventType::copied).size() == 1; }));
    ASSERT_EQ(timers.entries.size(), 1u);
    EXPECT_EQ(timers.entries[0]->delay, std::chrono::milliseconds(30000));
    click(opened->findChild<QPushButton*>(QStringLiteral("closeButton")));
    // Still one event after a reveal and a copy: neither counts as another view.
    ASSERT_TRUE(waitUntil([&] { return eventsOf(ChangeEventType::viewed).size() == 1; }));
    // The dialog is already closed, so this also shows that the clearing does not depend on it.
    timers.fire(0);
    EXPECT_EQ(clipboardText(), QString());

    const ChangeEvent copied = eventsOf(ChangeEventType::copied).at(0);
    // The event says which field was copied and from which system, but not the value.
    EXPECT_EQ(canonicalJson(copied.after()), QStringLiteral("{\"field\":\"contraseña\",\"system\":\"AFIP\"}"));
    EXPECT_EQ(copied.humanDescription(), QStringLiteral("Credencial copiada: AFIP - contraseña"));
    const ChangeEvent viewed = eventsOf(ChangeEventType::viewed).at(0);
    EXPECT_EQ(canonicalJson(viewed.after()), QStringLiteral("{\"system\":\"AFIP\"}"));
    EXPECT_EQ(viewed.humanDescription(), QStringLiteral("Credencial visualizada: AFIP"));

    // Edit: clearing the label stores the credential without one.
    tab->openCredential(0);
    click(dialog<CredentialActionsDialog>()->findChild<QPushButton*>(QStringLiteral("editButton")));
    auto* form = dialog<CredentialFormDialog>();
    EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("labelField"))->text(), QStringLiteral("Principal"));
    // A label of blanks counts as no label, so "   " is stored as std::nullopt.
    type(form->findChild<QLineEdit*>(QStringLiteral("labelField")), QStringLiteral("   "));
    click(form->findChild<QPushButton*>(QStringLiteral("saveButton")));
    ASSERT_TRUE(waitUntil([&] { return eventsOf(ChangeEventType::updated).size() == 1 && listed(tab, 1); }));
    // The list has one row both before and after the edit, so the row count cannot show that it
    // was reloaded. Waiting for the label to vanish does.
    ASSERT_TRUE(waitUntil([&] { return !tab->credentials().isEmpty() && !tab->credentials()[0].label; }));
    // The credential has been opened twice by now, and each opening is recorded.
    EXPECT_EQ(eventsOf(ChangeEventType::viewed).size(), 2u);

    // Delete, after the confirmation.
    tab->openCredential(0);
    click(dialog<CredentialActionsDialog>()->findChild<QPushButton*>(QStringLiteral("deleteButton")));
    // Any visible overlay satisfies this call, so the loop below looks the confirmation up by its
    // own name.
    auto* confirm = dialog<ModalOverlay>();
    ASSERT_TRUE(waitUntil([&] {
        confirm = ui.window.findChild<ModalOverlay*>(QStringLiteral("deleteCredentialDialog"));
        return confirm && confirm->isVisible();
    }));
    EXPECT_EQ(confirm->findChild<QLabel*>(QStringLiteral("deleteCredentialText"))->text(),
              QStringLiteral("¿Eliminar la credencial \"AFIP\"? Esta acción no se puede deshacer."));
    click(confirm->findChild<QPushButton*>(QStringLiteral("confirmDeleteButton")));
    ASSERT_TRUE(waitUntil([&] { return shows(tab, QStringLiteral("credentialsEmpty")); }));
    EXPECT_EQ(eventsOf(ChangeEventType::deleted).size(), 1u);

    for (const ChangeEvent& event : db.events()) {
        const QString text = canonicalJson(event.before()) + canonicalJson(event.after()) + event.humanDescription();
        // The password is searched without its outer blanks, so it would be found whether or not
        // they had been trimmed.
        for (const char* secret : {"Clave Secreta 77", "20-12345678-6", "Nota-Privada-55"})
            EXPECT_FALSE(text.contains(QLatin1String(secret))) << secret;
    }
}

// Two rows of one client have separate clearings: a second copy from the same row restarts its
// own, and a copy from another row starts one more.
TEST_F(CredentialsTabTest, EachRowClearsThirtySecondsAfterItsOwnLastCopy)
{
    db.setUp();
    db.add(QStringLiteral("12"), QStringLiteral("AFIP"), QStringLiteral("ua"), QStringLiteral("clave-a"));
    db.add(QStringLiteral("12"), QStringLiteral("ARBA"), QStringLiteral("ub"), QStringLiteral("clave-b"));
    CredentialsTab* tab = makeTab();
    ASSERT_TRUE(waitUntil([&] { return listed(tab, 2); }));
    auto copyFrom = [&](int row) {
        tab->openCredential(row);
        auto* opened = dialog<CredentialActionsDialog>();
        opened->findChild<QToolButton*>(QStringLiteral("passwordRowCopy"))->click();
        click(opened->findChild<QPushButton*>(QStringLiteral("closeButton")));
        // Waits until the dialog is gone, or the next call could pick up the closing one instead
        // of its own.
        waitUntil([&] { return !ui.visible<CredentialActionsDialog>(); });
    };
    copyFrom(0);
    copyFrom(0); // the same row again: its clearing starts over
    // Two copies from row 0 leave one entry, so the timer was restarted and not doubled. Entry 0
    // therefore belongs to row 0 and entry 1 to row 1.
    ASSERT_EQ(timers.entries.size(), 1u);
    EXPECT_EQ(timers.running(), 1);
    copyFrom(1);
    EXPECT_EQ(clipboardText(), QStringLiteral("clave-b"));
    ASSERT_EQ(timers.entries.size(), 2u);
    // Row A's clearing empties the clipboard although it now holds B's value.
    timers.fire(0);
    EXPECT_EQ(clipboardText(), QString());
    // Leaving the page does not cancel B's clearing.
    delete tab;
    // Text that did not come from the vault is cleared as well: the clearing does not compare the
    // content first.
    QGuiApplication::clipboard()->setText(QStringLiteral("otra cosa"));
    timers.fire(1);
    EXPECT_EQ(clipboardText(), QString());
}

TEST_F(CredentialsTabTest, TheFormValidatesAndSuggestsKnownSystems)
{
    db.setUp();
    // Stored for three other clients, so the tab of client 12 stays empty while their systems are
    // still suggested.
    db.add(QStringLiteral("1"), QStringLiteral("AFIP"), QStringLiteral("u"), QStringLiteral("p"));
    db.add(QStringLiteral("2"), QStringLiteral("SAFIP Córdoba"), QStringLiteral("u"), QStringLiteral("p"));
    db.add(QStringLiteral("3"), QStringLiteral("ARBA"), QStringLiteral("u"), QStringLiteral("p"));
    CredentialsTab* tab = makeTab();
    ASSERT_TRUE(waitUntil([&] { return shows(tab, QStringLiteral("credentialsEmpty")); }));
    tab->openCreateForm();
    auto* form = dialog<CredentialFormDialog>();
    // Sorted by name and not by insertion: SAFIP Córdoba was added second but comes last.
    EXPECT_EQ(form->systemSuggestions(), (QStringList{QStringLiteral("AFIP"), QStringLiteral("ARBA"),
                                                      QStringLiteral("SAFIP Córdoba")}));
    type(form->findChild<QLineEdit*>(QStringLiteral("systemField")), QStringLiteral("af"));
    // The match ignores case and may start inside the name: "af" finds AFIP and SAFIP Córdoba but
    // not ARBA.
    EXPECT_EQ(form->systemSuggestions(), (QStringList{QStringLiteral("AFIP"), QStringLiteral("SAFIP Córdoba")}));
    type(form->findChild<QLineEdit*>(QStringLiteral("systemField")), QStringLiteral("   "));
    click(form->findChild<QPushButton*>(QStringLiteral("saveButton")));
    // Blanks alone count as a missing system, and one click reports the three required fields
    // together.
    EXPECT_EQ(form->fieldError(QStringLiteral("system")), QStringLiteral("El sistema es requerido"));
    EXPECT_EQ(form->fieldError(QStringLiteral("username")), QStringLiteral("El usuario es requerido"));
    EXPECT_EQ(form->fieldError(QStringLiteral("password")), QStringLiteral("La contraseña es requerida"));
    type(form->findChild<QLineEdit*>(QStringLiteral("passwordField")), QStringLiteral("   "));
    click(form->findChild<QPushButton*>(QStringLiteral("saveButton")));
    // The same three blanks that fail as a system are accepted as a password, because a password
    // is taken as typed.
    EXPECT_EQ(form->fieldError(QStringLiteral("password")), QString());
    // The system and username were still missing, so nothing was saved and the three rows from the
    // start remain.
    EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM client_credentials")), 3);

    // A vault locked meanwhile: the form stays open with its values and says why.
    type(form->findChild<QLineEdit*>(QStringLiteral("systemField")), QStringLiteral("ANSES"));
    type(form->findChild<QLineEdit*>(QStringLiteral("usernameField")), QStringLiteral("u"));
    // With the required fields now filled, the save gets past validation and meets the locked
    // vault. This form was opened to create, so it shows no stored secret and stays open through
    // the lock, unlike the edit form in ALockClosesTheOpenCredentialAndItsForm.
    db.notifier().lock();
    click(form->findChild<QPushButton*>(QStringLiteral("saveButton")));
    // The button being enabled again marks the end of the failed attempt; checking before that
    // would look at a form still at work.
    ASSERT_TRUE(waitUntil([&] { return form->findChild<QPushButton*>(QStringLiteral("saveButton"))->isEnabled(); }));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("systemField"))->text(), QStringLiteral("ANSES"));
}

TEST_F(CredentialsTabTest, LockingReplacesTheListAndFailuresOfferTheReset)
{
    db.setUp();
    db.add(QStringLiteral("12"), QStringLiteral("AFIP"), QStringLiteral("u"), QStringLiteral("p"));
    CredentialsTab* tab = makeTab();
    ASSERT_TRUE(waitUntil([&] { return listed(tab, 1); }));
    ASSERT_TRUE(db.timers.fire()); // the auto-lock
    // Checked without a wait: the expiry locks the vault and the tab swaps its content before
    // fire() returns.
    EXPECT_TRUE(shows(tab, QStringLiteral("unlockGate")));
    // The rows hold opened secrets, so the tab must drop them and not merely hide the list.
    EXPECT_TRUE(tab->credentials().isEmpty());
    EXPECT_FALSE(tab->findChild<QPushButton*>(QStringLiteral("forgotButton")));
    // Three wrong passwords are enough for the offer. failureOf absorbs the error and fails the
    // test if an unlock were to succeed.
    for (int i = 0; i < 3; ++i)
        failureOf(db.notifier().unlock(SecretText::fromString(u"equivocada")));
    // Failures alone do not rebuild the prompt; the next one built offers the reset.
    EXPECT_FALSE(tab->findChild<QPushButton*>(QStringLiteral("forgotButton")));
    // The vault is already locked, yet this call makes the tab build its prompt again, now with
    // the failures counted.
    db.notifier().lock();
    ASSERT_TRUE(waitUntil([&] { return tab->findChild<QPushButton*>(QStringLiteral("forgotButton")) != nullptr; }));
    EXPECT_EQ(tab->findChild<QPushButton*>(QStringLiteral("forgotButton"))->text(),
              QStringLiteral("¿Olvidaste tu contraseña? → Vaciar bóveda"));

    click(tab->findChild<QPushButton*>(QStringLiteral("unlockVaultButton")));
    auto* unlock = dialog<UnlockDialog>();
    // Opened from a client's tab, it speaks of that client.
    EXPECT_EQ(unlock->findChild<QLabel*>(QStringLiteral("unlockIntro"))->text(),
              QStringLiteral("Ingresá tu contraseña maestra para ver las credenciales de este cliente."));
    // The earlier failures do not shut the user out: the right password still opens the vault and
    // brings the row back.
    type(unlock->findChild<QLineEdit*>(QStringLiteral("unlockPassword")), QStringLiteral("maestra-1234"));
    click(unlock->findChild<QPushButton*>(QStringLiteral("unlockButton")));
    ASSERT_TRUE(waitUntil([&] { return listed(tab, 1); }));
}

// Goes through the events that must lock the vault and those that must not, checking that none of
// them unlocks it.
TEST_F(CredentialsTabTest, HidingTheWindowLocksAndShowingItDoesNotUnlock)
{
    db.initialize();
    // Owned by the window it watches, so it needs no delete here.
    auto* observer = new VaultLifecycleObserver(&db.notifier(), &ui.window);
    ui.window.hide();
    ui.window.show();
    settle();
    observer->onApplicationState(Qt::ApplicationHidden);
    // With no vault set up, hiding must not turn the state into locked: there would be no password
    // to unlock it with.
    EXPECT_EQ(db.notifier().state().kind(), VaultStateKind::notInitialized);

    runTask(db.notifier().setup(SecretText::fromString(u"maestra-1234")));
    ASSERT_TRUE(db.notifier().state().isUnlocked());
    ui.window.hide();
    // No settle() before this check: the lock must be done when hide() returns.
    EXPECT_EQ(db.notifier().state().kind(), VaultStateKind::locked);
    ui.window.show();
    settle();
    EXPECT_EQ(db.notifier().state().kind(), VaultStateKind::locked);

    runTask(db.notifier().unlock(SecretText::fromString(u"maestra-1234")));
    // Minimising is tested apart from hiding, since a minimised window has not been hidden by a
    // call to hide().
    ui.window.setWindowState(Qt::WindowMinimized);
    EXPECT_EQ(db.notifier().state().kind(), VaultStateKind::locked);
    ui.window.setWindowState(Qt::WindowNoState);
    ui.window.show();
    settle();

    // Inactive means little more than lost focus, as when the user switches to another program to
    // paste, so it must leave the vault open. The first pass unlocks it after the minimising
    // above.
    for (Qt::ApplicationState state : {Qt::ApplicationActive, Qt::ApplicationInactive}) {
        runTask(db.notifier().unlock(SecretText::fromString(u"maestra-1234")));
        observer->onApplicationState(state);
        EXPECT_TRUE(db.notifier().state().isUnlocked());
    }
    // The observer is called directly because a test cannot make the platform suspend the
    // application or lock the screen.
    observer->onApplicationState(Qt::ApplicationSuspended);
    EXPECT_EQ(db.notifier().state().kind(), VaultStateKind::locked);
    runTask(db.notifier().unlock(SecretText::fromString(u"maestra-1234")));
    observer->onScreenLocked(true);
    EXPECT_EQ(db.notifier().state().kind(), VaultStateKind::locked);
}

// A dialog holding an opened secret does not outlive the unlocked vault: an automatic lock
// closes it, and the form opened by "Editar" closes the same way.
TEST_F(CredentialsTabTest, ALockClosesTheOpenCredentialAndItsForm)
{
    db.setUp();
    db.add(QStringLiteral("12"), QStringLiteral("AFIP"), QStringLiteral("u"), QStringLiteral("Clave-9"));
    CredentialsTab* tab = makeTab();
    ASSERT_TRUE(waitUntil([&] { return listed(tab, 1); }));

    tab->openCredential(0);
    // A QPointer becomes null when its dialog is deleted, so the waits below can tell closed from
    // destroyed without touching freed memory.
    QPointer<CredentialActionsDialog> opened = dialog<CredentialActionsDialog>();
    ASSERT_TRUE(opened);
    opened->findChild<QToolButton*>(QStringLiteral("passwordRowReveal"))->click();
    // Shares the label's text: what the label showed is what this reads.
    const QString shown = opened->findChild<SecretFieldRow*>(QStringLiteral("passwordRow"))->shownText();
    // Confirms that the reveal worked; otherwise the check for zeros further down would prove
    // nothing about the password.
    EXPECT_EQ(shown, QStringLiteral("Clave-9"));
    ASSERT_TRUE(db.timers.fire()); // the auto-lock
    ASSERT_TRUE(waitUntil([&] { return !opened || !opened->isVisible(); }));
    EXPECT_TRUE(shows(tab, QStringLiteral("unlockGate")));
    EXPECT_FALSE(ui.visible<CredentialFormDialog>()) << "a lock is not a choice of \"Editar\"";
    settle();
    EXPECT_FALSE(ui.visible<CredentialActionsDialog>());
    ASSERT_TRUE(waitUntil([&] {
        // Objects released with deleteLater() wait for a DeferredDelete event, which a nested
        // event loop may hold back. Sending those events here lets the dialog really be destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !opened;
    }));
    // Clave-9 has seven characters, so seven zeros mean that the shared buffer was overwritten in
    // place. Had the label merely been given a new text, this copy would still read Clave-9.
    EXPECT_EQ(shown, QString(7, QChar(0))) << "the revealed value outlived its dialog";
    EXPECT_TRUE(tab->credentials().isEmpty());

    // Second half: the same checks for the edit form, this time with a lock by call and not by
    // timer.
    runTask(db.notifier().unlock(SecretText::fromString(u"maestra-1234")));
    ASSERT_TRUE(waitUntil([&] { return listed(tab, 1); }));
    tab->openCredential(0);
    click(dialog<CredentialActionsDialog>()->findChild<QPushButton*>(QStringLiteral("editButton")));
    QPointer<CredentialFormDialog> form = dialog<CredentialFormDialog>();
    ASSERT_TRUE(form);
    auto* passwordField = form->findChild<QLineEdit*>(QStringLiteral("passwordField"));
    form->findChild<QToolButton*>(QStringLiteral("passwordReveal"))->click();
    // These share the field's own text and the copy it shows.
    const QString inField = passwordField->text();
    // Depends on the reveal just above: while a password field is masked, displayText() returns
    // the mask characters and not the text.
    const QString shownInField = passwordField->displayText();
    EXPECT_EQ(inField, QStringLiteral("Clave-9"));
    EXPECT_EQ(shownInField, QStringLiteral("Clave-9"));
    db.notifier().lock();
    ASSERT_TRUE(waitUntil([&] { return !form || !form->isVisible(); }));
    EXPECT_TRUE(shows(tab, QStringLiteral("unlockGate")));
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !form;
    }));
    // Both buffers must be wiped, since the text and the displayed text are held separately by the
    // field.
    EXPECT_EQ(inField, QString(7, QChar(0)));
    EXPECT_EQ(shownInField, QString(7, QChar(0)));
}

// A row whose sealed fields were tampered with does not hide the client's other credentials: it
// lists as unreadable, and opening it offers only its deletion.
TEST_F(CredentialsTabTest, ATamperedRowListsAsUnreadableBesideTheOthers)
{
    db.setUp();
    db.add(QStringLiteral("12"), QStringLiteral("AFIP"), QStringLiteral("u1"), QStringLiteral("p1"));
    // Kept for its id, which the update below uses to damage this row alone.
    const Credential bad = db.add(QStringLiteral("12"), QStringLiteral("Banco"), QStringLiteral("u2"), QStringLiteral("p2"));
    db.add(QStringLiteral("12"), QStringLiteral("Municipio"), QStringLiteral("u3"), QStringLiteral("p3"));
    // Zero bytes of the same length leave the row's shape as it was, so the damage shows when the
    // field is decrypted.
    db.exec(QStringLiteral("UPDATE client_credentials SET password_ct = zeroblob(length(password_ct)) WHERE id = ?"),
            {db::SqlValue(bad.id)});

    // The repository is checked before the tab. The rows come back as AFIP, Banco, Municipio, so
    // index 1 is the damaged one.
    const QList<Credential> listedRows = runTask(db.credentials().findByClient(db.database, QStringLiteral("12")));
    ASSERT_EQ(listedRows.size(), 3);
    EXPECT_FALSE(listedRows[0].unreadable);
    EXPECT_EQ(listedRows[0].password.toString(), QStringLiteral("p1"));
    EXPECT_TRUE(listedRows[1].unreadable);
    EXPECT_EQ(listedRows[1].system, QStringLiteral("Banco"));
    // The username's ciphertext was not touched, yet it is empty too: one field that cannot be
    // opened blanks both. The system stays readable, so the user can tell which row it is.
    EXPECT_TRUE(listedRows[1].username.isEmpty() && listedRows[1].password.isEmpty());
    EXPECT_EQ(listedRows[2].password.toString(), QStringLiteral("p3"));

    CredentialsTab* tab = makeTab();
    ASSERT_TRUE(waitUntil([&] { return listed(tab, 3); }));
    tab->openCredential(1);
    ModalOverlay* confirm = nullptr;
    // Opening the damaged row leads straight to the confirmation, with no click on a delete button
    // in between.
    ASSERT_TRUE(waitUntil([&] {
        confirm = ui.window.findChild<ModalOverlay*>(QStringLiteral("deleteCredentialDialog"));
        return confirm && confirm->isVisible();
    }));
    EXPECT_FALSE(ui.visible<CredentialActionsDialog>());
    click(confirm->findChild<QPushButton*>(QStringLiteral("confirmDeleteButton")));
    // Deletion works without opening the secrets, and the two intact rows stay listed.
    ASSERT_TRUE(waitUntil([&] { return listed(tab, 2); }));
    EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM client_credentials")), 2);
}
