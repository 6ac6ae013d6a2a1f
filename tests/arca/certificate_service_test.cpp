/*
 * Runs CertificateService against an on-disk database, a certificate folder under a temporary home
 * and real cryptography, and checks what an import leaves behind. loadAndValidate checks
 * certificate and key against each other, writes the certificate file, seals the key under the
 * vault key and stores the record; loadPrivateKey goes from a record back to the key. Tests steer
 * the surroundings through fixture members: a null vaultKey means a locked vault, and timers
 * decides when a held passphrase expires. runTask gives a test the result of a task or lets its
 * exception through.
 */
#include "arca_fixtures.h"

#include "arca/application/certificate_service.h"
#include "arca/application/passphrase_cache.h"
#include "arca/domain/arca_error.h"
#include "arca/infrastructure/sqlite_arca_credentials_repository.h"
#include "arca/infrastructure/csr_builder.h"
#include "arca/infrastructure/pem_certificate_parser.h"
#include "arca/infrastructure/rsa_key_pair_generator.h"
#include "arca/infrastructure/sealed_key_rows.h"
#include "db/disk_open.h"
#include "platform/clock.h"
#include "schema/tallyra_database.h"
#include "support/file_modes.h"
#include "support/fstat_hook.h"
#include "support/held_pool.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "support/wait_until.h"
#include "vault/infrastructure/cryptography_impl.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace tallyra;
using namespace tallyra::arca_test;

namespace {

// A null key ends up as the shared RSA key in makeCertificatePem. The dates come from the current
// time, so two calls can give different certificates; a test that needs the same fingerprint twice
// has to reuse the returned text.
QString certificateFor(const QString& cuitText, EVP_PKEY* key = nullptr)
{
    return makeCertificatePem({.subject = {{QStringLiteral("CN"), QStringLiteral("estudio")},
                                           {QStringLiteral("serialNumber"), QStringLiteral("CUIT ") + cuitText}},
                               .key = key});
}

// Timers the test fires by hand.
struct ManualTimers {
    // Entries stay here after their timer is gone; the flag alone tells whether it still runs.
    std::vector<std::pair<std::shared_ptr<bool>, std::function<void()>>> made;
    VaultTimerFactory factory()
    {
        // The requested duration is ignored: time passes only when a test calls fireRunning. The
        // lambda holds this, so the ManualTimers object has to outlive whatever keeps the factory.
        return [this](std::chrono::seconds, std::function<void()> expiry) -> std::unique_ptr<VaultTimer> {
            auto alive = std::make_shared<bool>(true);
            made.emplace_back(alive, std::move(expiry));
            struct Handle final : VaultTimer {
                std::shared_ptr<bool> alive;
                // Destroying the handle cancels the timer. The flag is shared with the entry in
                // made, so that entry goes dead without having to be found or removed.
                ~Handle() override { *alive = false; }
            };
            auto handle = std::make_unique<Handle>();
            handle->alive = alive;
            return handle;
        };
    }
    void fireRunning()
    {
        // Goes through the timers in the order they were made and fires the first live one only.
        // With none alive, nothing happens.
        for (auto& [alive, expiry] : made) {
            if (*alive) {
                // The callback may start new timers, and growing made can move its elements, the
                // running function among them. Calling a copy and returning right after it keeps
                // the loop off references that no longer hold.
                auto run = expiry;
                run();
                return;
            }
        }
    }
};

class CertificateServiceTest : public ::testing::Test {
protected:
    // vaultKey is still null while service is being built. That works because the service gets a
    // function that reads the member when called, and not the key itself; for the same reason a
    // test can lock the vault or swap the key later.
    CertificateServiceTest()
        : database(openOnDiskDatabase(home.sharedPaths()))
        , service(CertificateService::Deps{.credentials = credentials,
                                           .passphrases = passphrases,
                                           .dataFolder = home.productDir(),
                                           .database = &database,
                                           .crypto = std::make_shared<CryptographyImpl>(),
                                           .vaultKey = [this] { return vaultKey; },
                                           .clock = std::make_shared<SystemClock>(),
                                           .parser = std::make_shared<PemCertificateParser>(),
                                           .sealedKeys = std::make_shared<SqliteSealedKeyStore>(),
                                           .credentialsOn = arcaCredentialsOn()})
    {
        QByteArray bytes = secureRandomBytes(32);
        vaultKey = SecretKey::adopt(bytes);
    }
    // Closes the database before the members are destroyed, while the home folder with its files
    // still exists.
    ~CertificateServiceTest() override { database.close(); }

