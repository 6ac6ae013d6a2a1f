/*
 * Checks the five ARCA tables: certificates, WSAA tokens, client delegations, fiscal status and
 * certificate requests. The first tests compare declarations and required columns without writing
 * rows. The later ones write through companions or raw SQL and read back through the typed tables,
 * which shows that both ways agree on column order and types. Refusals come from two places:
 * faults judges slots before any SQL, and SQLite's constraints surface as SqliteException or as a
 * false result from accepts.
 */
#include "arca/schema/arca_tables.h"
#include "integration_tables_support.h"

using namespace tallyra;
using namespace tallyra::test::integration_tables;
using tallyra::test::runTask;

namespace {

// All five tables share one file per test, and the fixture is rebuilt for each test, so expected
// ids such as 1 hold no matter which tests ran before.
class ArcaTablesTest : public ::testing::Test {
protected:
    TablesFile file{&arcaCredentialsTable(), &wsaaTokensTable(), &clientArcaDelegationTable(),
                    &clientFiscalStatusTable(), &arcaCsrRequestTable()};

    // Only the fingerprint varies, and the path is derived from it: "aa11" gives
    // /home/u/tallyra/arca/certs/aa11.crt. Two certificates with different fingerprints therefore
    // still share cuit and expiry date.
    static ArcaCredentialsTableCompanion certificate(const QString& fingerprint)
    {
        return ArcaCredentialsTableCompanion::insert(fingerprint, QStringLiteral("20123456786"),
                                                     QStringLiteral("2028-01-01T00:00:00.000Z"),
                                                     QStringLiteral("/home/u/tallyra/arca/certs/") + fingerprint
                                                         + QStringLiteral(".crt"));
    }
};

} // namespace

