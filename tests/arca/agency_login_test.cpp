/*
 * Logs in to a fake agency over loopback HTTP and checks how tickets are signed for, fetched,
 * sealed in SQLite and reused. The ticket cache ties the steps together: it looks for a usable
 * stored ticket and, when there is none, has a request signed, sends it to the agency and saves
 * the answer. The fixture shares one database, agency and manual clock among the caches a test
 * makes, so a second cache meets the rows the first one left. Fields such as the signing key and
 * the ticket lifetime must be set before the call that uses them.
 */
#include "fake_agency.h"

#include "arca/application/wsaa_token_cache.h"
#include "arca/domain/arca_error.h"
#include "arca/infrastructure/cms_signer.h"
#include "arca/infrastructure/sqlite_wsaa_token_repository.h"
#include "arca/infrastructure/key_parser.h"
#include "arca/infrastructure/wsaa_client.h"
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

namespace {

const Cuit kStudioCuit = Cuit::parse(QStringLiteral("20123456786"));

// The serialNumber carries the same CUIT as kStudioCuit, the one the cache asks tickets for.
QString studioCertificatePem()
{
    return makeCertificatePem({.subject = {{QStringLiteral("CN"), QStringLiteral("estudio")},
                                           {QStringLiteral("serialNumber"), QStringLiteral("CUIT 20123456786")}}});
}

SecretKeyPtr randomKey()
{
    QByteArray bytes = secureRandomBytes(32);
    return SecretKey::adopt(bytes);
}

QCoro::Task<QString> signWith(QString request, QString certificate, RsaPrivateKey key)
{
    co_return CmsSigner::sign(request, certificate, key);
}

// The error a task raises, as an ArcaError; a test failure when it raises none or another kind.
template <typename T>
std::optional<ArcaError> arcaFailure(QCoro::Task<T> task)
{
    // Both unexpected outcomes record a non-fatal failure and give nullopt, so the caller must
    // check the result before reading it.
    try {
        test::runTask(std::move(task));
        ADD_FAILURE() << "no error raised";
    } catch (const ArcaError& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "not an ArcaError: " << other.what();
    }
    return std::nullopt;
}

// The database, the fake agency and a ticket cache over them, as the wiring builds it.
class AgencyLoginTest : public ::testing::Test {
protected:
    AgencyLoginTest()
        : database(openOnDiskDatabase(home.sharedPaths()))
    {
    }
    // The database closes before the members go; home is declared first, so it is destroyed last,
    // after everything that uses its paths.
    ~AgencyLoginTest() override { database.close(); }

    std::shared_ptr<WsaaTokenCache> cacheWith(SecretKeyPtr key)
    {
        auto store = std::make_shared<SqliteWsaaTokenRepository>(
            database, crypto, [key]() -> QCoro::Task<SecretKeyPtr> { co_return key; });
        auto client = std::make_shared<WsaaClient>(http, agency.server.baseUrl(), agency.server.baseUrl());
        // The certificate and key are copied at this moment; changing signingKey later has no
        // effect on a cache already built.
        const QString certificate = certificatePem;
        const RsaPrivateKey rsa = signingKey;
        return std::make_shared<WsaaTokenCache>(WsaaTokenCache::Deps{
            .store = store,
            .sign = [certificate, rsa](QString request) { return signWith(std::move(request), certificate, rsa); },
            .login = [client](QString cms,
                              ArcaEnvironment environment) { return client->loginCms(std::move(cms), environment); },
            .environment = ArcaEnvironment::homo,
            .cuit = kStudioCuit,
            .clock = clock});
    }

    AuthToken ticket(WsaaTokenCache& cache, const QString& service = QStringLiteral("ws_sr_constancia_inscripcion"))
    {
        return test::runTask(cache.tokenFor(service, kStudioCuit));
    }

    db::QueryResult rows()
    {
        return test::runTask(database.select(QStringLiteral(
            "SELECT token_nonce, token_ct, sign_nonce, sign_ct, expires_at, environment FROM wsaa_tokens")));
    }

    test::TempHome home;
    TallyraDatabase database;
    QString certificatePem = studioCertificatePem();
    RsaPrivateKey signingKey = KeyParser::parse(pkcs8Pem(sharedRsaKey()));
    // Has to come after certificatePem, since members are initialised in declaration order and the
    // agency is built from it.
    FakeAgency agency{certificatePem};
    std::shared_ptr<CryptoService> crypto = std::make_shared<CryptographyImpl>();
    std::shared_ptr<HttpClient> http = std::make_shared<QtHttpClient>();
    // The UTC day of the wall clock, which the fake agency dates its tickets by.
    QDate today = QDateTime::currentDateTimeUtc().date();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(QDateTime(today, QTime(10, 0), Qt::UTC));
    SecretKeyPtr ticketKey = randomKey();
};

} // namespace

