#pragma once

#include "settings/domain/studio_settings_repository.h"
#include "core/error.h"

#include <memory>
#include <optional>

namespace tallyra {

class ProductPaths;

// The chosen logo could not be copied into the product's documents folder; nothing was saved.
TALLYRA_DECLARE_ERROR(StudioLogoCopyException, Error)

// Loads and saves the studio settings; a newly chosen logo is first copied to
// "studio_logo" + its lower-case extension in "tallyra" under the Documents folder.
class StudioSettingsService {
public:
    StudioSettingsService(std::shared_ptr<StudioSettingsRepository> repository,
                          std::shared_ptr<const ProductPaths> paths, db::Executor& database);

    QCoro::Task<StudioSettings> load();
    // Gives the settings actually saved (with the copied logo's path when one was given).
    QCoro::Task<StudioSettings> save(StudioSettings settings, std::optional<QString> newLogoSourcePath = std::nullopt);

    // The source's extension from its last dot (dot included), in lower case; empty when the
    // file name has no dot or only a leading one.
    static QString logoExtension(const QString& sourcePath);

private:
    QString persistLogo(const QString& sourcePath) const;

    std::shared_ptr<StudioSettingsRepository> m_repository;
    std::shared_ptr<const ProductPaths> m_paths;
    db::Executor* m_database;
};

} // namespace tallyra
