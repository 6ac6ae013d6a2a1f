#include "app_test_support.h"
#include "app/data_folder_lock.h"
#include "app/router/route_table.h"
#include "categories/application/categoria_providers.h"
#include "categories/application/categoria_service.h"
#include "categories/categories_module.h"
#include "categories/domain/categoria.h"
#include "client/application/client_service.h"
#include "client/application/enable_client_groups_notifier.h"
#include "client/client_module.h"
#include "schema/tallyra_database.h"
#include "support/child_environment.h"
#include "support/child_signal.h"
#include "support/file_modes.h"
#include "support/run_task.h"
#include "vault/application/vault_state_notifier.h"
#include "vault/vault_module.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QProcess>
#include <QTest>

#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <sys/types.h>

using namespace tallyra;

namespace {

const QString kMasterPassword = QStringLiteral("clave maestra de prueba");

// The environment of a program run over `home`: its data home and home there, no display.
QProcessEnvironment closingRunEnvironment(const test::TempHome& home)
{
    QProcessEnvironment env = test::childEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.root() + QStringLiteral("/data"));
    env.insert(QStringLiteral("HOME"), home.root());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

QString closingRunLog(const test::TempHome& home)
{
    QFile log(home.productDir() + QStringLiteral("/logs/app.log"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// A studio's folder as a run leaves it: every remote service at the loopback server, one client,
// account groups on (so the group report opens) and a vault set up. The client's id.
qint64 seedStudioWithVault(const test::TempHome& home, const test::LoopbackHttpServer& server)
{
    QDir().mkpath(home.productDir());
    QJsonObject endpoints;
    for (const char* key : {"makerApiBaseUrl", "makerWebBaseUrl", "makerAdminBaseUrl", "messagingApiBaseUrl",
                            "messagingBusinessBaseUrl", "taxAgencyBaseUrl", "taxAgencyTestBaseUrl", "updatesBaseUrl",
                            "taxAgencyAuthBaseUrl", "taxAgencyAuthTestBaseUrl", "taxAgencyPortalAuthBaseUrl",
                            "taxAgencyPortalServicesBaseUrl", "taxAgencyPortalAccountBaseUrl",
                            "taxAgencyPortalConstanciaBaseUrl"})
        endpoints.insert(QLatin1String(key), server.baseUrl().toString());
    QFile settings(home.productDir() + QStringLiteral("/settings.json"));
    EXPECT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(QJsonDocument(endpoints).toJson());
    settings.close();
    // The user's own file, kept as private as what the program writes.
    settings.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    Providers providers(test::overridesFor(home));
    const QList<Categoria> categorias =
        test::runTask(providers.categories().categoriaProviders().categoriaService().listCategorias());
    if (categorias.isEmpty()) {
        ADD_FAILURE() << "no categoría seeded";
        return 0;
    }
    NewClientInput input;
    input.businessName = QStringLiteral("Estudio de prueba SA");
    input.categoriaId = categorias.first().id();
    const qint64 clientId = test::runTask(providers.clients().service()->createClient(input));
    test::runTask(providers.clients().enableClientGroups().set(true));
    test::runTask(providers.vault().state().setup(SecretText::fromString(kMasterPassword)));
    return clientId;
}

// Starts the program with every page opened in turn and waits until the walk is done; its output.
QByteArray walkEveryPage(QProcess& child, const test::TempHome& home, qint64 clientId, const QStringList& extra = {})
{
    child.setProcessEnvironment(closingRunEnvironment(home));
    child.start(QStringLiteral(TALLYRA_PAGE_WALK_CHILD), QStringList{QString::number(clientId), kMasterPassword} + extra);
    EXPECT_TRUE(child.waitForStarted(10000));
    QByteArray output;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            output += child.readAllStandardOutput();
            return output.contains("walked ") || output.contains("walk failed") || child.state() == QProcess::NotRunning;
        },
        90000));
    return output;
}

} // namespace

