/*
 * Drives the client page's agency section through real clicks, with a loopback server standing in
 * for the portal. PortalApp prepares the settings, the providers, an opened vault, one client and
 * that client's portal account; ClientPageOnScreen then builds the page by its route and waits
 * until it has loaded. The tests click, wait for the work to end, and compare the snack messages
 * and labels with what the portal received or what landed on disk. PortalApp has to be declared
 * before the screen, because the page works on its providers.
 */
#include "app_test_support.h"

#include "app/providers.h"
#include "app/router/route_pages.h"
#include "app/router/router.h"
#include "arca/application/certificate_service.h"
#include "arca/arca_fixtures.h"
#include "arca/arca_module.h"
#include "arca/fake_portal.h"
#include "client/application/client_service.h"
#include "client/client_module.h"
#include "client/presentation/arca_client_section.h"
#include "design_system/feedback/snack_bar.h"
#include "schema/tallyra_database.h"
#include "support/full_disk_documents.h"
#include "support/pdf_text.h"
#include "support/run_task.h"
#include "support/wait_until.h"
#include "vault/vault_module.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace tallyra;

namespace {

// The application over a throwaway home whose agency portal is the loopback portal.
struct PortalApp {
    // The portal's address is known only at run time, so the settings file that points to it is
    // written here, before Providers is built over the same home.
    PortalApp()
    {
        QDir().mkpath(home.productDir());
        QFile settings(home.productDir() + QStringLiteral("/settings.json"));
        EXPECT_TRUE(settings.open(QIODevice::WriteOnly));
        const QString base = portal.server.baseUrl().toString();
        settings.write(QJsonDocument(QJsonObject{{QStringLiteral("taxAgencyPortalAuthBaseUrl"), base},
                                                 {QStringLiteral("taxAgencyPortalServicesBaseUrl"), base},
                                                 {QStringLiteral("taxAgencyPortalAccountBaseUrl"), base}})
                           .toJson());
        // Closing flushes QFile's buffer, so the whole JSON is on disk before Providers exists.
        settings.close();
        providers = std::make_unique<Providers>(test::overridesFor(home));
        test::runTask(providers->vault().state().initialize());
        test::runTask(providers->vault().state().setup(SecretText::fromString(u"maestra-1234")));
        // The lowest existing category is asked for, so no fixed id is assumed. With an empty
        // table std::get would throw, since the result would hold no integer.
        const qint64 categoria = std::get<qint64>(
            test::runTask(providers->database().select(QStringLiteral("SELECT MIN(id) FROM categorias"))).scalar());
        clientId = test::runTask(providers->clients().service()->createClient(
            NewClientInput{.businessName = QStringLiteral("Norte Servicios SA"),
                           .categoriaId = categoria,
                           .cuit = Cuit::parse(QStringLiteral("30712345671"))}));
        // The account is keyed by the CUIT in digits only, and its password is the one typed later
        // in the dialog.
        portal.accounts.insert(QStringLiteral("30712345671"), QStringLiteral("clave-del-cliente"));
    }
    // The destructor body runs before the members go, so the database is closed while providers is
    // still alive.
    ~PortalApp() { providers->database().close(); }

    // Needs the vault set up, which the constructor has done. The serialNumber in the subject
    // carries the studio's CUIT, and the generated sheet is later expected to print it as
    // 20-12345678-6.
    void importStudioCertificate()
    {
        const QString certificate = arca_test::makeCertificatePem(
            {.subject = {{QStringLiteral("CN"), QStringLiteral("estudio")},
                         {QStringLiteral("serialNumber"), QStringLiteral("CUIT 20123456786")}}});
        test::runTask(providers->arca().certificateService()->loadAndValidate(
            certificate, arca_test::pkcs8Pem(arca_test::sharedRsaKey())));
    }

