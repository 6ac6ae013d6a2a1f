#include "fake_portal.h"

#include "arca/application/fiscal_status_service.h"
#include "arca/domain/arca_error.h"
#include "arca/infrastructure/audited_arca_clave_fiscal_repository.h"
#include "arca/infrastructure/sqlite_fiscal_status_repository.h"
#include "arca/infrastructure/fiscal_status_scraper.h"
#include "audit/application/audit_service.h"
#include "audit/infrastructure/sqlite_change_event_repository.h"
#include "db/disk_open.h"
#include "platform/clock.h"
#include "platform/qt_http_client.h"
#include "schema/tallyra_database.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "vault/infrastructure/cryptography_impl.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::arca_test;
using test::LoopbackHttpServer;

namespace {

const Cuit kFirstClientCuit = Cuit::parse(QStringLiteral("20-12345678-6"));
const Cuit kSecondClientCuit = Cuit::parse(QStringLiteral("27-12345678-0"));
constexpr qint64 kFirstClient = 11;
constexpr qint64 kSecondClient = 12;
constexpr qint64 kClientWithoutCuit = 13;

class PortalDebtTest : public ::testing::Test {
protected:
    PortalDebtTest()
        : database(openOnDiskDatabase(home.sharedPaths()))
    {
        QByteArray bytes = secureRandomBytes(32);
        vaultKey = SecretKey::adopt(bytes);
        audit = std::make_shared<AuditService>(std::make_shared<SqliteChangeEventRepository>(), clock, database);
        passwords = std::make_shared<AuditedArcaClaveFiscalRepository>(
            AuditedArcaClaveFiscalRepository::Deps{.database = database,
                                                   .crypto = std::make_shared<CryptographyImpl>(),
                                                   .vaultKey = [this] { return vaultKey; },
                                                   .audit = audit,
                                                   .clock = clock});
        statuses = std::make_shared<SqliteFiscalStatusRepository>(database);
        portal.accounts.insert(kFirstClientCuit.digits(), QStringLiteral("clave-ñandú 1"));
        portal.accounts.insert(kSecondClientCuit.digits(), QStringLiteral("otra&clave=2"));
        cuits.insert(kFirstClient, kFirstClientCuit);
        cuits.insert(kSecondClient, kSecondClientCuit);
        cuits.insert(kClientWithoutCuit, std::nullopt);
        test::runTask(passwords->store(kFirstClient, SecretText::fromString(u"clave-ñandú 1")));
        test::runTask(passwords->store(kSecondClient, SecretText::fromString(u"otra&clave=2")));
        test::runTask(passwords->store(kClientWithoutCuit, SecretText::fromString(u"sin-cuit")));
    }
    ~PortalDebtTest() override
    {
        http->close();
        database.close();
    }

    std::shared_ptr<FiscalStatusService> makeService(ArcaEnvironment environment = ArcaEnvironment::homo)
    {
        auto scraper = std::make_shared<FiscalStatusScraper>(http, portal.hosts(), clock);
        QHash<qint64, std::optional<Cuit>> known = cuits;
        return std::make_shared<FiscalStatusService>(
            FiscalStatusService::Deps{.claveFiscal = passwords,
                                      .scraper = scraper,
                                      .store = statuses,
                                      .clientCuit = [known](qint64 clientId) -> QCoro::Task<std::optional<Cuit>> {
                                          return readCuit(known.value(clientId));
                                      },
                                      .environment = environment,
                                      .clock = clock});
    }

    static QCoro::Task<std::optional<Cuit>> readCuit(std::optional<Cuit> cuit) { co_return cuit; }

    // The technical detail of the ArcaError a pull raised; "ok" when it read.
    QString pullOutcome(FiscalStatusService& service, qint64 clientId)
    {
        try {
            test::runTask(service.pull(clientId));
            return QStringLiteral("ok");
        } catch (const ArcaError& error) {
            return error.technicalDetail();
        } catch (const Error& error) {
            return error.toString();
        }
    }

    std::optional<FiscalStatus> stored(qint64 clientId) { return test::runTask(statuses->getForClient(clientId)); }

    qint64 passwordReads()
    {
        return std::get<qint64>(
            test::runTask(database.select(QStringLiteral("SELECT COUNT(*) FROM change_events WHERE event_type = "
                                                         "'accessed'")))
                .scalar());
    }

