/*
 * Stores one client and sets up the vault through the app's providers, then drives the real window
 * to that client's credentials tab and closes it. The order matters: the tab needs the id of a
 * client that exists, and the close proves something only while the vault is unlocked and the list
 * is showing.
 */
#include "app_test_support.h"
#include "app/router/router.h"
#include "app/tallyra_app.h"
#include "categories/application/categoria_providers.h"
#include "categories/application/categoria_service.h"
#include "categories/categories_module.h"
#include "categories/domain/categoria.h"
#include "client/application/client_service.h"
#include "client/client_module.h"
#include "support/run_task.h"
#include "vault/application/vault_state_notifier.h"
#include "vault/vault_module.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTest>

using namespace tallyra;

// Closing the window with a client's credentials open locks the vault at once and builds no
// unlock prompt in the window being closed.
TEST(WindowClosingTest, ClosingTheWindowLocksTheVaultAndBuildsNoPrompt)
{
    test::TempHome home;
    test::LoopbackHttpServer server;
    Providers providers(test::overridesFor(home, server));
    const QList<Categoria> categorias =
        test::runTask(providers.categories().categoriaProviders().categoriaService().listCategorias());
    ASSERT_FALSE(categorias.isEmpty());
    NewClientInput input;
    input.businessName = QStringLiteral("Estudio de prueba SA");
    input.categoriaId = categorias.first().id();
    const qint64 clientId = test::runTask(providers.clients().service()->createClient(input));
    VaultStateNotifier& vault = providers.vault().state();
    test::runTask(vault.setup(SecretText::fromString(u"clave maestra de prueba")));

    TallyraApp app(providers);
    app.start();
    ASSERT_TRUE(test::waitForState(app.databaseInit(), DatabaseInit::State::succeeded));
    app.router().go(QStringLiteral("/clients/%1?tab=credenciales").arg(clientId));
    QWidget* tab = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            tab = app.window()->findChild<QWidget*>(QStringLiteral("credentialsTab"));
            return tab && vault.state().kind() != VaultStateKind::notInitialized;
        },
        30000));
    // Start may leave the vault locked, so it is unlocked only when needed; the passphrase must
    // match the one given to setup above.
    if (!vault.state().isUnlocked())
        test::runTask(vault.unlock(SecretText::fromString(u"clave maestra de prueba")));
    // The list shows and the prompt of the locked start is gone.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return tab->findChild<QWidget*>(QStringLiteral("credentialList")) != nullptr
                && tab->findChild<QWidget*>(QStringLiteral("unlockGate")) == nullptr;
        },
        30000));

    app.window()->close();
    // Checked before any event is processed, so the lock has to happen inside close() itself and
    // not in a queued call.
    EXPECT_FALSE(vault.state().isUnlocked());
    // Lets anything the lock queued run first, so a prompt built late would be found; the tab must
    // still exist at this point.
    QCoreApplication::processEvents();
    EXPECT_EQ(tab->findChild<QWidget*>(QStringLiteral("unlockGate")), nullptr);
}
