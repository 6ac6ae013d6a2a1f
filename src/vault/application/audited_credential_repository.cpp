/*
 * Wraps another credential store and adds an audit record to each create, update and remove that
 * passes through it. The inner store's write is awaited first and the audit service called after
 * it, so a write that throws leaves no record. A failure of the audit call reaches the caller, by
 * which time the inner write has finished. Reads and re-sealing go straight to the inner store.
 */
#include "vault/application/audited_credential_repository.h"

#include "audit/domain/audit_service_port.h"

#include <nlohmann/json.hpp>

namespace tallyra {

namespace {

// The label key is left out when the credential has none, so a reader of the record must test for
// it instead of expecting null. A field added here lands in the audit trail.
Payload metadataOf(const Credential& credential)
{
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["id"] = credential.id;
    payload["clientId"] = credential.clientId.toStdString();
    payload["system"] = credential.system.toStdString();
    if (credential.label)
        payload["label"] = credential.label->toStdString();
    return Payload(std::move(payload));
}

// With the lead "Credencial creada: ", the system "Correo" and the label "Ventas" this gives
// "Credencial creada: Correo (Ventas)"; without a label the text ends after the system.
QString describe(const QString& lead, const Credential& credential)
{
    QString text = lead + credential.system;
    if (credential.label)
        text += QStringLiteral(" (") + *credential.label + QStringLiteral(")");
    return text;
}

RecordEventRequest writeEvent(ChangeEventType type, const Credential& credential, const QString& lead)
{
    return RecordEventRequest::change(ChangeEventEntityType::credentialVault, credential.id, type, std::nullopt,
                                      metadataOf(credential), describe(lead, credential));
}

} // namespace

AuditedCredentialRepository::AuditedCredentialRepository(std::shared_ptr<CredentialRepository> inner,
                                                         std::shared_ptr<AuditServicePort> audit)
    : m_inner(std::move(inner)), m_audit(std::move(audit))
{
}

QCoro::Task<Credential> AuditedCredentialRepository::create(db::Executor& executor, CredentialDraft input)
{
    auto write = m_inner->create(executor, std::move(input));
    Credential created = co_await std::move(write);
    // Built from what the store returned, since input was moved from above.
    RecordEventRequest request = writeEvent(ChangeEventType::created, created, QStringLiteral("Credencial creada: "));
    auto record = m_audit->recordEvent(std::move(request));
    co_await std::move(record);
    co_return created;
}

QCoro::Task<Credential> AuditedCredentialRepository::update(db::Executor& executor, Credential credential)
{
    auto write = m_inner->update(executor, std::move(credential));
    Credential updated = co_await std::move(write);
    RecordEventRequest request =
        writeEvent(ChangeEventType::updated, updated, QStringLiteral("Credencial actualizada: "));
    auto record = m_audit->recordEvent(std::move(request));
    co_await std::move(record);
    co_return updated;
}

// Just the id is at hand and the row is not read before it goes, so the record has no metadata and
// its text names the credential by id.
QCoro::Task<void> AuditedCredentialRepository::remove(db::Executor& executor, qint64 id)
{
    auto write = m_inner->remove(executor, id);
    co_await std::move(write);
    RecordEventRequest request = RecordEventRequest::change(
        ChangeEventEntityType::credentialVault, id, ChangeEventType::deleted, std::nullopt, std::nullopt,
        QStringLiteral("Credencial eliminada (id=%1)").arg(id));
    auto record = m_audit->recordEvent(std::move(request));
    co_await std::move(record);
}

QCoro::Task<std::optional<Credential>> AuditedCredentialRepository::findById(db::Executor& executor, qint64 id)
{
    return m_inner->findById(executor, id);
}

QCoro::Task<QList<Credential>> AuditedCredentialRepository::findByClient(db::Executor& executor, QString clientId)
{
    return m_inner->findByClient(executor, std::move(clientId));
}

QCoro::Task<QStringList> AuditedCredentialRepository::distinctSystems(db::Executor& executor)
{
    return m_inner->distinctSystems(executor);
}

// Adds no audit record of its own, neither for the run nor for each credential.
QCoro::Task<ResealOutcome> AuditedCredentialRepository::resealAll(db::Executor& executor, SecretKeyPtr from,
                                                                  SecretKeyPtr to, QString changedAt)
{
    return m_inner->resealAll(executor, std::move(from), std::move(to), std::move(changedAt));
}

} // namespace tallyra
