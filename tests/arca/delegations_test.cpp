#include "arca/application/delegation_pdf_service.h"
#include "arca/domain/arca_error.h"
#include "arca/infrastructure/sqlite_arca_credentials_repository.h"
#include "arca/infrastructure/sqlite_delegation_repository.h"
#include "client/domain/errors.h"
#include "client/infrastructure/sqlite_client_repository.h"
#include "db/disk_open.h"
#include "documents/infrastructure/default_path_resolver.h"
#include "documents/infrastructure/document_file_writer.h"
#include "platform/clock.h"
#include "schema/tallyra_database.h"
#include "support/pdf_text.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTimeZone>

using namespace tallyra;

namespace {

const QString kLoginSite = QStringLiteral("https://auth.example.test/contribuyente/login");

class DelegationsTest : public ::testing::Test {
protected:
    DelegationsTest()
        : database(openOnDiskDatabase(home.sharedPaths()))
    {
    }
    ~DelegationsTest() override { database.close(); }

    qint64 addClient(const QString& name, std::optional<QString> cuit)
    {
        const qint64 categoria =
            std::get<qint64>(test::runTask(database.select(QStringLiteral("SELECT MIN(id) FROM categorias"))).scalar());
        ClientFields fields;
        fields.businessName = name;
        fields.categoriaId = categoria;
        if (cuit)
            fields.cuit = Cuit::parse(*cuit);
        return test::runTask(clients->createClient(database, Client(fields)));
    }
    void addDelegation(qint64 clientId, const QString& service, db::SqlValue status,
                       db::SqlValue detectedAt = db::SqlValue())
    {
        // Without a status the column's default applies.
        if (db::isNull(status)) {
            test::runTask(database.execute(
                QStringLiteral("INSERT INTO client_arca_delegation (client_id, service, detected_at) VALUES (?, ?, ?)"),
                {clientId, service, std::move(detectedAt)}));
            return;
        }
        test::runTask(database.execute(QStringLiteral("INSERT INTO client_arca_delegation (client_id, service, status, "
                                                      "detected_at) VALUES (?, ?, ?, ?)"),
                                       {clientId, service, std::move(status), std::move(detectedAt)}));
    }
    void storeStudioCertificate()
    {
        test::runTask(credentials->save(ArcaCredentials{
            .certFingerprint = CertificateFingerprint(QString(64, QLatin1Char('a'))),
            .cuit = Cuit::parse(QStringLiteral("20123456786")),
            .validUntil = QDateTime(QDate(2027, 1, 1), QTime(0, 0), QTimeZone::utc()),
            .certFilePath = home.productDir() + QStringLiteral("/arca/certs/a.crt"),
            .keyPassphraseVaultId = std::nullopt,
            .keyVaultId = std::nullopt,
            .lastWsaaLoginAt = std::nullopt,
            .status = ArcaCredentialsStatus::active,
            .ownerUserId = std::nullopt,
        }));
    }
    QString clientFolder(qint64 clientId, const QString& name) const
    {
        return home.paths().documentsDir() + QStringLiteral("/Brivant/tallyra/")
            + DefaultPathResolver::scopeSegment(DocumentScope::client(clientId, name)) + QStringLiteral("/2025");
    }
    QString sheetText(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("<unreadable>");
        return test::pdfText(file.readAll());
    }

    test::TempHome home;
    TallyraDatabase database;
    std::shared_ptr<ManualClock> clock =
        std::make_shared<ManualClock>(QDateTime(QDate(2025, 3, 5), QTime(14, 30), QTimeZone::utc()));
    std::shared_ptr<SqliteClientRepository> clients = std::make_shared<SqliteClientRepository>();
    std::shared_ptr<SqliteArcaCredentialsRepository> credentials =
        std::make_shared<SqliteArcaCredentialsRepository>(database);
    std::shared_ptr<SqliteDelegationRepository> delegations = std::make_shared<SqliteDelegationRepository>(database);
    DelegationPdfService service{DelegationPdfService::Deps{
        .credentials = credentials,
        .delegations = delegations,
        .clients = clients,
        .database = &database,
        .paths = std::make_shared<DefaultPathResolver>(QStringLiteral("tallyra"),
                                                       [this] { return home.paths().documentsDir(); }),
        .clock = clock,
        .loginSite = QUrl(kLoginSite),
        .files = std::make_shared<AtomicDocumentWriter>(),
    }};
};

} // namespace