TEST_F(AgencyLoginTest, StoresTheTicketSealedAndReusesItUntilFiveMinutesBeforeExpiry)
{
    const std::shared_ptr<WsaaTokenCache> cache = cacheWith(ticketKey);
    EXPECT_EQ(ticket(*cache), (AuthToken{QStringLiteral("TOKEN-1"), QStringLiteral("SIGN-1")}));
    EXPECT_EQ(agency.logins, 1);
    EXPECT_EQ(agency.verifiedServices, QStringList{QStringLiteral("ws_sr_constancia_inscripcion")});
    const test::ReceivedRequest& login = agency.server.requests().first();
    EXPECT_EQ(login.header("soapaction"), QByteArray("loginCms"));
    EXPECT_EQ(login.header("content-type"), QByteArray("text/xml; charset=utf-8"));

    const db::QueryResult stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    // Columns follow the SELECT in rows(): 0 and 2 are the nonces, 1 and 3 the sealed values, 4
    // the expiry and 5 the environment. TOKEN-1 and SIGN-1 both contain -1, which is what the loop
    // below looks for.
    const auto& row = stored.rows.front();
    EXPECT_EQ(std::get<QString>(row.at(4)), today.toString(Qt::ISODate) + "T22:00:00.000Z");
    EXPECT_EQ(std::get<QString>(row.at(5)), QStringLiteral("homo"));
    for (int column : {1, 3})
        EXPECT_FALSE(std::get<QByteArray>(row.at(std::size_t(column))).contains("-1")) << "sealed, not in clear";
    EXPECT_NE(std::get<QByteArray>(row.at(0)), std::get<QByteArray>(row.at(2))) << "each field its own nonce";

    // Six minutes before 22:00 the stored ticket still serves; at 21:56, with four left, it is
    // inside the five-minute margin and a new login follows.
    clock->set(QDateTime(today, QTime(21, 54), Qt::UTC));
    EXPECT_EQ(ticket(*cache).token, QStringLiteral("TOKEN-1"));
    EXPECT_EQ(agency.logins, 1);
    clock->set(QDateTime(today, QTime(21, 56), Qt::UTC));
    EXPECT_EQ(ticket(*cache).token, QStringLiteral("TOKEN-2"));
    EXPECT_EQ(agency.logins, 2);
    EXPECT_EQ(rows().size(), 1u) << "the new ticket replaces the old row";
}

TEST_F(AgencyLoginTest, KeepsTheTicketNoLongerThanTheAgencySays)
{
    agency.ticketSeconds = 3600;
    // The expiry is compared with the wall clock below, so the cache has to run on real time too;
    // the fixture's fixed 10:00 could lie hours away from it.
    clock->set(QDateTime::currentDateTimeUtc());
    const std::shared_ptr<WsaaTokenCache> cache = cacheWith(ticketKey);
    ticket(*cache);
    const QDateTime stored = QDateTime::fromString(std::get<QString>(rows().rows.front().at(4)), Qt::ISODateWithMs);
    // The ticket was issued a little before this moment, so its expiry cannot exceed now plus 3600
    // s; the lower bound leaves ten minutes for a slow run.
    EXPECT_LE(stored, QDateTime::currentDateTimeUtc().addSecs(3600));
    EXPECT_GT(stored, QDateTime::currentDateTimeUtc().addSecs(3000));
}

TEST_F(AgencyLoginTest, ConcurrentCallersShareOneLoginAndItsFailure)
{
    const std::shared_ptr<WsaaTokenCache> cache = cacheWith(ticketKey);
    // The cache comes in as a parameter and not as a capture, so the coroutine's own frame keeps
    // it alive.
    auto both = [](std::shared_ptr<WsaaTokenCache> c) -> QCoro::Task<std::pair<AuthToken, AuthToken>> {
        // QCoro tasks start when they are called, so the second request is made while the first is
        // still waiting for the agency. Awaiting the first before making the second would test
        // only the reuse of a stored ticket.
        QCoro::Task<AuthToken> first = c->tokenFor(QStringLiteral("ws_sr_constancia_inscripcion"), kStudioCuit);
        QCoro::Task<AuthToken> second = c->tokenFor(QStringLiteral("ws_sr_constancia_inscripcion"), kStudioCuit);
        AuthToken a = co_await std::move(first);
        AuthToken b = co_await std::move(second);
        co_return std::make_pair(a, b);
    };
    const auto [a, b] = test::runTask(both(cache));
    EXPECT_EQ(a, b);
    EXPECT_EQ(agency.logins, 1);

    // A failed login reaches both callers; the next call logs in afresh.
    auto bothFail = [](std::shared_ptr<WsaaTokenCache> c) -> QCoro::Task<QStringList> {
        QCoro::Task<AuthToken> first = c->tokenFor(QStringLiteral("wsfe"), kStudioCuit);
        QCoro::Task<AuthToken> second = c->tokenFor(QStringLiteral("wsfe"), kStudioCuit);
        QStringList failures;
        for (QCoro::Task<AuthToken>* task : {&first, &second}) {
            try {
                co_await std::move(*task);
            } catch (const ArcaError& error) {
                failures << error.technicalDetail();
            }
        }
        co_return failures;
    };
    // wsfe has no stored ticket yet, so a login is forced. The fault hits one login only, and
    // failed logins are counted too: the good one above was 1, this one is 2, and the next gives
    // TOKEN-3.
    agency.nextLoginFault = QStringLiteral("cms_no_authorized");
    const QStringList failures = test::runTask(bothFail(cache));
    ASSERT_EQ(failures.size(), 2);
    EXPECT_EQ(failures.at(0), failures.at(1));
    EXPECT_TRUE(failures.at(0).startsWith(QStringLiteral("WsaaNotAuthorized: faultCode=ns1:coe.notAuthorized")));
    EXPECT_EQ(agency.logins, 2);
    EXPECT_EQ(ticket(*cache, QStringLiteral("wsfe")).token, QStringLiteral("TOKEN-3"));
}

