// The vault's forms keep their fields one width at every interface size, whichever field has an eye
// button beside it.
#include "vault_ui_test_support.h"

#include "design_system/theme/theme.h"
#include "shared/application/cached_future.h"
#include "vault/presentation/credential_dialogs.h"
#include "vault/presentation/credentials_tab.h"
#include "vault/presentation/vault_settings_panel.h"

#include <QApplication>
#include <QPlainTextEdit>

using namespace tallyra;
using namespace tallyra::test;

namespace vault_form_widths {

// Applies a theme for the test's length and puts the usual one back after.
struct ThemeFor {
    // The theme goes on the whole application, so it reaches widgets made later as well.
    ThemeFor(Brightness brightness, InterfaceSize size)
    {
        buildBrivantTheme(brightness, ThemePalette::warm, size).apply(*qApp);
    }
    // This also runs when an ASSERT leaves the test early, so a failure does not pass its theme on
    // to the next test.
    ~ThemeFor() { buildBrivantTheme(Brightness::light, ThemePalette::warm, InterfaceSize::medium).apply(*qApp); }
};

// The widths of the fields named, as laid out.
QList<int> widthsOf(QWidget* root, const QStringList& names)
{
    // Layouts are applied through posted events; without this the widths could be those from
    // before the layout.
    settle();
    QList<int> widths;
    for (const QString& name : names) {
        auto* field = root->findChild<QWidget*>(name);
        // A missing or hidden field gives -1, which no laid-out field can have, so it shows up as
        // a difference instead of being skipped.
        widths << (field && field->isVisible() ? field->width() : -1);
    }
    return widths;
}

} // namespace vault_form_widths

using namespace vault_form_widths;

TEST(VaultFormWidthsTest, NuevaCredencialAndCambiarContrasenaMaestraKeepTheirFieldsOneWidth)
{
    // Two brightnesses by two sizes give four rounds, each with its own vault and window.
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        for (const InterfaceSize size : {InterfaceSize::medium, InterfaceSize::large}) {
            SCOPED_TRACE(std::string(brightness == Brightness::light ? "light " : "dark ")
                         + (size == InterfaceSize::large ? "large" : "medium"));
            // Declared ahead of the window, the theme is in force before the first widget is made
            // and is put back only after the last one is gone.
            const ThemeFor theme(brightness, size);
            VaultDatabase db;
            db.setUp();
            TestWindow ui;

            CredentialsTabDeps tabDeps;
            tabDeps.dialogs = VaultDialogDeps{&db.notifier(), &db.vault.resetService(), {}};
            tabDeps.credentials = db.vault.credentialService();
            auto* tab = new CredentialsTab(QStringLiteral("12"), tabDeps, &ui.window);
            tab->resize(ui.window.size());
            tab->show();
            // The new vault holds no credentials, so the tab's notice for an empty list is what
            // tells that it is ready.
            ASSERT_TRUE(waitUntil([&] { return tab->findChild<QWidget*>(QStringLiteral("credentialsEmpty")); }));
            tab->openCreateForm();
            CredentialFormDialog* form = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (form = ui.visible<CredentialFormDialog>()) != nullptr; }));
            const QList<int> credential =
                widthsOf(form,
                         {QStringLiteral("systemField"), QStringLiteral("labelField"), QStringLiteral("usernameField"),
                          QStringLiteral("passwordField"), QStringLiteral("notesField")});
            // Without this, five missing fields would give five times -1 and pass as equal.
            ASSERT_GT(credential.front(), 0);
            // The first width repeated is the expected list, so a mismatch prints all five widths
            // together.
            EXPECT_EQ(credential, QList<int>(credential.size(), credential.front()));
            // The form is closed before the settings panel is shown in the same window.
            form->finish(QDialog::Rejected);

            VaultPanelDeps panelDeps;
            panelDeps.dialogs = tabDeps.dialogs;
            panelDeps.credentials = db.vault.credentialService();
            // The panel is only laid out here, so the delay is a fixed 600 seconds and saving it
            // does nothing.
            CachedFuture<int> seconds{[]() -> QCoro::Task<int> { co_return 600; }};
            panelDeps.autoLockSeconds = &seconds;
            panelDeps.saveAutoLockSeconds = [](int) -> QCoro::Task<void> { co_return; };
            auto* panel = new VaultSettingsPanel(panelDeps, &ui.window);
            panel->resize(ui.window.size());
            panel->show();
            const QStringList passwords = {QStringLiteral("currentPassword"), QStringLiteral("newPassword"),
                                           QStringLiteral("confirmPassword")};
            // The fields may not be there yet when the panel is shown. widthsOf settles on each
            // try and gives -1 until the first one is visible.
            ASSERT_TRUE(waitUntil([&] { return widthsOf(panel, passwords).front() > 0; }));
            const QList<int> change = widthsOf(panel, passwords);
            EXPECT_EQ(change, QList<int>(change.size(), change.front()));
        }
    }
}
