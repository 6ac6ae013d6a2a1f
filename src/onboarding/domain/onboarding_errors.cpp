/*
 * Gives each onboarding failure its fixed Spanish text, so the code that throws one picks a class
 * and the message follows.
 */
#include "onboarding/domain/onboarding_errors.h"

namespace tallyra {

OnboardingOfflineError::OnboardingOfflineError()
    : OnboardingError(QStringLiteral("No hay conexión a internet. Reintentá cuando vuelvas a tener."))
{
}

OnboardingTimeoutError::OnboardingTimeoutError()
    : OnboardingError(QStringLiteral("El servidor tardó demasiado en responder. Reintentá en unos minutos."))
{
}

TermsNotFound::TermsNotFound()
    : OnboardingError(QStringLiteral("No encontramos los términos vigentes. Reintentá en unos minutos."))
{
}

OnboardingRateLimited::OnboardingRateLimited()
    : OnboardingError(QStringLiteral("Demasiados intentos. Esperá unos minutos antes de reintentar."))
{
}

OnboardingServerError::OnboardingServerError()
    : OnboardingError(QStringLiteral("Error del servidor. Reintentá en unos minutos."))
{
}

// The given text replaces the default whole: with "HTTP 418" that is the entire message, with no
// advice to retry added.
OnboardingServerError::OnboardingServerError(QString message) : OnboardingError(std::move(message)) {}

} // namespace tallyra
