#include "vault/infrastructure/sqlite_master_key_meta_repository.h"

#include "audit/domain/audit_time.h"
#include "db/table/typed_ops.h"
#include "shared/domain/iso_time.h"
#include "vault/schema/vault_tables.h"

#include <limits>

namespace tallyra {

namespace {

MasterKeyMetaTableCompanion valuesOf(const MasterKeyMeta& meta)
{
    MasterKeyMetaTableCompanion values = MasterKeyMetaTableCompanion::insert(
        meta.kdfSalt, meta.verifierNonce, meta.verifierCiphertext, isoUtcText(meta.createdAt),
        isoUtcText(meta.lastChangedAt));
    values.id = qint64(1);
    // All three always written, so the columns' defaults never apply.
    values.kdfMemory = qint64(meta.kdfMemory);
    values.kdfIterations = qint64(meta.kdfIterations);
    values.kdfParallelism = qint64(meta.kdfParallelism);
    return values;
}

// A stored value beyond int is out of any sane bound: it reaches the bounds check as -1.
int boundedInt(qint64 value)
{
    return value < 0 || value > std::numeric_limits<int>::max() ? -1 : int(value);
}

} // namespace

QCoro::Task<std::optional<MasterKeyMeta>> SqliteMasterKeyMetaRepository::load(db::Executor& executor)
{
    auto select = db::selectAll(executor, masterKeyMetaTable(), QStringLiteral("WHERE id = 1"));
    const std::vector<MasterKeyMetaRow> rows = co_await std::move(select);
    if (rows.empty())
        co_return std::nullopt;
    const MasterKeyMetaRow& row = rows.front();
    MasterKeyMeta meta;
    meta.id = row.id;
    meta.kdfSalt = row.kdfSalt;
    meta.kdfMemory = boundedInt(row.kdfMemory);
    meta.kdfIterations = boundedInt(row.kdfIterations);
    meta.kdfParallelism = boundedInt(row.kdfParallelism);
    meta.verifierNonce = row.verifierNonce;
    meta.verifierCiphertext = row.verifierCiphertext;
    meta.createdAt = toDateTime(parseIsoInstant(row.createdAt));
    meta.lastChangedAt = toDateTime(parseIsoInstant(row.lastChangedAt));
    co_return meta;
}

QCoro::Task<bool> SqliteMasterKeyMetaRepository::insertNew(db::Executor& executor, MasterKeyMeta meta)
{
    const MasterKeyMetaTableTable& table = masterKeyMetaTable();
    auto insert = db::insertSlotsIfAbsent(executor, table, table.slotsOf(valuesOf(meta)), {QStringLiteral("id")});
    const qint64 id = co_await std::move(insert);
    co_return id != 0;
}

QCoro::Task<void> SqliteMasterKeyMetaRepository::save(db::Executor& executor, MasterKeyMeta meta)
{
    auto upsert = db::upsertRow(executor, masterKeyMetaTable(), valuesOf(meta), {QStringLiteral("id")});
    co_await std::move(upsert);
}

QCoro::Task<void> SqliteMasterKeyMetaRepository::remove(db::Executor& executor)
{
    auto remove = executor.execute(QStringLiteral("DELETE FROM master_key_meta WHERE id = 1"));
    co_await std::move(remove);
}

} // namespace tallyra
