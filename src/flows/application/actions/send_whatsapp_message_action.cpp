#include "flows/application/actions/send_whatsapp_message_action.h"

#include "db/sqlite/storage_failure.h"
#include "flows/domain/errors.h"
#include "flows/domain/outgoing_message.h"
#include "flows/domain/template_variable_coverage.h"
#include "platform/clock.h"
#include "shared/application/window_turns.h"
#include "whatsapp/application/send_guard.h"
#include "whatsapp/application/template_credential_readers.h"
#include "whatsapp/application/template_repository.h"
#include "whatsapp/application/variable_resolver.h"
#include "whatsapp/application/whatsapp_message_port.h"
#include "whatsapp/domain/meta_api_errors.h"
#include "whatsapp/domain/outgoing_template.h"

#include <QRegularExpression>

#include <functional>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace tallyra {

namespace {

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

// Why a member gets no message, before anything of it is resolved; none for one who gets it.
std::optional<QStringView> skipReasonOf(const Client& client)
{
    if (client.whatsappConsentState() != WhatsAppConsentState::optedIn)
        return flow_reason::whatsappNotOptedIn;
    if (!client.phone())
        return flow_reason::noPhone;
    if (!CountryDialingConfig::fromDigits(client.phone()->digits()))
        return flow_reason::noMobilePhone;
    return std::nullopt;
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
    // The run's scheduled day: the month its period variables name.
    QDate periodOf;
};

SendWhatsAppMessageAction::SendWhatsAppMessageAction(Deps deps)
    : m_deps(std::move(deps))
{
}

SendWhatsAppMessageAction::~SendWhatsAppMessageAction() = default;

QCoro::Task<QList<FlowRunActionResult>> SendWhatsAppMessageAction::execute(db::Executor& executor, FlowAction action,
                                                                           ResolvedAudience audience, Flow flow,
                                                                           FlowRun run)
{
    const QList<AudienceMember>& members = audience.members;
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
    send.periodOf = run.scheduledFor().toUTC().date();
    auto queue = queueForMembers(executor, std::move(send), audience.members, audience.consolidatedFor);
    co_return co_await std::move(queue);
}

QCoro::Task<QList<FlowRunActionResult>> SendWhatsAppMessageAction::queueForMembers(db::Executor& executor, Send send,
                                                                                   QList<AudienceMember> members,
                                                                                   ConsolidationMap consolidatedFor)
{
    QList<FlowRunActionResult> results;
    if (members.isEmpty())
        co_return results;
    // The aggregated values of every member who gets the message, read at once: one statement for
    // all the values and all the members, never one per member.
    QSet<QString> aggregates;
    for (const VariableSource& source : std::as_const(send.mappings)) {
        if (source.kind() == VariableSource::Kind::aggregated)
            aggregates.insert(source.text());
    }
    // Who gets no message, and why: judged once per member.
    std::vector<std::optional<QStringView>> skipReasons;
    skipReasons.reserve(std::size_t(members.size()));
    QList<qint64> recipients;
    recipients.reserve(members.size());
    for (const AudienceMember& member : std::as_const(members)) {
        skipReasons.push_back(skipReasonOf(member.client));
        if (!skipReasons.back())
            recipients.append(member.client.id());
    }
    auto build = m_deps.resolvers(executor, consolidatedFor, std::move(recipients), std::move(aggregates));
    const std::shared_ptr<VariableResolver> resolver = co_await std::move(build);
    // A catch-up run for March names March, whenever it runs.
    resolver->setPeriodMonth(send.periodOf);
    // Every member's message is made first, then all of them are written in one job: a run of
    // thousands holds the database for one write, not one round trip per member.
    QList<OutgoingMessage> messages;
    messages.reserve(members.size());
    const QDateTime now = m_deps.clock->nowUtc();
    WindowTurns turns;
    for (qsizetype i = 0; i < members.size(); ++i) {
        // Thousands of texts are made on the window's thread: it gets its turn between slices.
        if (turns.due()) {
            auto turn = WindowTurns::turn();
            co_await std::move(turn);
        }
        const AudienceMember& member = members.at(i);
        if (const std::optional<QStringView> reason = skipReasons[std::size_t(i)]) {
            results.append(skipped(member, *reason));
        } else {
            auto one = messageForMember(send, *resolver, member, now);
            std::variant<OutgoingMessage, FlowRunActionResult> made = co_await std::move(one);
            if (auto* message = std::get_if<OutgoingMessage>(&made))
                messages.append(std::move(*message));
            else
                results.append(std::move(std::get<FlowRunActionResult>(made)));
        }
        if (m_deps.progress)
            m_deps.progress->memberDone();
    }
    if (messages.isEmpty())
        co_return results;
    auto enqueue = m_deps.outbox->enqueueAll(executor, messages);
    const QList<std::exception_ptr> refused = co_await std::move(enqueue);
    for (qsizetype i = 0; i < refused.size() && i < messages.size(); ++i) {
        if (!refused.at(i))
            continue;
        FlowRunActionResult result;
        result.entityScope = clientEntityScope(messages.at(i).clientId);
        result.status = FlowRunActionStatus::failed;
        result.errorMessage = exceptionText(refused.at(i));
        results.append(std::move(result));
    }
    co_return results;
}

QCoro::Task<std::variant<OutgoingMessage, FlowRunActionResult>>
SendWhatsAppMessageAction::messageForMember(const Send& send, const VariableResolver& resolver,
                                            const AudienceMember& member, QDateTime now) const
{
    // A member skipped for its consent or phone never comes here.
    const Client& client = member.client;
    const QString to = client.phone()->digits();

    std::exception_ptr failure;
    OutgoingMessage message;
    try {
        QList<std::pair<int, QString>> values;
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
        // An empty value fails the member here, naming the variable, before anything is queued.
        requireSentValues(send.headerHasVariable ? QList<int>{1} + send.bodyNumbers : send.bodyNumbers, send.mappings,
                          valueOf);
        nlohmann::ordered_json components = nlohmann::ordered_json::array();
        if (send.headerHasVariable) {
            nlohmann::ordered_json header;
            header["type"] = "header";
            header["parameters"] = nlohmann::ordered_json::array({textParameter(valueOf(1))});
            components.push_back(std::move(header));
        }
        if (!send.bodyNumbers.isEmpty()) {
            nlohmann::ordered_json parameters = nlohmann::ordered_json::array();
            for (int number : send.bodyNumbers)
                parameters.push_back(textParameter(valueOf(number)));
            nlohmann::ordered_json body;
            body["type"] = "body";
            body["parameters"] = std::move(parameters);
            components.push_back(std::move(body));
        }
        nlohmann::ordered_json resolved = nlohmann::ordered_json::object();
        for (const auto& [number, value] : values)
            resolved[std::to_string(number)] = value.toStdString();

        // Written before any request: the send itself happens after the run commits.
        message.runId = send.runId;
        message.actionId = send.actionId;
        message.clientId = client.id();
        message.recipient = to;
        message.templateId = send.templateId;
        message.templateName = send.templateName;
        message.language = send.language;
        message.componentsJson = QString::fromStdString(components.dump());
        message.variablesJson = QString::fromStdString(resolved.dump());
        message.updatedAt = now;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return message;
    // A transaction SQLite ended is the run's failure, not this member's.
    db::rethrowIfTransactionAborted(failure);
    FlowRunActionResult result;
    result.entityScope = clientEntityScope(client.id());
    result.status = FlowRunActionStatus::failed;
    result.errorMessage = exceptionText(failure);
    co_return result;
}

} // namespace tallyra
