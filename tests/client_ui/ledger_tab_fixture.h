#pragma once

#include "client/application/client_service.h"
#include "client/infrastructure/sqlite_client_repository.h"
#include "client/presentation/current_account_tab.h"
#include "client/presentation/entry_row.h"
#include "client/presentation/statement_view.h"
#include "client_ui/ledger_row_clicks.h"
#include "schema/tallyra_database.h"
#include "ledger/application/ledger_service.h"
#include "ledger/infrastructure/sqlite_ledger_repository.h"
#include "platform/clock.h"
#include "service_catalog/application/service_catalog_service.h"
#include "service_catalog/infrastructure/sqlite_service_catalog_repository.h"
#include "settings/application/preference_notifiers.h"
#include "settings/infrastructure/sqlite_app_preferences_repository.h"
#include "support/shown_dialog.h"
#include "support/temp_home.h"
#include "support/wait_until.h"

#include <QMenu>
#include <QTest>

#include <memory>

namespace tallyra::test {

// A real database with one client, the ledger service and the three show switches, for the
// current-account tab and its dialogs.
class LedgerTabFixture {
public:
    LedgerTabFixture();
    ~LedgerTabFixture();

    TallyraDatabase& database() { return *m_database; }
    // The folder of the database file.
    QString dataFolder() const { return m_home.productDir(); }
    LedgerService& ledger() { return *m_ledger; }
    SqliteLedgerRepository& ledgerStore() { return *m_ledgerStore; }
    ManualClock& clock() { return *m_clock; }
    qint64 clientId() const { return m_clientId; }
    ShowRevertedDeletedCtaCteNotifier& showCtaCte() { return *m_showCtaCte; }
    ShowRevertedDeletedPagosNotifier& showPagos() { return *m_showPagos; }
    ShowRevertedDeletedDevengamientosNotifier& showDevengamientos() { return *m_showDevengamientos; }

    CurrentAccountTabDeps deps();
    // A tab over the client, shown and loaded.
    std::unique_ptr<CurrentAccountTab> openTab();

    qint64 fee(qint64 cents, const QString& day, const QString& description = QStringLiteral("Honorario"));
    qint64 payment(qint64 cents, const QString& day);
    // A monthly service priced for categoría 1 from `from`; its id.
    qint64 service(const QString& name, qint64 cents, const QString& from, bool active = true);
    qint64 assign(qint64 serviceId, const QString& start, std::optional<QString> end = std::nullopt);

private:
    TempHome m_home;
    std::unique_ptr<TallyraDatabase> m_database;
    std::shared_ptr<ManualClock> m_clock;
    std::shared_ptr<SqliteLedgerRepository> m_ledgerStore;
    std::shared_ptr<SqliteClientRepository> m_clients;
    std::shared_ptr<SqliteServiceCatalogRepository> m_catalogueStore;
    std::shared_ptr<LedgerService> m_ledger;
    std::shared_ptr<ClientService> m_clientService;
    std::shared_ptr<ServiceCatalogService> m_catalogue;
    std::shared_ptr<SqliteAppPreferencesRepository> m_preferences;
    std::unique_ptr<ShowRevertedDeletedCtaCteNotifier> m_showCtaCte;
    std::unique_ptr<ShowRevertedDeletedPagosNotifier> m_showPagos;
    std::unique_ptr<ShowRevertedDeletedDevengamientosNotifier> m_showDevengamientos;
    qint64 m_clientId = 0;
};

// Reloads the tab and waits for the load to reach the screen.
bool reloadAndWait(CurrentAccountTab& tab);
// The visible dialog of that type that is a child of `parent`, if any.
template <typename T>
T* openDialog(QWidget* parent)
{
    for (T* dialog : parent->findChildren<T*>())
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}
} // namespace tallyra::test
