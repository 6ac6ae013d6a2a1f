/*
 * Checks how the WhatsApp settings are stored and joined into credentials. Each test builds its
 * own rig, with a real database file, a manual clock and an in-memory keyring, so no state passes
 * between tests. The repository reads and writes the settings row, the token storage works on the
 * keyring, and the service's load() combines the two into credentials. Tests reach the repository
 * and token storage through internals(), and check results against raw SQL or the inner store as
 * well as through the code under test.
 */
#include "whatsapp_test_support.h"

#include "whatsapp/application/whatsapp_service.h"
#include "whatsapp/application/whatsapp_settings_repository.h"
#include "whatsapp/infrastructure/sqlite_whatsapp_settings_repository.h"
#include "whatsapp/whatsapp_module_internals.h"

using namespace tallyra;
using test::runTask;

namespace {

TEST(WhatsAppSettingsTest, AnEmptyTableLoadsAsNotLinked)
{
    test::WhatsAppRig rig;
    // With no row the repository returns default settings instead of throwing, so a fresh database
    // needs no seeding.
    EXPECT_EQ(runTask(internals(*rig.module).settingsRepository()->load()), WhatsAppPersistedSettings{});
    const WhatsAppCredentials credentials = runTask(rig.module->service()->load());
    EXPECT_FALSE(credentials.enabled);
    EXPECT_FALSE(credentials.connectionVerified);
    EXPECT_FALSE(credentials.isReady());
}

TEST(WhatsAppSettingsTest, SavingKeepsOneRowAndLeavesTheInboundCursor)
{
    test::WhatsAppRig rig;
    WhatsAppSettingsRepository& repository = *internals(*rig.module).settingsRepository();
    WhatsAppPersistedSettings settings{true, QStringLiteral("1098765"), QStringLiteral("WABA-77"),
                                       QStringLiteral("Estudio Pérez"), true};
    runTask(repository.save(settings));
    // The cursor is set by SQL because save() is not given one. A save that rewrote the whole row
    // would lose it, which the last column check would catch.
    rig.exec(QStringLiteral("UPDATE whatsapp_settings SET last_inbound_cursor = 'cursor-9'"));
    const qint64 firstUpdate =
        std::get<qint64>(rig.query(QStringLiteral("SELECT updated_at FROM whatsapp_settings")).scalar());
    // Moving the clock by 90 makes the second save's updated_at differ by exactly 90, which shows
    // that the column counts seconds and comes from the injected clock.
    rig.clock->advanceSeconds(90);
    settings.displayPhone.reset();
    settings.connectionVerified = false;
    runTask(repository.save(settings));

    const db::QueryResult rows = rig.query(QStringLiteral(
        "SELECT id, enabled, phone_number_id, waba_id, display_phone, connection_verified, updated_at, "
        "last_inbound_cursor FROM whatsapp_settings"));
    // This must be an ASSERT: front() on an empty result would be undefined behaviour.
    ASSERT_EQ(rows.rows.size(), 1u);
    const auto& row = rows.rows.front();
    EXPECT_EQ(std::get<qint64>(row[0]), 1);
    EXPECT_EQ(std::get<qint64>(row[1]), 1);
    EXPECT_EQ(std::get<QString>(row[2]), QStringLiteral("1098765"));
    // A reset optional is stored as NULL, not as an empty string.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(row[4]));
    EXPECT_EQ(std::get<qint64>(row[5]), 0);
    EXPECT_EQ(std::get<qint64>(row[6]), firstUpdate + 90);
    EXPECT_EQ(std::get<QString>(row[7]), QStringLiteral("cursor-9"));
    EXPECT_EQ(runTask(repository.load()), settings);
}

TEST(WhatsAppSettingsTest, CredentialsJoinTheRowAndTheKeyring)
{
    test::WhatsAppRig rig;
    rig.link();
    WhatsAppCredentials credentials = runTask(rig.module->service()->load());
    EXPECT_TRUE(credentials.enabled);
    EXPECT_TRUE(credentials.connectionVerified);
    EXPECT_EQ(credentials.accessToken, test::kAccessToken);
    EXPECT_EQ(credentials.phoneNumberId, QStringLiteral("1098765"));
    EXPECT_EQ(credentials.wabaId, QStringLiteral("WABA-77"));
    EXPECT_TRUE(credentials.isReady());
    // The token is never in the database.
    EXPECT_EQ(std::get<qint64>(rig.query(QStringLiteral("SELECT COUNT(*) FROM whatsapp_settings WHERE "
                                                          "COALESCE(phone_number_id,'') || COALESCE(waba_id,'') "
                                                          "|| COALESCE(display_phone,'') LIKE ?"),
                                         {QStringLiteral("%") + test::kAccessToken + QStringLiteral("%")})
                                  .scalar()),
              0);

    // Each refused case differs from the first in one field, so a failure points to a single
    // condition. Blank text counts as absent: a token of three spaces is not ready.
    const struct {
        const char* name;
        bool enabled;
        std::optional<QString> token;
        std::optional<QString> phone;
        bool ready;
    } cases[] = {
        {"all there", true, QStringLiteral("t"), QStringLiteral("1"), true},
        {"disabled", false, QStringLiteral("t"), QStringLiteral("1"), false},
        {"token of spaces", true, QStringLiteral("   "), QStringLiteral("1"), false},
        {"no token", true, std::nullopt, QStringLiteral("1"), false},
        {"blank phone id", true, QStringLiteral("t"), QStringLiteral(" "), false},
        {"no phone id", true, QStringLiteral("t"), std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The WABA id is empty and the connection unverified in every case, yet the first is
        // ready, so readiness depends on neither.
        credentials = WhatsAppCredentials{c.enabled, c.token, c.phone, std::nullopt, false};
        EXPECT_EQ(credentials.isReady(), c.ready);
    }
}

TEST(WhatsAppSettingsTest, AnUnreadableKeyringFailsTheLoadAndTheCredentialsHoldTheError)
{
    test::WhatsAppRig rig;
    rig.link();
    // Set after link(), so the row and token exist and only the keyring read can fail.
    rig.store->failReads = true;
    EXPECT_THROW(runTask(rig.module->service()->load()), SecureStoreException);
    CachedFuture<WhatsAppCredentials>& credentials = rig.module->credentials();
    credentials.invalidate();
    EXPECT_THROW(runTask(credentials.get()), SecureStoreException);
    // The failure is kept as an error state, so it can't be mistaken for a studio that isn't
    // linked.
    EXPECT_EQ(credentials.state(), CachedFutureBase::State::error);
    EXPECT_FALSE(rig.module->testPassed());
}

TEST(WhatsAppSettingsTest, DeletingAnAbsentTokenIsNoError)
{
    test::WhatsAppRig rig;
    WhatsAppSecureTokenStorage& tokens = *internals(*rig.module).tokenStorage();
    runTask(tokens.deleteAccessToken());
    EXPECT_EQ(runTask(tokens.readAccessToken()), std::nullopt);
    runTask(tokens.writeAccessToken(QStringLiteral("uno")));
    runTask(tokens.writeAccessToken(QStringLiteral("dos")));
    // Reading the inner store directly pins the key name, which link() also uses, and shows that a
    // second write replaces the first.
    EXPECT_EQ(runTask(rig.store->inner.read(QStringLiteral("whatsapp.access_token"))), QStringLiteral("dos"));
}

} // namespace
