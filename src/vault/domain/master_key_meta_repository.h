#pragma once

#include "vault/domain/master_key_meta.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace tallyra {

namespace db {
class Executor;
}

// The one master key row (id 1).
class MasterKeyMetaRepository {
public:
    virtual ~MasterKeyMetaRepository() = default;
    virtual QCoro::Task<std::optional<MasterKeyMeta>> load(db::Executor& executor) = 0;
    // Writes a new row; false (and nothing written) when a row already exists.
    virtual QCoro::Task<bool> insertNew(db::Executor& executor, MasterKeyMeta meta) = 0;
    // Writes every field of row 1, inserting it when missing.
    virtual QCoro::Task<void> save(db::Executor& executor, MasterKeyMeta meta) = 0;
    virtual QCoro::Task<void> remove(db::Executor& executor) = 0;
};

} // namespace tallyra