TEST_F(DelegationsTest, ListsOneClientsRowsByServiceWithTheirStatus)
{
    const qint64 client = addClient(QStringLiteral("Alfa SA"), std::nullopt);
    const qint64 other = addClient(QStringLiteral("Beta SRL"), std::nullopt);
    addDelegation(client, QStringLiteral("ws_sr_padron_a5"), QStringLiteral("delegated"),
                  QStringLiteral("2025-02-01T10:00:00.000Z"));
    addDelegation(client, QStringLiteral("ws_d"), db::SqlValue());
    addDelegation(client, QStringLiteral("ws_c"), QStringLiteral("unknown"));
    addDelegation(client, QStringLiteral("ws_b"), QStringLiteral("not_delegated"), QStringLiteral("not a date"));
    addDelegation(other, QStringLiteral("ws_a"), QStringLiteral("delegated"));

    const QList<Delegation> listed = test::runTask(delegations->listForClient(client));
    ASSERT_EQ(listed.size(), 4);
    const std::vector<std::pair<QString, DelegationStatus>> expected{
        {QStringLiteral("ws_b"), DelegationStatus::notDelegated},
        {QStringLiteral("ws_c"), DelegationStatus::unknown},
        {QStringLiteral("ws_d"), DelegationStatus::unknown},
        {QStringLiteral("ws_sr_padron_a5"), DelegationStatus::delegated},
    };
    for (std::size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(expected[index].first.toStdString());
        EXPECT_EQ(listed[qsizetype(index)].service, expected[index].first);
        EXPECT_EQ(listed[qsizetype(index)].status, expected[index].second);
        EXPECT_EQ(listed[qsizetype(index)].clientId, client);
    }
    // An unreadable instant is left out; a readable one comes back as UTC.
    EXPECT_FALSE(listed[0].detectedAt.has_value());
    ASSERT_TRUE(listed[3].detectedAt.has_value());
    EXPECT_EQ(*listed[3].detectedAt, QDateTime(QDate(2025, 2, 1), QTime(10, 0), QTimeZone::utc()));
    EXPECT_FALSE(listed[3].lastVerifiedAt.has_value());
}

TEST(DelegationServicesChoice, AsksForWhatIsNotDelegatedAndNeverForNothing)
{
    const QString constancia = QStringLiteral("ws_sr_constancia_inscripcion");
    auto row = [](const QString& service, DelegationStatus status) {
        Delegation delegation;
        delegation.service = service;
        delegation.status = status;
        return delegation;
    };
    const struct {
        const char* name;
        QList<Delegation> delegations;
    } cases[] = {
        {"no records", {}},
        {"already delegated: the sheet is never empty", {row(constancia, DelegationStatus::delegated)}},
        {"not delegated", {row(constancia, DelegationStatus::notDelegated)}},
        {"undetermined", {row(constancia, DelegationStatus::unknown)}},
        {"another service delegated", {row(QStringLiteral("ws_otro"), DelegationStatus::delegated)}},
    };
    for (const auto& current : cases) {
        SCOPED_TRACE(current.name);
        const QList<DelegableService> chosen = servicesToDelegate(current.delegations);
        ASSERT_EQ(chosen.size(), 1);
        EXPECT_EQ(chosen[0].id, constancia);
        EXPECT_EQ(chosen[0].displayName, QStringLiteral("Constancia de Inscripción"));
    }
    EXPECT_EQ(delegableServiceName(constancia), QStringLiteral("Constancia de Inscripción"));
    EXPECT_EQ(delegableServiceName(QStringLiteral("ws_otro")), QStringLiteral("ws_otro"));
}

