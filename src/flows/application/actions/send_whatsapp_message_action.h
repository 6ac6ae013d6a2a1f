#pragma once

#include "core/error.h"
#include "flows/domain/flow_action_handler.h"
#include "flows/domain/flow_member_progress.h"
#include "whatsapp/domain/whatsapp_credentials.h"

#include <functional>
#include <memory>

namespace tallyra {

class AuditServicePort;
class Clock;
class FlowRunRepository;
class GenericMetaError;
class MetaErrorQueue;
class SendGuard;
class TemplateMessageSender;
class TemplateRepository;
class VariableResolver;
class WhatsappSentMessageRepository;

// Sends the action's approved template to every member who opted in and has a mobile number,
// with the template's variables filled from the action's mappings, and reports one result per
// member. Everything it reads and writes goes through the run's transaction handle, so the
// message-id rows and the audit events commit with the run.
class SendWhatsAppMessageAction final : public FlowActionHandler {
public:
    // A resolver whose ledger reads go to `executor`; a principal listed in the map is read with
    // its linked accounts.
    using ResolverFactory = std::function<std::shared_ptr<VariableResolver>(db::Executor& executor,
                                                                            const ConsolidationMap& consolidatedFor)>;

    // The link as it stands, read through the run's handle.
    using CredentialsReader = std::function<QCoro::Task<WhatsAppCredentials>(db::Executor& executor)>;

    struct Deps {
        CredentialsReader credentials;
        std::shared_ptr<SendGuard> guard;
        ResolverFactory resolvers;
        std::shared_ptr<AuditServicePort> audit;
        std::shared_ptr<TemplateMessageSender> sender;
        std::shared_ptr<TemplateRepository> templates;
        std::shared_ptr<WhatsappSentMessageRepository> sentMessages;
        std::shared_ptr<FlowRunRepository> runs;
        // Provider errors 131000..131999 are queued here for the flow screens.
        std::shared_ptr<MetaErrorQueue> metaErrors;
        std::shared_ptr<const Clock> clock;
        // Hears each member dealt with; none tells nobody.
        std::shared_ptr<const FlowMemberProgress> progress{};
    };

    explicit SendWhatsAppMessageAction(Deps deps);
    ~SendWhatsAppMessageAction() override;

    QCoro::Task<QList<FlowRunActionResult>> execute(db::Executor& executor, FlowAction action,
                                                    QList<AudienceMember> members, ConsolidationMap consolidatedFor,
                                                    Flow flow, FlowRun run) override;

private:
    struct Send;
    QCoro::Task<QList<FlowRunActionResult>> sendToMembers(db::Executor& executor, Send send,
                                                          WhatsAppCredentials credentials,
                                                          QList<AudienceMember> members,
                                                          ConsolidationMap consolidatedFor);
    QCoro::Task<FlowRunActionResult> sendToMember(db::Executor& executor, const Send& send,
                                                  const WhatsAppCredentials& credentials,
                                                  const VariableResolver& resolver, const AudienceMember& member);
    // The best-effort writes after a successful send: each failure is logged, never the member's.
    QCoro::Task<void> recordSent(db::Executor& executor, const Send& send, const AudienceMember& member,
                                 QString messageId, QString adapter, QList<std::pair<int, QString>> values);
    QCoro::Task<void> recordMetaError(db::Executor& executor, GenericMetaError error);

    Deps m_deps;
};

// The error of every member when the template has variables without a source: names the first
// missing numbers. Its text form is the Spanish message shown in the run's detail.
class UnmappedTemplateVariablesError final : public Error {
public:
    explicit UnmappedTemplateVariablesError(QList<qint64> missing);
    QString typeName() const override { return QStringLiteral("UnmappedTemplateVariablesError"); }
    QString toString() const override { return message(); }
    const QList<qint64>& missing() const { return m_missing; }

private:
    QList<qint64> m_missing;
};

} // namespace tallyra
