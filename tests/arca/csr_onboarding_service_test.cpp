#include "arca_fixtures.h"
#include "openssl_cli.h"

#include "arca/application/certificate_service.h"
#include "arca/application/csr_onboarding_service.h"
#include "arca/domain/certificate_file.h"
#include "arca/domain/der.h"
#include "arca/application/passphrase_cache.h"
#include "arca/domain/arca_error.h"
#include "arca/infrastructure/sqlite_arca_credentials_repository.h"
#include "arca/infrastructure/csr_builder.h"
#include "arca/infrastructure/pem_certificate_parser.h"
#include "arca/infrastructure/rsa_key_pair_generator.h"
#include "arca/infrastructure/sealed_key_rows.h"
#include "arca/infrastructure/sqlite_arca_csr_request_repository.h"
#include "db/disk_open.h"
#include "platform/clock.h"
#include "schema/tallyra_database.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "vault/domain/credential.h"
#include "vault/infrastructure/cryptography_impl.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace tallyra;
using namespace tallyra::arca_test;

namespace {

const QString kStudioCuit = QStringLiteral("20123456786");

QString issuedFor(const QString& cuitDigits, EVP_PKEY* key, QByteArray* der = nullptr)
{
    return makeCertificatePem({.subject = {{QStringLiteral("O"), QStringLiteral("Estudio Contable")},
                                           {QStringLiteral("CN"), QStringLiteral("contador_principal")},
                                           {QStringLiteral("serialNumber"), QStringLiteral("CUIT ") + cuitDigits}},
                               .key = key},
                              der);
}

class CsrOnboardingTest : public ::testing::Test {
protected:
    CsrOnboardingTest()
        : database(openOnDiskDatabase(home.sharedPaths()))
    {
        QByteArray bytes = secureRandomBytes(32);
        vaultKey = SecretKey::adopt(bytes);
        certificates = std::make_shared<CertificateService>(
            CertificateService::Deps{.credentials = std::make_shared<SqliteArcaCredentialsRepository>(database),
                                     .passphrases = std::make_shared<PassphraseCache>(),
                                     .dataFolder = home.productDir(),
                                     .database = &database,
                                     .crypto = crypto,
                                     .vaultKey = [this] { return vaultKey; },
                                     .clock = clock,
                                     .parser = std::make_shared<PemCertificateParser>(),
                                     .sealedKeys = std::make_shared<SqliteSealedKeyStore>(),
                                     .credentialsOn = arcaCredentialsOn()});
        service = makeService();
    }
    ~CsrOnboardingTest() override { database.close(); }

    // A new service over the same file, as after a restart.
    std::unique_ptr<CsrOnboardingService> makeService()
    {
        return std::make_unique<CsrOnboardingService>(CsrOnboardingService::Deps{
            .requests = std::make_shared<SqliteArcaCsrRequestRepository>(),
            .crypto = crypto,
            .certificates = certificates,
            .database = &database,
            .vaultKey = [this] { return vaultKey; },
            .clock = clock,
            // The shared fixture key: certificates for it are made with OpenSSL's own API.
            .generateKey = [this]() -> QCoro::Task<QString> {
                ++keysGenerated;
                co_return pkcs8Pem(sharedRsaKey());
            },
            .requestBuilder = std::make_shared<CsrRequestBuilder>()});
    }

    CsrOnboardingRecord generate(const QString& cuit = kStudioCuit)
    {
        return test::runTask(service->generateAndBuildCsr(
            ArcaEnvironment::prod,
            CsrSubject(Cuit::parse(cuit), QStringLiteral("Estudio Contable"), QStringLiteral("contador_principal"))));
    }

    qint64 count(const QString& sql)
    {
        return std::get<qint64>(test::runTask(database.select(sql)).scalar());
    }
    qint64 requests() { return count(QStringLiteral("SELECT COUNT(*) FROM arca_csr_request")); }
    qint64 keyRows(const char* system)
    {
        return std::get<qint64>(test::runTask(database.select(QStringLiteral("SELECT COUNT(*) FROM client_credentials "
                                                                              "WHERE client_id = '0' AND system = ?"),
                                                               {QString::fromLatin1(system)}))
                                    .scalar());
    }