    // Members are destroyed from the last to the first: providers goes before the home directory
    // and the portal server it uses.
    arca_test::FakePortal portal;
    test::TempHome home;
    std::unique_ptr<Providers> providers;
    qint64 clientId = 0;
};

// The client page as the router builds it, on its data tab.
struct ClientPageOnScreen {
    // A constructor cannot use the ASSERT macros, so a page that fails to load is only recorded
    // here and the tests check section themselves.
    ClientPageOnScreen(Providers& providers, qint64 clientId)
    {
        const std::optional<RouteMatch> match = matchRoute(QStringLiteral("/clients/") + QString::number(clientId));
        page.reset(buildRoutePage(*match, PageContext{&router, &providers}));
        page->resize(1200, 900);
        page->show();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // The section is looked up again on each poll, and the wait ends once both its
                // status and its delegations have loaded.
                section = page->findChild<ArcaClientSection*>();
                return section && section->statusState() != ArcaClientSection::StatusState::loading
                    && !section->isLoadingDelegations();
            },
            test::kPatienceMs));
    }

    // Gives an empty string for a label that is missing as well as for one that is hidden, so an
    // empty result means "not shown". Pending events run first to let queued updates reach the
    // label.
    QString text(const QString& name) const
    {
        QCoreApplication::processEvents();
        auto* label = section->findChild<QLabel*>(name);
        return label && label->isVisibleTo(section) ? label->text() : QString();
    }
    QString snack() const
    {
        SnackBar* bar = SnackBarHost::of(page.get())->current();
        return bar ? bar->request().message : QString();
    }
    void refresh()
    {
        // The old message has to go first: the wait below ends on a message being present, and a
        // leftover one could end it before the new pull has reported.
        SnackBarHost::of(page.get())->dismissCurrent();
        QTest::mouseClick(section->findChild<QToolButton*>(QStringLiteral("arcaRefreshButton")), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !section->isPulling() && !snack().isEmpty(); }, test::kPatienceMs));
    }

    // The page receives the router's address, so the router is declared first and outlives it.
    Router router;
    std::unique_ptr<QWidget> page;
    ArcaClientSection* section = nullptr;
};

} // namespace

// Supplies one missing requirement at a time, certificate and then clave, and refreshes after
// each. The request count staying at 0 shows that both refusals happen before the network is used.
TEST(ArcaCardTest, TheCardReadsThePortalWithTheClientsOwnClaveAndKeepsTheLastGoodFigures)
{
    PortalApp app;
    {
        // This page lives in its own block, so it is destroyed before the second one is built and
        // that one must start from stored data.
        ClientPageOnScreen screen(*app.providers, app.clientId);
        ASSERT_NE(screen.section, nullptr);
        EXPECT_EQ(screen.text(QStringLiteral("arcaStatusEmptyText")),
                  QStringLiteral("Sin consultas previas al estado fiscal."));
        // No certificate yet: nothing is asked of the portal.
        screen.refresh();
        EXPECT_EQ(screen.snack(), QStringLiteral("Configurá el certificado ARCA antes de consultar el estado fiscal."));
        EXPECT_EQ(app.portal.requestCount(), 0);

        // No clave fiscal yet: the reader refuses before the portal.
        app.importStudioCertificate();
        screen.refresh();
        EXPECT_EQ(screen.snack(),
                  QStringLiteral("No hay clave fiscal guardada para este cliente. Ingresá la clave "
                                 "fiscal desde el detalle del cliente."));
        EXPECT_EQ(app.portal.requestCount(), 0);

        // The clave is stored through the card's dialog.
        QTest::mouseClick(screen.section->findChild<QPushButton*>(QStringLiteral("arcaClaveFiscalButton")),
                          Qt::LeftButton);
        ClaveFiscalDialog* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = screen.section->findChild<ClaveFiscalDialog*>()); }, 30000));
        dialog->findChild<QLineEdit*>(QStringLiteral("claveFiscalField"))->setText(QStringLiteral("clave-del-cliente"));
        dialog->findChild<QLineEdit*>(QStringLiteral("claveFiscalConfirmField"))
            ->setText(QStringLiteral("clave-del-cliente"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
        // A dialog that was merely hidden would still be found, so this waits until it has left
        // the section's object tree.
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.section->findChild<ClaveFiscalDialog*>() == nullptr; }, 30000));

        screen.refresh();
        EXPECT_EQ(screen.snack(), QStringLiteral("Estado fiscal actualizado."));
        ASSERT_FALSE(app.portal.logins.isEmpty());
        // The login must carry the client's own CUIT, not the studio's 20123456786 from the
        // certificate.
        const auto& fields = app.portal.logins.first().fields;
        EXPECT_TRUE(fields.contains(std::make_pair(QStringLiteral("F1:cuil"), QStringLiteral("30712345671"))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.text(QStringLiteral("arcaDebtCcmaText")).isEmpty(); }, 30000));
        EXPECT_EQ(screen.text(QStringLiteral("arcaDebtCcmaText")),
                  QStringLiteral("Deuda CCMA: ") + formatPesos(Money(1234567)));
        EXPECT_EQ(screen.text(QStringLiteral("arcaDebtTributosText")),
                  QStringLiteral("Deuda Tributos: ") + formatPesos(Money(9876543)));

        // The portal fails: the figures on screen stay, the failure is said.
        app.portal.loginStatus = 503;
        app.portal.ccmaScript.push_back(test::LoopbackHttpServer::answer(503, "<html>caído</html>"));
        screen.refresh();
        // The exact failure text is left open. refresh() has already checked that some message
        // appeared.
        EXPECT_NE(screen.snack(), QStringLiteral("Estado fiscal actualizado."));
        EXPECT_EQ(screen.text(QStringLiteral("arcaDebtCcmaText")),
                  QStringLiteral("Deuda CCMA: ") + formatPesos(Money(1234567)));
    }
    // Opened again, the card shows the failed attempt the reader stored.
    ClientPageOnScreen again(*app.providers, app.clientId);
    EXPECT_TRUE(again.text(QStringLiteral("arcaLastAttemptFailedText"))
                    .startsWith(QStringLiteral("Último intento fallido · ")));
    // The old figures stayed only on the section that was already open; a new page shows the
    // failed attempt and no debt.
    EXPECT_TRUE(again.text(QStringLiteral("arcaDebtCcmaText")).isEmpty());
}

