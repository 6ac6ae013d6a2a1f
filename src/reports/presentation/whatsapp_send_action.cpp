/*
 * Sends one WhatsApp message to a client and holds the base template texts it can be sent under.
 * WhatsAppSendAction::execute asks for consent, then the gate, then the message port, and stops at
 * the first refusal, so a later step never runs without the earlier ones. After a successful send
 * it passes one shared record to the recorders that were set, and their errors do not change the
 * result. The caller builds the body and turns the result into user text with the two free
 * functions at the end.
 */
#include "reports/presentation/whatsapp_send_action.h"

#include "platform/clock.h"
#include "reports/domain/report_period.h"
#include "shared/domain/money.h"
#include "shared/logging/logger.h"
#include "whatsapp/application/whatsapp_message_port.h"

namespace tallyra {

namespace {

const Logger& log()
{
    static const Logger logger = Logger::get(QStringLiteral("tallyra.reports.whatsapp_send"));
    return logger;
}

// Takes the recorder by reference, so it has to outlive this task. execute awaits the task at once
// and the recorder is a member of the action, which therefore must stay alive until the send has
// finished.
QCoro::Task<void> recordAfterSend(const WhatsAppSendAction::Recorder& recorder, SentMessageRecord record,
                                  const QString& what)
{
    // Both steps sit inside the try: a recorder may throw when it is called, before it returns a
    // task, or later while that task is awaited.
    try {
        auto recording = recorder(record);
        co_await std::move(recording);
    } catch (...) {
        // The message is out; reporting a failed send would invite a second one.
        log().warning(QStringLiteral("The %1 of a sent message (client %2) could not be recorded")
                          .arg(what)
                          .arg(record.clientId),
                      std::current_exception());
    }
}

// Fills in what the base templates share: the utility category and the es_AR language. The body is
// read as UTF-8 because the texts contain accented letters.
BaseTemplateSpec spec(CanonicalTemplate canonical, const char* body, QStringList labels,
                      QList<TemplateButton> buttons = {})
{
    return BaseTemplateSpec{canonical, QString::fromUtf8(body), TemplateCategory::utility, QStringLiteral("es_AR"),
                            std::move(labels), std::move(buttons)};
}

} // namespace

// The number in each {{n}} is the position of its label, counted from 1: in extractoCuenta {{3}}
// belongs to the third label, "saldo pendiente". A change to a body has to keep its placeholders
// and its label list equal in number. Only bienvenidaOptin has buttons, and only its accepting
// button is given "OPTIN_YES".
QList<BaseTemplateSpec> baseTemplateSpecs()
{
    const QString quickReply = QStringLiteral("QUICK_REPLY");
    return {
        spec(CanonicalTemplate::extractoCuenta,
             "Hola {{1}}, te paso el extracto de tu cuenta del mes {{2}}. Tu saldo es {{3}}. Cualquier consulta avisame.",
             {QStringLiteral("nombre del cliente"), QStringLiteral("período (mes)"), QStringLiteral("saldo pendiente")}),
        spec(CanonicalTemplate::recordatorioPago,
             "Hola {{1}}, te recuerdo que tenés un saldo pendiente de {{2}} con {{3}} días de antigüedad. Cualquier "
             "consulta avisame.",
             {QStringLiteral("nombre del cliente"), QStringLiteral("monto pendiente"), QStringLiteral("días vencido")}),
        spec(CanonicalTemplate::recordatorioVencimiento,
             "Hola {{1}}, te recuerdo que el {{2}} vence {{3}}. Cualquier consulta avisame.",
             {QStringLiteral("nombre del cliente"), QStringLiteral("fecha de vencimiento"),
              QStringLiteral("nombre del servicio")}),
        spec(CanonicalTemplate::resumenMensualEstudio,
             "Hola {{1}}, te paso el resumen del mes {{2}}. Cobrado: {{3}}. Devengado: {{4}}. Saldos al cierre: {{5}}.",
             {QStringLiteral("nombre del destinatario"), QStringLiteral("mes"), QStringLiteral("total cobrado"),
              QStringLiteral("total devengado"), QStringLiteral("saldos al cierre")}),
        spec(CanonicalTemplate::saludoOptOut,
             "Hola {{1}}, soy de {{2}}. A partir de ahora te voy a enviar información sobre tu cuenta por este medio. "
             "Si no querés recibirla, respondé STOP y te doy de baja enseguida.",
             {QStringLiteral("nombre del cliente"), QStringLiteral("nombre del estudio contable")}),
        spec(CanonicalTemplate::bienvenidaOptin,
             "Hola {{1}}, soy de {{2}}. A partir de ahora te voy a enviar información sobre tu cuenta por este medio. "
             "¿Querés recibir estos mensajes?",
             {QStringLiteral("nombre del cliente"), QStringLiteral("nombre del estudio contable")},
             {TemplateButton(quickReply, QStringLiteral("Sí, acepto"), std::nullopt, std::nullopt,
                             QStringLiteral("OPTIN_YES")),
              TemplateButton(quickReply, QStringLiteral("No, gracias"))}),
    };
}

QCoro::Task<std::optional<TemplateStatus>> UnavailableTemplateGate::statusFor(CanonicalTemplate)
{
    throw TemplateGateUnavailableError(message);
    // Never reached, but it makes this function a coroutine. The exception is then kept in the
    // returned task and appears when the caller awaits it, instead of escaping from the call
    // itself.
    co_return std::nullopt;
}

// In execute this exception leaves before the message port is touched, so the caller gets an error
// rather than a notApproved result.
QCoro::Task<bool> UnavailableTemplateGate::isSendable(CanonicalTemplate)
{
    throw TemplateGateUnavailableError(message);
    co_return false;
}

QCoro::Task<void> UnavailableTemplateGate::registerBaseTemplates(QList<BaseTemplateSpec>)
{
    throw TemplateGateUnavailableError(message);
    co_return;
}

// The gate and the message port are used without a null check, so both must be given. Only the
// clock may be null, in which case the system clock is used.
WhatsAppSendAction::WhatsAppSendAction(std::shared_ptr<SendTemplateGate> gate,
                                       std::shared_ptr<WhatsAppMessagePort> messagePort,
                                       std::shared_ptr<const Clock> clock)
    : m_gate(std::move(gate))
    , m_messagePort(std::move(messagePort))
    , m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>())
{
}

