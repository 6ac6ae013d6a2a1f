/*
 * Runs the real agency module against loopback servers for the agency and the portal, checking how
 * its parts are joined: which address is called, which key and password are used, and what happens
 * when something is missing. ArcaApp writes the addresses into the settings and builds the
 * providers; NewClientLookup works the new-client dialog on top of them. The tests then compare
 * messages, stored records and exceptions with the requests the servers recorded. Many start
 * without a certificate, because importStudioCertificate() is a separate step that also sets up
 * the vault.
 */
#include "app_test_support.h"

#include "app/providers.h"
#include "app/router/route_pages.h"
#include "app/router/router.h"
#include "arca/application/certificate_service.h"
#include "arca/application/passphrase_cache.h"
#include "arca/application/delegation_pdf_service.h"
#include "arca/application/fiscal_status_service.h"
#include "arca/arca_module.h"
#include "arca/domain/arca_error.h"
#include "arca/fake_agency.h"
#include "arca/fake_portal.h"
#include "client/application/client_service.h"
#include "client/client_module.h"
#include "client/presentation/clients_list_page.h"
#include "client/presentation/create_client_dialog.h"
#include "schema/tallyra_database.h"
#include "settings/application/preference_notifiers.h"
#include "settings/settings_module.h"
#include "support/fstat_hook.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/type_into.h"
#include "support/wait_until.h"
#include "vault/vault_module.h"
#include "arca/application/arca_client_service.h"
#include "arca/arca_module_internals.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace tallyra;

namespace {

// A registry answer for the studio's own CUIT. The dialog is expected to take the name from
// razonSocial and to join street, town and postal code into "AV CORRIENTES 1234, CABA, CP 1043".
QByteArray registryPersona()
{
    return QByteArrayLiteral(
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><ns2:getPersonaResponse "
        "xmlns:ns2=\"http://a5.soap.ws.server.puc.sr/\"><personaReturn><persona><idPersona>20123456786</idPersona>"
        "<tipoPersona>JURIDICA</tipoPersona><razonSocial>NORTE SERVICIOS SA</razonSocial><domicilioFiscal><direccion>"
        "AV CORRIENTES 1234</direccion><localidad>CABA</localidad><codPostal>1043</codPostal></domicilioFiscal>"
        "</persona></personaReturn></ns2:getPersonaResponse></soap:Body></soap:Envelope>");
}

// The application over a throwaway home whose agency addresses point at the fake agency: the
// test services under "/homo", production under "/prod".
struct ArcaApp {
    // Test and production share one server and differ only by path prefix, so a recorded path
    // tells which environment was called.
    ArcaApp()
    {
        QDir().mkpath(home.productDir());
        QFile settings(home.productDir() + QStringLiteral("/settings.json"));
        EXPECT_TRUE(settings.open(QIODevice::WriteOnly));
        const QString base = agency.server.baseUrl().toString();
        const QString prod = base + QStringLiteral("/prod");
        const QString homo = base + QStringLiteral("/homo");
        const QString portalBase = portal.server.baseUrl().toString();
        settings.write(QJsonDocument(QJsonObject{{QStringLiteral("taxAgencyBaseUrl"), prod},
                                                 {QStringLiteral("taxAgencyTestBaseUrl"), homo},
                                                 {QStringLiteral("taxAgencyAuthBaseUrl"), prod},
                                                 {QStringLiteral("taxAgencyAuthTestBaseUrl"), homo},
                                                 {QStringLiteral("taxAgencyPortalAuthBaseUrl"), portalBase},
                                                 {QStringLiteral("taxAgencyPortalServicesBaseUrl"), portalBase},
                                                 {QStringLiteral("taxAgencyPortalAccountBaseUrl"), portalBase}})
                           .toJson());
        // The buffered JSON must be on disk before Providers is built over this home.
        settings.close();
        providers = std::make_unique<Providers>(test::overridesFor(home));
    }
    // Closes the database while providers still exists, since members are destroyed after this
    // body.
    ~ArcaApp() { providers->database().close(); }

