/*
 * Two tests of what secrets may leave behind. The first drives the whole application window: it
 * prepares a locked vault with one credential, unlocks it by typing, reveals and copies the
 * password, then lets the automatic lock run and looks at the memory and the clipboard. The second
 * starts the built program as a separate process and reads its core file limits from the system.
 * Both work in a temporary home, and both wait for a visible state or a log line before they check
 * anything.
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
#include "support/child_environment.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "support/wait_until.h"
#include "vault/application/credential_service.h"
#include "vault/application/vault_state_notifier.h"
#include "vault/presentation/credential_dialogs.h"
#include "vault/presentation/vault_dialogs.h"
#include "vault/vault_module.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <sys/resource.h>
#include <unistd.h>

using namespace tallyra;

// Through the window, as a user works: the master password typed to unlock, a password revealed
// and copied. When the automatic lock comes, the memory each of them sat in is overwritten (the
// strings kept here share it) and the clipboard is emptied.
TEST(VaultLockSecretsTest, TheAutoLockLeavesNoTypedRevealedOrCopiedSecretBehind)
{
    test::TempHome home;
    test::LoopbackHttpServer server;
    Providers providers(test::overridesFor(home, server));
    const QList<Categoria> categorias =
        test::runTask(providers.categories().categoriaProviders().categoriaService().listCategorias());
    // first() below needs a non-empty list.
    ASSERT_FALSE(categorias.isEmpty());
    NewClientInput input;
    input.businessName = QStringLiteral("Estudio de prueba SA");
    input.categoriaId = categorias.first().id();
    const qint64 clientId = test::runTask(providers.clients().service()->createClient(input));
    VaultStateNotifier& vault = providers.vault().state();
    test::runTask(vault.setup(SecretText::fromString(u"clave maestra de prueba")));
    CredentialDraft draft{QString::number(clientId),
                          QStringLiteral("AFIP"),
                          SecretText::fromString(u"20-12345678-6"),
                          SecretText::fromString(u"Clave-Portal-77"),
                          std::nullopt,
                          std::nullopt};
    // The credential is created between setup and lock, while the vault is open. The application
    // then starts on a locked vault that already holds one entry.
    test::runTask(providers.vault().credentialService()->create(std::move(draft)));
    vault.lock();

    TallyraApp app(providers);
    app.start();
    ASSERT_TRUE(test::waitForState(app.databaseInit(), DatabaseInit::State::succeeded));
    app.router().go(QStringLiteral("/clients/%1?tab=credenciales").arg(clientId));
    QPushButton* unlockButton = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Looked up again at each poll, because the page is built while the event loop runs.
            // The pointer found last is the one clicked below.
            unlockButton = app.window()->findChild<QPushButton*>(QStringLiteral("unlockVaultButton"));
            return unlockButton && unlockButton->isVisible();
        },
        test::kPatienceMs));
    QTest::mouseClick(unlockButton, Qt::LeftButton);
    // A QPointer turns null when its dialog is destroyed, which lets the wait below see the dialog
    // go.
    QPointer<UnlockDialog> unlock;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (unlock = app.window()->findChild<UnlockDialog*>()) != nullptr; },
                                test::kPatienceMs));
    auto* field = unlock->findChild<QLineEdit*>(QStringLiteral("unlockPassword"));
    QTest::keyClicks(field, QStringLiteral("clave maestra de prueba"));
    // Taken before Return is pressed, while the dialog still exists. A QString copy shares its
    // characters until one side detaches; a deep copy here would keep the password and the check
    // below would fail.
    const QString typed = field->text();
    QTest::keyClick(field, Qt::Key_Return);
    // Unlocked is not enough: the dialog must also be destroyed before its memory is judged.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vault.state().isUnlocked() && !unlock; }, test::kPatienceMs));
    // Overwriting the shared characters leaves the length alone, so the 23 characters typed must
    // now read as 23 null characters.
    EXPECT_EQ(typed, QString(typed.size(), QChar(0))) << "the master password outlived the unlock dialog";

    QListView* list = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            list = app.window()->findChild<QListView*>(QStringLiteral("credentialList"));
            // With one row in the model, index(0, 0) below is valid and has a rectangle to click.
            return list && list->isVisible() && list->model()->rowCount() == 1;
        },
        test::kPatienceMs));
    // visualRect gives viewport coordinates, so the click goes to the viewport and not to the list
    // itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    QPointer<CredentialActionsDialog> opened;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (opened = app.window()->findChild<CredentialActionsDialog*>()) && opened->isVisible(); },
        test::kPatienceMs));
    QTest::mouseClick(opened->findChild<QToolButton*>(QStringLiteral("passwordRowReveal")), Qt::LeftButton);
    // Kept for the check after the lock, and const like the others, so that nothing here detaches
    // it from the row's memory.
    const QString shown = opened->findChild<SecretFieldRow*>(QStringLiteral("passwordRow"))->shownText();
    EXPECT_EQ(shown, QStringLiteral("Clave-Portal-77"));
    QTest::mouseClick(opened->findChild<QToolButton*>(QStringLiteral("passwordRowCopy")), Qt::LeftButton);
    // Read back from the clipboard of this same process, which is how this string can share memory
    // with what was copied.
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_EQ(copied, QStringLiteral("Clave-Portal-77"));

    // A delay of one second, to wait here for the real timer.
    vault.updateAutoLockSeconds(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vault.state().isUnlocked(); }, test::kPatienceMs));
    // The lock must also close the open dialog. Its revealed text is checked only after the dialog
    // is destroyed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened; }, test::kPatienceMs));
    // As with the typed password: 15 characters were shown, so 15 null characters are expected.
    EXPECT_EQ(shown, QString(shown.size(), QChar(0))) << "the revealed value outlived its dialog";
    EXPECT_EQ(copied, QString(copied.size(), QChar(0))) << "the copied value outlived the lock";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    // The lock must show in the window too: the page falls back to the gate that asks for the
    // master password.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            auto* gate = app.window()->findChild<QWidget*>(QStringLiteral("unlockGate"));
            return gate && gate->isVisible();
        },
        test::kPatienceMs));
}

// Started where the shell allows core files without limit, the real program has turned them off
// by the time its database is open (before any vault is unlocked).
TEST(CoreDumpBinaryTest, TheRunningProgramMayWriteNoCoreFile)
{
    test::TempHome home;
    const QString product = home.root() + QStringLiteral("/data/tallyra");
    QProcessEnvironment env = test::childEnvironment();
    // Both variables point into the temporary home, so the program opens a database and writes a
    // log of its own there. The offscreen platform lets it run without a display.
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.root() + QStringLiteral("/data"));
    env.insert(QStringLiteral("HOME"), home.root());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    rlimit own{};
    ::getrlimit(RLIMIT_CORE, &own);
    // A process without privileges cannot raise a hard limit of 0, and its children inherit it.
    // The program would then show 0 whatever it did, so the test would prove nothing. Root can
    // raise the limit, so it goes on.
    if (own.rlim_max == 0 && ::geteuid() != 0)
        GTEST_SKIP() << "core files are already off for every process started here";
    QProcess process;
    process.setProcessEnvironment(env);
    // Runs in the child between fork and exec, so the test's own limits stay as they are. Resource
    // limits survive exec, which is how the program starts with these.
    process.setChildProcessModifier([] {
        // As high as this process may go: without limit, or else up to its hard limit.
        rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
        // If the hard limit is, say, 4096, asking for no limit fails. The second call then reads
        // back the limits in force, and the soft one is raised to 4096.
        if (::setrlimit(RLIMIT_CORE, &limit) != 0 && ::getrlimit(RLIMIT_CORE, &limit) == 0) {
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_CORE, &limit);
        }
    });
    process.start(QStringLiteral(TALLYRA_BINARY), QStringList());
    ASSERT_TRUE(process.waitForStarted(10000));
    // Opens the file afresh at each poll. Until the program has created it the result is an empty
    // string, which simply keeps the wait going.
    const auto log = [&] {
        QFile file(product + QStringLiteral("/logs/app.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().contains(QStringLiteral("Database ready")); }, 60000));

    // Linux lists a running process's limits here, so the values are read from outside and while
    // the program is still alive.
    QFile limits(QStringLiteral("/proc/%1/limits").arg(process.processId()));
    ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
    // The line holds the soft limit, then the hard one, so "Max core file size 0 0 bytes" captures
    // 0 and 0. The multiline option makes ^ match at the start of each line, not just at the start
    // of the text.
    const QRegularExpression coreLine(QStringLiteral(R"(^Max core file size\s+(\S+)\s+(\S+))"),
                                      QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = coreLine.match(QString::fromLatin1(limits.readAll()));
    ASSERT_TRUE(match.hasMatch());
    EXPECT_EQ(match.captured(1).toStdString(), "0");
    // The hard limit counts as well: with only the soft one at 0, the program could raise it
    // again.
    EXPECT_EQ(match.captured(2).toStdString(), "0");

    process.kill();
    // Waits for the killed process to end before the temporary home it was using is taken down.
    process.waitForFinished(10000);
}