    qint64 count(const QString& table)
    {
        // The table name is joined into the SQL because a name cannot be a bound parameter;
        // callers pass literals.
        return std::get<qint64>(
            test::runTask(database.select(QStringLiteral("SELECT COUNT(*) FROM ") + table)).scalar());
    }
    qsizetype certificateFiles() const
    {
        // A folder that does not exist lists no entries, so this gives 0 before the first import
        // has created it.
        return QDir(home.productDir() + QStringLiteral("/arca/certs")).entryList(QDir::Files).size();
    }
    // An empty result means that the import went through. Exceptions other than CertificateError
    // pass on to the test.
    std::optional<CertificateError> importFailure(const QString& certificate, const QString& key,
                                                  std::optional<Cuit> expected = std::nullopt)
    {
        try {
            test::runTask(service.loadAndValidate(certificate, key, std::nullopt, expected));
        } catch (const CertificateError& error) {
            return error;
        }
        return std::nullopt;
    }

    // Members are built in this order and destroyed in reverse. The database opens inside home,
    // passphrases takes its factory from timers, credentials refers to the database, and service
    // needs all of these, so it has to stay last.
    test::TempHome home;
    TallyraDatabase database;
    ManualTimers timers;
    std::shared_ptr<PassphraseCache> passphrases = std::make_shared<PassphraseCache>(timers.factory());
    std::shared_ptr<SqliteArcaCredentialsRepository> credentials =
        std::make_shared<SqliteArcaCredentialsRepository>(database);
    SecretKeyPtr vaultKey;
    CertificateService service;
};

} // namespace

TEST_F(CertificateServiceTest, RefusalsWriteNothing)
{
    const QString studio = certificateFor(QStringLiteral("20123456786"));
    // The certificate holds the shared key's public half, so the other key cannot belong to it.
    const std::optional<CertificateError> wrongKey = importFailure(studio, pkcs8Pem(otherRsaKey()));
    ASSERT_TRUE(wrongKey);
    EXPECT_TRUE(wrongKey->hasTag(QStringLiteral("KeyMismatch")));
    // Here the key does fit, which leaves the expected CUIT as the only reason to refuse.
    const std::optional<CertificateError> otherCuit =
        importFailure(studio, pkcs8Pem(sharedRsaKey()), Cuit::parse(QStringLiteral("20111111112")));
    ASSERT_TRUE(otherCuit);
    EXPECT_EQ(otherCuit->technicalDetail(), QStringLiteral("CuitMismatch: cert=20123456786 expected=20111111112"));
    EXPECT_EQ(count(QStringLiteral("arca_credentials")), 0);
    EXPECT_EQ(count(QStringLiteral("client_credentials")), 0);
    // Counted before the locked-vault attempt below, which does leave a file.
    EXPECT_EQ(certificateFiles(), 0);

    vaultKey.reset();
    // A locked vault raises StateError and not CertificateError, so importFailure would not catch
    // it.
    try {
        test::runTask(service.loadAndValidate(studio, pkcs8Pem(sharedRsaKey())));
        ADD_FAILURE() << "imported with the vault locked";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("Vault is locked — cannot store the private key. Unlock the vault "
                                 "before running cert setup."));
    }
    // The count was 0 after the first two refusals, so this file comes from the locked attempt
    // alone.
    EXPECT_EQ(certificateFiles(), 1) << "the file is written before the vault is asked";
    EXPECT_EQ(count(QStringLiteral("arca_credentials")), 0);
}

