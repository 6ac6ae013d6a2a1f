/*
 * Opens the program's database, brings its schema up to date and gives access to its table
 * definitions. The function handed to the base class runs the caller's opener and then the
 * migrator on the same connection, reporting each upgrade step on the way. Progress is kept under
 * a mutex, because it is written on the worker and may be read from another thread, and is also
 * announced by a queued signal. The table accessors forward to the schema's free functions, and
 * the change rules widen what watchers are told.
 */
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
          [this, opener = std::move(opener)](db::SqliteConnection& connection) {
              // The opener goes first: the migrator works on the connection it has prepared.
              opener(connection);
              bool upgraded = false;
              // Called by the migrator with the step it is at. If it is never called, upgraded
              // stays false and no progress is reported at all, so an up-to-date file causes no
              // signal.
              auto progress = [this, &upgraded](int from, int to, int step) {
                  upgraded = true;
                  reportUpgrade(UpgradeProgress{from, to, step});
              };
              try {
                  SchemaMigrator(connection, nullptr, progress).run();
              } catch (...) {
                  // A failed upgrade also resets the progress to its default value, or a display
                  // of it would stay at the last step; the error then goes on to whoever opened
                  // the connection.
                  if (upgraded)
                      reportUpgrade(UpgradeProgress{});
                  throw;
              }
              // The same reset after success marks the end of the upgrade.
              if (upgraded)
                  reportUpgrade(UpgradeProgress{});
          },
          parent)
{
    // The version constant exists both here and in the migrator; the build fails if only one of
    // them is raised.
    static_assert(kSchemaVersion == SchemaMigrator::kSchemaVersion);
    // From here on, reported changes are widened by the schema's cascades, so a query on clients
    // is told when a subcategory is deleted.
    setChangeRules(&widenTableChanges);
}

TallyraDatabase::~TallyraDatabase() = default;

// Returns a copy taken under the lock, so the three numbers belong to the same report.
TallyraDatabase::UpgradeProgress TallyraDatabase::upgradeProgress() const
{
    const std::lock_guard lock(m_progressMutex);
    return m_progress;
}

void TallyraDatabase::reportUpgrade(UpgradeProgress progress)
{
    {
        // The inner block releases the mutex before the signal is queued. The lambda carries its
        // own copy of the progress, so each signal shows the step it was raised for even if
        // m_progress has moved on by then.
        const std::lock_guard lock(m_progressMutex);
        m_progress = progress;
    }
    // From the worker: the signal is delivered on the UI thread.
    QMetaObject::invokeMethod(this, [this, progress] { Q_EMIT upgradeProgressChanged(progress); }, Qt::QueuedConnection);
}

const ServicesTable& TallyraDatabase::services() const
{
    // The accessors read no member of this object; they pass on a reference and the caller owns
    // nothing.
    return tallyra::servicesTable();
}

const CategoriasTable& TallyraDatabase::categorias() const
{
    return tallyra::categoriasTable();
}

const SubcategoriasTable& TallyraDatabase::subcategorias() const
{
    return tallyra::subcategoriasTable();
}

const ServiceCategoryEligibilityTable& TallyraDatabase::serviceCategoryEligibility() const
{
    return tallyra::serviceCategoryEligibilityTable();
}

const MasterFeesTable& TallyraDatabase::masterFees() const
{
    return tallyra::masterFeesTable();
}

const ClientsTable& TallyraDatabase::clients() const
{
    // The definition is a function-local static, so every database object returns the same one,
    // whether or not its file is open.
    return tallyra::clientsTable();
}

const ServiceAssignmentsTable& TallyraDatabase::serviceAssignments() const
{
    return tallyra::serviceAssignmentsTable();
}

const LedgerEntriesTable& TallyraDatabase::ledgerEntries() const
{
    return tallyra::ledgerEntriesTable();
}

const PaymentApplicationsTable& TallyraDatabase::paymentApplications() const
{
    return tallyra::paymentApplicationsTable();
}