TEST_F(DelegationsTest, WithoutAStudioCertificateNothingIsWritten)
{
    const qint64 client = addClient(QStringLiteral("Alfa SA"), std::nullopt);
    try {
        test::runTask(service.generate(client));
        ADD_FAILURE() << "a sheet was generated without a certificate";
    } catch (const CertificateError& error) {
        EXPECT_EQ(
            error.technicalDetail(),
            QStringLiteral("CertificateMissing: path=No ARCA certificate configured — set up the certificate first"));
        EXPECT_EQ(
            error.userMessage(),
            QStringLiteral("No se encontró el archivo del certificado. Por favor, cargá el certificado nuevamente."));
    }
    EXPECT_FALSE(QDir(home.paths().documentsDir() + QStringLiteral("/Brivant")).exists());
}

TEST_F(DelegationsTest, AnUnknownClientFailsWithTheClientStoresError)
{
    storeStudioCertificate();
    EXPECT_THROW(test::runTask(service.generate(999)), ClientNotFoundException);
}

TEST_F(DelegationsTest, TheSheetInTheClientsFolderSaysWhoWhatAndHow)
{
    storeStudioCertificate();
    const qint64 client = addClient(QStringLiteral("Estudio Álvarez & Hijos"), QStringLiteral("30712345671"));
    addDelegation(client, QStringLiteral("ws_sr_constancia_inscripcion"), QStringLiteral("delegated"));

    const QString path = test::runTask(service.generate(client));
    const QString day = clock->nowLocal().toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(path,
              clientFolder(client, QStringLiteral("Estudio Álvarez & Hijos"))
                  + QStringLiteral("/instructivo-delegacion_") + day + QStringLiteral(".pdf"));
    const QString text = sheetText(path);
    const QStringList lines{
        QStringLiteral("Instructivo de Delegación ARCA"),
        QStringLiteral("CUIT del Contador: 20-12345678-6"),
        QStringLiteral("Datos del cliente"),
        QStringLiteral("Nombre / Razón social: Estudio Álvarez & Hijos"),
        QStringLiteral("CUIT: 30-71234567-1"),
        QStringLiteral("Qué es la delegación ARCA"),
        QStringLiteral("Servicios a delegar"),
        QStringLiteral("1. Constancia de Inscripción"),
        QStringLiteral("Permite consultar la situación fiscal del cliente en el padrón de ARCA."),
        QStringLiteral("Pasos para delegar:"),
        QStringLiteral("1. Ingresá a ") + kLoginSite + QStringLiteral(" con tu CUIT y Clave Fiscal."),
        QStringLiteral("2. Seleccioná \"Administrador de Relaciones de Clave Fiscal\"."),
        QStringLiteral("3. Hacé clic en \"Adherir Servicio\"."),
        QStringLiteral("4. Elegí \"AFIP\" en el campo \"Representante\"."),
        QStringLiteral("5. Buscá y seleccioná el servicio indicado."),
        QStringLiteral("6. Confirmá la delegación y anotá el número de transacción."),
        QStringLiteral("7. Informá al estudio cuando hayas completado la delegación."),
        QStringLiteral("Generado el ") + clock->nowLocal().toString(QStringLiteral("dd/MM/yyyy HH:mm"))
            + QStringLiteral(" — Página 1 de 1"),
    };
    for (const QString& line : lines)
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n" << text.toStdString();
    // The paragraph and the note wrap; their words come through in order.
    const QString flat = text.simplified();
    EXPECT_TRUE(flat.contains(QStringLiteral("Para que el estudio contable pueda consultar su situación fiscal en ARCA "
                                             "(ex-AFIP), usted debe autorizar")))
        << flat.toStdString();
    EXPECT_TRUE(flat.contains(QStringLiteral("Nota: Si tiene dudas sobre algún paso, comuníquese con el estudio")))
        << flat.toStdString();
}

TEST_F(DelegationsTest, AClientWithoutCuitAndASecondSheetTheSameDay)
{
    storeStudioCertificate();
    const qint64 client = addClient(QStringLiteral("Gamma"), std::nullopt);
    const QString first = test::runTask(service.generate(client));
    const QString second = test::runTask(service.generate(client));
    EXPECT_NE(first, second);
    EXPECT_TRUE(second.endsWith(QStringLiteral("_(2).pdf"))) << second.toStdString();
    EXPECT_TRUE(QFile::exists(first));
    const QString text = sheetText(second);
    EXPECT_TRUE(text.contains(QStringLiteral("CUIT: Sin CUIT"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1. Constancia de Inscripción"))) << text.toStdString();
}