    test::TempHome home;
    std::shared_ptr<ManualClock> clock =
        std::make_shared<ManualClock>(QDateTime(QDate(2025, 7, 1), QTime(10, 0), Qt::UTC));
    TallyraDatabase database;
    SecretKeyPtr vaultKey;
    std::shared_ptr<AuditService> audit;
    std::shared_ptr<AuditedArcaClaveFiscalRepository> passwords;
    std::shared_ptr<SqliteFiscalStatusRepository> statuses;
    std::shared_ptr<QtHttpClient> http = std::make_shared<QtHttpClient>();
    FakePortal portal;
    QHash<qint64, std::optional<Cuit>> cuits;
};

} // namespace

TEST_F(PortalDebtTest, LogsInWithTheClientsOwnCuitAndPasswordAndStoresBothFigures)
{
    const std::shared_ptr<FiscalStatusService> service = makeService();
    const FiscalStatus status = test::runTask(service->pull(kFirstClient));
    EXPECT_EQ(status.ccmaDebt, Money(1234567));
    EXPECT_EQ(status.tributosDebt, Money(9876543));
    EXPECT_TRUE(status.scrapeOk);
    EXPECT_EQ(status.environment, ArcaEnvironment::homo);
    EXPECT_EQ(status.fetchedAt, clock->nowUtc());
    EXPECT_EQ(stored(kFirstClient),
              (FiscalStatus{.id = stored(kFirstClient)->id,
                            .clientId = kFirstClient,
                            .ccmaDebt = Money(1234567),
                            .tributosDebt = Money(9876543),
                            .fetchedAt = clock->nowUtc(),
                            .scrapeOk = true,
                            .environment = ArcaEnvironment::homo,
                            .ownerUserId = std::nullopt}));

    ASSERT_EQ(portal.logins.size(), 1);
    const FakePortal::Login& login = portal.logins.front();
    EXPECT_EQ(login.contentType, QByteArrayLiteral("application/x-www-form-urlencoded"));
    EXPECT_EQ(login.fields,
              (QList<std::pair<QString, QString>>{{QStringLiteral("F1:cuil"), QStringLiteral("20123456786")},
                                                  {QStringLiteral("F1:password"), QStringLiteral("clave-ñandú 1")},
                                                  {QStringLiteral("F1:btnSiguiente"), QStringLiteral("Siguiente")}}));
    // The cookies of the redirect and of the page it led to both reached the debt pages; the one
    // scoped to the login's path did not.
    ASSERT_EQ(portal.pageCookies.size(), 2);
    for (const QByteArray& cookie : portal.pageCookies) {
        EXPECT_TRUE(cookie.contains("SESSION=1")) << cookie.constData();
        EXPECT_TRUE(cookie.contains("PORTAL=1")) << cookie.constData();
        EXPECT_FALSE(cookie.contains("JSESSIONID")) << cookie.constData();
    }
    EXPECT_EQ(passwordReads(), 1);

    // The next client logs in with its own CUIT and password, in a jar of its own.
    const FiscalStatus second = test::runTask(service->pull(kSecondClient));
    EXPECT_TRUE(second.scrapeOk);
    ASSERT_EQ(portal.logins.size(), 2);
    EXPECT_EQ(portal.logins.at(1).fields.at(0).second, QStringLiteral("27123456780"));
    EXPECT_EQ(portal.logins.at(1).fields.at(1).second, QStringLiteral("otra&clave=2"));
    EXPECT_TRUE(portal.logins.at(1).cookie.isEmpty()) << "the first client's session went along";
}

TEST_F(PortalDebtTest, NothingIsSentWithoutTheClientsCuitOrPortalPassword)
{
    const std::shared_ptr<FiscalStatusService> service = makeService();
    EXPECT_EQ(pullOutcome(*service, kClientWithoutCuit), QStringLiteral("ScrapingNoCuit: clientId=13"));
    EXPECT_EQ(passwordReads(), 0) << "the password was read for nothing";

    cuits.insert(21, Cuit::parse(QStringLiteral("20304050609")));
    const std::shared_ptr<FiscalStatusService> withUnsavedPassword = makeService();
    EXPECT_EQ(pullOutcome(*withUnsavedPassword, 21), QStringLiteral("ScrapingNoCredentials: clientId=21"));

    EXPECT_EQ(portal.requestCount(), 0);
    EXPECT_FALSE(stored(kClientWithoutCuit));
    EXPECT_FALSE(stored(21));
}

