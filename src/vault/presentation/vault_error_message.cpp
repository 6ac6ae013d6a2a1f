/*
 * Turns the captured failure of a vault operation into the Spanish text the user sees, and tells a
 * wrong master password from other failures. Both functions rethrow the exception_ptr inside a try
 * block, since only a catch clause can tell its type, and end their handlers with catch (...) so
 * that an unlisted type gets an answer too. They share no state.
 */
#include "vault/presentation/vault_error_message.h"

#include "platform/loaded_library.h"
#include "vault/domain/vault_errors.h"

namespace tallyra {

QString vaultErrorMessage(const std::exception_ptr& failure)
{
    try {
        // std::rethrow_exception needs a non-null pointer. A null one skips the throw and the
        // handlers and ends at the generic text below.
        if (failure)
            std::rethrow_exception(failure);
    } catch (const VaultResetError&) {
        return QStringLiteral("No se pudo vaciar la bóveda. Reintentá en un momento.");
    } catch (const BulkReencryptError&) {
        return QStringLiteral(
            "No se pudo cambiar la contraseña. Se revirtieron todos los cambios. Reintentá en un momento.");
    } catch (const DecryptionAuthError&) {
        return QStringLiteral(
            "No se pudo descifrar el dato. Los datos pueden haber sido alterados o la clave es incorrecta.");
    } catch (const VaultAlreadyInitializedError&) {
        return QStringLiteral("La bóveda ya está configurada.");
    } catch (const VaultNotInitializedError&) {
        return QStringLiteral("Configurá la bóveda desde Ajustes → Credenciales.");
    } catch (const WrongMasterPasswordError&) {
        return QStringLiteral("Contraseña maestra incorrecta.");
    } catch (const VaultLockedError&) {
        return QStringLiteral("La bóveda está bloqueada. Desbloqueala primero.");
    } catch (const LibraryLoadError& error) {
        return error.userText();
    } catch (...) {
        // Any other failure: its cause is logged by the screen that shows this text.
        return QStringLiteral("Ocurrió un error inesperado. Reintentá en un momento.");
    }
    return QStringLiteral("Ocurrió un error inesperado. Reintentá en un momento.");
}

bool isWrongMasterPassword(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const WrongMasterPasswordError&) {
        return true;
    } catch (...) {
        return false; // any other failure
    }
    // Reached with a null pointer only: no failure is no wrong password.
    return false;
}

} // namespace tallyra