    std::optional<CertificateError> ingestFailure(const QString& pem)
    {
        try {
            test::runTask(service->ingestIssuedCert(pem));
        } catch (const CertificateError& error) {
            return error;
        }
        return std::nullopt;
    }

    test::TempHome home;
    TallyraDatabase database;
    std::shared_ptr<CryptoService> crypto = std::make_shared<CryptographyImpl>();
    std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();
    SecretKeyPtr vaultKey;
    std::shared_ptr<CertificateService> certificates;
    std::unique_ptr<CsrOnboardingService> service;
    int keysGenerated = 0;
};

} // namespace

TEST_F(CsrOnboardingTest, GeneratingStoresTheRequestAndTheSealedKeyAndRefusesASecondOne)
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const CsrOnboardingRecord made = generate();
    ASSERT_TRUE(made.csrPem);
    EXPECT_EQ(made.environment, ArcaEnvironment::prod);

    // The request is one openssl accepts, with the studio's data in its subject.
    const QString csrPath = home.root() + QStringLiteral("/check.csr");
    test::runTask(service->exportCsrToFile(*made.csrPem, csrPath));
    const OpensslRun verified = runOpenssl({QStringLiteral("req"), QStringLiteral("-in"), csrPath,
                                            QStringLiteral("-noout"), QStringLiteral("-verify"),
                                            QStringLiteral("-subject")});
    EXPECT_EQ(verified.exitCode, 0) << verified.output.toStdString();
    EXPECT_TRUE(verified.output.contains("CUIT 20123456786")) << verified.output.toStdString();

    const db::QueryResult row = test::runTask(database.select(QStringLiteral(
        "SELECT cuit, organization_name, common_name, environment, pending_key_vault_id FROM arca_csr_request")));
    ASSERT_EQ(row.rows.size(), 1u);
    EXPECT_EQ(std::get<QString>(row.rows[0][0]), kStudioCuit);
    EXPECT_EQ(std::get<QString>(row.rows[0][3]), QStringLiteral("prod"));
    EXPECT_EQ(std::get<qint64>(row.rows[0][4]), made.pendingKeyVaultId);

    // The pending key is sealed: neither the row nor the file holds it in the clear.
    const db::QueryResult sealed = test::runTask(database.select(
        QStringLiteral("SELECT password_ct, username_ct FROM client_credentials WHERE id = ?"),
        {made.pendingKeyVaultId}));
    ASSERT_EQ(sealed.rows.size(), 1u);
    EXPECT_FALSE(std::get<QByteArray>(sealed.rows[0][0]).contains("PRIVATE KEY"));
    EXPECT_TRUE(std::get<QByteArray>(sealed.rows[0][1]).isEmpty());
    const QDir product(home.productDir());
    const QStringList files = product.entryList({QStringLiteral("tallyra.db*")}, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        QFile file(product.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_FALSE(file.readAll().contains("PRIVATE KEY")) << name.toStdString();
    }

    const std::optional<CsrOnboardingRecord> resumed = test::runTask(makeService()->getInProgressRequest());
    ASSERT_TRUE(resumed);
    EXPECT_FALSE(resumed->csrPem);
    EXPECT_EQ(resumed->subject, made.subject);
    EXPECT_EQ(resumed->pendingKeyVaultId, made.pendingKeyVaultId);
    // Stored inside the transaction; the returned record's time is taken after it.
    EXPECT_GE(resumed->createdAt.toSecsSinceEpoch(), before.toSecsSinceEpoch());
    EXPECT_LE(resumed->createdAt.toSecsSinceEpoch(), made.createdAt.toSecsSinceEpoch());
    EXPECT_TRUE(resumed->toString().endsWith(QStringLiteral("hasCsrPem: false)")));

    try {
        generate();
        ADD_FAILURE() << "a second request was made";
    } catch (const CsrOnboardingConflictException& conflict) {
        EXPECT_FALSE(conflict.existing().csrPem);
        EXPECT_EQ(conflict.toString(),
                  QStringLiteral("CsrOnboardingConflictException(vaultId=%1)").arg(made.pendingKeyVaultId));
    }
    EXPECT_EQ(keysGenerated, 1);
    EXPECT_EQ(requests(), 1);
}

