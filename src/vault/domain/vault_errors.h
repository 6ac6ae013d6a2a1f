#pragma once

#include "core/error.h"

namespace tallyra {

// The common base of the vault's failures.
class VaultError : public Error {
public:
    using Error::Error;
    QString typeName() const override { return QStringLiteral("VaultError"); }
};

#define TALLYRA_VAULT_ERROR(Name, text)                                      \
    class Name : public VaultError {                                         \
    public:                                                                  \
        Name() : VaultError(QStringLiteral(text)) {}                         \
        QString typeName() const override { return QStringLiteral(#Name); }  \
    };

TALLYRA_VAULT_ERROR(VaultLockedError, "vault is locked")
TALLYRA_VAULT_ERROR(WrongMasterPasswordError, "incorrect master password")
TALLYRA_VAULT_ERROR(VaultNotInitializedError, "vault not initialized")
TALLYRA_VAULT_ERROR(VaultAlreadyInitializedError, "vault already initialized")
TALLYRA_VAULT_ERROR(DecryptionAuthError, "GCM authentication tag mismatch")

#undef TALLYRA_VAULT_ERROR

// A failure that carries its cause; the text form is the name, ": " and the cause's text form.
class VaultWrappedError : public VaultError {
public:
    explicit VaultWrappedError(std::exception_ptr cause);
    const std::exception_ptr& cause() const { return m_cause; }

private:
    std::exception_ptr m_cause;
};

class BulkReencryptError : public VaultWrappedError {
public:
    using VaultWrappedError::VaultWrappedError;
    QString typeName() const override { return QStringLiteral("BulkReencryptError"); }
};

class VaultResetError : public VaultWrappedError {
public:
    using VaultWrappedError::VaultWrappedError;
    QString typeName() const override { return QStringLiteral("VaultResetError"); }
};

// Key-derivation parameters outside what this system is willing to run (a row from a damaged or
// foreign backup): refused before any memory is taken.
class VaultKdfParametersError : public VaultError {
public:
    using VaultError::VaultError;
    QString typeName() const override { return QStringLiteral("VaultKdfParametersError"); }
};

// An update of a credential whose row is gone.
class CredentialNotFoundError : public VaultError {
public:
    explicit CredentialNotFoundError(qint64 id);
    QString typeName() const override { return QStringLiteral("CredentialNotFoundError"); }
};

} // namespace tallyra
