#pragma once

#include "vault/domain/master_key_meta_repository.h"

namespace tallyra {

// The master key row in master_key_meta.
class SqliteMasterKeyMetaRepository final : public MasterKeyMetaRepository {
public:
    QCoro::Task<std::optional<MasterKeyMeta>> load(db::Executor& executor) override;
    QCoro::Task<bool> insertNew(db::Executor& executor, MasterKeyMeta meta) override;
    QCoro::Task<void> save(db::Executor& executor, MasterKeyMeta meta) override;
    QCoro::Task<void> remove(db::Executor& executor) override;
};

} // namespace tallyra
