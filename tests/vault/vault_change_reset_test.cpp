#include "vault_test_support.h"

#include "shared/logging/scoped_log_capture.h"
#include "vault/infrastructure/cryptography_impl.h"
#include "vault/infrastructure/sqlite_master_key_meta_repository.h"
#include "vault/vault_module_internals.h"

using namespace tallyra;
using tallyra::test::failureOf;
using tallyra::test::runTask;

namespace {

const QString kOld = QStringLiteral("maestra-1234");
const QString kNew = QStringLiteral("nueva-clave-5678");

struct SealedColumns {
    qint64 id = 0;
    QString system;
    db::SqlValue usernameNonce, usernameCt, passwordNonce, passwordCt, notesNonce, notesCt;
    QString updatedAt;
};

QByteArray blob(const db::SqlValue& value)
{
    return std::holds_alternative<QByteArray>(value) ? std::get<QByteArray>(value) : QByteArray();
}

class VaultChangeTest : public ::testing::Test {
protected:
    void SetUp() override { db.setUp(kOld); }

    VaultStateNotifier& vault() { return db.notifier(); }

    std::vector<SealedColumns> columns()
    {
        const db::QueryResult result =
            db.query(QStringLiteral("SELECT id, system, username_nonce, username_ct, password_nonce, password_ct, "
                                    "notes_nonce, notes_ct, updated_at FROM client_credentials ORDER BY id"));
        std::vector<SealedColumns> all;
        for (const auto& row : result.rows) {
            all.push_back({std::get<qint64>(row[0]), std::get<QString>(row[1]), row[2], row[3], row[4], row[5],
                           row[6], row[7], std::get<QString>(row[8])});
        }
        return all;
    }

    // The tax-agency rows, written the way that integration writes them.
    void addTaxAgencyRows()
    {
        CryptographyImpl crypto;
        const SecretKeyPtr key = vault().key();
        const QString now = QStringLiteral("2025-03-01T10:00:00.000Z");
        const QString insert = QStringLiteral(
            "INSERT INTO client_credentials (client_id, system, username_nonce, username_ct, password_nonce, "
            "password_ct, notes_nonce, notes_ct, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, NULL, NULL, ?, ?)");
        for (const char* system : {kTaxAgencyStudioKeySystem, kTaxAgencyPendingKeySystem}) {
            const SealedField pem = crypto.encryptField(*key, QByteArray("-----BEGIN PRIVATE KEY-----estudio"));
            db.exec(insert, {QStringLiteral("0"), QString::fromLatin1(system), QByteArray(""), QByteArray(""),
                             pem.nonce, pem.ciphertext, now, now});
        }
        const QByteArray salt = freshSalt();
        const SecretKeyPtr subKey = deriveSubKey(*key, salt);
        const SealedField portal = crypto.encryptField(*subKey, QByteArray("clave-portal-cliente"));
        db.exec(insert, {QStringLiteral("7"), QString::fromLatin1(kTaxAgencyPortalPasswordSystem), salt,
                         QByteArray(""), portal.nonce, portal.ciphertext, now, now});
    }

    test::VaultDatabase db;
};

} // namespace

TEST_F(VaultChangeTest, WithoutCredentialsOnlyTheMasterRowChanges)
{
    const std::optional<MasterKeyMeta> before = runTask(SqliteMasterKeyMetaRepository().load(db.database));
    db.clock->advanceSeconds(3600);
    runTask(vault().changeMasterPassword(db.credentials(), db.database, SecretText::fromString(kOld),
                                         SecretText::fromString(kNew)));
    const std::optional<MasterKeyMeta> after = runTask(SqliteMasterKeyMetaRepository().load(db.database));
    EXPECT_NE(after->kdfSalt, before->kdfSalt);
    EXPECT_NE(after->verifierNonce, before->verifierNonce);
    EXPECT_EQ(after->createdAt, before->createdAt);
    EXPECT_EQ(after->lastChangedAt, db.clock->nowUtc());
    EXPECT_TRUE(vault().state().isUnlocked());
    vault().lock();
    EXPECT_EQ(failureOf(vault().unlock(SecretText::fromString(kOld))),
              QStringLiteral("WrongMasterPasswordError: incorrect master password"));
    runTask(vault().unlock(SecretText::fromString(kNew)));
    EXPECT_TRUE(vault().state().isUnlocked());
}