    // The vault has to be ready before the key is imported. Until a test calls this, the
    // application has neither a certificate nor a vault password.
    void importStudioCertificate()
    {
        test::runTask(providers->vault().state().initialize());
        test::runTask(providers->vault().state().setup(SecretText::fromString(u"maestra-1234")));
        test::runTask(providers->arca().certificateService()->loadAndValidate(
            certificate, arca_test::pkcs8Pem(arca_test::sharedRsaKey())));
    }

    // Must stay above agency, which is constructed from it: members are initialized in the order
    // they are declared.
    QString certificate = arca_test::makeCertificatePem(
        {.subject = {{QStringLiteral("CN"), QStringLiteral("estudio")},
                     {QStringLiteral("serialNumber"), QStringLiteral("CUIT 20123456786")}}});
    arca_test::FakeAgency agency{certificate};
    arca_test::FakePortal portal;
    test::TempHome home;
    // Declared last and so destroyed first, before the home and the two servers it talks to.
    std::unique_ptr<Providers> providers;
};

// Opens the new-client dialog from the clients page, types the CUIT and asks the registry.
struct NewClientLookup {
    // Failures are only recorded here, as ASSERT cannot be used in a constructor; dialog stays
    // null if it never opened.
    explicit NewClientLookup(Providers& providers)
    {
        const std::optional<RouteMatch> match = matchRoute(QStringLiteral("/clients"));
        page.reset(buildRoutePage(*match, PageContext{&router, &providers}));
        page->resize(1200, 800);
        page->show();
        for (QPushButton* button : page->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("Nuevo cliente"))
                QTest::mouseClick(button, Qt::LeftButton);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->findChild<CreateClientDialog*>() != nullptr; }, 30000));
        dialog = page->findChild<CreateClientDialog*>();
    }

    void verify(const QString& cuit)
    {
        test::typeLikeAUser(dialog->findChild<QLineEdit*>(QStringLiteral("cuitField")), cuit);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("arcaVerifyButton")), Qt::LeftButton);
        // This relies on the click having raised the flag already. If it were raised later, the
        // wait could end before the lookup had begun.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isVerifying(); }, test::kPatienceMs));
    }
    QString field(const char* name) const { return dialog->findChild<QLineEdit*>(QLatin1String(name))->text(); }
    // The error chip of the registry row.
    QString status() const
    {
        // A missing label gives an empty text, the same as no error.
        auto* label = dialog->findChild<QLabel*>(QStringLiteral("arcaVerifyErrorText"));
        return label ? label->text() : QString();
    }

    Router router;
    std::unique_ptr<QWidget> page;
    CreateClientDialog* dialog = nullptr;
};

} // namespace

TEST(ArcaWiringTest, TheNewClientDialogIsFilledFromTheRegistryAfterALogin)
{
    ArcaApp app;
    app.importStudioCertificate();
    // The reply is put in place before the lookup; the login needs no preparation, as the fake
    // agency answers it by itself.
    app.agency.registryReply = test::LoopbackHttpServer::answer(200, registryPersona());
    NewClientLookup lookup(*app.providers);
    ASSERT_NE(lookup.dialog, nullptr);
    // Typed with hyphens here and as plain digits in the failure test, so both forms go through
    // the dialog.
    lookup.verify(QStringLiteral("20-12345678-6"));
    EXPECT_EQ(lookup.field("businessNameField"), QStringLiteral("NORTE SERVICIOS SA"));
    EXPECT_EQ(lookup.field("addressField"), QStringLiteral("AV CORRIENTES 1234, CABA, CP 1043"));

    // The production switch is off: the test services, one verified login, its ticket sent along.
    ASSERT_EQ(app.agency.logins, 1);
    ASSERT_EQ(app.agency.registryRequests.size(), 1);
    EXPECT_EQ(app.agency.registryRequests.first().path, QByteArray("/homo/sr-padron/webservices/personaServiceA5"));
    // The token in the registry request is the one from the first login, which ties the two calls
    // together.
    EXPECT_TRUE(app.agency.registryRequests.first().body.contains("<token>TOKEN-1</token>"));
    // The login is the first request on the server, so it came before the registry was asked.
    EXPECT_EQ(app.agency.server.requests().first().path, QByteArray("/homo/ws/services/LoginCms"));

    // A second lookup reuses the stored ticket.
    lookup.verify(QStringLiteral("20-12345678-6"));
    // Still one login but two registry requests: the second lookup went out with the ticket
    // already held.
    EXPECT_EQ(app.agency.logins, 1);
    EXPECT_EQ(app.agency.registryRequests.size(), 2);
}