TEST_F(CertificateServiceTest, ImportsSealTheKeyAndReimportingReplacesTheRecord)
{
    const QString first = certificateFor(QStringLiteral("20123456786"));
    // The same CUIT with another key gives another certificate and another fingerprint, hence a
    // record of its own.
    const QString second = certificateFor(QStringLiteral("20123456786"), otherRsaKey());
    const ArcaCredentials a = test::runTask(service.loadAndValidate(first, pkcs1Pem(sharedRsaKey())));
    EXPECT_EQ(a.cuit.digits(), QStringLiteral("20123456786"));
    EXPECT_TRUE(QFile::exists(a.certFilePath));
    EXPECT_TRUE(a.certFilePath.endsWith(a.certFingerprint.value() + QStringLiteral(".crt")));
    const QByteArray sealed = std::get<QByteArray>(
        test::runTask(database.select(QStringLiteral("SELECT password_ct FROM client_credentials"))).scalar());
    // The PEM label readable in the column would mean that the key had been stored unsealed.
    EXPECT_FALSE(sealed.contains("PRIVATE KEY"));

    const ArcaCredentials b = test::runTask(service.loadAndValidate(second, pkcs8Pem(otherRsaKey())));
    // A larger id shows that a new key row was inserted and the old one was not updated in place.
    EXPECT_GT(*b.keyVaultId, *a.keyVaultId);
    // get() gives the certificate imported last, though the first record is still in the table.
    EXPECT_EQ(test::runTask(credentials->get())->certFingerprint, b.certFingerprint);

    // The first certificate again: it becomes current with a new key row instead of failing.
    const ArcaCredentials again = test::runTask(service.loadAndValidate(first, pkcs8Pem(sharedRsaKey())));
    EXPECT_EQ(again.certFingerprint, a.certFingerprint);
    EXPECT_GT(*again.keyVaultId, *b.keyVaultId);
    // Three imports leave two records: the third one reuses the record of the first certificate.
    EXPECT_EQ(count(QStringLiteral("arca_credentials")), 2);
    // One studio key at a time: each import replaced the older key rows.
    const db::QueryResult keys = test::runTask(database.select(QStringLiteral("SELECT id FROM client_credentials")));
    ASSERT_EQ(keys.rows.size(), 1u);
    EXPECT_EQ(std::get<qint64>(keys.rows[0][0]), *again.keyVaultId);
    const RsaPrivateKey loaded = test::runTask(service.loadPrivateKey(again));
    // Loading goes all the way from the row through the unsealing to the parsed key. The second
    // import stored a different key, so this modulus can only come from the third.
    EXPECT_EQ(loaded.modulus().bytes(), keyParam(sharedRsaKey(), OSSL_PKEY_PARAM_RSA_N));
}

TEST_F(CertificateServiceTest, TheCertificateFolderAndFileAreTheUsersAlone)
{
    const test::ScopedUmask mask;
    const ArcaCredentials imported = test::runTask(
        service.loadAndValidate(certificateFor(QStringLiteral("20123456786")), pkcs8Pem(sharedRsaKey())));
    // Both levels are checked, as each folder has its own mode. In octal, 0700 gives the owner
    // alone full access, and 0600 on the file gives the owner reading and writing.
    EXPECT_EQ(test::fileMode(home.productDir() + QStringLiteral("/arca")), 0700);
    EXPECT_EQ(test::fileMode(home.productDir() + QStringLiteral("/arca/certs")), 0700);
    EXPECT_EQ(test::fileMode(imported.certFilePath), 0600);
}

