#pragma once

#include "vault/domain/secret_text.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tallyra {

// One client login, opened. It has no text or debug form: username, password and notes are
// secrets, wiped when the last copy of the credential goes.
struct Credential {
    qint64 id = 0;
    QString clientId; // the client's id as decimal text
    QString system;
    SecretText username;
    SecretText password;
    std::optional<QString> label;
    std::optional<SecretText> notes;
    QDateTime createdAt;
    QDateTime updatedAt;
    // Its sealed fields did not open (a damaged or tampered row): username, password and notes
    // are empty, and only its system, label and dates can be shown.
    bool unreadable = false;
};

// A credential not stored yet.
struct CredentialDraft {
    QString clientId;
    QString system;
    SecretText username;
    SecretText password;
    std::optional<QString> label;
    std::optional<SecretText> notes;
};

// The systems under which the tax-agency integration keeps its own rows in the same table. They
// are not client logins and never show in the vault's lists.
inline constexpr const char* kTaxAgencyStudioKeySystem = "arca_contador_key";
inline constexpr const char* kTaxAgencyPendingKeySystem = "arca_contador_key_pending";
inline constexpr const char* kTaxAgencyPortalPasswordSystem = "arca_client_clave_fiscal";

bool isTaxAgencySystem(const QString& system);

} // namespace tallyra