TEST(ArcaWiringTest, FailuresShowTheirSpanishMessageInTheDialog)
{
    ArcaApp app;
    {
        // The block destroys this dialog before the certificate is imported, so the next lookup
        // starts on a new page.
        NewClientLookup lookup(*app.providers);
        lookup.verify(QStringLiteral("20123456786"));
        EXPECT_EQ(
            lookup.status(),
            QStringLiteral("No se encontró el archivo del certificado. Por favor, cargá el certificado nuevamente."));
        // The whole server is checked, not just the logins: without a certificate no request of
        // any kind leaves.
        EXPECT_EQ(app.agency.server.requests().size(), 0);
    }
    app.importStudioCertificate();
    // The agency reports an unknown person as a SOAP fault with HTTP status 500. The dialog must
    // turn it into a message naming the CUIT, not into a general server failure.
    app.agency.registryReply = test::LoopbackHttpServer::answer(
        500, arca_test::soapFault(QStringLiteral("soap:Server"), QStringLiteral("No existe persona con ese Id")));
    NewClientLookup lookup(*app.providers);
    lookup.verify(QStringLiteral("20123456786"));
    EXPECT_EQ(lookup.status(),
              QStringLiteral("El CUIT 20123456786 no figura en el padrón de ARCA. Verificá el número "
                             "ingresado."));
    EXPECT_TRUE(lookup.field("businessNameField").isEmpty());

    // With the vault locked the key cannot be read: the lookup asks to unlock it (the certificate is
    // there), and no login is sent.
    test::runTask(app.providers->database().execute(QStringLiteral("DELETE FROM wsaa_tokens")));
    app.providers->vault().state().lock();
    const int loginsBefore = app.agency.logins;
    lookup.verify(QStringLiteral("20123456786"));
    EXPECT_EQ(lookup.status(), QStringLiteral("La bóveda está bloqueada. Desbloqueá la bóveda e intentá de nuevo."));
    EXPECT_EQ(app.agency.logins, loginsBefore);
}

// While the vault is locked tickets are sealed under a random key of this installation, kept in
// the secure store: never under one every copy of the program shares.
TEST(ArcaWiringTest, TicketsAreSealedUnderTheVaultKeyOrThisInstallationsOwn)
{
    test::TempHome home;
    Providers::Overrides overrides = test::overridesFor(home);
    // The test keeps its own reference, so the store outlives the first Providers and can be read
    // directly.
    const std::shared_ptr<SecureStore> store = overrides.secureStore;
    QByteArray installationKey;
    {
        Providers providers(overrides);
        // The vault is initialized but has no password yet, so there is no vault key and the
        // ticket key has to be the installation's.
        test::runTask(providers.vault().state().initialize());
        const SecretKeyPtr locked = test::runTask(providers.arca().ticketKey());
        ASSERT_NE(locked, nullptr);
        // The bytes are copied out because they are compared again after this Providers is gone.
        installationKey = QByteArray(reinterpret_cast<const char*>(locked->data()), qsizetype(locked->size()));
        const std::optional<QString> kept = test::runTask(store->read(ArcaModule::kInstallationTicketKeyName));
        ASSERT_TRUE(kept);
        // The secure store holds text, so the raw key is kept there as base64.
        EXPECT_EQ(QByteArray::fromBase64(kept->toLatin1()), installationKey);

        test::runTask(providers.vault().state().setup(SecretText::fromString(u"maestra-1234")));
        // Once the vault is set up and open, its key takes over from the installation key.
        EXPECT_EQ(test::runTask(providers.arca().ticketKey()), providers.vault().state().key());

        // Locking the vault also forgets a held key passphrase.
        providers.arca().passphrases()->set(SecretText::fromString(u"clave"));
        providers.vault().state().lock();
        EXPECT_FALSE(providers.arca().passphrases()->get());
        providers.database().close();
    }
    test::TempHome otherHome;
    Providers::Overrides next = test::overridesFor(otherHome);
    // A different home with the same store: if the key comes out equal, it was read from the
    // secure store and not from files in the home.
    next.secureStore = store;
    Providers providers(next);
    const SecretKeyPtr again = test::runTask(providers.arca().ticketKey());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(again->data()), qsizetype(again->size())), installationKey);
    providers.database().close();
}