const StudioSettingsTable& TallyraDatabase::studioSettings() const
{
    return tallyra::studioSettingsTable();
}

const WhatsAppSettingsTable& TallyraDatabase::whatsAppSettings() const
{
    return tallyra::whatsAppSettingsTable();
}

const ChangeEventsTable& TallyraDatabase::changeEvents() const
{
    return tallyra::changeEventsTable();
}

const FlowsTable& TallyraDatabase::flows() const
{
    return tallyra::flowsTable();
}

const FlowActionsTable& TallyraDatabase::flowActions() const
{
    return tallyra::flowActionsTable();
}

const FlowRunsTable& TallyraDatabase::flowRuns() const
{
    return tallyra::flowRunsTable();
}

const FlowRunActionResultsTable& TallyraDatabase::flowRunActionResults() const
{
    return tallyra::flowRunActionResultsTable();
}

const AppPreferencesTable& TallyraDatabase::appPreferences() const
{
    return tallyra::appPreferencesTable();
}

const MasterKeyMetaTableTable& TallyraDatabase::masterKeyMetaTable() const
{
    // The qualifier is essential here: member and free function share a name, and an unqualified
    // call would find the member and recurse without end.
    return tallyra::masterKeyMetaTable();
}

const ClientCredentialsTable& TallyraDatabase::clientCredentials() const
{
    return tallyra::clientCredentialsTable();
}

const WhatsappTemplatesTable& TallyraDatabase::whatsappTemplates() const
{
    return tallyra::whatsappTemplatesTable();
}

const ApiLogsTable& TallyraDatabase::apiLogs() const
{
    return tallyra::apiLogsTable();
}

const WhatsappSentMessagesTable& TallyraDatabase::whatsappSentMessages() const
{
    return tallyra::whatsappSentMessagesTable();
}

const TermsAcceptanceTableTable& TallyraDatabase::termsAcceptanceTable() const
{
    // Member and free function share a name here and in pendingEmailChangeTable(), so both need
    // the qualifier to avoid calling themselves.
    return tallyra::termsAcceptanceTable();
}

const PendingEmailChangeTableTable& TallyraDatabase::pendingEmailChangeTable() const
{
    return tallyra::pendingEmailChangeTable();
}

const SupportTicketsCacheTable& TallyraDatabase::supportTicketsCache() const
{
    return tallyra::supportTicketsCacheTable();
}

const ArcaCredentialsTableTable& TallyraDatabase::arcaCredentialsTable() const
{
    // The same holds here and for the four accessors that follow, through arcaCsrRequestTable():
    // without the qualifier they would call themselves.
    return tallyra::arcaCredentialsTable();
}

const WsaaTokensTableTable& TallyraDatabase::wsaaTokensTable() const
{
    return tallyra::wsaaTokensTable();
}

const ClientArcaDelegationTableTable& TallyraDatabase::clientArcaDelegationTable() const
{
    return tallyra::clientArcaDelegationTable();
}

const ClientFiscalStatusTableTable& TallyraDatabase::clientFiscalStatusTable() const
{
    return tallyra::clientFiscalStatusTable();
}

const ArcaCsrRequestTableTable& TallyraDatabase::arcaCsrRequestTable() const
{
    return tallyra::arcaCsrRequestTable();
}

const WhatsappChatMessagesTable& TallyraDatabase::whatsappChatMessages() const
{
    return tallyra::whatsappChatMessagesTable();
}

const BankStatementsTable& TallyraDatabase::bankStatements() const
{
    return tallyra::bankStatementsTable();
}

const BankStatementLinesTable& TallyraDatabase::bankStatementLines() const
{
    return tallyra::bankStatementLinesTable();
}

const ReconciliationMatchesTable& TallyraDatabase::reconciliationMatches() const
{
    return tallyra::reconciliationMatchesTable();
}

} // namespace tallyra
