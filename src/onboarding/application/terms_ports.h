#pragma once

#include "onboarding/domain/terms.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace tallyra {

// The maker's API for the published terms.
class TermsApiPort {
public:
    virtual ~TermsApiPort() = default;
    // Throws the OnboardingError classes (or TermsFormatError for a malformed answer).
    virtual QCoro::Task<CurrentTerms> getCurrent(QString productCode) = 0;
};

// The single stored acceptance of this installation.
class TermsAcceptanceRepository {
public:
    virtual ~TermsAcceptanceRepository() = default;
    virtual QCoro::Task<void> save(TermsAcceptance acceptance) = 0;
    virtual QCoro::Task<std::optional<TermsAcceptance>> load() = 0;
};

} // namespace tallyra