// The portal reader as the client page gets it: logged in with the client's own CUIT (never the
// studio's), the client's portal password from the vault, the snapshot stored for the client.
TEST(ArcaWiringTest, ThePortalIsReadAsTheClientWithTheClientsOwnPassword)
{
    ArcaApp app;
    ArcaModule& arca = app.providers->arca();
    // The service is handed out as null until a certificate exists, so callers have to check it.
    EXPECT_EQ(test::runTask(arca.fiscalStatusService()), nullptr) << "a reader without a studio certificate";
    app.importStudioCertificate();

    NewClientInput withCuit;
    withCuit.businessName = QStringLiteral("Norte Servicios");
    withCuit.categoriaId = 1;
    // The CUIT is entered with hyphens, while the portal account below is keyed by digits; the
    // login is expected to send 27123456780.
    withCuit.cuit = Cuit::parse(QStringLiteral("27-12345678-0"));
    const qint64 client = test::runTask(app.providers->clients().service()->createClient(withCuit));
    NewClientInput withoutCuit;
    withoutCuit.businessName = QStringLiteral("Sin CUIT");
    withoutCuit.categoriaId = 1;
    const qint64 noCuit = test::runTask(app.providers->clients().service()->createClient(withoutCuit));
    app.portal.accounts.insert(QStringLiteral("27123456780"), QStringLiteral("clave del cliente"));
    test::runTask(internals(arca).claveFiscal()->store(client, SecretText::fromString(u"clave del cliente")));
    // This client gets a clave as well, so the refusal below can be due only to the missing CUIT.
    test::runTask(internals(arca).claveFiscal()->store(noCuit, SecretText::fromString(u"otra")));

    const std::shared_ptr<FiscalStatusService> service = test::runTask(arca.fiscalStatusService());
    ASSERT_NE(service, nullptr);
    // Both calls must give the same object, as a new one would start with a fresh breaker and
    // limiter.
    EXPECT_EQ(test::runTask(arca.fiscalStatusService()), service) << "the breaker and limiter must persist";
    const FiscalStatus status = test::runTask(service->pull(client));
    EXPECT_TRUE(status.scrapeOk);
    EXPECT_EQ(status.environment, ArcaEnvironment::homo);
    // Compares the complete stored record. The id and the fetch time cannot be known beforehand,
    // so they are taken from the results; the debts, the environment and the empty owner are fixed
    // values.
    EXPECT_EQ(test::runTask(internals(arca).fiscalStatuses()->getForClient(client)),
              std::optional<FiscalStatus>(
                  FiscalStatus{.id = test::runTask(internals(arca).fiscalStatuses()->getForClient(client))->id,
                               .clientId = client,
                               .ccmaDebt = Money(1234567),
                               .tributosDebt = Money(9876543),
                               .fetchedAt = status.fetchedAt,
                               .scrapeOk = true,
                               .environment = ArcaEnvironment::homo,
                               .ownerUserId = std::nullopt}));
    ASSERT_EQ(app.portal.logins.size(), 1);
    // The login form's fields are recorded in order: the CUIT first, then the password.
    EXPECT_EQ(app.portal.logins.front().fields.at(0).second, QStringLiteral("27123456780"));
    EXPECT_EQ(app.portal.logins.front().fields.at(1).second, QStringLiteral("clave del cliente"));

    // Counted before the refused pull, so that the comparison after it shows the portal was not
    // contacted.
    const qsizetype requests = app.portal.requestCount();
    try {
        test::runTask(service->pull(noCuit));
        // Reached only if the call did not throw. An exception of another type would leave the
        // test and be reported by the test framework.
        ADD_FAILURE() << "a client without CUIT was read";
    } catch (const ScrapingError& error) {
        EXPECT_EQ(error.userMessage(),
                  QStringLiteral("El cliente no tiene CUIT cargado. Cargá el CUIT en los datos "
                                 "del cliente para consultar su estado fiscal en ARCA."));
    }
    EXPECT_EQ(app.portal.requestCount(), requests);

    app.providers->vault().state().lock();
    try {
        // With the vault locked the clave cannot be stored, and the caller gets an error instead
        // of a silent loss.
        test::runTask(internals(arca).claveFiscal()->store(client, SecretText::fromString(u"nueva")));
        ADD_FAILURE() << "stored with the vault locked";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Vault is locked — cannot access clave fiscal"));
    }
}

