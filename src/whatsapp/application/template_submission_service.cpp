/*
 * Carries one template from validation through credentials, a local lookup and the provider call
 * to the local write, so the checks that can refuse it come before anything changes at the
 * provider. The lookup tells a first submission from a resubmission, which sets the version, the
 * provider name and whether an older provider template is removed afterwards. That removal runs
 * detached and owns the values it uses, because submit() may have finished by then.
 */
#include "whatsapp/application/template_submission_service.h"

#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"
#include "whatsapp/application/template_repository.h"
#include "whatsapp/domain/meta_api_errors.h"
#include "whatsapp/application/whatsapp_cloud_api.h"

namespace tallyra {

namespace {

// A result that holds a value is a failure; an empty one means the check passed and adds nothing.
void collect(QList<ValidationFailure>& failures, const ValidationResult& result)
{
    if (result)
        failures.append(*result);
}

// The previous version is removed after the submission returned; its failure only reaches the
// log (the provider then holds both versions until someone removes the old one).
QCoro::Task<void> removePreviousVersion(std::shared_ptr<WhatsAppCloudApi> api, QString token, QString name,
                                        QString wabaId)
{
    // Nobody awaits this task, so an exception leaving it would reach no caller; hence the
    // catch-all.
    try {
        auto removal = api->deleteTemplate(std::move(token), name, std::move(wabaId));
        co_await std::move(removal);
    } catch (...) {
        Logger::get(QStringLiteral("tallyra.whatsapp.templates"))
            .warning(QStringLiteral("previous template version not removed at the provider"),
                     std::current_exception());
    }
}

} // namespace

// The base is initialised before m_failures, so the count is read while the list is still full.
ValidationSubmissionFailure::ValidationSubmissionFailure(QList<ValidationFailure> failures)
    : Error(QString::number(failures.size()) + QStringLiteral(" validation error(s)"))
    , m_failures(std::move(failures))
{
}

QString ValidationSubmissionFailure::toString() const
{
    return typeName() + QStringLiteral(": ") + message();
}

QList<ValidationFailure> submissionValidationFailures(const MessageTemplate& t)
{
    QList<ValidationFailure> failures;
    collect(failures, TemplateNameValidator::validate(t.name()));
    const ValidationResult body = TemplateBodyValidator::validate(t.bodyText());
    collect(failures, body);
    if (!body)
        collect(failures, VariableSequenceValidator::validate(t.bodyText()));
    if (t.footer() && !t.footer()->isEmpty())
        collect(failures, TemplateFooterValidator::validate(*t.footer()));
    if (t.headerText() && !t.headerText()->isEmpty())
        collect(failures, TemplateHeaderValidator::validate(*t.headerText()));
    if (!t.buttons().isEmpty())
        collect(failures, TemplateButtonsValidator::validate(t.buttons()));
    return failures;
}

TemplateSubmissionService::TemplateSubmissionService(std::shared_ptr<TemplateRepository> store,
                                                     std::shared_ptr<WhatsAppCloudApi> api,
                                                     db::Executor& database, TemplateCredentialReaders credentials)
    : m_store(std::move(store))
    , m_api(std::move(api))
    , m_database(database)
    , m_credentials(std::move(credentials))
{
}

QCoro::Task<MessageTemplate> TemplateSubmissionService::submit(MessageTemplate messageTemplate)
{
    QList<ValidationFailure> failures = submissionValidationFailures(messageTemplate);
    if (!failures.isEmpty())
        throw ValidationSubmissionFailure(std::move(failures));

    // Both are read before either is tested.
    auto readWaba = m_credentials.wabaId();
    const std::optional<QString> wabaId = co_await std::move(readWaba);
    auto readToken = m_credentials.accessToken();
    const std::optional<QString> token = co_await std::move(readToken);
    if (isBlank(wabaId))
        throw InvalidWabaIdError();
    if (isBlank(token))
        throw InvalidAccessTokenError();

    auto lookup = m_store->findTemplateById(m_database, messageTemplate.id());
    const std::optional<MessageTemplate> stored = co_await std::move(lookup);
    // The stored row decides, not the caller's copy. A stored version 3 with a metaId gives
    // version 4 and the provider name "promo_v4" for "promo"; a row without a metaId was never
    // accepted, so it starts at "promo_v1".
    const bool resubmission = stored && stored->metaId();
    const qint64 version = resubmission ? stored->version() + 1 : 1;
    const QString providerName = messageTemplate.name() + QStringLiteral("_v") + QString::number(version);

    MessageTemplate::Changes versioned;
    versioned.version = version;
    versioned.metaName = providerName;
    auto create = m_api->createTemplate(*token, messageTemplate.copyWith(versioned), *wabaId);
    const MessageTemplate created = co_await std::move(create);

    // The provider's answer is the base. The local id goes over it, so the row stays the one the
    // caller knows.
    MessageTemplate::Changes local;
    local.id = messageTemplate.id();
    local.version = version;
    local.metaName = providerName;
    MessageTemplate toStore = created.copyWith(local);
    // Tests for the row, not for a resubmission: a stored draft without a metaId must be updated,
    // since creating it would reuse its id and fail.
    if (stored) {
        auto write = m_store->updateTemplate(m_database, std::move(toStore));
        toStore = co_await std::move(write);
    } else {
        auto write = m_store->createTemplate(m_database, std::move(toStore));
        toStore = co_await std::move(write);
    }

    // Comes after the store write: if that write throws, the previous version is still at the
    // provider.
    if (resubmission) {
        // A stored row without a versioned name is removed under its plain name.
        const QString previous = stored->metaName().value_or(stored->name());
        fireAndForget(removePreviousVersion(m_api, *token, previous, *wabaId));
    }
    co_return toStore;
}

QCoro::Task<std::optional<MessageTemplate>> TemplateSubmissionService::stored(QString id)
{
    auto reading = m_store->findTemplateById(m_database, std::move(id));
    co_return co_await std::move(reading);
}

} // namespace tallyra
