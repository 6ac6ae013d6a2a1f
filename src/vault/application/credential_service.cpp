/*
 * Forwards the credential operations to the store and the master password change to the vault,
 * supplying the shared database to both. The forwarding methods are no coroutines themselves: they
 * return the callee's task, so its result or exception reaches the caller directly. Viewing and
 * copying change no row, so those two build their audit records here.
 */
#include "vault/application/credential_service.h"

#include "audit/domain/audit_service_port.h"
#include "vault/application/vault_state_notifier.h"

#include <nlohmann/json.hpp>

namespace tallyra {

// The database and vault pointers are not owned and are dereferenced unchecked: both must be set
// and outlive the service and its running tasks.
CredentialService::CredentialService(Deps deps) : m_deps(std::move(deps)) {}

QCoro::Task<QList<Credential>> CredentialService::listForClient(QString clientId)
{
    return m_deps.credentials->findByClient(*m_deps.database, std::move(clientId));
}

QCoro::Task<QStringList> CredentialService::knownSystems()
{
    return m_deps.credentials->distinctSystems(*m_deps.database);
}

QCoro::Task<Credential> CredentialService::create(CredentialDraft draft)
{
    return m_deps.credentials->create(*m_deps.database, std::move(draft));
}

QCoro::Task<Credential> CredentialService::update(Credential credential)
{
    return m_deps.credentials->update(*m_deps.database, std::move(credential));
}

QCoro::Task<void> CredentialService::remove(qint64 id)
{
    return m_deps.credentials->remove(*m_deps.database, id);
}

// The credential is taken by value, so the coroutine has its own copy. Its id and system are all
// that enter the record.
QCoro::Task<void> CredentialService::recordViewed(Credential credential)
{
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["system"] = credential.system.toStdString();
    RecordEventRequest request =
        RecordEventRequest::change(ChangeEventEntityType::credentialVault, credential.id, ChangeEventType::viewed,
                                   std::nullopt, Payload(std::move(payload)),
                                   QStringLiteral("Credencial visualizada: ") + credential.system);
    auto record = m_deps.audit->recordEvent(std::move(request));
    co_await std::move(record);
}

// The field goes into both payload and description, so pass its name and not the copied value:
// "Correo" and "usuario" give "Credencial copiada: Correo - usuario".
QCoro::Task<void> CredentialService::recordCopied(Credential credential, QString field)
{
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["system"] = credential.system.toStdString();
    payload["field"] = field.toStdString();
    RecordEventRequest request = RecordEventRequest::change(
        ChangeEventEntityType::credentialVault, credential.id, ChangeEventType::copied, std::nullopt,
        Payload(std::move(payload)),
        QStringLiteral("Credencial copiada: ") + credential.system + QStringLiteral(" - ") + field);
    auto record = m_deps.audit->recordEvent(std::move(request));
    co_await std::move(record);
}

// The vault proves the current password, then re-seals through the store passed here and saves the
// new key row in one transaction.
QCoro::Task<QList<UnresealedCredential>> CredentialService::changeMasterPassword(SecretText current, SecretText next)
{
    return m_deps.vault->changeMasterPassword(*m_deps.credentials, *m_deps.database, std::move(current),
                                              std::move(next));
}

} // namespace tallyra