TEST_F(PortalDebtTest, AnExpiredSessionLogsInAgainAtMostTwicePerRead)
{
    const std::shared_ptr<FiscalStatusService> service = makeService();
    const QByteArray loginPage = portalPage(QStringLiteral("login_page.html")).toUtf8();
    portal.ccmaScript = {LoopbackHttpServer::answer(200, loginPage), LoopbackHttpServer::answer(200, loginPage)};
    EXPECT_EQ(pullOutcome(*service, kFirstClient), QStringLiteral("ok"));
    EXPECT_EQ(portal.logins.size(), 3);
    const FiscalStatus good = *stored(kFirstClient);

    clock->advanceSeconds(3600);
    portal.ccmaScript = {LoopbackHttpServer::answer(200, loginPage), LoopbackHttpServer::answer(200, loginPage),
                         LoopbackHttpServer::answer(200, loginPage)};
    EXPECT_EQ(pullOutcome(*service, kFirstClient),
              QStringLiteral("ScrapingAuthFailed: Session expired and max re-login attempts exhausted. The clave "
                             "fiscal may be incorrect or the account may be locked."));
    EXPECT_EQ(portal.logins.size(), 6);
    const FiscalStatus failed = *stored(kFirstClient);
    EXPECT_FALSE(failed.scrapeOk);
    EXPECT_EQ(failed.ccmaDebt, good.ccmaDebt);
    EXPECT_EQ(failed.tributosDebt, good.tributosDebt);
    EXPECT_EQ(failed.fetchedAt, clock->nowUtc());
}

TEST_F(PortalDebtTest, AFailedReadKeepsTheLastGoodFigures)
{
    const QByteArray unknownLayout = portalPage(QStringLiteral("ccma_unknown_layout.html")).toUtf8();
    const QByteArray captcha = portalPage(QStringLiteral("constancia_captcha.html")).toUtf8();
    const struct {
        const char* name;
        std::function<void(FakePortal&)> breakPortal;
        QString failure;
        bool stored;
    } cases[] = {
        {"server error on a page", [](FakePortal& p) { p.ccmaScript = {LoopbackHttpServer::answer(500, "down")}; },
         QStringLiteral("ServerError: status=500 detail=ARCA returned HTTP 500"), true},
        {"server error on the login", [](FakePortal& p) { p.loginStatus = 503; },
         QStringLiteral("ServerError: status=503 detail=ARCA returned HTTP 503"), true},
        {"changed layout",
         [&unknownLayout](FakePortal& p) { p.tributosScript = {LoopbackHttpServer::answer(200, unknownLayout)}; },
         QStringLiteral("ScrapingLayoutChanged: parseTributos: no recognizable tributos dashboard structure"), true},
        {"CAPTCHA", [&captcha](FakePortal& p) { p.ccmaScript = {LoopbackHttpServer::answer(200, captcha)}; },
         QStringLiteral("ScrapingCaptchaDetected: CAPTCHA detected on SETI constancia page"), false},
        // The HTTP stack tries an unanswered GET again once by itself.
        {"no answer",
         [](FakePortal& p) {
             p.ccmaScript = {LoopbackHttpServer::closeConnection(), LoopbackHttpServer::closeConnection(),
                             LoopbackHttpServer::closeConnection()};
         },
         QString(), false},
    };
    // Each case starts from a good read of its own, then breaks the portal once.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock->advanceSeconds(3600);
        EXPECT_EQ(pullOutcome(*makeService(ArcaEnvironment::homo), kFirstClient), QStringLiteral("ok"));
        const FiscalStatus good = *stored(kFirstClient);

        clock->advanceSeconds(600);
        c.breakPortal(portal);
        // A production service: the environment of the try is what the failure row records.
        const QString outcome = pullOutcome(*makeService(ArcaEnvironment::prod), kFirstClient);
        portal.loginStatus.reset();
        portal.ccmaScript.clear();
        portal.tributosScript.clear();
        if (c.failure.isEmpty())
            EXPECT_TRUE(outcome.startsWith(QLatin1String("NetworkConnectionLost: "))) << outcome.toStdString();
        else
            EXPECT_EQ(outcome, c.failure);

        const FiscalStatus after = *stored(kFirstClient);
        EXPECT_EQ(after.ccmaDebt, good.ccmaDebt);
        EXPECT_EQ(after.tributosDebt, good.tributosDebt);
        if (c.stored) {
            EXPECT_FALSE(after.scrapeOk);
            EXPECT_EQ(after.fetchedAt, clock->nowUtc());
            EXPECT_EQ(after.environment, ArcaEnvironment::prod);
        } else {
            EXPECT_EQ(after, good) << "nothing is stored";
        }
    }
}

