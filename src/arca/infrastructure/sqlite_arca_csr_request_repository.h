/*
 * Stores certificate request rows through the executor passed to each call, so the object holds no
 * state and the caller decides the transaction.
 */
#pragma once

#include "arca/application/arca_csr_request_repository.h"

namespace tallyra {

class SqliteArcaCsrRequestRepository final : public ArcaCsrRequestRepository {
public:
    QCoro::Task<std::optional<ArcaCsrRequestRow>> getActive(db::Executor& executor) override;
    QCoro::Task<qint64> upsert(db::Executor& executor, ArcaCsrRequestTableCompanion values) override;
    QCoro::Task<void> deleteByOwner(db::Executor& executor) override;
};

} // namespace tallyra