// A logout with every screen of a studio opened before it: the vault is locked on the way out
// without a screen rebuilt for it, the program ends with 0, and it leaves neither its lock nor
// its running marker, nor anything in its folder that others could read.
TEST(ClosingBinaryTest, EveryPageOpenedThenATerminationSignalEndsCleanlyAndLeavesNoLock)
{
    const test::ScopedUmask desktopMask;
    test::TempHome home;
    test::LoopbackHttpServer server;
    const qint64 clientId = seedStudioWithVault(home, server);
    const QString markerFile = home.productDir() + QStringLiteral("/runtime/running.marker");

    QProcess child;
    const QByteArray output = walkEveryPage(child, home, clientId);
    ASSERT_TRUE(output.contains("walked ")) << output.toStdString() << closingRunLog(home).toStdString();
    // Every route, then the client's page with each of its tabs.
    EXPECT_EQ(output.count("opened "), routeTable().size() + 4) << output.toStdString();
    const QByteArray credentialsTab = "opened /clients/" + QByteArray::number(clientId) + "?tab=credenciales\n";
    EXPECT_TRUE(output.contains(credentialsTab)) << output.toStdString();
    // The folder is held while it runs.
    EXPECT_EQ(DataFolderLock::claim(home.productDir()), nullptr);

    ASSERT_EQ(test::signalChild(child, SIGTERM), 0);
    ASSERT_TRUE(child.waitForFinished(30000));
    const QString log = closingRunLog(home);
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << log.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << log.toStdString();
    EXPECT_NE(DataFolderLock::claim(home.productDir()), nullptr);
    EXPECT_FALSE(QFileInfo::exists(markerFile));
    EXPECT_TRUE(log.contains(QStringLiteral("closing: SIGTERM received"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("vault locked: the window began to close"))) << log.toStdString();
    EXPECT_EQ(test::entriesOpenToOthers(home.productDir()).join(QLatin1Char('\n')).toStdString(), "");
}

// Signals that come while the program closes, as its event loop ends and while its window is torn
// down (a logout after Ctrl+C, the second SIGHUP of a closed terminal), are absorbed: the close goes
// on to its end, with exit 0 and neither the lock nor the marker left.
TEST(ClosingBinaryTest, SignalsWhileTheProgramClosesLetTheCloseFinish)
{
    test::TempHome home;
    test::LoopbackHttpServer server;
    const qint64 clientId = seedStudioWithVault(home, server);
    const QString markerFile = home.productDir() + QStringLiteral("/runtime/running.marker");

    QProcess child;
    const QByteArray output = walkEveryPage(child, home, clientId, {QStringLiteral("signals-on-teardown")});
    ASSERT_TRUE(output.contains("walked ")) << output.toStdString() << closingRunLog(home).toStdString();
    ASSERT_EQ(test::signalChild(child, SIGTERM), 0);
    ASSERT_TRUE(child.waitForFinished(30000));
    const QString log = closingRunLog(home);
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << log.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << log.toStdString();
    EXPECT_NE(DataFolderLock::claim(home.productDir()), nullptr);
    EXPECT_FALSE(QFileInfo::exists(markerFile));
    EXPECT_EQ(log.count(QStringLiteral(" received; closing")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("vault locked: the window began to close"))) << log.toStdString();
}

// The window closed while an export renders on the pool, and a logout right after: the rendering
// ends while the application is still whole (Qt's text drawing does not outlive it), and the program
// ends with 0, leaving neither its lock nor its marker.
TEST(ClosingBinaryTest, AWindowClosedWhileAnExportRendersThenALogoutEndsCleanly)
{
    test::TempHome home;
    const QString markerFile = home.productDir() + QStringLiteral("/runtime/running.marker");

    QProcess child;
    child.setProcessEnvironment(closingRunEnvironment(home));
    child.start(QStringLiteral(TALLYRA_PAGE_WALK_CHILD),
                {QStringLiteral("0"), kMasterPassword, QStringLiteral("close-while-rendering")});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForFinished(60000)) << closingRunLog(home).toStdString();
    const QString log = closingRunLog(home);
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << log.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(child.readAllStandardOutput().contains("rendering ended")) << log.toStdString();
    EXPECT_NE(DataFolderLock::claim(home.productDir()), nullptr);
    EXPECT_FALSE(QFileInfo::exists(markerFile));
    EXPECT_TRUE(log.contains(QStringLiteral("closing: the window was closed"))) << log.toStdString();
}

