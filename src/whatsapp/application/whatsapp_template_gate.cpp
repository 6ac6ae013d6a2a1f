/*
 * Looks up built-in templates by name and language in the store and bases its answers on what is
 * found there. Status queries copy from the stored template, sends must also pass the guard, and
 * registration submits a new draft for a spec that has nothing stored. The lookups and the new
 * drafts share one language constant, so both sides use the same key.
 */
#include "whatsapp/application/whatsapp_template_gate.h"

#include "platform/clock.h"
#include "shared/logging/logger.h"
#include "whatsapp/application/send_guard.h"
#include "whatsapp/application/template_repository.h"
#include "whatsapp/application/template_submission_service.h"

namespace tallyra {

namespace {
const QString kBuiltInLanguage = QStringLiteral("es_AR");
} // namespace

WhatsAppTemplateGateImpl::WhatsAppTemplateGateImpl(std::shared_ptr<TemplateRepository> store, db::Executor& database,
                                                   std::shared_ptr<TemplateSubmissionService> submission,
                                                   std::shared_ptr<SendGuard> guard,
                                                   std::shared_ptr<const Clock> clock)
    : m_store(std::move(store))
    , m_database(database)
    , m_submission(std::move(submission))
    , m_guard(std::move(guard))
    , m_clock(std::move(clock))
{
}

QCoro::Task<TemplateGateStatus> WhatsAppTemplateGateImpl::statusFor(CanonicalTemplate canonical)
{
    auto read = m_store->findTemplateByName(m_database, canonicalTemplateName(canonical), kBuiltInLanguage);
    const std::optional<MessageTemplate> stored = co_await std::move(read);
    TemplateGateStatus gate;
    // With nothing stored the three fields stay empty, which is how a caller tells "not
    // registered" from a draft.
    if (stored) {
        gate.status = stored->status();
        gate.templateId = stored->id();
        gate.rejectionReason = stored->rejectionReason();
    }
    co_return gate;
}

QCoro::Task<SendableTemplate> WhatsAppTemplateGateImpl::assertSendable(CanonicalTemplate canonical)
{
    auto read = m_store->findTemplateByName(m_database, canonicalTemplateName(canonical), kBuiltInLanguage);
    const std::optional<MessageTemplate> stored = co_await std::move(read);
    if (!stored)
        throw TemplateNotApprovedError(canonicalTemplateName(canonical));
    // The guard is asked by id, and an error it throws reaches the caller in place of a template.
    auto check = m_guard->check(stored->id());
    co_await std::move(check);
    // The name is the stored provider name, or else one built from name and version, such as
    // "extracto_cuenta_v1".
    co_return SendableTemplate{stored->effectiveMetaName(), stored->language()};
}

QCoro::Task<QList<TemplateRegistrationResult>>
WhatsAppTemplateGateImpl::registerBaseTemplates(QList<CanonicalTemplateSpec> builtIns)
{
    QList<TemplateRegistrationResult> results;
    // The list is a by-value parameter kept in the coroutine frame, so `builtIn` stays valid
    // across the awaits in the loop body.
    for (const CanonicalTemplateSpec& builtIn : builtIns) {
        auto lookup = m_store->findTemplateByName(m_database, builtIn.templateName(), kBuiltInLanguage);
        const std::optional<MessageTemplate> stored = co_await std::move(lookup);
        if (stored) {
            results.append(TemplateRegistrationResult::alreadyRegistered);
            continue;
        }
        MessageTemplate::Fields f;
        f.id = generateTemplateId();
        f.name = builtIn.templateName();
        // Category and language are fixed here and not taken from the spec, so changing them in a
        // spec alone does not change what is submitted.
        f.category = TemplateCategory::utility;
        f.language = kBuiltInLanguage;
        f.bodyText = builtIn.body;
        f.buttons = builtIn.buttons;
        f.status = TemplateStatus::draft();
        f.version = 1;
        f.createdAt = m_clock->nowUtc();
        f.updatedAt = m_clock->nowUtc();
        // The try covers the submission but not the lookup above. Each path through the loop body
        // that goes on appends one result, so results[i] belongs to builtIns[i].
        try {
            auto submit = m_submission->submit(MessageTemplate(std::move(f)));
            co_await std::move(submit);
            results.append(TemplateRegistrationResult::submitted);
        } catch (...) {
            // The next registration of the run's next start tries again.
            Logger::get(QStringLiteral("tallyra.whatsapp.templates"))
                .warning(QStringLiteral("built-in template not submitted: ") + builtIn.templateName(),
                         std::current_exception());
            results.append(TemplateRegistrationResult::submissionFailed);
        }
    }
    co_return results;
}

} // namespace tallyra