TEST_F(AgencyLoginTest, ATicketSealedUnderAnotherKeyCountsAsAbsent)
{
    ticket(*cacheWith(ticketKey));
    // The vault locked or unlocked since: the key differs, and a login replaces the row.
    const std::shared_ptr<WsaaTokenCache> other = cacheWith(randomKey());
    EXPECT_EQ(ticket(*other).token, QStringLiteral("TOKEN-2"));
    // The repeat needs no further login, since the ticket is now held under this cache's own key.
    EXPECT_EQ(ticket(*other).token, QStringLiteral("TOKEN-2"));
    EXPECT_EQ(agency.logins, 2);
}

TEST_F(AgencyLoginTest, AWrongSignatureIsRefusedByTheAgency)
{
    // Swapped before cacheWith copies it. The certificate stays the same, so the signature no
    // longer matches its public key.
    signingKey = KeyParser::parse(pkcs8Pem(otherRsaKey()));
    const std::optional<ArcaError> error =
        arcaFailure(cacheWith(ticketKey)->tokenFor(QStringLiteral("wsfe"), kStudioCuit));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->hasTag(QStringLiteral("WsaaSignatureRejected: faultCode=")));
    EXPECT_EQ(error->userMessage(),
              QStringLiteral("ARCA rechazó la firma del certificado. Verificá que el certificado "
                             "está vigente y corresponde a tu CUIT."));
    EXPECT_EQ(rows().size(), 0u);
}

TEST_F(AgencyLoginTest, StoredTicketsByExpiryAndOwner)
{
    SqliteWsaaTokenRepository store(database, crypto,
                                   [key = ticketKey]() -> QCoro::Task<SecretKeyPtr> { co_return key; });
    // Saving and looking up both count from this one instant, so the one-second boundary below is
    // exact.
    const QDateTime now = clock->nowUtc();
    const QString service = QStringLiteral("wsfe");
    auto save = [&](qint64 secondsLeft, std::optional<QString> owner) {
        test::runTask(store.upsert(
            WsaaToken{0, service, kStudioCuit, now.addSecs(secondsLeft), ArcaEnvironment::homo, std::move(owner)},
            AuthToken{QStringLiteral("t"), QStringLiteral("s")}));
    };
    auto valid = [&](std::optional<QString> owner) {
        return test::runTask(store.getValid(service, kStudioCuit, ArcaEnvironment::homo, now, std::move(owner)));
    };
    // A ticket needs more than 300 s left: 301 counts, 300 does not.
    save(301, std::nullopt);
    EXPECT_TRUE(valid(std::nullopt));
    save(300, std::nullopt);
    EXPECT_FALSE(valid(std::nullopt));
    // Looking up 100 s earlier gives the ticket 400 s, so only the environment can be the reason
    // it is not found.
    EXPECT_FALSE(
        test::runTask(store.getValid(service, kStudioCuit, ArcaEnvironment::prod, now.addSecs(-100), std::nullopt)))
        << "another environment";

    // A save replaces the row even when the owner differs, so the ticket without an owner is gone
    // after this one. The four saves of this test leave the single row counted at the end.
    save(3600, QStringLiteral("u1"));
    EXPECT_FALSE(valid(std::nullopt));
    EXPECT_TRUE(valid(QStringLiteral("u1")));
    save(3600, std::nullopt);
    EXPECT_TRUE(valid(std::nullopt));
    EXPECT_FALSE(valid(QStringLiteral("u1")));
    EXPECT_EQ(
        std::get<qint64>(test::runTask(database.select(QStringLiteral("SELECT COUNT(*) FROM wsaa_tokens"))).scalar()),
        1);
}
