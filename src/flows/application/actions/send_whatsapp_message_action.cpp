#include "flows/application/actions/send_whatsapp_message_action.h"

#include "audit/domain/audit_service_port.h"
#include "flows/application/meta_error_queue.h"
#include "flows/application/template_message_sender.h"
#include "flows/domain/errors.h"
#include "flows/domain/repository.h"
#include "flows/domain/template_variable_coverage.h"
#include "platform/clock.h"
#include "shared/domain/iso_time.h"
#include "shared/logging/logger.h"
#include "whatsapp/application/send_guard.h"
#include "whatsapp/application/template_credential_readers.h"
#include "whatsapp/application/template_repository.h"
#include "whatsapp/application/variable_resolver.h"
#include "whatsapp/application/whatsapp_message_port.h"
#include "whatsapp/domain/meta_api_errors.h"
#include "whatsapp/domain/outgoing_template.h"

#include <QRegularExpression>

#include <functional>

#include <nlohmann/json.hpp>

namespace tallyra {

namespace {

Logger actionLogger()
{
    return Logger::get(QStringLiteral("tallyra.flows.send_whatsapp_message_action"));
}

QString joinedNumbers(const QList<qint64>& numbers)
{
    QStringList parts;
    for (qint64 number : numbers)
        parts << QStringLiteral("{{") + QString::number(number) + QStringLiteral("}}");
    return parts.join(QStringLiteral(", "));
}

// The failures the guard raises on purpose: the template's status, and the provider or the network
// while it refreshes that status. Anything else is a fault and fails the run.
bool isExpectedGuardFailure(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TemplateNotApprovedError&) {
        return true;
    } catch (const MetaApiError&) {
        return true;
    } catch (const NetworkTimeoutError&) {
        return true;
    } catch (const NetworkUnavailableError&) {
        return true;
    } catch (...) {
        return false;
    }
}

QCoro::Task<std::optional<QString>> knownValue(std::optional<QString> value)
{
    co_return value;
}

bool isQueuedMetaCode(int code)
{
    return code >= 131000 && code <= 131999;
}

QList<FlowRunActionResult> failAll(const QList<AudienceMember>& members, const QString& error)
{
    QList<FlowRunActionResult> results;
    results.reserve(members.size());
    for (const AudienceMember& member : members) {
        FlowRunActionResult result;
        result.entityScope = clientEntityScope(member.client.id());
        result.status = FlowRunActionStatus::failed;
        result.errorMessage = error;
        results.append(std::move(result));
    }
    return results;
}

FlowRunActionResult skipped(const AudienceMember& member, QStringView reason)
{
    FlowRunActionResult result;
    result.entityScope = clientEntityScope(member.client.id());
    result.status = FlowRunActionStatus::skipped;
    result.reason = reason.toString();
    return result;
}

// The provider answers an empty variable with 400 and sends nothing: the member fails first,
// with the variable named by what it stands for.
void requireSentValues(QList<int> sent, const VariableMappings& mappings,
                       const std::function<QString(int)>& valueOf)
{
    for (const int number : sent) {
        if (!isEmptyTemplateValue(valueOf(number)))
            continue;
        const auto mapped = mappings.constFind(number);
        throw EmptyTemplateVariableError(number, mapped != mappings.cend() ? variableSourceDescription(*mapped)
                                                                            : QStringLiteral("sin asignar"));
    }
}

nlohmann::ordered_json textParameter(const QString& value)
{
    nlohmann::ordered_json parameter;
    parameter["type"] = "text";
    parameter["text"] = value.toStdString();
    return parameter;
}

} // namespace

UnmappedTemplateVariablesError::UnmappedTemplateVariablesError(QList<qint64> missing)
    : Error(QStringLiteral("La plantilla usa variables sin valor asignado en el flujo (") + joinedNumbers(missing)
            + QStringLiteral("). Completá las variables en la acción de WhatsApp y volvé a correr."))
    , m_missing(std::move(missing))
{
}

// What every member's send shares.
struct SendWhatsAppMessageAction::Send {
    qint64 runId = 0;
    qint64 actionId = 0;
    QString templateId;
    VariableMappings mappings;
    QString templateName;
    QString language;
    // The numbers the body carries (1..N of the template; the mapped ones when it is not stored).
    QList<int> bodyNumbers;
    bool headerHasVariable = false;
};

SendWhatsAppMessageAction::SendWhatsAppMessageAction(Deps deps)
    : m_deps(std::move(deps))
{
}

SendWhatsAppMessageAction::~SendWhatsAppMessageAction() = default;

