#pragma once

#include "core/error.h"

#include <optional>

namespace tallyra {

// The failures of every call to the messaging provider's cloud API. The four provider errors
// share MetaApiError; the two network errors stand apart. Screens map them to their own texts.
class MetaApiError : public Error {
public:
    using Error::Error;
    QString typeName() const override { return QStringLiteral("MetaApiError"); }

    // What the provider itself said of the refusal (its error's details or message), bounded and
    // on one line; none when it said nothing.
    const std::optional<QString>& providerDetail() const { return m_providerDetail; }
    void setProviderDetail(const QString& detail);

private:
    std::optional<QString> m_providerDetail;
};

// Code 190: the access token is not (or no longer) valid.
class InvalidAccessTokenError final : public MetaApiError {
public:
    InvalidAccessTokenError();
    QString typeName() const override { return QStringLiteral("InvalidAccessTokenError"); }
};

// Code 100 without a user message on a template call: the business account id is wrong.
class InvalidWabaIdError final : public MetaApiError {
public:
    InvalidWabaIdError();
    QString typeName() const override { return QStringLiteral("InvalidWabaIdError"); }
};

// Code 200: the token lacks the messaging permission.
class MissingPermissionError final : public MetaApiError {
public:
    MissingPermissionError();
    QString typeName() const override { return QStringLiteral("MissingPermissionError"); }
};

// Any other provider error; its text form is humanMessage().
class GenericMetaError final : public MetaApiError {
public:
    GenericMetaError(int code, std::optional<int> subcode = std::nullopt,
                     std::optional<QString> userMessage = std::nullopt, std::optional<QString> userTitle = std::nullopt);
    QString typeName() const override { return QStringLiteral("GenericMetaError"); }
    QString toString() const override { return humanMessage(); }

    int code() const { return m_code; }
    std::optional<int> subcode() const { return m_subcode; }
    const std::optional<QString>& userMessage() const { return m_userMessage; }
    const std::optional<QString>& userTitle() const { return m_userTitle; }

    // The provider's own user message when it has one, else the Spanish text of the code.
    QString humanMessage() const;
    // A failed payment, no valid payment method or the free monthly limit exceeded.
    bool requiresBillingCta() const;

private:
    int m_code;
    std::optional<int> m_subcode;
    std::optional<QString> m_userMessage;
    std::optional<QString> m_userTitle;
};

// The Spanish text of a provider error code, or none when the code is not a known one.
std::optional<QString> metaErrorCodeText(int code);

// No answer within the time limit.
TALLYRA_DECLARE_ERROR(NetworkTimeoutError, Error)
// The connection failed at the socket level.
TALLYRA_DECLARE_ERROR(NetworkUnavailableError, Error)
// The connection ended after the request may have reached the provider: whether it acted on it
// is not known. Not a failure to retry by itself.
TALLYRA_DECLARE_ERROR(NetworkConnectionLostError, NetworkUnavailableError)

// "La API de Meta no respondió en 10 segundos."
QString metaTimeoutMessage();

} // namespace tallyra
