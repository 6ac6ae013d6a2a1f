/*
 * Wraps listServices() in a cached provider whose loader shares ownership of the service, keeping
 * it alive.
 */
#include "service_catalog/application/services_provider.h"

namespace tallyra {

std::unique_ptr<ServicesProvider> makeServicesProvider(std::shared_ptr<ServiceCatalogService> service)
{
    return std::make_unique<ServicesProvider>([service] { return service->listServices(); });
}

} // namespace tallyra
