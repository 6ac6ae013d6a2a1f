#pragma once

#include "db/sqlite/executor.h"

#include <mutex>

namespace tallyra {

class ApiLogsTable;
class AppPreferencesTable;
class ArcaCredentialsTableTable;
class ArcaCsrRequestTableTable;
class BankStatementLinesTable;
class BankStatementsTable;
class CategoriasTable;
class ChangeEventsTable;
class ClientArcaDelegationTableTable;
class ClientCredentialsTable;
class ClientFiscalStatusTableTable;
class ClientsTable;
class FlowActionsTable;
class FlowRunActionResultsTable;
class FlowRunsTable;
class FlowsTable;
class LedgerEntriesTable;
class MasterFeesTable;
class MasterKeyMetaTableTable;
class PaymentApplicationsTable;
class PendingEmailChangeTableTable;
class ReconciliationMatchesTable;
class ServiceAssignmentsTable;
class ServiceCategoryEligibilityTable;
class ServicesTable;
class StudioSettingsTable;
class SubcategoriasTable;
class SupportTicketsCacheTable;
class TermsAcceptanceTableTable;
class WhatsAppSettingsTable;
class WhatsappChatMessagesTable;
class WhatsappSentMessagesTable;
class WhatsappTemplatesTable;
class WsaaTokensTableTable;

// The one database object: a lazily opened connection on its worker, the schema version, the
// change rules between tables and one accessor per table. Building it opens nothing; the first
// statement opens the file and creates or upgrades the schema before anything else runs.
class TallyraDatabase : public db::DatabaseConnection {
    Q_OBJECT
public:
    static constexpr int kSchemaVersion = 53;

    // An upgrade of an older file in progress: the version found, the target and the version
    // the running step leads to. Empty (from == 0) when no upgrade runs.
    struct UpgradeProgress {
        int from = 0;
        int to = 0;
        int step = 0;
        bool running() const { return from != 0 && step != 0; }
    };

    explicit TallyraDatabase(db::DatabaseWorker::Opener opener, QObject* parent = nullptr);
    ~TallyraDatabase() override;

    // The upgrade as last reported by the worker; safe on any thread.
    UpgradeProgress upgradeProgress() const;

    const ServicesTable& services() const;
    const CategoriasTable& categorias() const;
    const SubcategoriasTable& subcategorias() const;
    const ServiceCategoryEligibilityTable& serviceCategoryEligibility() const;
    const MasterFeesTable& masterFees() const;
    const ClientsTable& clients() const;
    const ServiceAssignmentsTable& serviceAssignments() const;
    const LedgerEntriesTable& ledgerEntries() const;
    const PaymentApplicationsTable& paymentApplications() const;
    const StudioSettingsTable& studioSettings() const;
    const WhatsAppSettingsTable& whatsAppSettings() const;
    const ChangeEventsTable& changeEvents() const;
    const FlowsTable& flows() const;
    const FlowActionsTable& flowActions() const;
    const FlowRunsTable& flowRuns() const;
    const FlowRunActionResultsTable& flowRunActionResults() const;
    const AppPreferencesTable& appPreferences() const;
    const MasterKeyMetaTableTable& masterKeyMetaTable() const;
    const ClientCredentialsTable& clientCredentials() const;
    const WhatsappTemplatesTable& whatsappTemplates() const;
    const ApiLogsTable& apiLogs() const;
    const WhatsappSentMessagesTable& whatsappSentMessages() const;
    const TermsAcceptanceTableTable& termsAcceptanceTable() const;
    const PendingEmailChangeTableTable& pendingEmailChangeTable() const;
    const SupportTicketsCacheTable& supportTicketsCache() const;
    const ArcaCredentialsTableTable& arcaCredentialsTable() const;
    const WsaaTokensTableTable& wsaaTokensTable() const;
    const ClientArcaDelegationTableTable& clientArcaDelegationTable() const;
    const ClientFiscalStatusTableTable& clientFiscalStatusTable() const;
    const ArcaCsrRequestTableTable& arcaCsrRequestTable() const;
    const WhatsappChatMessagesTable& whatsappChatMessages() const;
    const BankStatementsTable& bankStatements() const;
    const BankStatementLinesTable& bankStatementLines() const;
    const ReconciliationMatchesTable& reconciliationMatches() const;

Q_SIGNALS:
    // Emitted on the UI thread before each upgrade step and once more (not running) at its end.
    void upgradeProgressChanged(tallyra::TallyraDatabase::UpgradeProgress progress);

private:
    void reportUpgrade(UpgradeProgress progress);

    mutable std::mutex m_progressMutex;
    UpgradeProgress m_progress;
};

} // namespace tallyra
