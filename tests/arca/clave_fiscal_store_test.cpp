/*
 * Runs the password repository with the concrete cryptography and an on-disk database in a
 * temporary home, and checks what is stored, what is replaced and what reaches the change trail.
 * Tests call the repository and then read the tables with plain SQL, so the stored columns are
 * judged apart from the code that wrote them. The fixture's clock and vault key are shared state:
 * a test moves the clock to tell row times apart, and clears or swaps the key to provoke refusals.
 */
#include "arca/domain/arca_error.h"
#include "arca/infrastructure/audited_arca_clave_fiscal_repository.h"
#include "audit/application/audit_service.h"
#include "audit/infrastructure/sqlite_change_event_repository.h"
#include "db/disk_open.h"
#include "platform/clock.h"
#include "schema/tallyra_database.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "vault/domain/vault_errors.h"
#include "vault/infrastructure/cryptography_impl.h"

#include <gtest/gtest.h>

using namespace tallyra;

namespace {

SecretKeyPtr randomVaultKey()
{
    // Each call draws fresh bytes, so a second key differs from the first; the wrong-key check
    // relies on that.
    QByteArray bytes = secureRandomBytes(32);
    return SecretKey::adopt(bytes);
}

class ClaveFiscalStoreTest : public ::testing::Test {
protected:
    // Members are built in the order of their declaration below: home and clock come before the
    // database and the audit service that need them. The vaultKey callback reads the member at
    // each call, so a test that changes vaultKey affects the next operation without rebuilding the
    // repository.
    ClaveFiscalStoreTest()
        : database(openOnDiskDatabase(home.sharedPaths()))
        , audit(std::make_shared<AuditService>(std::make_shared<SqliteChangeEventRepository>(), clock, database))
        , passwords(AuditedArcaClaveFiscalRepository::Deps{.database = database,
                                                           .crypto = std::make_shared<CryptographyImpl>(),
                                                           .vaultKey = [this] { return vaultKey; },
                                                           .audit = audit,
                                                           .clock = clock})
    {
    }
    // Closes the database while home still exists; members are destroyed after this body, home
    // last.
    ~ClaveFiscalStoreTest() override { database.close(); }

    // Column positions the tests rely on: 1 and 2 username, 3 and 4 password, 5 and 6 notes, each
    // as nonce then ciphertext, then 7 created and 8 updated. The system filter leaves out the
    // client's other logins.
    db::QueryResult rowsOf(qint64 clientId)
    {
        return test::runTask(database.select(
            QStringLiteral("SELECT id, username_nonce, username_ct, password_nonce, password_ct, notes_nonce, "
                           "notes_ct, created_at, updated_at FROM client_credentials WHERE client_id = ? AND "
                           "system = 'arca_client_clave_fiscal' ORDER BY id"),
            {QString::number(clientId)}));
    }
    qint64 countOf(const QString& sql) { return std::get<qint64>(test::runTask(database.select(sql)).scalar()); }
    // Gives one line per change event in id order, built as type, entity id, event and
    // description, so a test can compare the whole history at once.
    QStringList trail()
    {
        const db::QueryResult rows = test::runTask(database.select(QStringLiteral(
            "SELECT entity_type, entity_id, event_type, human_description FROM change_events ORDER BY id")));
        QStringList lines;
        for (const auto& row : rows.rows)
            lines.append(std::get<QString>(row.at(0)) + QLatin1Char(' ') + QString::number(std::get<qint64>(row.at(1)))
                         + QLatin1Char(' ') + std::get<QString>(row.at(2)) + QLatin1Char(' ')
                         + std::get<QString>(row.at(3)));
        return lines;
    }
    template <typename T>
    QString failureText(QCoro::Task<T> task)
    {
        // The caller has already created the task, so this catches errors the task delivers when
        // run, not one thrown while creating it. Success gives a fixed text that no expected
        // refusal equals.
        try {
            test::runTask(std::move(task));
        } catch (const Error& error) {
            return error.toString();
        }
        return QStringLiteral("no failure");
    }

    test::TempHome home;
    std::shared_ptr<ManualClock> clock =
        std::make_shared<ManualClock>(QDateTime(QDate(2025, 4, 3), QTime(8, 30), Qt::UTC));
    TallyraDatabase database;
    std::shared_ptr<AuditService> audit;
    SecretKeyPtr vaultKey = randomVaultKey();
    AuditedArcaClaveFiscalRepository passwords;
};

} // namespace

