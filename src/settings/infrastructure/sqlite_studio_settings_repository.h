#pragma once

#include "settings/domain/studio_settings_repository.h"

#include <memory>

namespace tallyra {

class Clock;
struct StudioSettingsRow;

// The studio settings store over the database: reads row 1 (defaults when missing) and
// writes it whole with an upsert.
class SqliteStudioSettingsRepository final : public StudioSettingsRepository {
public:
    explicit SqliteStudioSettingsRepository(std::shared_ptr<const Clock> clock = nullptr);
    ~SqliteStudioSettingsRepository() override;

    QCoro::Task<StudioSettings> get(db::Executor& executor) override;
    // A stored CUIT, phone or e-mail that no longer parses reads as none; saving settings that
    // still have none there keeps the stored text instead of erasing it. A value replaces it.
    QCoro::Task<void> save(db::Executor& executor, StudioSettings settings) override;

    // The settings a stored row reads as.
    static StudioSettings fromRow(const StudioSettingsRow& row);

private:
    std::shared_ptr<const Clock> m_clock;
};

} // namespace tallyra
