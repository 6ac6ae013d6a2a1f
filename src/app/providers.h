#pragma once

#include "app/support_contact.h"

#include <memory>

namespace tallyra {

class ProductPaths;
class TallyraDatabase;
class UrlOpener;
class RunningMarker;

// The container of long-lived objects: built once at start-up, it creates each object on
// first use and disposes of them all at the end. Screens get their services from here.
class Providers {
public:
    struct Overrides {
        std::shared_ptr<const ProductPaths> paths;
        std::shared_ptr<UrlOpener> urlOpener;
        std::shared_ptr<RunningMarker> runningMarker;
        bool crashDetected = false;
    };

    explicit Providers(Overrides overrides);
    ~Providers();
    Providers(const Providers&) = delete;
    Providers& operator=(const Providers&) = delete;

    const ProductPaths& paths() const { return *m_paths; }
    std::shared_ptr<const ProductPaths> sharedPaths() const { return m_paths; }
    // Whether the previous run ended without releasing the running marker.
    bool crashDetected() const { return m_crashDetected; }
    RunningMarker* runningMarker() const { return m_runningMarker.get(); }

    TallyraDatabase& database();
    UrlOpener& urlOpener();
    const SupportContact& supportContact() const { return m_supportContact; }

private:
    std::shared_ptr<const ProductPaths> m_paths;
    std::shared_ptr<UrlOpener> m_urlOpener;
    std::shared_ptr<RunningMarker> m_runningMarker;
    bool m_crashDetected;
    SupportContact m_supportContact;
    std::unique_ptr<TallyraDatabase> m_database;
};

} // namespace tallyra