TEST(ArcaCardTest, TheInstructivoLandsInTheClientsDocumentsFolder)
{
    PortalApp app;
    app.importStudioCertificate();
    ClientPageOnScreen screen(*app.providers, app.clientId);
    ASSERT_NE(screen.section, nullptr);
    const QString folder = app.home.paths().documentsDir() + QStringLiteral("/Brivant/tallyra/clientes/")
        + QString::number(app.clientId) + QStringLiteral(" - Norte Servicios SA");

    // On a full disk the section says so and names the folder; nothing is left there.
    {
        // The disk counts as full only inside this block, so the wait belongs in it too: the
        // generation must end before the condition is lifted.
        const test::FullDiskForDocuments full;
        QTest::mouseClick(screen.section->findChild<QPushButton*>(QStringLiteral("arcaInstructivoButton")),
                          Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.snack().isEmpty() && !screen.section->isGenerating(); },
                                    test::kPatienceMs));
    }
    // The year folder is made even though the write fails. Its name is read from disk instead of
    // the clock, and the size check keeps front() off an empty list.
    const QStringList years = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(years.size(), 1);
    const QString yearFolder = folder + QLatin1Char('/') + years.front();
    EXPECT_EQ(screen.snack(),
              QStringLiteral("No se pudo generar el instructivo. No queda espacio libre en el disco de la carpeta %1, "
                             "así que no se guardó nada. Liberá espacio en ese disco (vaciá la papelera, borrá o mové "
                             "archivos que no uses) y volvé a intentar.")
                  .arg(yearFolder));
    // Hidden files are listed too, so a leftover temporary file with a dot name would also be
    // noticed.
    EXPECT_EQ(QDir(yearFolder).entryList(QDir::Files | QDir::Hidden), QStringList());
    // Without this the next wait could end on the failure message of the first try.
    SnackBarHost::of(screen.page.get())->dismissCurrent();

    QTest::mouseClick(screen.section->findChild<QPushButton*>(QStringLiteral("arcaInstructivoButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.snack().isEmpty() && !screen.section->isGenerating(); },
                                test::kPatienceMs));
    EXPECT_EQ(screen.snack(), QStringLiteral("Instructivo generado en Documentos."));
    // The end of the file name varies and the file sits in the year folder, hence the wildcard and
    // the search through subfolders.
    QDirIterator files(folder, {QStringLiteral("instructivo-delegacion_*.pdf")}, QDir::Files,
                       QDirIterator::Subdirectories);
    ASSERT_TRUE(files.hasNext()) << folder.toStdString();
    QFile file(files.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = test::pdfText(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("CUIT del Contador: 20-12345678-6"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Nombre / Razón social: Norte Servicios SA"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("CUIT: 30-71234567-1"))) << text.toStdString();
}
