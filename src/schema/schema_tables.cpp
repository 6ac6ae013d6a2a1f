#include "schema/schema_tables.h"

#include "arca/schema/arca_tables.h"
#include "audit/schema/change_events_table.h"
#include "bank_reconciliation/schema/bank_tables.h"
#include "categories/schema/category_tables.h"
#include "client/schema/client_tables.h"
#include "flows/schema/flow_tables.h"
#include "ledger/schema/ledger_tables.h"
#include "service_catalog/schema/service_catalog_tables.h"
#include "settings/schema/settings_tables.h"
#include "support/schema/account_tables.h"
#include "vault/schema/vault_tables.h"
#include "whatsapp/schema/whatsapp_tables.h"

#include <algorithm>

namespace tallyra {

namespace {

// The order the files created so far have: a new file keeps it, so that every file of one
// version has its tables in the same places. Tables added later come after these, by area.
const char* const kEstablishedOrder[] = {
    "services", "categorias", "subcategorias", "service_category_eligibility", "master_fee", "clients",
    "service_assignment", "ledger_entry", "payment_application", "studio_settings", "whatsapp_settings",
    "change_events", "flows", "flow_action", "flow_run", "flow_run_action_result", "app_preferences",
    "master_key_meta", "client_credentials", "whatsapp_templates", "api_logs", "whatsapp_sent_messages",
    "terms_acceptance", "pending_email_change", "support_tickets_cache", "arca_credentials", "wsaa_tokens",
    "client_arca_delegation", "client_fiscal_status", "arca_csr_request", "whatsapp_chat_messages",
    "bank_statements", "bank_statement_lines", "reconciliation_matches",
};

int establishedPlace(const db::TableInfo& table)
{
    const auto* end = std::end(kEstablishedOrder);
    const auto* found = std::find_if(std::begin(kEstablishedOrder), end,
                                     [&](const char* name) { return table.sqlName == QLatin1String(name); });
    return int(found - std::begin(kEstablishedOrder));
}

} // namespace

const db::TableList& allTablesInCreationOrder()
{
    static const db::TableList tables = [] {
        // One line per area: the area declares its tables, the database creates and upgrades
        // them. Built at the first use (on the database's thread), not before main().
        const db::TableList* const areaTables[] = {
            &serviceCatalogTables(), &categoriesTables(), &clientTables(),  &ledgerTables(),
            &settingsTables(),       &auditTables(),      &vaultTables(),   &whatsappTables(),
            &flowTables(),           &arcaTables(),       &supportTables(), &bankReconciliationTables(),
        };
        db::TableList all;
        for (const db::TableList* area : areaTables)
            all.insert(all.end(), area->begin(), area->end());
        std::stable_sort(all.begin(), all.end(), [](const db::TableInfo* a, const db::TableInfo* b) {
            return establishedPlace(*a) < establishedPlace(*b);
        });
        return all;
    }();
    return tables;
}

} // namespace tallyra
