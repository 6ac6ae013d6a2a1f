#pragma once

#include "audit/application/audit_service.h"
#include "audit/domain/audit_service_port.h"
#include "categories/application/categoria_providers.h"
#include "client/application/client_group_service.h"
#include "client/application/client_service.h"
#include "client/infrastructure/sqlite_client_repository.h"
#include "documents/infrastructure/default_path_resolver.h"
#include "ledger/application/ledger_service.h"
#include "platform/clock.h"
#include "reports/application/client_statement_service.h"
#include "reports/domain/reports_repository.h"
#include "reports/presentation/pages/reports_pages.h"
#include "reports/presentation/report_screens_deps.h"
#include "whatsapp/application/whatsapp_send_action.h"
#include "schema/tallyra_database.h"
#include "shared/application/cached_future.h"
#include "support/fake_whatsapp_send.h"
#include "support/snack_bar_reading.h"
#include "support/temp_home.h"
#include "whatsapp/application/whatsapp_message_port.h"

#include <QStringList>

#include <memory>
#include <vector>

class QWidget;

namespace tallyra {
class GroupReportService;
}

namespace tallyra::test {

// Keeps the events it is asked to record, or refuses them all.
class RecordingAudit final : public AuditServicePort {
public:
    bool failWrites = false;
    std::vector<RecordEventRequest> recorded;
    QCoro::Task<qint64> recordEvent(RecordEventRequest request) override;
    QCoro::Task<qint64> recordEventOn(db::Executor&, RecordEventRequest request) override;
    QCoro::Task<std::vector<ChangeEvent>> listAll(ChangeEventFilter) override;
    QCoro::Task<std::vector<ChangeEvent>> listForEntity(ChangeEventEntityType, qint64) override;
};

// A path resolver that refuses the folder of one client and otherwise asks the real one.
class SelectivePathResolver final : public DocumentsPathResolver {
public:
    explicit SelectivePathResolver(std::shared_ptr<DocumentsPathResolver> inner) : m_inner(std::move(inner)) {}
    std::optional<qint64> refuseClient;
    QCoro::Task<QString> getRoot() override;
    QCoro::Task<QString> resolveFor(DocumentFormat format, DocumentKind kind, QDateTime date, DocumentScope scope,
                                    DocumentNameParts parts = {}) override;

private:
    std::shared_ptr<DocumentsPathResolver> m_inner;
};

// Points every report service of `deps` at `reports`, as the module wires them over its store.
void readReportsFrom(ReportScreensDeps& deps, std::shared_ptr<ReportsRepository> reports);

// A real database file with clients, their ledgers and the report reads over them; fakes for
// the audit trail, the template gate and the message port; the documents folder in a temp dir.
class ReportsUiFixture {
public:
    ReportsUiFixture();
    ~ReportsUiFixture();

    ReportScreensDeps deps();
    std::shared_ptr<ReportsRepository> reports() { return m_reports; }
    ManualClock& clock() { return *m_clock; }
    TallyraDatabase& database() { return *m_database; }
    LedgerService& ledger() { return *m_ledger; }
    RecordingAudit& audit() { return *m_audit; }
    FakeTemplateGate& gate() { return *m_gate; }
    RecordingMessagePort& port() { return *m_port; }
    SelectivePathResolver& paths() { return *m_paths; }
    ClientGroupService& groups() { return *m_groups; }
    // The audit trail stored in the database (the recording fake keeps exports in memory only).
    std::shared_ptr<AuditService> storedAudit() { return m_storedAudit; }
    const QStringList& navigations() const { return m_navigations; }
    QString documentsRoot() const;
    // The categoría every added client gets.
    QString categoriaName() const { return m_categoriaName; }
    bool studioSettingsFail = false;

    qint64 addClient(const QString& name, ClientStatus status = ClientStatus::active,
                     std::optional<QString> cuit = std::nullopt, std::optional<QString> phone = std::nullopt,
                     WhatsAppConsentState consent = WhatsAppConsentState::optedIn);
    // A manual fee on a UTC day.
    qint64 addFee(qint64 clientId, qint64 cents, const QDate& day, const QString& description = QStringLiteral("Honorario"));
    qint64 addPayment(qint64 clientId, qint64 cents, const QDate& day);

private:
    TempHome m_home;
    std::unique_ptr<TallyraDatabase> m_database;
    std::shared_ptr<ManualClock> m_clock;
    std::shared_ptr<SqliteClientRepository> m_clients;
    std::shared_ptr<ClientService> m_clientService;
    std::shared_ptr<ClientGroupService> m_groups;
    std::shared_ptr<LedgerService> m_ledger;
    std::shared_ptr<ClientStatementService> m_statements;
    std::shared_ptr<ReportsRepository> m_reports;
    std::shared_ptr<SelectivePathResolver> m_paths;
    std::shared_ptr<RecordingAudit> m_audit = std::make_shared<RecordingAudit>();
    std::shared_ptr<AuditService> m_storedAudit;
    std::shared_ptr<GroupReportService> m_groupReport;
    std::shared_ptr<FakeTemplateGate> m_gate = std::make_shared<FakeTemplateGate>();
    std::shared_ptr<RecordingMessagePort> m_port = std::make_shared<RecordingMessagePort>();
    std::unique_ptr<CategoriaProviders> m_categorias;
    std::unique_ptr<CachedFuture<QList<Client>>> m_allClients;
    qint64 m_categoriaId = 0;
    QString m_categoriaName;
    QStringList m_navigations;
};

// The snack bar on the window of `widget` (its message, empty when none shows).
QString currentSnackBar(QWidget* widget);
// Uses the action ("Ver") of the snack bar on screen.
void triggerSnackBarAction(QWidget* widget);

} // namespace tallyra::test
