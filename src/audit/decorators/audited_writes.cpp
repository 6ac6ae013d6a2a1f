/*
 * Builds the factories with which the modules wrap their plain stores in auditing writers. Calling
 * one of these functions creates no writer: the returned lambdas do that later, when they are
 * given a store, and only then ask for the audit service. They hold the modules by reference, so
 * the audit module, and for clients also the catalogue module, must still exist whenever a lambda
 * runs.
 */
#include "audit/decorators/audited_writes.h"

#include "audit/application/audit_service.h"
#include "audit/audit_module.h"
#include "audit/decorators/audit_name_lookup.h"
#include "audit/decorators/audited_categoria_repository.h"
#include "audit/decorators/audited_client_repository.h"
#include "audit/decorators/audited_service_catalog_repository.h"
#include "audit/decorators/audited_subcategoria_repository.h"

namespace tallyra {

CategoriesModule::WriteDecorators auditedCategoriaWrites(AuditModule& audit)
{
    CategoriesModule::WriteDecorators decorators;
    decorators.categorias = [&audit](std::shared_ptr<CategoriaRepository> store) -> std::shared_ptr<CategoriaWriter> {
        return std::make_shared<AuditedCategoriaRepository>(std::move(store), audit.service());
    };
    decorators.subcategorias =
        [&audit](std::shared_ptr<SubcategoriaRepository> store,
                 std::shared_ptr<CategoriaReader> categorias) -> std::shared_ptr<SubcategoriaWriter> {
        // Categoría names come from the reader passed in beside the store, so this lambda depends
        // on no other module.
        return std::make_shared<AuditedSubcategoriaRepository>(std::move(store), audit.service(),
                                                               categoriaNameLookupOn(std::move(categorias)));
    };
    return decorators;
}

ServiceCatalogModule::WriteDecorator auditedServiceCatalogWrites(AuditModule& audit)
{
    return [&audit](std::shared_ptr<ServiceCatalogRepository> store) -> std::shared_ptr<ServiceCatalogWriter> {
        return std::make_shared<AuditedServiceCatalogRepository>(std::move(store), audit.service());
    };
}

ClientModule::WriteDecorator auditedClientWrites(AuditModule& audit, ServiceCatalogModule& catalogue)
{
    return [&audit, &catalogue](std::shared_ptr<ClientRepository> store) -> std::shared_ptr<ClientWriter> {
        // The client-name lookup reads the plain store: the decorator's own reads need no audit.
        AuditNameLookup clientName = clientNameLookupOn(store);
        // The client-name lookup has to be made before this call, because moving the store leaves
        // the local pointer null.
        return std::make_shared<AuditedClientRepository>(
            std::move(store), audit.service(), serviceNameLookupOn(catalogue.reader()), std::move(clientName));
    };
}

} // namespace tallyra
