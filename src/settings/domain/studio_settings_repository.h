#pragma once

#include "settings/domain/studio_settings.h"

#include <QCoro/QCoroTask>

namespace tallyra {

namespace db {
class Executor;
}

// The only access to the studio settings row, on the executor given.
class StudioSettingsRepository {
public:
    virtual ~StudioSettingsRepository() = default;
    // Row 1, or the default settings when it does not exist yet.
    virtual QCoro::Task<StudioSettings> get(db::Executor& executor) = 0;
    // Writes the whole row 1 (created on the first save).
    virtual QCoro::Task<void> save(db::Executor& executor, StudioSettings settings) = 0;
};

} // namespace tallyra