// A refresh that never reached the portal (the vault locked, so the password cannot be opened)
// uses up none of the window's five reads.
TEST_F(PortalDebtTest, APullThatCannotOpenThePasswordUsesUpNoRead)
{
    const std::shared_ptr<FiscalStatusService> service = makeService();
    const SecretKeyPtr key = vaultKey;
    vaultKey = nullptr;
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(pullOutcome(*service, kFirstClient).contains(QStringLiteral("Vault is locked"))) << i;
    EXPECT_EQ(portal.requestCount(), 0);
    vaultKey = key;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(pullOutcome(*service, kFirstClient), QStringLiteral("ok")) << i;
    EXPECT_TRUE(pullOutcome(*service, kFirstClient).startsWith(QStringLiteral("NetworkTimeout: RateLimiter:")));
}

TEST_F(PortalDebtTest, TheSixthPullOfAWindowIsRefusedBeforeThePasswordIsRead)
{
    const std::shared_ptr<FiscalStatusService> service = makeService();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(pullOutcome(*service, i % 2 ? kSecondClient : kFirstClient), QStringLiteral("ok"));
    const qsizetype requests = portal.requestCount();
    clock->advanceSeconds(59);
    EXPECT_EQ(pullOutcome(*service, kFirstClient),
              QStringLiteral("NetworkTimeout: RateLimiter: rate limit exceeded (5/5 per 60s). Retry after the current "
                             "window expires."));
    EXPECT_EQ(passwordReads(), 5);
    EXPECT_EQ(portal.requestCount(), requests);
    clock->advanceSeconds(1);
    EXPECT_EQ(pullOutcome(*service, kFirstClient), QStringLiteral("ok"));
}

TEST_F(PortalDebtTest, FiveServerErrorsPauseReadsForTheCooldown)
{
    const std::shared_ptr<FiscalStatusService> service = makeService();
    for (int i = 0; i < 5; ++i) {
        portal.ccmaScript = {LoopbackHttpServer::answer(500, "down")};
        EXPECT_EQ(pullOutcome(*service, kFirstClient),
                  QStringLiteral("ServerError: status=500 detail=ARCA returned HTTP 500"));
    }
    clock->advanceSeconds(60);
    const qsizetype requests = portal.requestCount();
    const QString open =
        QStringLiteral("ScrapingLayoutChanged: CircuitBreaker is open — scraping paused during cooldown.");
    EXPECT_EQ(pullOutcome(*service, kFirstClient), open);
    EXPECT_EQ(portal.requestCount(), requests) << "the portal was asked while paused";
    const FiscalStatus refused = *stored(kFirstClient);
    EXPECT_FALSE(refused.scrapeOk);
    EXPECT_EQ(refused.fetchedAt, clock->nowUtc()) << "the refusal is recorded as a failed read";

    clock->advanceSeconds(CircuitBreaker::kCooldownSeconds - 61);
    EXPECT_EQ(pullOutcome(*service, kFirstClient), open);
    clock->advanceSeconds(1);
    EXPECT_EQ(pullOutcome(*service, kFirstClient), QStringLiteral("ok"));
    EXPECT_TRUE(stored(kFirstClient)->scrapeOk);
}

