/*
 * Builds error texts; a wrapped cause is read before it is moved, since the base initialises
 * before the member.
 */
#include "vault/domain/vault_errors.h"

namespace tallyra {

VaultWrappedError::VaultWrappedError(std::exception_ptr cause)
    : VaultError(exceptionText(cause)), m_cause(std::move(cause))
{
}

CredentialNotFoundError::CredentialNotFoundError(qint64 id)
    : VaultError(QStringLiteral("credential %1 not found").arg(id))
{
}

} // namespace tallyra
