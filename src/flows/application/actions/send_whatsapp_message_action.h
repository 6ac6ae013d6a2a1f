#pragma once

#include "core/error.h"
#include "flows/domain/flow_action_handler.h"
#include "flows/domain/flow_member_progress.h"
#include "flows/domain/outgoing_message.h"
#include "whatsapp/domain/whatsapp_credentials.h"

#include <QSet>

#include <functional>
#include <memory>
#include <variant>

namespace tallyra {

class Clock;
class OutgoingMessageStore;
class SendGuard;
class TemplateRepository;
class VariableResolver;

// Prepares the action's approved template for every member who opted in and has a mobile number,
// with the template's variables filled from the action's mappings (period sources name the month
// of the run's scheduled day). Inside the run's transaction it only writes each message to the
// outbox; the engine sends them after the run commits (OutgoingMessageSender). Members skipped or
// failed here get their result now; a queued member's result is written when its send ends.
class SendWhatsAppMessageAction final : public FlowActionHandler {
public:
    // A resolver whose ledger facts for `clientIds` are read through `executor` before it is
    // given, one statement for all the aggregated codes of `codes` and all of them; a principal
    // listed in the map is read with its linked accounts.
    using ResolverFactory = std::function<QCoro::Task<std::shared_ptr<VariableResolver>>(
        db::Executor& executor, const ConsolidationMap& consolidatedFor, QList<qint64> clientIds,
        QSet<QString> codes)>;

    // The link as it stands, read through the run's handle.
    using CredentialsReader = std::function<QCoro::Task<WhatsAppCredentials>(db::Executor& executor)>;

    struct Deps {
        CredentialsReader credentials;
        std::shared_ptr<SendGuard> guard;
        ResolverFactory resolvers;
        std::shared_ptr<TemplateRepository> templates;
        std::shared_ptr<OutgoingMessageStore> outbox;
        std::shared_ptr<const Clock> clock;
        // Hears each member dealt with; none tells nobody.
        std::shared_ptr<const FlowMemberProgress> progress{};
    };

    explicit SendWhatsAppMessageAction(Deps deps);
    ~SendWhatsAppMessageAction() override;

    QCoro::Task<QList<FlowRunActionResult>> execute(db::Executor& executor, FlowAction action,
                                                    ResolvedAudience audience, Flow flow, FlowRun run) override;

private:
    struct Send;
    QCoro::Task<QList<FlowRunActionResult>> queueForMembers(db::Executor& executor, Send send,
                                                            QList<AudienceMember> members,
                                                            ConsolidationMap consolidatedFor);
    // The message to queue for a member who gets one, or its result when it fails here.
    QCoro::Task<std::variant<OutgoingMessage, FlowRunActionResult>> messageForMember(const Send& send,
                                                                                     const VariableResolver& resolver,
                                                                                     const AudienceMember& member,
                                                                                     QDateTime now) const;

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
