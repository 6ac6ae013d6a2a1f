#pragma once

#include "shared/application/cached_future.h"
#include "service_catalog/application/service_catalog_service.h"

#include <memory>

namespace tallyra {

// Every service by code, read at its first use and served from then on until it is invalidated
// (the module does so when the services change): the screens that show or offer services by name
// read it.
using ServicesProvider = CachedFuture<QList<Service>>;

std::unique_ptr<ServicesProvider> makeServicesProvider(std::shared_ptr<ServiceCatalogService> service);

} // namespace tallyra
