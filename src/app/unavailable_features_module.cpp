#include "app/unavailable_features_module.h"

#include "app/unavailable_features.h"
#include "db/sqlite/executor.h"

namespace tallyra {

namespace {

template <typename Placeholder>
Placeholder& placeholder(std::unique_ptr<Placeholder>& slot)
{
    if (!slot)
        slot = std::make_unique<Placeholder>();
    return *slot;
}

} // namespace

UnavailableFeaturesModule::UnavailableFeaturesModule(Deps deps)
    : m_deps(std::move(deps))
{
}

// Defined here because the header only forward-declares the held types, and unique_ptr needs them
// complete to delete them.
UnavailableFeaturesModule::~UnavailableFeaturesModule() = default;

UnavailableFlowRepository& UnavailableFeaturesModule::flowRepository()
{
    // Not built through placeholder(), which default-constructs: this one needs the database.
    if (!m_flowRepository)
        m_flowRepository = std::make_unique<UnavailableFlowRepository>(m_deps.database);
    return *m_flowRepository;
}

UnavailableFlowEngine& UnavailableFeaturesModule::flowEngine()
{
    return placeholder(m_flowEngine);
}

UnavailableSupportApi& UnavailableFeaturesModule::supportApi()
{
    return placeholder(m_supportApi);
}

UnavailableUpdateService& UnavailableFeaturesModule::updateService()
{
    return placeholder(m_updateService);
}

} // namespace tallyra
