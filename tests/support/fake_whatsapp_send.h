#pragma once

#include "core/error.h"
#include "whatsapp/application/send_guard.h"
#include "whatsapp/application/whatsapp_message_port.h"
#include "whatsapp/application/whatsapp_template_gate.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace tallyra::test {

// A template gate whose answers the test sets, counting its calls. One status stands for every
// built-in template; only an approved one is sendable.
class FakeTemplateGate final : public WhatsAppTemplateGate {
public:
    std::optional<TemplateStatus> status = TemplateStatus::approved();
    // When set, every status read and check fails with it, as an unreadable store would.
    std::optional<QString> storeFailure;
    bool failRegistration = false;
    int statusCalls = 0;
    int sendableCalls = 0;
    int registrations = 0;
    QList<CanonicalTemplate> checked;
    QList<CanonicalTemplateSpec> offered;

    QCoro::Task<TemplateGateStatus> statusFor(CanonicalTemplate) override
    {
        ++statusCalls;
        if (storeFailure)
            throw StateError(*storeFailure);
        co_return TemplateGateStatus{status, std::nullopt, std::nullopt};
    }

    QCoro::Task<SendableTemplate> assertSendable(CanonicalTemplate canonical) override
    {
        ++sendableCalls;
        checked << canonical;
        if (storeFailure)
            throw StateError(*storeFailure);
        if (!status || status->kind() != TemplateStatus::Kind::approved)
            throw TemplateNotApprovedError(canonicalTemplateName(canonical));
        co_return SendableTemplate{canonicalTemplateName(canonical) + QStringLiteral("_v1"), QStringLiteral("es_AR")};
    }

    QCoro::Task<QList<TemplateRegistrationResult>> registerBaseTemplates(QList<CanonicalTemplateSpec> specs) override
    {
        ++registrations;
        if (failRegistration)
            throw StateError(QStringLiteral("sin conexión"));
        offered = std::move(specs);
        co_return QList<TemplateRegistrationResult>(offered.size(), TemplateRegistrationResult::submitted);
    }
};

// A message port that keeps what it was asked to send and answers as told: every message's
// recipient and text in `sent`, and the templates among them in `templates`.
class RecordingMessagePort final : public WhatsAppMessagePort {
public:
    MessageSendResult answer = MessageSendResult::sent(QStringLiteral("wamid.TEST1"), QStringLiteral("logging"));
    QList<QPair<QString, QString>> sent;
    QList<OutgoingTemplate> templates;

    QCoro::Task<MessageSendResult> sendMessage(QString to, QString body) override
    {
        sent.append({to, body});
        co_return answer;
    }

    QCoro::Task<MessageSendResult> sendTemplate(QString to, OutgoingTemplate message) override
    {
        sent.append({to, message.text});
        templates.append(std::move(message));
        co_return answer;
    }
};

} // namespace tallyra::test