TEST_F(VaultChangeTest, EveryRowKindIsResealedUnderTheNewKey)
{
    db.add(QStringLiteral("7"), QStringLiteral("AFIP"), QStringLiteral("20-12345678-6"), QStringLiteral("secreto-uno"),
           QStringLiteral("Principal"), QStringLiteral("nota reservada"));
    db.add(QStringLiteral("7"), QStringLiteral("ARBA"), QStringLiteral("usuario-dos"), QStringLiteral("secreto-dos"));
    addTaxAgencyRows();
    const std::vector<SealedColumns> before = columns();
    ASSERT_EQ(before.size(), 5u);
    const SecretKeyPtr oldKey = vault().key();
    db.clock->advanceSeconds(90);
    runTask(vault().changeMasterPassword(db.credentials(), db.database, SecretText::fromString(kOld),
                                         SecretText::fromString(kNew)));

    const SecretKeyPtr newKey = vault().key();
    ASSERT_NE(newKey, oldKey);
    const std::vector<SealedColumns> after = columns();
    ASSERT_EQ(after.size(), before.size());
    CryptographyImpl crypto;
    for (std::size_t i = 0; i < after.size(); ++i) {
        const SealedColumns& was = before[i];
        const SealedColumns& now = after[i];
        SCOPED_TRACE(now.system.toStdString());
        EXPECT_EQ(now.updatedAt, QStringLiteral("2025-03-10T12:01:30.000Z"));
        EXPECT_NE(blob(now.passwordNonce), blob(was.passwordNonce));
        EXPECT_NE(blob(now.passwordCt), blob(was.passwordCt));
        if (now.system == QLatin1String(kTaxAgencyPortalPasswordSystem)) {
            const SecretKeyPtr subKey = deriveSubKey(*newKey, blob(now.usernameNonce));
            EXPECT_EQ(crypto.decryptField(*subKey, blob(now.passwordNonce), blob(now.passwordCt)),
                      QByteArray("clave-portal-cliente"));
            EXPECT_EQ(blob(now.usernameCt), QByteArray());
        } else if (now.system.startsWith(QLatin1String("arca_contador_key"))) {
            EXPECT_EQ(crypto.decryptField(*newKey, blob(now.passwordNonce), blob(now.passwordCt)),
                      QByteArray("-----BEGIN PRIVATE KEY-----estudio"));
            EXPECT_EQ(blob(now.usernameNonce), QByteArray());
        } else {
            EXPECT_NE(blob(now.usernameNonce), blob(was.usernameNonce));
        }
        EXPECT_EQ(db::isNull(now.notesNonce), db::isNull(was.notesNonce));
        EXPECT_EQ(db::isNull(now.notesCt), db::isNull(was.notesCt));
        if (!db::isNull(was.notesNonce)) {
            EXPECT_NE(blob(now.notesNonce), blob(was.notesNonce));
        }
    }
    const QList<Credential> logins = runTask(db.credentials().findByClient(db.database, QStringLiteral("7")));
    ASSERT_EQ(logins.size(), 2);
    EXPECT_EQ(logins[0].password.toString(), QStringLiteral("secreto-uno"));
    ASSERT_TRUE(logins[0].notes);
    EXPECT_EQ(logins[0].notes->toString(), QStringLiteral("nota reservada"));
    EXPECT_EQ(logins[1].username.toString(), QStringLiteral("usuario-dos"));
    EXPECT_FALSE(logins[1].notes);
}

TEST_F(VaultChangeTest, AWrongCurrentPasswordOrALockedVaultChangesNothing)
{
    db.add(QStringLiteral("7"), QStringLiteral("AFIP"), QStringLiteral("u"), QStringLiteral("p"));
    const std::vector<SealedColumns> before = columns();
    const SecretKeyPtr key = vault().key();
    EXPECT_EQ(failureOf(vault().changeMasterPassword(db.credentials(), db.database, SecretText::fromString(u"otra"),
                                                     SecretText::fromString(kNew))),
              QStringLiteral("WrongMasterPasswordError: incorrect master password"));
    EXPECT_EQ(vault().key(), key);
    vault().lock();
    EXPECT_EQ(failureOf(vault().changeMasterPassword(db.credentials(), db.database, SecretText::fromString(kOld),
                                                     SecretText::fromString(kNew))),
              QStringLiteral("VaultLockedError: vault is locked"));
    const std::vector<SealedColumns> after = columns();
    EXPECT_EQ(blob(after[0].passwordCt), blob(before[0].passwordCt));
    EXPECT_EQ(after[0].updatedAt, before[0].updatedAt);
    runTask(vault().unlock(SecretText::fromString(kOld)));
}

