#pragma once

#include "settings/domain/studio_settings.h"

#include <QCoro/QCoroTask>

namespace tallyra {

// The only access to the studio settings row.
class StudioSettingsRepository {
public:
    virtual ~StudioSettingsRepository() = default;
    // Row 1, or the default settings when it does not exist yet.
    virtual QCoro::Task<StudioSettings> get() = 0;
    // Writes the whole row 1 (created on the first save).
    virtual QCoro::Task<void> save(StudioSettings settings) = 0;
};

} // namespace tallyra