namespace {

// In one transaction, as a studio's list has them.
QCoro::Task<void> insertPlainClients(TallyraDatabase& database, qint64 categoriaId, int count)
{
    auto call = database.run([categoriaId, count](db::SqliteConnection& connection) {
        connection.execute(QStringLiteral("BEGIN"));
        for (int i = 1; i <= count; ++i) {
            const db::SqlParams client{QStringLiteral("Cliente %1 SRL").arg(i, 5, 10, QLatin1Char('0')), categoriaId};
            connection.execute(QStringLiteral("INSERT INTO clients (business_name, categoria_id) VALUES (?, ?)"),
                               client);
        }
        connection.execute(QStringLiteral("COMMIT"));
    });
    co_await call;
}

} // namespace

// The window closed during a PDF export of a studio's clients list, and a logout 0.05 to 0.5 s later,
// while the close waits for the rendering: the program ends with 0 and leaves neither its lock nor
// its marker; the PDF is whole or absent, with no hidden reservation left beside it.
TEST(ClosingBinaryTest, ALogoutRightAfterClosingTheWindowDuringAPdfExportLeavesTheFileWholeOrAbsent)
{
    test::TempHome home;
    test::LoopbackHttpServer server;
    const qint64 clientId = seedStudioWithVault(home, server);
    {
        // A studio's 5,000 clients: the rendering takes a while.
        Providers providers(test::overridesFor(home));
        const QList<Categoria> categorias =
            test::runTask(providers.categories().categoriaProviders().categoriaService().listCategorias());
        ASSERT_FALSE(categorias.isEmpty());
        test::runTask(insertPlainClients(providers.database(), categorias.first().id(), 5000));
    }
    const QString markerFile = home.productDir() + QStringLiteral("/runtime/running.marker");

    struct Case {
        int closeAfterMs;
        int logoutAfterMs;
    };
    for (const Case& c : {Case{0, 50}, Case{0, 500}, Case{40, 200}, Case{150, 50}, Case{150, 500}}) {
        SCOPED_TRACE(std::to_string(c.closeAfterMs) + " ms to the close, " + std::to_string(c.logoutAfterMs)
                     + " ms to the logout");
        QProcess child;
        child.setProcessEnvironment(closingRunEnvironment(home));
        child.start(QStringLiteral(TALLYRA_PAGE_WALK_CHILD),
                    {QString::number(clientId), kMasterPassword, QStringLiteral("export-pdf-then-close"),
                     QString::number(c.closeAfterMs), QString::number(c.logoutAfterMs)});
        ASSERT_TRUE(child.waitForStarted(10000));
        ASSERT_TRUE(child.waitForFinished(60000)) << closingRunLog(home).toStdString();
        const QByteArray output = child.readAllStandardOutput();
        const QString log = closingRunLog(home);
        ASSERT_TRUE(output.contains("export started")) << output.toStdString() << log.toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << log.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << log.toStdString();
        EXPECT_NE(DataFolderLock::claim(home.productDir()), nullptr);
        EXPECT_FALSE(QFileInfo::exists(markerFile));

        QDirIterator files(home.root(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            EXPECT_FALSE(path.endsWith(QStringLiteral(".part"))) << path.toStdString();
            if (!path.endsWith(QStringLiteral(".pdf")))
                continue;
            QFile pdf(path);
            ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
            const QByteArray bytes = pdf.readAll();
            EXPECT_TRUE(bytes.startsWith("%PDF-") && bytes.trimmed().endsWith("%%EOF")) << path.toStdString();
        }
    }
}

// A crash on the way out is a crash: the next start of the program reports it, and takes over
// the folder the crashed run held.
TEST(ClosingBinaryTest, ACrashWhileTheWindowIsTornDownIsReportedByTheNextStart)
{
    test::TempHome home;
    test::LoopbackHttpServer server;
    const qint64 clientId = seedStudioWithVault(home, server);
    const QString markerFile = home.productDir() + QStringLiteral("/runtime/running.marker");

    QProcess crashing;
    const QByteArray output = walkEveryPage(crashing, home, clientId, {QStringLiteral("crash-on-teardown")});
    ASSERT_TRUE(output.contains("walked ")) << output.toStdString();
    ASSERT_EQ(test::signalChild(crashing, SIGTERM), 0);
    ASSERT_TRUE(crashing.waitForFinished(30000));
    EXPECT_EQ(crashing.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(QFileInfo::exists(markerFile));

    QProcess next;
    next.setProcessEnvironment(closingRunEnvironment(home));
    next.start(QStringLiteral(TALLYRA_BINARY), QStringList());
    ASSERT_TRUE(next.waitForStarted(10000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return closingRunLog(home).contains(QStringLiteral("the crash report is offered")); }, 60000))
        << closingRunLog(home).toStdString();
    EXPECT_TRUE(closingRunLog(home).contains(QStringLiteral("Previous session crashed")));
    ASSERT_EQ(test::signalChild(next, SIGTERM), 0);
    ASSERT_TRUE(next.waitForFinished(30000));
    EXPECT_EQ(next.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(next.exitCode(), 0);
    EXPECT_NE(DataFolderLock::claim(home.productDir()), nullptr);
    EXPECT_FALSE(QFileInfo::exists(markerFile));
}

// A libxlsxwriter cut short (an interrupted copy, a damaged disk) would have the program mapped past
// the file's end and ended by SIGBUS at the first XLSX export. The export says to reinstall, naming
// the library, and the program goes on.
TEST(ClosingBinaryTest, ATruncatedXlsxLibraryAtAnExportSaysToReinstallAndTheProgramGoesOn)
{
    test::TempHome home;
    test::LoopbackHttpServer server;
    const qint64 clientId = seedStudioWithVault(home, server);

    // The installed library, as the dynamic linker finds it, copied in half to a folder searched first.
    void* installed = ::dlopen(TALLYRA_XLSXWRITER_SONAME, RTLD_LAZY);
    ASSERT_NE(installed, nullptr) << ::dlerror();
    link_map* mapped = nullptr;
    ASSERT_EQ(::dlinfo(installed, RTLD_DI_LINKMAP, &mapped), 0);
    QFile original(QFile::decodeName(mapped->l_name));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly)) << original.fileName().toStdString();
    const QByteArray whole = original.readAll();
    const QString libraries = home.root() + QStringLiteral("/lib");
    ASSERT_TRUE(QDir().mkpath(libraries));
    QFile truncated(libraries + QStringLiteral("/" TALLYRA_XLSXWRITER_SONAME));
    ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
    truncated.write(whole.left(whole.size() / 2));
    truncated.close();

    QProcess child;
    QProcessEnvironment env = closingRunEnvironment(home);
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), libraries);
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(TALLYRA_PAGE_WALK_CHILD),
                {QString::number(clientId), kMasterPassword, QStringLiteral("export-xlsx")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray output;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            output += child.readAllStandardOutput();
            return output.contains("told: ") || child.state() == QProcess::NotRunning;
        },
        90000));
    EXPECT_TRUE(output.contains("told: Error al exportar: Tallyra no pudo abrir la biblioteca de planillas XLSX "
                                "(" TALLYRA_XLSXWRITER_SONAME "): falta en la computadora o su archivo está dañado. "
                                "Reinstalá Tallyra y volvé a intentar.\n"))
        << output.toStdString() << closingRunLog(home).toStdString();
    // Still running, and it closes as usual.
    ASSERT_EQ(child.state(), QProcess::Running)
        << "exit status " << child.exitStatus() << ", code " << child.exitCode();
    ASSERT_EQ(test::signalChild(child, SIGTERM), 0);
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
}