TEST_F(ArcaTablesTest, ColumnsAreDeclaredInOrderWithIdAsTheOnlyKey)
{
    // The entries list name, type, NOT NULL, default and key membership. Text defaults are SQL
    // literals and keep their quotes, as in 'active'.
    file.expectColumns(QStringLiteral("arca_credentials"),
                       {
                           {"id", "INTEGER", true, std::nullopt, true},
                           {"cert_fingerprint", "TEXT", true, std::nullopt, false},
                           {"cuit", "TEXT", true, std::nullopt, false},
                           {"valid_until", "TEXT", true, std::nullopt, false},
                           {"cert_file_path", "TEXT", true, std::nullopt, false},
                           {"key_passphrase_vault_id", "INTEGER", false, std::nullopt, false},
                           {"key_vault_id", "INTEGER", false, std::nullopt, false},
                           {"last_wsaa_login_at", "TEXT", false, std::nullopt, false},
                           {"status", "TEXT", true, QStringLiteral("'active'"), false},
                           {"owner_user_id", "TEXT", false, std::nullopt, false},
                       });
    // The token and the sign each have a nonce and a ciphertext of their own, stored as BLOB and
    // all required, so a row cannot hold one without the other.
    file.expectColumns(QStringLiteral("wsaa_tokens"),
                       {
                           {"id", "INTEGER", true, std::nullopt, true},
                           {"service_id", "TEXT", true, std::nullopt, false},
                           {"cuit_representada", "TEXT", true, std::nullopt, false},
                           {"token_nonce", "BLOB", true, std::nullopt, false},
                           {"token_ct", "BLOB", true, std::nullopt, false},
                           {"sign_nonce", "BLOB", true, std::nullopt, false},
                           {"sign_ct", "BLOB", true, std::nullopt, false},
                           {"expires_at", "TEXT", true, std::nullopt, false},
                           {"environment", "TEXT", true, std::nullopt, false},
                           {"owner_user_id", "TEXT", false, std::nullopt, false},
                       });
    file.expectColumns(QStringLiteral("client_arca_delegation"),
                       {
                           {"id", "INTEGER", true, std::nullopt, true},
                           {"client_id", "INTEGER", true, std::nullopt, false},
                           {"service", "TEXT", true, std::nullopt, false},
                           {"detected_at", "TEXT", false, std::nullopt, false},
                           {"last_verified_at", "TEXT", false, std::nullopt, false},
                           {"status", "TEXT", true, QStringLiteral("'unknown'"), false},
                           {"owner_user_id", "TEXT", false, std::nullopt, false},
                       });
    // The two debts are nullable, so an amount that is not known stays distinct from a debt of
    // zero. The fetch time and scrape_ok are required even when both amounts are missing.
    file.expectColumns(QStringLiteral("client_fiscal_status"),
                       {
                           {"id", "INTEGER", true, std::nullopt, true},
                           {"client_id", "INTEGER", true, std::nullopt, false},
                           {"ccma_debt_cents", "INTEGER", false, std::nullopt, false},
                           {"tributos_debt_cents", "INTEGER", false, std::nullopt, false},
                           {"fetched_at", "TEXT", true, std::nullopt, false},
                           {"scrape_ok", "INTEGER", true, std::nullopt, false},
                           {"environment", "TEXT", true, std::nullopt, false},
                           {"owner_user_id", "TEXT", false, std::nullopt, false},
                       });
    file.expectColumns(QStringLiteral("arca_csr_request"),
                       {
                           {"id", "INTEGER", true, std::nullopt, true},
                           {"cuit", "TEXT", true, std::nullopt, false},
                           {"organization_name", "TEXT", true, std::nullopt, false},
                           {"common_name", "TEXT", true, std::nullopt, false},
                           {"environment", "TEXT", true, std::nullopt, false},
                           {"pending_key_vault_id", "INTEGER", true, std::nullopt, false},
                           {"created_at", "TEXT", true, std::nullopt, false},
                           {"owner_user_id", "TEXT", false, std::nullopt, false},
                       });
    // Only the fiscal status declares a reference; the delegation's client_id has none.
    EXPECT_EQ(file.foreignKeys(QStringLiteral("client_fiscal_status")),
              QStringList{QStringLiteral("client_id -> clients(id) ON DELETE CASCADE")});
    // The empty list pins down the absence of a reference, so adding one to the delegation table
    // would fail here.
    EXPECT_EQ(file.foreignKeys(QStringLiteral("client_arca_delegation")), QStringList());
    // Columns are picked by position: id is 0, so client_id is 1. Inserting a column before it
    // shifts this index and the one below.
    EXPECT_EQ(clientFiscalStatusTable().columns[1].definitionSql(),
              QStringLiteral("\"client_id\" INTEGER NOT NULL REFERENCES clients(id) ON DELETE CASCADE"));
    // Index 5 is scrape_ok. It is an integer column and not a boolean one, so typed rows hold 0 or
    // 1 instead of false or true.
    EXPECT_EQ(clientFiscalStatusTable().columns[5].type, db::ColumnType::integer);
}

TEST_F(ArcaTablesTest, InsertFormsCarryExactlyTheRequiredColumns)
{
    // The empty fingerprint is enough, because the check looks at which columns are present and
    // not at their content. status is left out since it has a default.
    expectInsertFormCarriesExactly(arcaCredentialsTable(), arcaCredentialsTable().slotsOf(certificate({})),
                                   {QStringLiteral("certFingerprint"), QStringLiteral("cuit"),
                                    QStringLiteral("validUntil"), QStringLiteral("certFilePath")});
    // The 0 for pendingKeyVaultId is a present value like any other. ownerUserId is nullable and
    // id is assigned by SQLite, so neither is an argument of insert().
    expectInsertFormCarriesExactly(
        arcaCsrRequestTable(), arcaCsrRequestTable().slotsOf(ArcaCsrRequestTableCompanion::insert({}, {}, {}, {}, 0, {})),
        {QStringLiteral("cuit"), QStringLiteral("organizationName"), QStringLiteral("commonName"),
         QStringLiteral("environment"), QStringLiteral("pendingKeyVaultId"), QStringLiteral("createdAt")});
}

