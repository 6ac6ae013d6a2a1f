#pragma once

#include "arca/schema/arca_tables.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace tallyra {

namespace db {
class Executor;
}

// The certificate request in progress (arca_csr_request). Every operation sees only the rows
// without owner; each runs on the executor given, alone or inside a caller's transaction.
class ArcaCsrRequestRepository {
public:
    virtual ~ArcaCsrRequestRepository() = default;
    virtual QCoro::Task<std::optional<ArcaCsrRequestRow>> getActive(db::Executor& executor) = 0;
    // Inserts the value set and gives the new id.
    virtual QCoro::Task<qint64> upsert(db::Executor& executor, ArcaCsrRequestTableCompanion values) = 0;
    virtual QCoro::Task<void> deleteByOwner(db::Executor& executor) = 0;
};

} // namespace tallyra
