#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace tallyra::cert_wizard {

// What the wizard's error box says about a failure, and the technical detail behind its link.
struct ErrorText {
    QString message;
    std::optional<QString> detail;
};

// The agency's sentence for its errors; any other failure's Spanish sentence (userErrorText). The
// ARCA settings page says failures the same way.
QString failureText(const std::exception_ptr& failure);

// The agency's errors carry their own sentence and detail; a locked vault says so; anything else
// is "Error inesperado: " and its text.
ErrorText errorText(const std::exception_ptr& failure);
// As errorText, but a failure that is not the agency's gets one fixed sentence with no text.
ErrorText importErrorText(const std::exception_ptr& failure);
// The hint added when the issued certificate belongs to another key; empty otherwise.
QString issuedCertificateHint(const std::exception_ptr& failure);

} // namespace tallyra::cert_wizard