// The client card's use cases over the real module: without a studio certificate the portal is
// not read (and nothing is asked of it); with one, the clave stored through the service is the one
// the portal login uses and the snapshot read back is the new one.
TEST(ArcaWiringTest, TheClientCardsServiceReadsThePortalOnlyWithACertificate)
{
    ArcaApp app;
    // Taken before the certificate is imported and used again afterwards, so the service must
    // notice the certificate at the time of a call and not when it is created.
    std::shared_ptr<ArcaClientService> card = app.providers->arca().clientService();
    NewClientInput input;
    input.businessName = QStringLiteral("Norte Servicios");
    input.categoriaId = 1;
    input.cuit = Cuit::parse(QStringLiteral("27-12345678-0"));
    const qint64 client = test::runTask(app.providers->clients().service()->createClient(input));
    app.portal.accounts.insert(QStringLiteral("27123456780"), QStringLiteral("clave del cliente"));

    // A missing certificate is reported as false here, not as an exception, and leaves no snapshot
    // behind.
    EXPECT_FALSE(test::runTask(card->pullFiscalStatus(client)));
    EXPECT_EQ(app.portal.requestCount(), 0);
    EXPECT_EQ(test::runTask(card->fiscalStatus(client)), std::nullopt);
    EXPECT_TRUE(test::runTask(card->delegations(client)).isEmpty());

    // This comes before the clave is stored because it also sets up the vault that the clave
    // needs.
    app.importStudioCertificate();
    test::runTask(card->storeClaveFiscal(client, SecretText::fromString(u"clave del cliente")));
    EXPECT_TRUE(test::runTask(card->pullFiscalStatus(client)));
    ASSERT_EQ(app.portal.logins.size(), 1);
    EXPECT_EQ(app.portal.logins.front().fields.at(1).second, QStringLiteral("clave del cliente"));
    // Read back through the same service, which shows that the pull stored its result.
    const std::optional<FiscalStatus> stored = test::runTask(card->fiscalStatus(client));
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->scrapeOk);
    EXPECT_EQ(stored->ccmaDebt, Money(1234567));
}

// The production switch decides the environment; until its stored value is known it counts as off.
TEST(ArcaWiringTest, TheProductionSwitchChoosesTheServicesAndCountsAsOffUntilKnown)
{
    ArcaApp app;
    ArcaModule& arca = app.providers->arca();
    ArcaProductionEnabledNotifier& production = app.providers->settings().arcaProductionEnabled();
    // Checked straight after construction, before the event loop has run: this is the moment when
    // the stored value is still unknown. Any waiting placed above it could let the load finish.
    EXPECT_TRUE(production.isLoading());
    EXPECT_EQ(arca.environment(), ArcaEnvironment::homo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !production.isLoading(); }, 30000));
    // Once loaded the answer is the same, as a new home has the switch off.
    EXPECT_EQ(arca.environment(), ArcaEnvironment::homo);
    app.importStudioCertificate();

    // Switched before the dialog is opened, so the login and the registry call should both go to
    // production.
    test::runTask(production.set(true));
    EXPECT_EQ(arca.environment(), ArcaEnvironment::prod);
    app.agency.registryReply = test::LoopbackHttpServer::answer(200, registryPersona());
    NewClientLookup lookup(*app.providers);
    lookup.verify(QStringLiteral("20-12345678-6"));
    ASSERT_EQ(app.agency.registryRequests.size(), 1);
    EXPECT_EQ(app.agency.registryRequests.first().path, QByteArray("/prod/sr-padron/webservices/personaServiceA5"));
    // The login has to move along with the registry: both recorded paths begin with /prod.
    EXPECT_EQ(app.agency.server.requests().first().path, QByteArray("/prod/ws/services/LoginCms"));

    // Switching back takes effect on the running module, with no restart.
    test::runTask(production.set(false));
    EXPECT_EQ(arca.environment(), ArcaEnvironment::homo);
}

