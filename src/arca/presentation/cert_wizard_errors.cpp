/*
 * Turns a caught exception into the Spanish text shown to the user: the stored failure is rethrown
 * and the order of the catch clauses picks the sentence. The two error texts share one mapping and
 * differ in the lead sentence and in whether the failure's own text follows it. The certificate
 * hint is worked out separately, for a caller to append.
 */
#include "arca/presentation/cert_wizard_errors.h"

#include "arca/domain/arca_error.h"
#include "design_system/feedback/user_error_text.h"

namespace tallyra::cert_wizard {

namespace {

const QString kVaultLocked = QStringLiteral("La bóveda está bloqueada. Desbloqueá la bóveda e intentá de nuevo.");
const QString kUnexpected = QStringLiteral("Error inesperado: ");
const QString kImportFailed = QStringLiteral("Ocurrió un error inesperado. Intentá de nuevo o contactá al soporte.");

// With withText false, a StateError and an unknown failure both give unexpectedLead alone; an
// ArcaError keeps its own sentence and detail either way.
ErrorText mapped(const std::exception_ptr& failure, const QString& unexpectedLead, bool withText)
{
    try {
        // The pointer must hold an exception: rethrowing a null one is undefined behaviour.
        std::rethrow_exception(failure);
    } catch (const ArcaError& error) {
        return {error.userMessage(), error.technicalDetail()};
    } catch (const StateError&) {
        return {withText ? kVaultLocked : unexpectedLead, std::nullopt};
    } catch (...) {
        // ArcaError was caught above, so failureText ends in userErrorText here.
        return {withText ? unexpectedLead + failureText(failure) : unexpectedLead, std::nullopt};
    }
}

} // namespace

QString failureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ArcaError& error) {
        return error.userMessage();
    } catch (...) {
        return userErrorText(failure);
    }
}

ErrorText errorText(const std::exception_ptr& failure)
{
    return mapped(failure, kUnexpected, true);
}

ErrorText importErrorText(const std::exception_ptr& failure)
{
    return mapped(failure, kImportFailed, false);
}

QString issuedCertificateHint(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CertificateError& error) {
        // The match is on text inside the technical detail, so the hint depends on that wording
        // staying the same. Its leading line breaks set it apart from the message it is added to.
        if (error.technicalDetail().contains(QLatin1String("KeyMismatch")))
            return QStringLiteral(
                "\n\nAsegurate de descargar el certificado de ARCA que corresponde a esta solicitud.");
    } catch (...) {
        // No hint: the error is shown as it is.
    }
    return {};
}

} // namespace tallyra::cert_wizard