TEST_F(VaultChangeTest, DamagedRowsStayAsTheyWereAndAreNamedWhileTheOthersMove)
{
    db.add(QStringLiteral("7"), QStringLiteral("AFIP"), QStringLiteral("u"), QStringLiteral("p"));
    db.add(QStringLiteral("8"), QStringLiteral("ARBA"), QStringLiteral("u2"), QStringLiteral("p2"), QStringLiteral("CABA"));
    db.add(QStringLiteral("9"), QStringLiteral("AGIP"), QStringLiteral("u3"), QStringLiteral("p3"));
    addTaxAgencyRows();
    // A sealed field that does not open, one stored as text, a studio key whose seal was altered.
    db.exec(QStringLiteral("UPDATE client_credentials SET password_ct = ? WHERE system = 'ARBA'"),
            {QByteArray(20, '\x01')});
    db.exec(QStringLiteral("UPDATE client_credentials SET username_ct = 'texto' WHERE system = 'AGIP'"));
    db.exec(QStringLiteral("UPDATE client_credentials SET password_ct = ? WHERE system = 'arca_contador_key'"),
            {QByteArray(48, '\x02')});
    const std::vector<SealedColumns> before = columns();
    db.clock->advanceSeconds(90);

    const QList<UnresealedCredential> skipped = runTask(vault().changeMasterPassword(
        db.credentials(), db.database, SecretText::fromString(kOld), SecretText::fromString(kNew)));
    ASSERT_EQ(skipped.size(), 3);
    EXPECT_EQ(skipped[0].system, QStringLiteral("ARBA"));
    EXPECT_EQ(skipped[0].label, std::optional<QString>(QStringLiteral("CABA")));
    EXPECT_EQ(skipped[0].clientId, QStringLiteral("8"));
    EXPECT_EQ(skipped[1].system, QStringLiteral("AGIP"));
    EXPECT_EQ(skipped[2].system, QString::fromLatin1(kTaxAgencyStudioKeySystem));

    const std::vector<SealedColumns> after = columns();
    for (std::size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(after[i].system.toStdString());
        const bool damaged = std::any_of(skipped.begin(), skipped.end(),
                                         [&](const UnresealedCredential& row) { return row.id == after[i].id; });
        EXPECT_EQ(blob(after[i].passwordCt) == blob(before[i].passwordCt), damaged);
        EXPECT_EQ(after[i].updatedAt == before[i].updatedAt, damaged);
    }
    // The new password is in force and the readable rows open under it.
    vault().lock();
    runTask(vault().unlock(SecretText::fromString(kNew)));
    EXPECT_EQ(runTask(db.credentials().findByClient(db.database, QStringLiteral("7")))[0].password.toString(),
              QStringLiteral("p"));
    EXPECT_TRUE(runTask(db.credentials().findByClient(db.database, QStringLiteral("8")))[0].unreadable);
}

TEST_F(VaultChangeTest, WhenNoRowOpensNothingChanges)
{
    db.add(QStringLiteral("8"), QStringLiteral("ARBA"), QStringLiteral("u2"), QStringLiteral("p2"));
    db.exec(QStringLiteral("UPDATE client_credentials SET password_ct = ? WHERE system = 'ARBA'"),
            {QByteArray(20, '\x01')});
    const std::vector<SealedColumns> before = columns();
    const QString failure = failureOf(vault().changeMasterPassword(
        db.credentials(), db.database, SecretText::fromString(kOld), SecretText::fromString(kNew)));
    EXPECT_EQ(failure, QStringLiteral("BulkReencryptError: DecryptionAuthError: GCM authentication tag mismatch"));
    EXPECT_TRUE(vault().state().isUnlocked());
    EXPECT_EQ(columns()[0].updatedAt, before[0].updatedAt);
    vault().lock();
    runTask(vault().unlock(SecretText::fromString(kOld)));
}

