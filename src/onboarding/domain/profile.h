#pragma once

#include "core/error.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tallyra {

// An e-mail change waiting for the six-digit code mailed to the new address.
struct PendingEmailChange {
    QString newEmail;
    QDateTime expiresAt; // UTC
    bool operator==(const PendingEmailChange&) const = default;
    QString toString() const;
};

// The account's answer to a profile change.
struct UpdateProfileResult {
    QString studyName;
    QString email;
    std::optional<QString> pendingEmail;
    std::optional<QDateTime> expiresAt; // UTC
    bool operator==(const UpdateProfileResult&) const = default;
    QString toString() const;
};

// The account's answer to a confirmed code.
struct ConfirmEmailChangeResult {
    QString email;
    QDateTime emailVerifiedAt; // UTC
    bool operator==(const ConfirmEmailChangeResult&) const = default;
    QString toString() const;
};

// What a save of the studio data did to the account.
struct ProfileUpdateOutcome {
    enum class Kind { noChange, nameUpdated, emailPending, nameAndEmailPending };
    Kind kind = Kind::noChange;
    // Present for the two pending kinds.
    std::optional<PendingEmailChange> pending;
    bool operator==(const ProfileUpdateOutcome&) const = default;
};

// Failures of the account's profile calls; the screens choose their text by the class.
TALLYRA_DECLARE_ERROR(ProfileApiError, Error)
TALLYRA_DECLARE_ERROR(ProfileUnauthorizedError, ProfileApiError)
TALLYRA_DECLARE_ERROR(OtpInvalidError, ProfileApiError)
TALLYRA_DECLARE_ERROR(OtpExpiredError, ProfileApiError)
TALLYRA_DECLARE_ERROR(TenantNotFoundError, ProfileApiError)
TALLYRA_DECLARE_ERROR(EmailTakenError, ProfileApiError)
TALLYRA_DECLARE_ERROR(NoPendingEmailError, ProfileApiError)
TALLYRA_DECLARE_ERROR(ProfileRateLimitedError, ProfileApiError)
// A refusal with a status the API does not document (a 4xx): nothing was done.
TALLYRA_DECLARE_ERROR(ProfileUnexpectedError, ProfileApiError)
// The request never left this computer (no connection): sending it again is safe.
TALLYRA_DECLARE_ERROR(ProfileOfflineError, ProfileApiError)
// Every call is a change: one that left and got no usable answer may have been taken all the same.
TALLYRA_DECLARE_ERROR(ProfileOutcomeUnknownError, ProfileApiError)
// No answer at all (the connection dropped).
TALLYRA_DECLARE_ERROR(ProfileNoAnswerError, ProfileOutcomeUnknownError)
// No answer in time.
TALLYRA_DECLARE_ERROR(ProfileTimeoutError, ProfileNoAnswerError)
// A server failure (5xx): "HTTP " + status + ": " + the reply's error code or "unexpected response".
TALLYRA_DECLARE_ERROR(ProfileServerError, ProfileOutcomeUnknownError)
// Status 503: the account could not mail the code; whether it kept the change is not known.
TALLYRA_DECLARE_ERROR(ProfileResendUnavailableError, ProfileServerError)
// A success whose body is not the documented object, or a body over the size limit.
TALLYRA_DECLARE_ERROR(ProfileFormatError, ProfileOutcomeUnknownError)

// Status 400: the reply's error code and the offending field, when it names one.
class ProfileValidationError : public ProfileApiError {
public:
    explicit ProfileValidationError(QString message, std::optional<QString> field = std::nullopt)
        : ProfileApiError(std::move(message)), m_field(std::move(field))
    {
    }
    QString typeName() const override { return QStringLiteral("ProfileValidationError"); }
    const std::optional<QString>& field() const { return m_field; }

private:
    std::optional<QString> m_field;
};

// Trimmed and lower-cased; none for an empty result.
std::optional<QString> normalizeProfileEmail(const std::optional<QString>& email);

} // namespace tallyra
