/*
 * Destroys the stored credentials together with the master key row, then brings the in-memory
 * state and the audit trail into line. The order matters: count, delete in a transaction, mark the
 * state as reset, record the event. A failure before the state is marked ends the reset with an
 * exception, while a failed audit record is logged and the count still returned.
 */
#include "vault/application/vault_reset_service.h"

#include "audit/domain/audit_service_port.h"
#include "db/sqlite/executor.h"
#include "shared/logging/logger.h"
#include "shared/logging/stack_trace.h"
#include "vault/domain/vault_errors.h"

namespace tallyra {

VaultResetService::VaultResetService(Deps deps) : m_deps(std::move(deps)) {}

QCoro::Task<int> VaultResetService::countCredentials()
{
    auto select = m_deps.database->select(QStringLiteral("SELECT count(*) AS c FROM client_credentials"));
    const db::QueryResult result = co_await std::move(select);
    const qint64 count = result.isEmpty() ? 0 : std::get<qint64>(result.scalar());
    co_return int(count);
}

QCoro::Task<int> VaultResetService::resetVault()
{
    if (m_deps.currentState() == VaultStateKind::notInitialized)
        co_return 0;
    // Counted before the delete, as afterwards there would be nothing left to count; both the
    // audit text and the result use this number.
    auto counting = countCredentials();
    const int count = co_await std::move(counting);
    MasterKeyMetaRepository* masterKeys = m_deps.masterKeys.get();
    // Rows and key go together: rows left without their key row could no longer be opened.
    auto body = [masterKeys](db::Executor& handle) -> QCoro::Task<void> {
        auto wipeRows = handle.execute(QStringLiteral("DELETE FROM client_credentials"));
        co_await std::move(wipeRows);
        auto removeKey = masterKeys->remove(handle);
        co_await std::move(removeKey);
    };
    try {
        auto transaction = db::inTransaction(*m_deps.database, std::move(body));
        co_await std::move(transaction);
    } catch (...) {
        // The cause travels inside the new error, and markReset is not reached, so the in-memory
        // state stays as it was.
        throw VaultResetError(std::current_exception());
    }
    m_deps.markReset();

    RecordEventRequest request;
    request.entityType = ChangeEventEntityType::credentialVault;
    request.entityId = 1;
    request.eventType = ChangeEventType::deleted;
    request.overrideHumanDescription = QStringLiteral("Bóveda vaciada — %1 credenciales destruidas").arg(count);
    std::exception_ptr auditFailure;
    try {
        auto record = m_deps.audit->recordEvent(std::move(request));
        co_await std::move(record);
    } catch (...) {
        // Kept instead of rethrown: an exception here would tell the caller that the reset had
        // failed.
        auditFailure = std::current_exception();
    }
    if (auditFailure) {
        // The vault is already gone: the reset stands, the missing record is logged loudly.
        Logger::get(QStringLiteral("tallyra.vault.reset"))
            .severe(QStringLiteral("VaultResetService: audit emit failed POST-COMMIT — vault was destroyed but no "
                                   "audit_log entry written (Ley 25.326 evidence gap for this single reset). Cause: ")
                        + exceptionText(auditFailure),
                    auditFailure, currentStackTrace());
    }
    co_return count;
}

} // namespace tallyra