TEST_F(CsrOnboardingTest, ALockedVaultStopsGenerationBeforeAnyWork)
{
    vaultKey.reset();
    try {
        generate();
        ADD_FAILURE() << "generated with the vault locked";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("Vault is locked — unlock the vault before generating a certificate."));
    }
    EXPECT_EQ(keysGenerated, 0);
    EXPECT_EQ(requests(), 0);
    EXPECT_EQ(keyRows(kTaxAgencyPendingKeySystem), 0);
}

TEST_F(CsrOnboardingTest, AResumedRequestRebuildsTheSameCsrAndOneWithoutKeyIsCleanedUp)
{
    const CsrOnboardingRecord made = generate();
    // After a restart the request text is not stored, yet it can be saved again.
    EXPECT_EQ(test::runTask(makeService()->rebuildCsr()), *made.csrPem);

    test::runTask(database.execute(QStringLiteral("DELETE FROM client_credentials WHERE id = ?"),
                                   {made.pendingKeyVaultId}));
    EXPECT_FALSE(test::runTask(service->getInProgressRequest()));
    EXPECT_EQ(requests(), 0);
    try {
        test::runTask(service->rebuildCsr());
        ADD_FAILURE() << "rebuilt without a request";
    } catch (const CertificateError& error) {
        EXPECT_TRUE(error.hasTag(QStringLiteral("CertificateMissing"))) << qPrintable(error.toString());
    }
    // Nothing stands in the way of a new request.
    EXPECT_NO_THROW(generate());
}

TEST_F(CsrOnboardingTest, RefusedCertificatesLeaveTheRequestInPlace)
{
    const QString otherKey = issuedFor(kStudioCuit, otherRsaKey());
    const QString otherCuit = issuedFor(QStringLiteral("20111111112"), sharedRsaKey());
    // Without a request first.
    const std::optional<CertificateError> none = ingestFailure(otherCuit);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->technicalDetail(),
              QStringLiteral("CertificateMissing: path=No hay una solicitud de certificado en curso. Generá una nueva "
                             "solicitud desde Ajustes → ARCA."));

    const CsrOnboardingRecord made = generate();
    const struct {
        const char* name;
        QString pem;
        bool locked;
        QString detail;
        QString message;
    } cases[] = {
        // The key is compared first, even when the CUIT is also another one.
        {"another key", issuedFor(QStringLiteral("20111111112"), otherRsaKey()), false,
         QStringLiteral("KeyMismatch: public modulus of issued cert does not match generated key"),
         QStringLiteral("El certificado que descargaste no corresponde a la clave que generó la app. Verificá que "
                        "subiste el CSR correcto a ARCA.")},
        {"another CUIT", otherCuit, false, QStringLiteral("CuitMismatch: cert CUIT=20111111112 expected=20123456786"),
         QStringLiteral("El CUIT del certificado no coincide con el esperado. Asegurate de cargar el certificado "
                        "correcto.")},
        {"vault locked", otherKey, true,
         QStringLiteral("CertificateMissing: path=Bóveda bloqueada — desbloqueá la bóveda antes de validar el "
                        "certificado."),
         QStringLiteral("La bóveda está bloqueada. Desbloqueá la bóveda e intentá de nuevo.")},
    };
    const SecretKeyPtr key = vaultKey;
    for (const auto& c : cases) {
        vaultKey = c.locked ? nullptr : key;
        const std::optional<CertificateError> failure = ingestFailure(c.pem);
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->technicalDetail(), c.detail) << c.name;
        EXPECT_EQ(failure->userMessage(), c.message) << c.name;
        EXPECT_EQ(requests(), 1) << c.name;
        EXPECT_EQ(keyRows(kTaxAgencyPendingKeySystem), 1) << c.name;
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM arca_credentials")), 0) << c.name;
    }
    vaultKey = key;
    QByteArray otherBytes = secureRandomBytes(32);
    vaultKey = SecretKey::adopt(otherBytes);
    const std::optional<CertificateError> wrongVault = ingestFailure(otherKey);
    ASSERT_TRUE(wrongVault);
    EXPECT_TRUE(wrongVault->technicalDetail().startsWith(
        QStringLiteral("CertificateMissing: path=Pending key decryption failed: ")));
    vaultKey = key;
    test::runTask(database.execute(QStringLiteral("DELETE FROM client_credentials WHERE id = ?"),
                                   {made.pendingKeyVaultId}));
    // The request whose key is gone is no request any more.
    const std::optional<CertificateError> gone = ingestFailure(otherKey);
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->technicalDetail().contains(QStringLiteral("No hay una solicitud")));
}

