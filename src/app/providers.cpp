#include "app/providers.h"

#include "db/database.h"
#include "db/disk_open.h"
#include "platform/product_paths.h"
#include "platform/url_opener.h"
#include "shared/lifecycle/running_marker.h"

namespace tallyra {

Providers::Providers(Overrides overrides)
    : m_paths(overrides.paths ? std::move(overrides.paths) : std::make_shared<SystemProductPaths>())
    , m_urlOpener(std::move(overrides.urlOpener))
    , m_runningMarker(std::move(overrides.runningMarker))
    , m_crashDetected(overrides.crashDetected)
{
}

Providers::~Providers()
{
    if (m_database)
        m_database->close();
}

TallyraDatabase& Providers::database()
{
    if (!m_database)
        m_database = std::make_unique<TallyraDatabase>(openOnDiskDatabase(m_paths));
    return *m_database;
}

UrlOpener& Providers::urlOpener()
{
    if (!m_urlOpener)
        m_urlOpener = std::make_shared<DesktopUrlOpener>();
    return *m_urlOpener;
}

} // namespace tallyra