TEST_F(CertificateServiceTest, AFailedRecordWriteKeepsTheOlderKey)
{
    const ArcaCredentials first =
        test::runTask(service.loadAndValidate(certificateFor(QStringLiteral("20123456786")), pkcs8Pem(sharedRsaKey())));
    // The trigger makes SQLite itself refuse the new record, after the certificate and key have
    // passed their checks. It is created once the first import is stored, so only the second one
    // meets it.
    test::runTask(database.execute(QStringLiteral(
        "CREATE TRIGGER refuse_record BEFORE INSERT ON arca_credentials BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    // The exception type does not matter here; the state left in the database does.
    EXPECT_ANY_THROW(test::runTask(service.loadAndValidate(certificateFor(QStringLiteral("20123456786"), otherRsaKey()),
                                                           pkcs8Pem(otherRsaKey()))));
    // The new key row and the removal of the older one went back with the refused record.
    const db::QueryResult keys = test::runTask(database.select(QStringLiteral("SELECT id FROM client_credentials")));
    ASSERT_EQ(keys.rows.size(), 1u);
    EXPECT_EQ(std::get<qint64>(keys.rows[0][0]), *first.keyVaultId);
    // The older record is still the current one, and its key row still opens and parses.
    EXPECT_EQ(*test::runTask(credentials->get()), first);
    EXPECT_NO_THROW(test::runTask(service.loadPrivateKey(first)));
}

TEST_F(CertificateServiceTest, AnEncryptedKeyLoadsOnlyWhileItsPassphraseIsHeld)
{
    // The key stays under its own passphrase inside the vault's seal, so loading it takes both the
    // vault key and the passphrase.
    const QString encrypted = encryptedPkcs8Pem(sharedRsaKey(), EVP_aes_256_cbc(), "clave-del-estudio");
    const ArcaCredentials stored = test::runTask(service.loadAndValidate(
        certificateFor(QStringLiteral("20123456786")), encrypted, QStringLiteral("clave-del-estudio")));
    // No passphrase is passed in: the import left it in the cache, and loadPrivateKey finds it
    // there.
    EXPECT_NO_THROW(test::runTask(service.loadPrivateKey(stored)));

    timers.fireRunning(); // 30 idle minutes
    try {
        // The vault is still open and the key row still exists, so what fails is reading the
        // encrypted PEM. That gives InvalidFormat and not the CertificateMissing of the next test.
        test::runTask(service.loadPrivateKey(stored));
        ADD_FAILURE() << "loaded without passphrase";
    } catch (const CertificateError& error) {
        EXPECT_TRUE(error.hasTag(QStringLiteral("InvalidFormat"))) << qPrintable(error.toString());
    }
}

TEST_F(CertificateServiceTest, LoadingTheKeyFailsAsAMissingCertificate)
{
    const ArcaCredentials stored =
        test::runTask(service.loadAndValidate(certificateFor(QStringLiteral("20123456786")), pkcs8Pem(sharedRsaKey())));
    // Copies of a working record, each spoiled in one field; the database itself is left alone.
    ArcaCredentials withoutKey = stored;
    withoutKey.keyVaultId.reset();
    ArcaCredentials missingRow = stored;
    // The database is new and has seen one import, so no key row has this id.
    missingRow.keyVaultId = 999;
    const struct {
        const char* name;
        ArcaCredentials credentials;
        bool locked;
        QString detail;
    } cases[] = {
        {"no key row id", withoutKey, false, QStringLiteral("CertificateMissing: path=key_vault_id is null")},
        {"vault locked", stored, true, QStringLiteral("CertificateMissing: path=Bóveda bloqueada")},
        {"row gone", missingRow, false, QStringLiteral("CertificateMissing: path=Vault row id=999 not found")},
    };
    // Kept so that the case after the locked one gets the same key back.
    const SecretKeyPtr key = vaultKey;
    for (const auto& c : cases) {
        vaultKey = c.locked ? nullptr : key;
        try {
            test::runTask(service.loadPrivateKey(c.credentials));
            ADD_FAILURE() << c.name;
        } catch (const CertificateError& error) {
            // Only the start is compared, so the detail may go on after the reason.
            EXPECT_TRUE(error.technicalDetail().startsWith(c.detail)) << c.name << ": " << qPrintable(error.toString());
        }
    }
    // With a second random key the row is found but its seal does not open. The detail ends with
    // the cause, which is not compared.
    QByteArray otherBytes = secureRandomBytes(32);
    vaultKey = SecretKey::adopt(otherBytes);
    try {
        test::runTask(service.loadPrivateKey(stored));
        ADD_FAILURE() << "opened under another key";
    } catch (const CertificateError& error) {
        EXPECT_TRUE(error.technicalDetail().startsWith(
            QStringLiteral("CertificateMissing: path=Key PEM decryption failed (vault key mismatch?): ")));
    }
}

// The certificate's folders are the data folder's own: a link planted at "arca" is replaced by the
// program's folder, and what it pointed to keeps its files and its mode.
TEST_F(CertificateServiceTest, ALinkAtTheCertificateFolderIsReplacedNotFollowed)
{
    const QString elsewhere = home.root() + QStringLiteral("/otra");
    // The target has a "certs" folder too, so code that followed the link would find a place ready
    // to write into.
    ASSERT_TRUE(QDir().mkpath(elsewhere + QStringLiteral("/certs")));
    // These flags make 0705, unlike the 0700 the program gives its own folders, so a change of
    // mode made through the link would show in the last check.
    ASSERT_TRUE(QFile::setPermissions(elsewhere,
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadOther | QFileDevice::ExeOther));
    ASSERT_TRUE(QDir().mkpath(home.productDir()));
    ASSERT_TRUE(QFile::link(elsewhere, home.productDir() + QStringLiteral("/arca")));

    const ArcaCredentials imported =
        test::runTask(service.loadAndValidate(certificateFor(QStringLiteral("20123456786")), pkcs8Pem(sharedRsaKey())));
    // isSymLink looks at the entry itself and not at what it points to.
    EXPECT_FALSE(QFileInfo(home.productDir() + QStringLiteral("/arca")).isSymLink());
    EXPECT_TRUE(imported.certFilePath.startsWith(home.productDir() + QStringLiteral("/arca/certs/")));
    EXPECT_TRUE(QFileInfo::exists(imported.certFilePath));
    // Nothing was written through the link before it was replaced.
    EXPECT_TRUE(QDir(elsewhere + QStringLiteral("/certs")).isEmpty());
    EXPECT_EQ(test::fileMode(elsewhere), 0705);
}

// The stored certificate file is written and synced on the work pool, never on the window's thread.
TEST_F(CertificateServiceTest, TheCertificateFileIsWrittenOffTheWindowsThread)
{
    // The watch has to be in place before the import starts, or the calls it should count go by
    // unseen.
    const test::fstat_hook::Watch watch(".crt.part");
    const ArcaCredentials imported =
        test::runTask(service.loadAndValidate(certificateFor(QStringLiteral("20123456786")), pkcs8Pem(sharedRsaKey())));
    EXPECT_TRUE(QFileInfo::exists(imported.certFilePath));
    // Zero on the main thread would also hold if no call had been seen at all, so the next line
    // asks for some from other threads.
    EXPECT_EQ(test::fstat_hook::onMainThread.load(), 0);
    EXPECT_GT(test::fstat_hook::onOtherThreads.load(), 0);
}

// Reading the chosen files, parsing and storing them: none of it waits for Qt's global pool, which
// the window's painting needs.
TEST_F(CertificateServiceTest, AnImportNeedsNoneOfQtsGlobalPool)
{
    const QString certificatePath = home.root() + QStringLiteral("/estudio.crt");
    const QString keyPath = home.root() + QStringLiteral("/estudio.key");
    for (const auto& [path, text] : {std::pair{certificatePath, certificateFor(QStringLiteral("20123456786"))},
                                     std::pair{keyPath, pkcs8Pem(sharedRsaKey())}}) {
        // The file leaves scope at the end of each turn, which flushes and closes it before the
        // import reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
    // Stays held until the end of the test. Work the import queued on that pool would not get to
    // run, and the wait below would reach its limit.
    const test::HeldPool held(test::qtGlobalPool());
    // The coroutine gets its own reference to this, so the place for the result stays valid even
    // if the wait gives up first.
    auto imported = std::make_shared<std::optional<ArcaCredentials>>();
    // The lambda captures nothing, because captures live in the lambda object while parameters are
    // copied into the coroutine's frame, where they last across suspensions.
    const auto importing = [](CertificateService* certificates, QString certificate, QString key,
                              std::shared_ptr<std::optional<ArcaCredentials>> into) -> QCoro::Task<void> {
        // The steps run one after the other: the certificate is read, then the key, and only then
        // are both stored.
        auto readingCertificate = CertificateService::readChosenFile(certificate, CertificateFileKind::certificate);
        const QString certificateText = co_await std::move(readingCertificate);
        auto readingKey = CertificateService::readChosenFile(key, CertificateFileKind::privateKey);
        const QString keyText = co_await std::move(readingKey);
        auto storing = certificates->loadAndValidate(certificateText, keyText);
        *into = co_await std::move(storing);
    };
    QCoro::Task<void> running = importing(&service, certificatePath, keyPath, imported);
    // Allows 30 seconds; an import that is stuck ends as a failed expectation and not as a test
    // that hangs.
    EXPECT_TRUE(test::waitUntil([&] { return imported->has_value(); }, 30000));
}

// The user who picks a link means what it points at: a certificate and a key are read through
// theirs, and a link to a FIFO or to a device is refused at once, the detail naming the link.
TEST_F(CertificateServiceTest, AChosenLinkIsReadAsWhatItPointsAt)
{
    const QString certificate = certificateFor(QStringLiteral("20123456786"));
    const QString key = pkcs8Pem(sharedRsaKey());
    // EXPECT is used because a failing ASSERT returns without a value, which does not compile in a
    // lambda that returns one.
    const auto linkTo = [this](const QString& target, const QString& name) {
        const QString link = home.root() + QLatin1Char('/') + name;
        EXPECT_TRUE(QFile::link(target, link));
        return link;
    };
    const auto fileWith = [this](const QString& name, const QString& text) {
        const QString path = home.root() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        return path;
    };
    // Equal text shows both that the link was followed and that the PEM came through unchanged.
    EXPECT_EQ(test::runTask(CertificateService::readChosenFile(
                  linkTo(fileWith(QStringLiteral("estudio.crt"), certificate), QStringLiteral("atajo.crt")),
                  CertificateFileKind::certificate)),
              certificate);
    EXPECT_EQ(test::runTask(CertificateService::readChosenFile(
                  linkTo(fileWith(QStringLiteral("estudio.key"), key), QStringLiteral("atajo.key")),
                  CertificateFileKind::privateKey)),
              key);

    const QString pipe = home.root() + QStringLiteral("/tuberia");
    // An ordinary blocking open of a FIFO for reading waits for a writer, and none comes here, so
    // the refusal has to happen without that wait.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // /dev/zero yields bytes without end, so reading it to its end would not finish; it has to be
    // refused for what it is.
    const struct {
        QString link;
        QString said;
    } refused[] = {
        {linkTo(pipe, QStringLiteral("enlace.crt")), QStringLiteral("Es una tubería (FIFO), no un archivo.")},
        {linkTo(QStringLiteral("/dev/zero"), QStringLiteral("cero.crt")), QStringLiteral("Es un dispositivo, no un archivo.")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.link.toStdString());
        try {
            test::runTask(CertificateService::readChosenFile(c.link, CertificateFileKind::certificate));
            ADD_FAILURE() << "a link to what is no file was read";
        } catch (const CertificateError& error) {
            // The first sentence names what the link leads to; the advice after it is the same in
            // both cases.
            EXPECT_EQ(error.userMessage(), c.said + QStringLiteral(" Elegí el archivo del certificado o de la clave."));
            // The detail has to hold the path the user picked, so the link's own and not just its
            // target's.
            EXPECT_TRUE(error.technicalDetail().contains(c.link)) << error.technicalDetail().toStdString();
        }
    }
}
