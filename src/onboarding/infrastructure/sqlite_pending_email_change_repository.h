#pragma once

#include "onboarding/application/profile_ports.h"

namespace tallyra {

namespace db {
class Executor;
}

// The single row (id 1) of pending_email_change; the expiry kept in whole milliseconds.
class SqlitePendingEmailChangeRepository final : public PendingEmailChangeRepository {
public:
    explicit SqlitePendingEmailChangeRepository(db::Executor& database) : m_database(database) {}
    QCoro::Task<void> save(PendingEmailChange change) override;
    QCoro::Task<std::optional<PendingEmailChange>> load() override;
    QCoro::Task<void> clear() override;

private:
    db::Executor& m_database;
};

} // namespace tallyra