TEST_F(ClaveFiscalStoreTest, ANewPasswordReplacesTheOlderOneAndKeepsItsCreationTime)
{
    test::runTask(passwords.store(5, SecretText::fromString(u"primera")));
    const db::QueryResult first = rowsOf(5);
    ASSERT_EQ(first.size(), 1u);
    // A full day moves the clock from 2025-04-03 08:30 to 2025-04-04 08:30, which makes a creation
    // time that was carried over distinguishable from a new one.
    clock->advanceSeconds(86400);
    test::runTask(passwords.store(5, SecretText::fromString(u"primera")));
    test::runTask(passwords.store(5, SecretText::fromString(u"contraseña-ñandú €")));

    const db::QueryResult rows = rowsOf(5);
    ASSERT_EQ(rows.size(), 1u) << "older passwords of the client stay behind";
    const auto& row = rows.rows.front();
    EXPECT_EQ(std::get<QByteArray>(row.at(1)).size(), 32) << "the row's own salt";
    EXPECT_NE(std::get<QByteArray>(row.at(1)), std::get<QByteArray>(first.rows.front().at(1)));
    EXPECT_EQ(std::get<QByteArray>(row.at(2)), QByteArray()) << "an empty username blob";
    EXPECT_EQ(std::get<QByteArray>(row.at(3)).size(), 12);
    EXPECT_NE(std::get<QByteArray>(row.at(4)), std::get<QByteArray>(first.rows.front().at(4)));
    // The notes columns are SQL NULL, unlike the username ciphertext, which is present but empty.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(row.at(5)));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(row.at(6)));
    // The row has been replaced twice since the first read, so each replacement has to hand the
    // creation time on.
    EXPECT_EQ(std::get<QString>(row.at(7)), std::get<QString>(first.rows.front().at(7)));
    EXPECT_EQ(std::get<QString>(row.at(8)), QStringLiteral("2025-04-04T08:30:00.000Z"));

    EXPECT_EQ(test::runTask(passwords.decrypt(5)).toString(), QStringLiteral("contraseña-ñandú €"));
    // A replacement is recorded as created too, and the direct SQL reads above leave no line; the
    // accessed entry comes from the one decrypt.
    EXPECT_EQ(trail(),
              (QStringList{
                  QStringLiteral("arca_fiscal_credential 5 created Clave fiscal del cliente guardada"),
                  QStringLiteral("arca_fiscal_credential 5 created Clave fiscal del cliente guardada"),
                  QStringLiteral("arca_fiscal_credential 5 created Clave fiscal del cliente guardada"),
                  QStringLiteral("arca_fiscal_credential 5 accessed Clave fiscal del cliente consultada "
                                 "para scraping"),
              }));
}

TEST_F(ClaveFiscalStoreTest, OnlyTheSameClientsPortalPasswordsAreReplaced)
{
    // The one-byte blobs are placeholders that this test never decrypts; these rows matter only
    // for whether they survive.
    const QString insert = QStringLiteral(
        "INSERT INTO client_credentials (client_id, system, username_nonce, username_ct, password_nonce, "
        "password_ct, created_at, updated_at) VALUES (?, ?, x'01', x'02', x'03', x'04', '2025-01-01T00:00:00.000Z', "
        "'2025-01-01T00:00:00.000Z')");
    // Another login of the same client, and the studio's own key row.
    test::runTask(database.execute(insert, {QStringLiteral("5"), QStringLiteral("AFIP")}));
    test::runTask(database.execute(insert, {QStringLiteral("0"), QStringLiteral("arca_contador_key")}));
    test::runTask(passwords.store(6, SecretText::fromString(u"de-otro-cliente")));
    test::runTask(passwords.store(5, SecretText::fromString(u"a")));
    test::runTask(passwords.store(5, SecretText::fromString(u"b")));

    // Two inserted rows plus one password each for clients 6 and 5. A replacement that ignored
    // system would also drop the AFIP row and give 3; no replacement at all would give 5.
    EXPECT_EQ(countOf(QStringLiteral("SELECT COUNT(*) FROM client_credentials")), 4);
    EXPECT_EQ(test::runTask(passwords.decrypt(6)).toString(), QStringLiteral("de-otro-cliente"));
    EXPECT_EQ(test::runTask(passwords.decrypt(5)).toString(), QStringLiteral("b"));
}

TEST_F(ClaveFiscalStoreTest, RefusalsTouchNeitherTheTableNorTheTrail)
{
    // The key is present here, so a client without a row gets its own error, distinct from the
    // locked one.
    EXPECT_EQ(failureText(passwords.decrypt(9)), QStringLiteral("ScrapingError(ScrapingNoCredentials: clientId=9)"));
    test::runTask(passwords.store(9, SecretText::fromString(u"guardada")));
    const QStringList before = trail();

    // A null key stands for a locked vault. Client 9 has a row by now, so decrypt is refused for
    // the key and not for a missing row.
    vaultKey.reset();
    const QString locked = QStringLiteral("StateError: Vault is locked — cannot access clave fiscal");
    EXPECT_EQ(failureText(passwords.store(9, SecretText::fromString(u"otra"))), locked);
    EXPECT_EQ(failureText(passwords.decrypt(9)), locked);

    // Another vault key cannot open the row, and its read is not recorded.
    vaultKey = randomVaultKey();
    EXPECT_TRUE(failureText(passwords.decrypt(9)).startsWith(QLatin1String("DecryptionAuthError")));
    EXPECT_EQ(trail(), before);
    EXPECT_EQ(countOf(QStringLiteral("SELECT COUNT(*) FROM client_credentials")), 1);
}