TEST_F(CsrOnboardingTest, ADerCertificateIsInstalledAndEndsTheRequest)
{
    generate();
    QByteArray der;
    const QString pem = issuedFor(kStudioCuit, sharedRsaKey(), &der);
    // The file as the wizard reads it: DER is armoured, PEM is kept as it is.
    const QString normalised = certificateFileText(der, CertificateFileKind::certificate);
    EXPECT_EQ(normalised, der::pemArmor(der, QStringLiteral("CERTIFICATE")));
    EXPECT_EQ(certificateFileText(pem.toUtf8(), CertificateFileKind::certificate), pem);

    const ArcaCredentials stored = test::runTask(service->ingestIssuedCert(normalised));
    EXPECT_EQ(stored.cuit.digits(), kStudioCuit);
    EXPECT_GT(stored.id, 0);
    EXPECT_EQ(requests(), 0);
    EXPECT_EQ(keyRows(kTaxAgencyPendingKeySystem), 0);
    EXPECT_EQ(keyRows(kTaxAgencyStudioKeySystem), 1);
    EXPECT_EQ(*test::runTask(SqliteArcaCredentialsRepository(database).get()), stored);
    const RsaPrivateKey key = test::runTask(certificates->loadPrivateKey(stored));
    EXPECT_EQ(key.modulus().bytes(), keyParam(sharedRsaKey(), OSSL_PKEY_PARAM_RSA_N));
    EXPECT_FALSE(test::runTask(service->getInProgressRequest()));
}

TEST_F(CsrOnboardingTest, DiscardingAndExporting)
{
    const CsrOnboardingRecord made = generate();
    const QString path = home.root() + QStringLiteral("/solicitud_arca.csr");
    {
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("an older, longer file that must not survive in part");
    }
    EXPECT_EQ(test::runTask(service->exportCsrToFile(*made.csrPem, path)), path);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()), *made.csrPem);

    try {
        test::runTask(service->exportCsrToFile(*made.csrPem, home.root() + QStringLiteral("/no/such/folder/x.csr")));
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const CsrExportError& error) {
        EXPECT_TRUE(error.hasTag(QStringLiteral("CsrExportWriteFailed: "))) << qPrintable(error.toString());
        EXPECT_EQ(error.userMessage(), QStringLiteral("No se pudo guardar el archivo de solicitud. Verificá que tenés "
                                                      "permisos de escritura en la carpeta elegida."));
    }

    test::runTask(service->discardInProgressRequest());
    EXPECT_EQ(requests(), 0);
    EXPECT_EQ(keyRows(kTaxAgencyPendingKeySystem), 0);
    EXPECT_FALSE(test::runTask(service->getInProgressRequest()));
}