TEST_F(ArcaTablesTest, CertificatesTakeTheActiveStatusAndKeepTheirFingerprintUnique)
{
    ArcaCredentialsTableCompanion first = certificate(QStringLiteral("aa11"));
    // The value is wrapped in an optional because the column is nullable; keyPassphraseVaultId
    // stays absent and must read back as null.
    first.keyVaultId = std::optional<qint64>(12);
    const qint64 id = runTask(db::insertRow(file.db(), arcaCredentialsTable(), first));
    const auto rows = runTask(db::selectAll(file.db(), arcaCredentialsTable()));
    ASSERT_EQ(rows.size(), 1u);
    // The status "active" was not given by the companion, so it shows the column default at work.
    // The two vault ids are neighbours of the same type, and setting only one of them to 12
    // reveals a swap.
    EXPECT_EQ(rows[0], (ArcaCredentialsRow{id, QStringLiteral("aa11"), QStringLiteral("20123456786"),
                                           QStringLiteral("2028-01-01T00:00:00.000Z"),
                                           QStringLiteral("/home/u/tallyra/arca/certs/aa11.crt"), std::nullopt, 12,
                                           std::nullopt, QStringLiteral("active"), std::nullopt}));

    // The id is absent and would get a fresh value, so the repeated fingerprint is what collides.
    EXPECT_THROW(runTask(db::insertRow(file.db(), arcaCredentialsTable(), certificate(QStringLiteral("aa11")))),
                 db::SqliteException);
    // A new fingerprint keeps the unique rule out of the way, leaving the status "lost" as the
    // reason for the refusal.
    ArcaCredentialsTableCompanion revoked = certificate(QStringLiteral("bb22"));
    revoked.status = QStringLiteral("lost");
    EXPECT_THROW(runTask(db::insertRow(file.db(), arcaCredentialsTable(), revoked)), db::SqliteException);
    // Only the first certificate remains; neither refused insert left a row.
    EXPECT_EQ(file.count(QStringLiteral("arca_credentials")), 1);

    // A present null status is refused although the column has a default.
    db::Slots nullStatus = arcaCredentialsTable().slotsOf(certificate(QStringLiteral("cc33")));
    // The companion's status takes a string and cannot express null, so the null is placed
    // straight into the slots. Looking the index up by name keeps this right if columns move; the
    // cast turns the result into the unsigned type used for indexing.
    nullStatus[std::size_t(arcaCredentialsTable().columnIndex(QStringLiteral("status")))] = db::SqlValue();
    EXPECT_EQ(arcaCredentialsTable().faults(nullStatus, true), QStringList{QStringLiteral("status: ") + kNotNullable});
}