// The arguments are taken by value because the task can be suspended while the caller's own
// strings go away.
QCoro::Task<WhatsAppSendResult> WhatsAppSendAction::execute(CanonicalTemplate canonical, qint64 clientId, QString body,
                                                            WhatsAppConsentState consent, QString to, QString kind)
{
    // Every state other than optedIn blocks the send, and the gate is not asked at all.
    if (consent != WhatsAppConsentState::optedIn)
        co_return WhatsAppSendResult::blockedByConsent();
    auto checking = m_gate->isSendable(canonical);
    const bool sendable = co_await std::move(checking);
    if (!sendable)
        co_return WhatsAppSendResult::notApproved();
    auto sending = m_messagePort->sendMessage(to, body);
    const MessageSendResult sent = co_await std::move(sending);
    // A port that reports failure without an error object still gives the user a text. Nothing is
    // recorded for a failed send.
    if (!sent.success)
        co_return WhatsAppSendResult::failure(sent.error ? sent.error->message : QStringLiteral("Error desconocido"));

    // The clock is read once, so the send time and the substitute id agree. At 1700000000000 ms
    // with no message id, wamid becomes "wamid.template.1700000000000" while messageId stays
    // empty, which lets a recorder tell the two cases apart.
    const QDateTime now = m_clock->nowUtc();
    SentMessageRecord record{clientId,
                             kind,
                             canonicalTemplateName(canonical),
                             to,
                             sent.messageId,
                             sent.messageId.value_or(QStringLiteral("wamid.template.%1").arg(now.toMSecsSinceEpoch())),
                             body,
                             now};
    // An unset recorder is skipped. The audit event is finished before the chat row starts, and an
    // error in the first does not keep the second from running.
    if (m_recordAudit) {
        auto recording = recordAfterSend(m_recordAudit, record, QStringLiteral("audit event"));
        co_await std::move(recording);
    }
    if (m_recordChat) {
        auto recording = recordAfterSend(m_recordChat, record, QStringLiteral("chat row"));
        co_await std::move(recording);
    }
    co_return WhatsAppSendResult::success();
}

// Consent is the case that breaks out of the switch, so its text is also the function's final
// return. With no default label, the compiler can point out a newly added kind.
QString statementSendResultText(const WhatsAppSendResult& result)
{
    switch (result.kind()) {
    case WhatsAppSendResult::Kind::success:
        return QStringLiteral("Extracto enviado por WhatsApp.");
    case WhatsAppSendResult::Kind::notApproved:
        return QStringLiteral("El template de WhatsApp no está aprobado todavía.");
    case WhatsAppSendResult::Kind::failure:
        return QStringLiteral("Error al enviar: ") + result.message();
    case WhatsAppSendResult::Kind::blockedByConsent:
        break;
    }
    return QStringLiteral("Este cliente no tiene consentimiento de WhatsApp. Registralo desde el detalle del cliente.");
}

// Repeats the wording of the extractoCuenta body with the values filled in, so the two texts have
// to be changed together. The parts are joined with + instead of arg(), so a business name
// containing "%1" is kept as it is.
QString statementMessageText(const QString& businessName, const QDateTime& asOf, qint64 closingCents)
{
    return QStringLiteral("Hola ") + businessName + QStringLiteral(", te paso el extracto de tu cuenta del mes ")
           + localDayText(asOf) + QStringLiteral(". Tu saldo es ") + formatPesos(Money(closingCents))
           + QStringLiteral(". Cualquier consulta avisame.");
}

} // namespace tallyra
