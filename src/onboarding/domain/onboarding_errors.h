#pragma once

#include "core/error.h"

namespace tallyra {

// Failures of the maker's account API as the screens tell them apart; each carries its text.
TALLYRA_DECLARE_ERROR(OnboardingError, Error)

// The request failed before any status arrived.
class OnboardingOfflineError : public OnboardingError {
public:
    OnboardingOfflineError();
    QString typeName() const override { return QStringLiteral("OnboardingOfflineError"); }
};

// The request left and no answer came in time: the connection works, the server is slow.
class OnboardingTimeoutError : public OnboardingError {
public:
    OnboardingTimeoutError();
    QString typeName() const override { return QStringLiteral("OnboardingTimeoutError"); }
};

// Status 404 on the current terms.
class TermsNotFound : public OnboardingError {
public:
    TermsNotFound();
    QString typeName() const override { return QStringLiteral("TermsNotFound"); }
};

// Status 429.
class OnboardingRateLimited : public OnboardingError {
public:
    OnboardingRateLimited();
    QString typeName() const override { return QStringLiteral("OnboardingRateLimited"); }
};

// Status 500 and above (the default text), or any status the call does not expect.
class OnboardingServerError : public OnboardingError {
public:
    OnboardingServerError();
    explicit OnboardingServerError(QString message);
    QString typeName() const override { return QStringLiteral("OnboardingServerError"); }
};

// A 200 answer whose body is not the documented object; none of the classes above.
TALLYRA_DECLARE_ERROR(TermsFormatError, Error)

} // namespace tallyra