QCoro::Task<QList<FlowRunActionResult>> SendWhatsAppMessageAction::execute(db::Executor& executor, FlowAction action,
                                                                           QList<AudienceMember> members,
                                                                           ConsolidationMap consolidatedFor, Flow flow,
                                                                           FlowRun run)
{
    const SendWhatsAppMessageParams* params = action.whatsAppParams();
    if (!params) {
        FlowRunActionResult wrong;
        wrong.status = FlowRunActionStatus::failed;
        wrong.errorMessage =
            QStringLiteral("SendWhatsAppMessageAction received non-WhatsApp params: AccrueRecurringFeesParams");
        co_return QList<FlowRunActionResult>{wrong};
    }
    try {
        params->assertConfigured(flow.id());
    } catch (const FlowNotConfiguredException& notConfigured) {
        co_return failAll(members, notConfigured.toString());
    }
    const QString templateId = *params->templateId;

    // Read through the run's handle: the shared credentials may have to load through the database,
    // which waits for this very transaction.
    auto readLink = m_deps.credentials(executor);
    const WhatsAppCredentials credentials = co_await std::move(readLink);

    std::exception_ptr refused;
    try {
        TemplateCredentialReaders link;
        link.wabaId = [value = credentials.wabaId] { return knownValue(value); };
        link.accessToken = [value = credentials.accessToken] { return knownValue(value); };
        auto check = m_deps.guard->checkOn(executor, templateId, std::move(link));
        co_await std::move(check);
    } catch (...) {
        refused = std::current_exception();
    }
    if (refused) {
        if (!isExpectedGuardFailure(refused))
            std::rethrow_exception(refused);
        co_return failAll(members, exceptionText(refused));
    }

    auto read = m_deps.templates->findTemplateById(executor, templateId);
    const std::optional<MessageTemplate> stored = co_await std::move(read);

    Send send;
    send.runId = run.id();
    send.actionId = action.id();
    send.templateId = templateId;
    send.mappings = params->variableMappings.value_or(VariableMappings{});
    if (stored) {
        const QList<qint64> missing = unmappedTemplateVariables(stored->bodyText(), params->variableMappings);
        if (!missing.isEmpty())
            co_return failAll(members, UnmappedTemplateVariablesError(missing).toString());
        const qint64 count = templateVariableCount(stored->bodyText());
        for (int number = 1; number <= count; ++number)
            send.bodyNumbers.append(number);
        static const QRegularExpression placeholder(QStringLiteral("\\{\\{\\d+\\}\\}"));
        send.headerHasVariable = stored->headerText() && stored->headerText()->contains(placeholder);
        send.templateName = stored->metaName()
            ? *stored->metaName()
            : stored->name() + QStringLiteral("_v") + QString::number(stored->version());
        send.language = stored->language();
    } else {
        // Gone since the guard's last look: the send goes out under its id and the provider decides.
        send.bodyNumbers = send.mappings.keys();
        send.templateName = templateId;
        send.language = QStringLiteral("es_AR");
    }
    auto sends = sendToMembers(executor, std::move(send), credentials, std::move(members), std::move(consolidatedFor));
    co_return co_await std::move(sends);
}

QCoro::Task<QList<FlowRunActionResult>> SendWhatsAppMessageAction::sendToMembers(db::Executor& executor, Send send,
                                                                                 WhatsAppCredentials credentials,
                                                                                 QList<AudienceMember> members,
                                                                                 ConsolidationMap consolidatedFor)
{
    QList<FlowRunActionResult> results;
    if (members.isEmpty())
        co_return results;
    const std::shared_ptr<VariableResolver> resolver = m_deps.resolvers(executor, consolidatedFor);
    for (const AudienceMember& member : members) {
        auto one = sendToMember(executor, send, credentials, *resolver, member);
        results.append(co_await std::move(one));
    }
    co_return results;
}

QCoro::Task<FlowRunActionResult> SendWhatsAppMessageAction::sendToMember(db::Executor& executor, const Send& send,
                                                                         const WhatsAppCredentials& credentials,
                                                                         const VariableResolver& resolver,
                                                                         const AudienceMember& member)
{
    const Client& client = member.client;
    if (client.whatsappConsentState() != WhatsAppConsentState::optedIn)
        co_return skipped(member, flow_reason::whatsappNotOptedIn);
    if (!client.phone())
        co_return skipped(member, flow_reason::noPhone);
    const QString to = client.phone()->digits();
    if (!CountryDialingConfig::fromDigits(to))
        co_return skipped(member, flow_reason::noMobilePhone);

    FlowRunActionResult result;
    result.entityScope = clientEntityScope(client.id());
    std::exception_ptr failure;
    std::optional<TemplateSendOutcome> outcome;
    std::optional<GenericMetaError> queued;
    QList<std::pair<int, QString>> values;
    try {
        // Resolved when sent: a period or date source names the send's month or day, not the run's.
        for (auto it = send.mappings.cbegin(); it != send.mappings.cend(); ++it) {
            auto resolve = resolver.resolve(it.value(), client);
            QString value = co_await std::move(resolve);
            values.append({it.key(), std::move(value)});
        }
        const auto valueOf = [&values](int number) {
            for (const auto& [n, value] : values) {
                if (n == number)
                    return value;
            }
            return QString();
        };
        requireSentValues(send.headerHasVariable ? QList<int>{1} + send.bodyNumbers : send.bodyNumbers, send.mappings,
                          valueOf);
        TemplateMessage message;
        message.to = to;
        message.templateName = send.templateName;
        message.language = send.language;
        if (send.headerHasVariable) {
            nlohmann::ordered_json header;
            header["type"] = "header";
            header["parameters"] = nlohmann::ordered_json::array({textParameter(valueOf(1))});
            message.components.push_back(std::move(header));
        }
        if (!send.bodyNumbers.isEmpty()) {
            nlohmann::ordered_json parameters = nlohmann::ordered_json::array();
            for (int number : send.bodyNumbers)
                parameters.push_back(textParameter(valueOf(number)));
            nlohmann::ordered_json body;
            body["type"] = "body";
            body["parameters"] = std::move(parameters);
            message.components.push_back(std::move(body));
        }
        auto sending = m_deps.sender->send(credentials, std::move(message));
        outcome = co_await std::move(sending);
    } catch (const GenericMetaError& metaError) {
        failure = std::current_exception();
        if (isQueuedMetaCode(metaError.code()))
            queued.emplace(metaError);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        result.status = FlowRunActionStatus::failed;
        result.errorMessage = exceptionText(failure);
        if (queued) {
            auto report = recordMetaError(executor, *queued);
            co_await std::move(report);
        }
        co_return result;
    }
    auto record = recordSent(executor, send, member, outcome->messageId, outcome->adapter, std::move(values));
    co_await std::move(record);
    result.status = FlowRunActionStatus::succeeded;
    co_return result;
}

