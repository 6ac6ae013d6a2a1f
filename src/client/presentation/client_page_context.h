#pragma once

#include "audit/presentation/audit_field_changes.h"
#include "client/domain/assignment.h"
#include "client/presentation/arca_client_section.h"
#include "client/domain/client.h"
#include "documents/presentation/documents_screen_deps.h"
#include "ledger/domain/ledger_view.h"
#include "service_catalog/domain/service.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <exception>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace tallyra {

class AuditWatchService;
class CategoriaProviders;
class Clock;
class ClientCascadeService;
class ClientConsentService;
class ClientEditService;
class ClientGroupService;
class ClientService;
class FeatureSwitchNotifier;
class LedgerService;
class ServiceCatalogService;

// What the client page works with; the app builds it from its composition root.
struct ClientPageDeps {
    std::shared_ptr<ClientService> clients;
    std::shared_ptr<ClientGroupService> groups;
    std::shared_ptr<ClientConsentService> consent;
    // The edit dialog's and the status actions' save, and the previews of a kind or categoría change.
    std::shared_ptr<ClientEditService> edits;
    std::shared_ptr<ClientCascadeService> cascade;
    // The categoría names of the data tab and the edit dialog's lists (not owned).
    CategoriaProviders* categorias = nullptr;
    // The client's change history; none: the data tab has no history section.
    std::shared_ptr<AuditWatchService> auditTrail;
    // Names and texts the history's diff view shows for stored ids and codes.
    AuditDiffNames auditNames;
    std::shared_ptr<ServiceCatalogService> catalogue;
    std::shared_ptr<LedgerService> ledger;
    // "Today" for the date fields; none: the system clock.
    std::shared_ptr<const Clock> clock;
    // The account-groups switch (not owned); none or not loaded: off.
    FeatureSwitchNotifier* groupsSwitch = nullptr;
    // Changes the app's location ("/clients", "/clients/12").
    std::function<void(const QString& location)> navigate;
    // The "Documentos" tab lists the client's documents with these; none: the tab says it is
    // not available.
    std::optional<DocumentsScreenDeps> documents;
    // The data tab's tax-agency card; none: the tab has no such card. Its navigation defaults
    // to `navigate`.
    std::optional<ArcaSectionDeps> arca;
};

// The client's account group as the page read it: the principal of a secondary account, or the
// secondaries of any other. A failed read leaves its cause (the card says so, the rest shows).
struct ClientGroupRead {
    std::optional<Client> parent;
    QList<Client> children;
    std::exception_ptr failure;
};

// One load of the page: everything its tabs are built from.
struct ClientPageData {
    Client client;
    QList<ServiceAssignment> assignments;
    QList<Service> services;
    LedgerView ledger;
    ClientGroupRead group;
};

// What a tab is built with: the loaded data, the page's reload and the switch to "Documentos".
struct ClientTabContext {
    const ClientPageData* data = nullptr;
    std::function<void()> refresh;
    std::function<void()> openDocuments;
};

// A tab the page hands each later load of the same client: it changes its models and labels in
// place and keeps its widgets, so what the user typed, scrolled, selected or opened stays.
class ClientPageTab {
public:
    virtual ~ClientPageTab() = default;
    virtual void setPageData(const ClientPageData& data) = 0;
};

// Builds a tab once per client; a tab that is also a ClientPageTab is handed every later load.
using ClientTabFactory = std::function<QWidget*(const ClientTabContext& context, QWidget* parent)>;

// A widget laid over every tab of the page, anchored by itself (the WhatsApp chat): built with
// the first load and kept, so what the user opened survives a reload; each later load hands it
// the new data.
struct ClientOverlayFactory {
    ClientTabFactory build;
    std::function<void(QWidget* overlay, const ClientTabContext& context)> update;
    // The height the overlay takes at the page's bottom, its margins included: the page keeps
    // that band below the tabs.
    int clearance = 0;

    explicit operator bool() const { return static_cast<bool>(build); }
};

// The local calendar day of the clock's now, as 00:00 UTC of that day (what a date field holds).
QDateTime todayAsDay(const Clock* clock);

} // namespace tallyra