TEST_F(PortalDebtTest, ARedirectOffThePortalSendsNothingThereAndFailsTheRead)
{
    const struct {
        int status;
        bool onLogin;
    } cases[] = {{301, true}, {302, true}, {303, true}, {307, true}, {308, true},
                 {301, false}, {302, false}, {303, false}, {307, false}, {308, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 on the %2").arg(c.status).arg(c.onLogin ? "login" : "CCMA page").toStdString());
        // Another port of this machine: another origin, as another host would be.
        LoopbackHttpServer elsewhere;
        elsewhere.setDefaultReply(LoopbackHttpServer::answer(200, portalPage(QStringLiteral("ccma_with_debt.html")).toUtf8()));
        QUrl target = elsewhere.baseUrl();
        target.setPath(QStringLiteral("/contribuyente_/loginClave.xhtml"));
        const LoopbackHttpServer::Reply redirect = LoopbackHttpServer::redirect(c.status, target);
        if (c.onLogin)
            portal.loginReply = redirect;
        else
            portal.ccmaScript = {redirect};
        clock->advanceSeconds(600);

        const std::shared_ptr<FiscalStatusService> service = makeService();
        EXPECT_EQ(pullOutcome(*service, kFirstClient),
                  QStringLiteral("ScrapingRedirectRefused: redirect to %1 is outside the portal")
                      .arg(elsewhere.baseUrl().toString()));
        portal.loginReply.reset();
        portal.ccmaScript.clear();

        EXPECT_TRUE(elsewhere.requests().isEmpty()) << "the password or the session reached another host";
        const std::optional<FiscalStatus> failed = stored(kFirstClient);
        ASSERT_TRUE(failed);
        EXPECT_FALSE(failed->scrapeOk);
        EXPECT_EQ(failed->fetchedAt, clock->nowUtc());
    }

    // The user reads what happened and what to do.
    const ScrapingError refused = ScrapingError::redirectRefused(QStringLiteral("https://example.com"));
    EXPECT_EQ(refused.userMessage(),
              QStringLiteral("ARCA redirigió la consulta a un sitio que no es su portal, así que no enviamos la clave "
                             "fiscal. Intentá de nuevo en unos minutos; si vuelve a pasar, contactá al soporte."));
}

TEST_F(PortalDebtTest, RedirectsOffThePortalCountTowardsThePause)
{
    LoopbackHttpServer elsewhere;
    portal.loginReply = LoopbackHttpServer::redirect(307, elsewhere.baseUrl());
    const std::shared_ptr<FiscalStatusService> service = makeService();
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(pullOutcome(*service, kFirstClient).startsWith(QStringLiteral("ScrapingRedirectRefused: ")));
    }
    clock->advanceSeconds(60);
    const qsizetype requests = portal.requestCount();
    EXPECT_EQ(pullOutcome(*service, kFirstClient),
              QStringLiteral("ScrapingLayoutChanged: CircuitBreaker is open — scraping paused during cooldown."));
    EXPECT_EQ(portal.requestCount(), requests);
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

TEST_F(PortalDebtTest, RedirectsWithinThePortalAreFollowedWithTheSession)
{
    // The CCMA page moves to the dashboard's host (the same server here) and back.
    QUrl moved = portal.server.baseUrl();
    moved.setPath(FiscalStatusScraper::kCcmaPath);
    portal.ccmaScript = {LoopbackHttpServer::redirect(307, moved)};
    EXPECT_EQ(pullOutcome(*makeService(), kFirstClient), QStringLiteral("ok"));
    EXPECT_EQ(stored(kFirstClient)->ccmaDebt, Money(1234567));
    ASSERT_EQ(portal.pageCookies.size(), 3);
    EXPECT_TRUE(portal.pageCookies.at(1).contains("SESSION=1"));
}

TEST(ArcaPortalHostsTest, OnlyTheConfiguredSchemeHostAndPortAreThePortal)
{
    const ArcaPortalHosts production;
    ArcaPortalHosts loopback;
    loopback.auth = QUrl(QStringLiteral("http://127.0.0.1:4100"));
    loopback.services = QUrl(QStringLiteral("http://127.0.0.1:4101/base"));
    loopback.account = QUrl(QStringLiteral("http://localhost:4102"));
    const struct {
        const ArcaPortalHosts* hosts;
        const char* address;
        bool portal;
    } cases[] = {
        {&production, "https://auth.afip.gob.ar/contribuyente_/loginClave.xhtml", true},
        {&production, "https://auth.afip.gob.ar:443/x", true},
        {&production, "https://AUTH.afip.gob.ar/x", true},
        {&production, "https://servicios1.afip.gov.ar/tramites_con_clave_fiscal/ccam/P04_ctacte.asp", true},
        {&production, "https://ctacte.cloud.afip.gob.ar/tributos", true},
        {&production, "https://seti.afip.gob.ar/padron-puc-constancia-internet/x", true},
        // From https down to http, on the very same host.
        {&production, "http://auth.afip.gob.ar/contribuyente_/loginClave.xhtml", false},
        {&production, "http://auth.afip.gob.ar:443/x", false},
        {&production, "https://auth.afip.gob.ar:8443/x", false},
        {&production, "https://afip.gob.ar/x", false},
        {&production, "https://auth.afip.gob.ar.example.com/x", false},
        {&production, "https://auth.afip.gob.ar@example.com/x", false},
        {&production, "ftp://auth.afip.gob.ar/x", false},
        {&production, "/relative/path", false},
        {&loopback, "http://127.0.0.1:4100/contribuyente_/loginClave.xhtml", true},
        {&loopback, "http://127.0.0.1:4101/other", true},
        {&loopback, "http://localhost:4102/tributos", true},
        {&loopback, "http://127.0.0.1:4103/", false},
        {&loopback, "https://127.0.0.1:4100/", false},
        {&loopback, "http://localhost:4100/", false},
        {&loopback, "http://127.0.0.1/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(c.hosts->serves(QUrl(QString::fromLatin1(c.address))), c.portal);
    }
}
