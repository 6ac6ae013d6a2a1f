/*
 * Declares the store that keeps the accepted terms through a borrowed database executor. The
 * executor has to outlive the store, because only a reference is held.
 */
#pragma once

#include "onboarding/application/terms_ports.h"

namespace tallyra {

namespace db {
class Executor;
}

// The terms_acceptance row (id 1) over the database.
class SqliteTermsAcceptanceRepository final : public TermsAcceptanceRepository {
public:
    explicit SqliteTermsAcceptanceRepository(db::Executor& database) : m_database(database) {}
    QCoro::Task<void> save(TermsAcceptance acceptance) override;
    QCoro::Task<std::optional<TermsAcceptance>> load() override;

private:
    db::Executor& m_database;
};

} // namespace tallyra