QCoro::Task<void> SendWhatsAppMessageAction::recordSent(db::Executor& executor, const Send& send,
                                                        const AudienceMember& member, QString messageId,
                                                        QString adapter, QList<std::pair<int, QString>> values)
{
    const QDateTime now = m_deps.clock->nowUtc();
    const QString to = member.client.phone()->digits();
    try {
        auto note = m_deps.runs->recordAdapterUsed(executor, send.runId, adapter);
        co_await std::move(note);
    } catch (...) {
        actionLogger().warning(QStringLiteral("run %1: adapter \"%2\" not noted").arg(send.runId).arg(adapter),
                               std::current_exception());
    }
    try {
        auto persist =
            m_deps.sentMessages->persistSentMessageOn(executor, send.runId, send.actionId, messageId, to, now);
        co_await std::move(persist);
    } catch (...) {
        actionLogger().warning(
            QStringLiteral("No se pudo persistir el wamid \"") + messageId
                + QStringLiteral("\" en whatsapp_sent_messages. El envío fue exitoso - error ignorado."),
            std::current_exception());
    }

    nlohmann::ordered_json resolved = nlohmann::ordered_json::object();
    QStringList snippet;
    for (const auto& [number, value] : values) {
        resolved[std::to_string(number)] = value.toStdString();
        snippet << QStringLiteral("{{%1}}=").arg(number) + value;
    }
    nlohmann::ordered_json after;
    after["clientId"] = member.client.id();
    after["templateId"] = send.templateId.toStdString();
    after["resolvedVariables"] = std::move(resolved);
    after["resolvedVariablesSnippet"] = snippet.join(QStringLiteral(", ")).toStdString();
    after["metaMessageId"] = messageId.toStdString();
    after["timestamp"] = isoUtcText(now).toStdString();
    RecordEventRequest request = RecordEventRequest::change(
        ChangeEventEntityType::whatsappTemplate, templateAuditEntityId(send.templateId), ChangeEventType::sent,
        std::nullopt, Payload(std::move(after)),
        QStringLiteral("WhatsApp enviado al cliente %1 con template ").arg(member.client.id()) + send.templateId);
    try {
        auto record = m_deps.audit->recordEventOn(executor, std::move(request));
        co_await std::move(record);
    } catch (...) {
        // The message went out: the member stays sent, so a re-run never messages the client twice.
        actionLogger().warning(QStringLiteral("run %1: \"sent\" event of client %2 not recorded; the message was sent")
                                   .arg(send.runId)
                                   .arg(member.client.id()),
                               std::current_exception());
    }
}

QCoro::Task<void> SendWhatsAppMessageAction::recordMetaError(db::Executor& executor, GenericMetaError error)
{
    nlohmann::ordered_json after;
    after["errorCode"] = error.code();
    after["errorMessage"] = error.humanMessage().toStdString();
    after["hasBillingCta"] = error.requiresBillingCta();
    RecordEventRequest request = RecordEventRequest::change(
        ChangeEventEntityType::whatsappTemplate, 0, ChangeEventType::error, std::nullopt, Payload(std::move(after)),
        QStringLiteral("Error WhatsApp %1: ").arg(error.code()) + error.humanMessage());
    try {
        auto record = m_deps.audit->recordEventOn(executor, std::move(request));
        co_await std::move(record);
    } catch (...) {
        actionLogger().warning(QStringLiteral("\"error\" event of provider code %1 not recorded").arg(error.code()),
                               std::current_exception());
    }
    m_deps.metaErrors->append(std::move(error));
}

} // namespace tallyra