TEST_F(VaultChangeTest, ALockDuringTheChangeWinsAndWritesNothing)
{
    db.add(QStringLiteral("7"), QStringLiteral("AFIP"), QStringLiteral("u"), QStringLiteral("p"));
    const std::vector<SealedColumns> before = columns();
    auto changing = vault().changeMasterPassword(db.credentials(), db.database, SecretText::fromString(kOld),
                                                 SecretText::fromString(kNew));
    vault().lock();
    EXPECT_EQ(failureOf(std::move(changing)), QStringLiteral("VaultLockedError: vault is locked"));
    EXPECT_EQ(vault().state().kind(), VaultStateKind::locked);
    EXPECT_EQ(blob(columns()[0].passwordCt), blob(before[0].passwordCt));
    runTask(vault().unlock(SecretText::fromString(kOld)));
}

TEST_F(VaultChangeTest, ResetDestroysEveryRowAndRecordsTheCount)
{
    db.add(QStringLiteral("7"), QStringLiteral("AFIP"), QStringLiteral("u"), QStringLiteral("p"));
    db.add(QStringLiteral("7"), QStringLiteral("ARBA"), QStringLiteral("u"), QStringLiteral("p"));
    addTaxAgencyRows();
    db.exec(QStringLiteral("DELETE FROM client_credentials WHERE system = 'arca_contador_key_pending'"));
    EXPECT_FALSE(failureOf(vault().unlock(SecretText::fromString(u"equivocada"))).isEmpty());
    EXPECT_EQ(vault().failedAttempts(), 1);
    const std::size_t eventsBefore = db.events().size();
    EXPECT_EQ(runTask(db.vault.resetService().countCredentials()), 4);
    EXPECT_EQ(runTask(db.vault.resetService().resetVault()), 4);
    EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM client_credentials")), 0);
    EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM master_key_meta")), 0);
    EXPECT_EQ(vault().state().kind(), VaultStateKind::notInitialized);
    EXPECT_EQ(vault().failedAttempts(), 0);
    EXPECT_FALSE(db.timers.running());
    const std::vector<ChangeEvent> events = db.events();
    ASSERT_EQ(events.size(), eventsBefore + 1);
    EXPECT_EQ(events.back().entityType(), ChangeEventEntityType::credentialVault);
    EXPECT_EQ(events.back().entityId(), 1);
    EXPECT_EQ(events.back().eventType(), ChangeEventType::deleted);
    EXPECT_EQ(events.back().humanDescription(), QStringLiteral("Bóveda vaciada — 4 credenciales destruidas"));
    // A new vault can be set up afterwards.
    runTask(vault().setup(SecretText::fromString(kNew)));
    EXPECT_TRUE(vault().state().isUnlocked());
}

TEST_F(VaultChangeTest, ResetWithoutAVaultTouchesNothing)
{
    runTask(db.vault.resetService().resetVault());
    const std::size_t events = db.events().size();
    EXPECT_EQ(runTask(db.vault.resetService().resetVault()), 0);
    EXPECT_EQ(db.events().size(), events);
    EXPECT_THROW(vault().markReset(), VaultNotInitializedError);
}

TEST_F(VaultChangeTest, ResetStandsWhenItsAuditRecordFails)
{
    class FailingAudit final : public AuditServicePort {
    public:
        QCoro::Task<qint64> recordEvent(RecordEventRequest) override
        {
            throw StateError(QStringLiteral("audit store unavailable"));
            co_return 0;
        }
        QCoro::Task<qint64> recordEventOn(db::Executor&, RecordEventRequest) override { co_return 0; }
        QCoro::Task<std::vector<ChangeEvent>> listAll(ChangeEventFilter) override { co_return {}; }
        QCoro::Task<std::vector<ChangeEvent>> listForEntity(ChangeEventEntityType, qint64) override { co_return {}; }
    };
    db.add(QStringLiteral("7"), QStringLiteral("AFIP"), QStringLiteral("u"), QStringLiteral("p"));
    VaultStateNotifier* notifier = &vault();
    VaultResetService service({&db.database, internals(db.vault).masterKeys(),
                               [notifier] { return notifier->state().kind(); }, [notifier] { notifier->markReset(); },
                               std::make_shared<FailingAudit>()});
    ScopedLogCapture capture;
    EXPECT_EQ(runTask(service.resetVault()), 1);
    EXPECT_EQ(vault().state().kind(), VaultStateKind::notInitialized);
    const QList<LogRecord> logged = capture.recordsOf(QStringLiteral("tallyra.vault.reset"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].message.contains(QStringLiteral("audit emit failed POST-COMMIT")));
    EXPECT_TRUE(logged[0].hasError());
}
