#pragma once

#include "categories/categories_module.h"
#include "client/client_module.h"
#include "service_catalog/service_catalog_module.h"

namespace tallyra {

class AuditModule;

// The audit trail's wrappers around the areas' writers, in the form their modules take them.
// The audit service is built when the first writer is.
CategoriesModule::WriteDecorators auditedCategoriaWrites(AuditModule& audit);
ServiceCatalogModule::WriteDecorator auditedServiceCatalogWrites(AuditModule& audit);
// Assignments are described by the catalogue's service names.
ClientModule::WriteDecorator auditedClientWrites(AuditModule& audit, ServiceCatalogModule& catalogue);

} // namespace tallyra
