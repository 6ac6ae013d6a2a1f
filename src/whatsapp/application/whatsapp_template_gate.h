#pragma once

#include "whatsapp/domain/canonical_template_spec.h"
#include "whatsapp/domain/message_template.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <memory>
#include <optional>

namespace tallyra {

namespace db {
class Executor;
}

class Clock;
class SendGuard;
class TemplateRepository;
class TemplateSubmissionService;

// What is stored of one built-in template; all absent when it is not stored.
struct TemplateGateStatus {
    std::optional<TemplateStatus> status;
    std::optional<QString> templateId;
    std::optional<QString> rejectionReason;
};

// What a send of a built-in template needs of the approved one: the name and language the
// provider knows it by.
struct SendableTemplate {
    QString name;
    QString language;

    bool operator==(const SendableTemplate&) const = default;
};

enum class TemplateRegistrationResult { submitted, alreadyRegistered, submissionFailed };

// The narrow port of the reports, the statement actions and the consent section onto the
// built-in templates.
class WhatsAppTemplateGate {
public:
    virtual ~WhatsAppTemplateGate() = default;

    // The stored template named after `canonical` in "es_AR".
    virtual QCoro::Task<TemplateGateStatus> statusFor(CanonicalTemplate canonical) = 0;
    // The template to send when the built-in template may be sent; else TemplateNotApprovedError
    // (with the template's name as its id when nothing is stored).
    virtual QCoro::Task<SendableTemplate> assertSendable(CanonicalTemplate canonical) = 0;
    // Submits, one after the other, each built-in template not stored yet (in any status). A
    // failed submission is dropped as submissionFailed and the next registration tries again; a
    // failed store lookup ends the registration with its error.
    virtual QCoro::Task<QList<TemplateRegistrationResult>> registerBaseTemplates(
        QList<CanonicalTemplateSpec> specs) = 0;
};

class WhatsAppTemplateGateImpl final : public WhatsAppTemplateGate {
public:
    // `database` outlives the gate.
    WhatsAppTemplateGateImpl(std::shared_ptr<TemplateRepository> store, db::Executor& database,
                             std::shared_ptr<TemplateSubmissionService> submission,
                             std::shared_ptr<SendGuard> guard, std::shared_ptr<const Clock> clock);

    QCoro::Task<TemplateGateStatus> statusFor(CanonicalTemplate canonical) override;
    QCoro::Task<SendableTemplate> assertSendable(CanonicalTemplate canonical) override;
    QCoro::Task<QList<TemplateRegistrationResult>> registerBaseTemplates(QList<CanonicalTemplateSpec> specs) override;

private:
    std::shared_ptr<TemplateRepository> m_store;
    db::Executor& m_database;
    std::shared_ptr<TemplateSubmissionService> m_submission;
    std::shared_ptr<SendGuard> m_guard;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace tallyra
