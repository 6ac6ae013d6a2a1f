/*
 * Turns the raw values of an audit entry into readable text. Stored codes are translated at once
 * by codeText from the labels of the enums, while ids go through nameOf, a coroutine that asks the
 * service holding the record. Both pick their source by the field's key and give no value for a
 * key they don't know, which leaves the fallback to the caller. auditDiffNames bundles the two for
 * the diff view.
 */
#include "app/audit_diff_names.h"

#include "app/providers.h"
#include "categories/application/categoria_providers.h"
#include "categories/application/categoria_service.h"
#include "categories/categories_module.h"
#include "client/application/client_service.h"
#include "client/client_module.h"
#include "client/domain/assignment_mode.h"
#include "client/domain/client_tipo.h"
#include "client/domain/whatsapp_consent.h"
#include "service_catalog/application/service_catalog_service.h"
#include "service_catalog/domain/service_tipo.h"
#include "service_catalog/service_catalog_module.h"
#include "shared/domain/client_status.h"
#include "shared/domain/periodicity.h"

namespace tallyra {

namespace {

// The enum must be named by the caller, since the code alone doesn't tell which one it belongs to.
// A code that fromCode does not recognise gives no label.
template <typename Enum>
std::optional<QString> labelFor(const QString& code)
{
    if (const std::optional<Enum> value = fromCode<Enum>(code))
        return labelOf(*value);
    return std::nullopt;
}

// The key alone picks the enum, except for "tipo", where the entity type decides as well.
std::optional<QString> codeText(ChangeEventEntityType type, const QString& key, const QString& code)
{
    if (key == QLatin1String("status"))
        return labelFor<ClientStatus>(code);
    if (key == QLatin1String("periodicity"))
        return labelFor<Periodicity>(code);
    if (key == QLatin1String("mode"))
        return labelFor<AssignmentMode>(code);
    // The same key is used with two enums: a service's code is looked up in ServiceTipo, and that
    // of every other entity type in ClientTipo.
    if (key == QLatin1String("tipo"))
        return type == ChangeEventEntityType::service ? labelFor<ServiceTipo>(code) : labelFor<ClientTipo>(code);
    if (key == QLatin1String("whatsappConsentState")) {
        // The code is compared with that of each state in turn; when none matches, control falls
        // through to the empty result at the end.
        for (WhatsAppConsentState state : whatsAppConsentStates())
            if (codeOf(state) == code)
                return labelOf(state);
    }
    return std::nullopt;
}

// The parameters are taken by value because the coroutine may be suspended after its caller has
// returned: references could dangle, and the shared pointers keep the services alive until it
// ends.
QCoro::Task<std::optional<QString>> nameOf(std::shared_ptr<CategoriaService> categorias,
                                           std::shared_ptr<ClientService> clients,
                                           std::shared_ptr<ServiceCatalogService> catalogue, QString key, qint64 id)
{
    if (key == QLatin1String("categoriaId")) {
        // The whole list is read for each id looked up, and an id that is not in it ends at the
        // empty result below. The subcategoría and service branches work the same way.
        QCoro::Task<QList<Categoria>> listing = categorias->listCategorias(true);
        const QList<Categoria> all = co_await std::move(listing);
        for (const Categoria& categoria : all)
            if (categoria.id() == id)
                co_return categoria.nombre();
    } else if (key == QLatin1String("subcategoriaId")) {
        QCoro::Task<QList<Subcategoria>> listing = categorias->listAllSubcategorias();
        const QList<Subcategoria> all = co_await std::move(listing);
        for (const Subcategoria& subcategoria : all)
            if (subcategoria.id() == id)
                co_return subcategoria.nombre();
    } else if (key == QLatin1String("parentId") || key == QLatin1String("clientId")) {
        // Both keys hold the id of a client. This branch has no "not found" result of its own: it
        // returns the name of whatever client it gets, and an exception from the read reaches
        // whoever awaits the name.
        QCoro::Task<Client> reading = clients->getClient(id);
        const Client client = co_await std::move(reading);
        co_return client.businessName();
    } else if (key == QLatin1String("serviceId")) {
        QCoro::Task<QList<Service>> listing = catalogue->listServices();
        const QList<Service> all = co_await std::move(listing);
        for (const Service& service : all)
            if (service.id() == id)
                co_return service.name();
    }
    co_return std::nullopt;
}

} // namespace

AuditDiffNames auditDiffNames(Providers& providers)
{
    AuditDiffNames names;
    names.codeText = codeText;
    std::shared_ptr<CategoriaService> categorias =
        providers.categories().categoriaProviders().categoriaServiceProvider();
    std::shared_ptr<ClientService> clients = providers.clients().service();
    std::shared_ptr<ServiceCatalogService> catalogue = providers.catalogue().service();
    // The closure owns shares of the three services, so it doesn't need Providers when it is
    // called later.
    names.name = [categorias, clients, catalogue](QString key, qint64 id) {
        return nameOf(categorias, clients, catalogue, std::move(key), id);
    };
    return names;
}

} // namespace tallyra