// Without a studio certificate there is no ticket port, while the delegation sheet service
// exists and says what is missing.
TEST(ArcaWiringTest, WithoutACertificateOnlyTheDelegationServicesExist)
{
    ArcaApp app;
    ArcaModule& arca = app.providers->arca();
    // The ticket port and the portal reader are both null without a certificate, while the
    // delegation services below must exist.
    EXPECT_EQ(test::runTask(arca.ticketPort()), nullptr);
    EXPECT_EQ(test::runTask(arca.fiscalStatusService()), nullptr);
    ASSERT_NE(internals(arca).delegations(), nullptr);
    ASSERT_NE(arca.delegationPdfService(), nullptr);
    try {
        // No client or delegation is created in this test, yet the error is about the certificate,
        // so that is checked before a missing client could be reported.
        test::runTask(arca.delegationPdfService()->generate(1));
        ADD_FAILURE() << "a sheet without a certificate";
    } catch (const CertificateError& error) {
        EXPECT_TRUE(error.technicalDetail().startsWith(
            QStringLiteral("CertificateMissing: path=No ARCA certificate configured")));
    }
    EXPECT_EQ(app.agency.server.requests().size(), 0);
}

// A certificate file moved away after the import fails the next login, naming the stored path,
// before anything is sent.
TEST(ArcaWiringTest, AMovedCertificateFileFailsTheNextLogin)
{
    ArcaApp app;
    app.importStudioCertificate();
    // The record holds the path of the stored certificate file, which is the one a login reads.
    const std::optional<ArcaCredentials> record = test::runTask(internals(app.providers->arca()).credentials()->get());
    ASSERT_TRUE(record);
    // Only the file is removed; the record stays. The port below therefore still exists, and the
    // failure shows up when a ticket is asked for.
    ASSERT_TRUE(QFile::remove(record->certFilePath));
    const std::shared_ptr<ArcaAuthPort> tickets = test::runTask(app.providers->arca().ticketPort());
    ASSERT_NE(tickets, nullptr);
    try {
        test::runTask(tickets->tokenFor(QStringLiteral("ws_sr_constancia_inscripcion"), record->cuit));
        ADD_FAILURE() << "a login without the certificate file";
    } catch (const CertificateError& error) {
        // The detail must carry the exact stored path, so the message tells which file is missing.
        EXPECT_EQ(error.technicalDetail(), QStringLiteral("CertificateMissing: path=") + record->certFilePath);
    }
    // The fake agency saw no login, so the file is read before the request is sent.
    EXPECT_EQ(app.agency.logins, 0);
}

// The stored certificate is read for a login on the work pool, never on the window's thread.
TEST(ArcaWiringTest, TheCertificateIsReadForALoginOffTheWindowsThread)
{
    ArcaApp app;
    app.importStudioCertificate();
    const std::optional<ArcaCredentials> record = test::runTask(internals(app.providers->arca()).credentials()->get());
    ASSERT_TRUE(record);
    const std::shared_ptr<ArcaAuthPort> tickets = test::runTask(app.providers->arca().ticketPort());
    ASSERT_NE(tickets, nullptr);
    // Set up after the import, so that the import's own file access is not counted. The name is
    // encoded the way the file system stores it, with a leading slash to match a whole file name.
    const test::fstat_hook::Watch watch(
        QFile::encodeName(QLatin1Char('/') + QFileInfo(record->certFilePath).fileName()).toStdString());
    // No ticket has been stored yet, so this call must log in and read the certificate.
    test::runTask(tickets->tokenFor(QStringLiteral("ws_sr_constancia_inscripcion"), record->cuit));
    // Confirms that a login really took place; otherwise the thread counts would say nothing about
    // one.
    EXPECT_EQ(app.agency.logins, 1);
    EXPECT_EQ(test::fstat_hook::onMainThread.load(), 0);
    // Completes the check above: zero on the main thread would also hold if the file had not been
    // touched, so at least one access from another thread is required.
    EXPECT_GT(test::fstat_hook::onOtherThreads.load(), 0);
}
