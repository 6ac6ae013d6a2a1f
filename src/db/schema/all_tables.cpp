/*
 * Gathers the tables declared across the program's schema headers into one list, in the order a
 * new file creates them. The list holds the addresses of the objects the accessor functions
 * return, so a caller reads each definition in place.
 */
#include "db/schema/all_tables.h"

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

// Hands out the same list on every call; the caller owns neither it nor the tables it points to.
const std::vector<const db::TableInfo*>& allTablesInCreationOrder()
{
    // Filled on the first call, once even if several threads arrive together. An entry's position
    // is its place in the creation order, so moving one changes when a new file creates that
    // table.
    static const std::vector<const db::TableInfo*> tables = {
        &servicesTable(),
        &categoriasTable(),
        &subcategoriasTable(),
        &serviceCategoryEligibilityTable(),
        &masterFeesTable(),
        &clientsTable(),
        &serviceAssignmentsTable(),
        &ledgerEntriesTable(),
        &paymentApplicationsTable(),
        &studioSettingsTable(),
        &whatsAppSettingsTable(),
        &changeEventsTable(),
        &flowsTable(),
        &flowActionsTable(),
        &flowRunsTable(),
        &flowRunActionResultsTable(),
        &appPreferencesTable(),
        &masterKeyMetaTable(),
        &clientCredentialsTable(),
        &whatsappTemplatesTable(),
        &apiLogsTable(),
        &whatsappSentMessagesTable(),
        &termsAcceptanceTable(),
        &pendingEmailChangeTable(),
        &supportTicketsCacheTable(),
        &arcaCredentialsTable(),
        &wsaaTokensTable(),
        &clientArcaDelegationTable(),
        &clientFiscalStatusTable(),
        &arcaCsrRequestTable(),
        &whatsappChatMessagesTable(),
        &bankStatementsTable(),
        &bankStatementLinesTable(),
        &reconciliationMatchesTable(),
    };
    return tables;
}

} // namespace tallyra
