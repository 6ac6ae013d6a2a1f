#pragma once

#include "core/error.h"
#include "whatsapp/application/template_credential_readers.h"
#include "whatsapp/domain/message_template.h"
#include "whatsapp/domain/template_validators.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <memory>
#include <optional>

namespace tallyra {

namespace db {
class Executor;
}

class TemplateRepository;
class WhatsAppCloudApi;

// A template that does not pass the submission validators. Text form:
// "ValidationSubmissionFailure: <n> validation error(s)".
class ValidationSubmissionFailure final : public Error {
public:
    explicit ValidationSubmissionFailure(QList<ValidationFailure> failures);
    QString typeName() const override { return QStringLiteral("ValidationSubmissionFailure"); }
    QString toString() const override;
    const QList<ValidationFailure>& failures() const { return m_failures; }

private:
    QList<ValidationFailure> m_failures;
};

// Every failure of the submission validators, in their order: name; body, and the body's
// variable sequence only when the body passes; footer and header when present and not empty;
// the buttons when there is one. Promotional words are the editor's concern, not submission's.
QList<ValidationFailure> submissionValidationFailures(const MessageTemplate& messageTemplate);

// Sends one template to the provider for approval and records the outcome locally. Each
// submission creates a new provider template under the next versioned name; a resubmission then
// removes the previous version at the provider, without waiting and ignoring its failure.
class TemplateSubmissionService {
public:
    // `store` is the audited store; `database` outlives the service.
    TemplateSubmissionService(std::shared_ptr<TemplateRepository> store, std::shared_ptr<WhatsAppCloudApi> api,
                              db::Executor& database, TemplateCredentialReaders credentials);

    // The template as the caller built it (a stored one with its stored metaId); gives back the
    // stored template. Raises ValidationSubmissionFailure, InvalidWabaIdError,
    // InvalidAccessTokenError, the provider's errors and the store's; after a failure nothing
    // local has changed (except a store failure after the provider accepted: the next full sync
    // brings that template in).
    QCoro::Task<MessageTemplate> submit(MessageTemplate messageTemplate);
    // The template as stored now (a sync or a deletion since the caller last read it shows); none
    // when it is not stored.
    QCoro::Task<std::optional<MessageTemplate>> stored(QString id);

private:
    std::shared_ptr<TemplateRepository> m_store;
    std::shared_ptr<WhatsAppCloudApi> m_api;
    db::Executor& m_database;
    TemplateCredentialReaders m_credentials;
};

} // namespace tallyra