TEST_F(ArcaTablesTest, RawWrittenRowsMapThroughTheirTables)
{
    // Both values contain a zero byte, so a conversion through C strings would cut them short and
    // the comparison below would fail.
    const QByteArray nonce = QByteArray::fromHex("000102030405060708090a0b");
    const QByteArray ciphertext = QByteArray::fromHex("00ff10ee20dd30cc40bb50aa60996088");
    const QString token = QStringLiteral("INSERT OR REPLACE INTO wsaa_tokens (service_id, cuit_representada, token_nonce, "
                                         "token_ct, sign_nonce, sign_ct, expires_at, environment) "
                                         "VALUES ('ws_sr_constancia_inscripcion', '20123456786', ?, ?, ?, ?, "
                                         "'2026-01-01T12:00:00.000Z', ?)");
    EXPECT_TRUE(file.accepts(token, {nonce, ciphertext, nonce, ciphertext, QStringLiteral("homo")}));
    // Only the environment differs from the accepted statement. For a failed CHECK, SQLite's OR
    // REPLACE behaves like ABORT, so the refused write leaves the earlier row in place and the
    // count stays at one.
    EXPECT_FALSE(file.accepts(token, {nonce, ciphertext, nonce, ciphertext, QStringLiteral("test")}));
    const auto tokens = runTask(db::selectAll(file.db(), wsaaTokensTable()));
    ASSERT_EQ(tokens.size(), 1u);
    // The raw INSERT names no id, so the first row in the new table gets 1. The four BLOB columns
    // come back as the same bytes that were bound.
    EXPECT_EQ(tokens[0], (WsaaTokenRow{1, QStringLiteral("ws_sr_constancia_inscripcion"), QStringLiteral("20123456786"),
                                       nonce, ciphertext, nonce, ciphertext,
                                       QStringLiteral("2026-01-01T12:00:00.000Z"), QStringLiteral("homo"), std::nullopt}));

    const QString status = QStringLiteral("INSERT INTO client_fiscal_status (client_id, ccma_debt_cents, fetched_at, "
                                          "scrape_ok, environment) VALUES (?, ?, '2026-01-01T00:00:00.000Z', ?, ?)");
    EXPECT_TRUE(file.accepts(status, {qint64(4), qint64(123456), qint64(1), QStringLiteral("prod")}));
    // Unlike the token table, this one puts no restriction on the environment text, so "anything"
    // is accepted and later read back unchanged.
    EXPECT_TRUE(file.accepts(status, {qint64(5), qint64(0), qint64(0), QStringLiteral("anything")}));
    // scrape_ok takes 0 and 1, as the two statements above show, but not 2. Client 6 therefore
    // never gets a row, which is why two are expected below.
    EXPECT_FALSE(file.accepts(status, {qint64(6), qint64(0), qint64(2), QStringLiteral("prod")}));
    const auto statuses = runTask(db::selectAll(file.db(), clientFiscalStatusTable(), QStringLiteral("ORDER BY id")));
    ASSERT_EQ(statuses.size(), 2u);
    // tributos_debt_cents is not named in the INSERT and reads as null, while the 123456 cents
    // given for the other debt are kept as they are.
    EXPECT_EQ(statuses[0], (ClientFiscalStatusRow{1, 4, 123456, std::nullopt, QStringLiteral("2026-01-01T00:00:00.000Z"),
                                                  1, QStringLiteral("prod"), std::nullopt}));
    EXPECT_EQ(statuses[1].environment, QStringLiteral("anything"));

    const QString delegation = QStringLiteral("INSERT INTO client_arca_delegation (client_id, service, status) VALUES (4, 'ws', ?)");
    // Leaving status out brings in the default 'unknown', whereas the next statement supplies
    // "maybe" and is refused. The single row read back is thus the one with the default.
    EXPECT_TRUE(file.accepts(QStringLiteral("INSERT INTO client_arca_delegation (client_id, service) VALUES (4, 'ws')")));
    EXPECT_FALSE(file.accepts(delegation, {QStringLiteral("maybe")}));
    const auto delegations = runTask(db::selectAll(file.db(), clientArcaDelegationTable()));
    ASSERT_EQ(delegations.size(), 1u);
    EXPECT_EQ(delegations[0].status, QStringLiteral("unknown"));
}

TEST_F(ArcaTablesTest, ACsrRequestRoundTripsAndChecksItsEnvironment)
{
    const auto request = ArcaCsrRequestTableCompanion::insert(QStringLiteral("20123456786"), QStringLiteral("Estudio"),
                                                              QStringLiteral("tallyra"), QStringLiteral("prod"), 31,
                                                              QStringLiteral("2026-02-01T09:30:00.000Z"));
    const qint64 id = runTask(db::insertRow(file.db(), arcaCsrRequestTable(), request));
    // Comparing whole vectors checks the number of rows and every field at once, so no separate
    // size assertion is needed before an index is used.
    EXPECT_EQ(runTask(db::selectAll(file.db(), arcaCsrRequestTable())),
              std::vector<ArcaCsrRequestRow>({{id, QStringLiteral("20123456786"), QStringLiteral("Estudio"),
                                               QStringLiteral("tallyra"), QStringLiteral("prod"), 31,
                                               QStringLiteral("2026-02-01T09:30:00.000Z"), std::nullopt}}));
    // The copy changes nothing but the environment, and as its id is absent it cannot clash with
    // the row already stored under the key.
    auto other = request;
    other.environment = QStringLiteral("staging");
    EXPECT_THROW(runTask(db::insertRow(file.db(), arcaCsrRequestTable(), other)), db::SqliteException);
}
