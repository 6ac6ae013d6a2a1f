#pragma once

#include "arca/domain/certificate_ports.h"
#include "vault/domain/crypto_service.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace tallyra {

namespace db {
class Executor;
}

// The studio's private keys as vault rows of client_credentials (client "0"): the key PEM sealed
// under the vault key in the password columns, the username columns empty.
namespace sealed_key_rows {

// Inserts a row of `system` and gives its id.
QCoro::Task<qint64> insert(db::Executor& executor, QString system, SealedField sealed, QString nowIso);
// Deletes the rows of `system`, except the one with id `keep`.
QCoro::Task<void> removeAll(db::Executor& executor, QString system, std::optional<qint64> keep = std::nullopt);
// Whether the row `id` still exists.
QCoro::Task<bool> exists(db::Executor& executor, qint64 id);
// The sealed key of row `id`, none when the row is gone.
QCoro::Task<std::optional<SealedField>> read(db::Executor& executor, qint64 id);

} // namespace sealed_key_rows

// The rows above behind the sealed key port.
class SqliteSealedKeyStore final : public SealedKeyStore {
public:
    QCoro::Task<qint64> insert(db::Executor& executor, QString system, SealedField sealed, QString nowIso) override;
    QCoro::Task<void> removeAll(db::Executor& executor, QString system, std::optional<qint64> keep) override;
    QCoro::Task<bool> exists(db::Executor& executor, qint64 id) override;
    QCoro::Task<std::optional<SealedField>> read(db::Executor& executor, qint64 id) override;
};

} // namespace tallyra
