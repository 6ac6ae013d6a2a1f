#include "db/database.h"

#include "db/change_rules.h"
#include "db/migration/schema_migrator.h"
#include "arca/schema/arca_tables.h"
#include "bank_reconciliation/schema/bank_tables.h"
#include "db/schema/api_logs_table.h"
#include "db/schema/app_preferences_table.h"
#include "db/schema/category_tables.h"
#include "db/schema/change_events_table.h"
#include "db/schema/client_credentials_table.h"
#include "db/schema/client_tables.h"
#include "db/schema/ledger_tables.h"
#include "db/schema/service_catalog_tables.h"
#include "db/schema/studio_settings_table.h"
#include "db/schema/vault_tables.h"
#include "flows/schema/flow_tables.h"
#include "support/schema/account_tables.h"
#include "whatsapp/schema/whatsapp_tables.h"

namespace tallyra {

TallyraDatabase::TallyraDatabase(db::DatabaseWorker::Opener opener, QObject* parent)
    : db::DatabaseConnection(
          [opener = std::move(opener)](db::SqliteConnection& connection) {
              opener(connection);
              SchemaMigrator(connection).run();
          },
          parent)
{
    static_assert(kSchemaVersion == SchemaMigrator::kSchemaVersion);
    setChangeRules(&widenTableChanges);
}

TallyraDatabase::~TallyraDatabase() = default;

const ServicesTable& TallyraDatabase::services() const
{
    return servicesTable();
}

const CategoriasTable& TallyraDatabase::categorias() const
{
    return categoriasTable();
}

const SubcategoriasTable& TallyraDatabase::subcategorias() const
{
    return subcategoriasTable();
}

const ServiceCategoryEligibilityTable& TallyraDatabase::serviceCategoryEligibility() const
{
    return serviceCategoryEligibilityTable();
}

const MasterFeesTable& TallyraDatabase::masterFees() const
{
    return masterFeesTable();
}

const ClientsTable& TallyraDatabase::clients() const
{
    return clientsTable();
}

const ServiceAssignmentsTable& TallyraDatabase::serviceAssignments() const
{
    return serviceAssignmentsTable();
}

const LedgerEntriesTable& TallyraDatabase::ledgerEntries() const
{
    return ledgerEntriesTable();
}

const PaymentApplicationsTable& TallyraDatabase::paymentApplications() const
{
    return paymentApplicationsTable();
}

const StudioSettingsTable& TallyraDatabase::studioSettings() const
{
    return studioSettingsTable();
}

const WhatsAppSettingsTable& TallyraDatabase::whatsAppSettings() const
{
    return whatsAppSettingsTable();
}

const ChangeEventsTable& TallyraDatabase::changeEvents() const
{
    return changeEventsTable();
}

const FlowsTable& TallyraDatabase::flows() const
{
    return flowsTable();
}

const FlowActionsTable& TallyraDatabase::flowActions() const
{
    return flowActionsTable();
}

const FlowRunsTable& TallyraDatabase::flowRuns() const
{
    return flowRunsTable();
}

const FlowRunActionResultsTable& TallyraDatabase::flowRunActionResults() const
{
    return flowRunActionResultsTable();
}

const AppPreferencesTable& TallyraDatabase::appPreferences() const
{
    return appPreferencesTable();
}

const MasterKeyMetaTableTable& TallyraDatabase::masterKeyMetaTable() const
{
    return masterKeyMetaTable();
}

const ClientCredentialsTable& TallyraDatabase::clientCredentials() const
{
    return clientCredentialsTable();
}

const WhatsappTemplatesTable& TallyraDatabase::whatsappTemplates() const
{
    return whatsappTemplatesTable();
}

const ApiLogsTable& TallyraDatabase::apiLogs() const
{
    return apiLogsTable();
}

const WhatsappSentMessagesTable& TallyraDatabase::whatsappSentMessages() const
{
    return whatsappSentMessagesTable();
}

const TermsAcceptanceTableTable& TallyraDatabase::termsAcceptanceTable() const
{
    return termsAcceptanceTable();
}

const PendingEmailChangeTableTable& TallyraDatabase::pendingEmailChangeTable() const
{
    return pendingEmailChangeTable();
}

const SupportTicketsCacheTable& TallyraDatabase::supportTicketsCache() const
{
    return supportTicketsCacheTable();
}

const ArcaCredentialsTableTable& TallyraDatabase::arcaCredentialsTable() const
{
    return arcaCredentialsTable();
}

const WsaaTokensTableTable& TallyraDatabase::wsaaTokensTable() const
{
    return wsaaTokensTable();
}

const ClientArcaDelegationTableTable& TallyraDatabase::clientArcaDelegationTable() const
{
    return clientArcaDelegationTable();
}

const ClientFiscalStatusTableTable& TallyraDatabase::clientFiscalStatusTable() const
{
    return clientFiscalStatusTable();
}

const ArcaCsrRequestTableTable& TallyraDatabase::arcaCsrRequestTable() const
{
    return arcaCsrRequestTable();
}

const WhatsappChatMessagesTable& TallyraDatabase::whatsappChatMessages() const
{
    return whatsappChatMessagesTable();
}

const BankStatementsTable& TallyraDatabase::bankStatements() const
{
    return bankStatementsTable();
}

const BankStatementLinesTable& TallyraDatabase::bankStatementLines() const
{
    return bankStatementLinesTable();
}

const ReconciliationMatchesTable& TallyraDatabase::reconciliationMatches() const
{
    return reconciliationMatchesTable();
}

} // namespace tallyra
