/*
 * Gathers the WhatsApp credentials for flow sends and sends one template message with them, either
 * through the test-mode port or through the Cloud API. Settings and token are read ahead of the
 * send and passed in by value, so the send itself reads neither. A token that cannot be read does
 * not stop the gathering; it surfaces in the send as missing credentials, unless test mode is
 * chosen. Both routes end in an outcome holding a message id and a provider name.
 */
#include "flows/application/template_message_sender.h"

#include "flows/domain/errors.h"
#include "shared/logging/logger.h"
#include "whatsapp/application/selecting_message_port.h"
#include "whatsapp/application/template_credential_readers.h"
#include "whatsapp/application/whatsapp_settings_repository.h"
#include "whatsapp/application/whatsapp_cloud_api.h"

namespace tallyra {

QString missingSendCredentialsMessage()
{
    return QStringLiteral("WhatsApp no está conectado: falta el token de acceso o el ID del número de teléfono. "
                          "Conectalo con «Conectar WhatsApp Business» en Ajustes → WhatsApp y después usá «Reenviar "
                          "los pendientes» en el detalle de la ejecución.");
}

WhatsAppNotConnectedError::WhatsAppNotConnectedError()
    : Error(missingSendCredentialsMessage())
{
}

CloudTemplateSender::CloudTemplateSender(std::shared_ptr<WhatsAppCloudApi> api,
                                         std::shared_ptr<WhatsAppMessagePort> testMode)
    : m_api(std::move(api))
    , m_testMode(std::move(testMode))
{
}

QCoro::Task<WhatsAppCredentials> readCredentialsOn(db::Executor& executor, LinkSettingsLoader loadSettings,
                                                   std::shared_ptr<WhatsAppSecureTokenStorage> tokens)
{
    auto readSettings = loadSettings(executor);
    // Awaited outside the try below, so a failure to read the settings reaches the caller, unlike
    // a failure to read the token.
    const WhatsAppPersistedSettings settings = co_await std::move(readSettings);
    WhatsAppCredentials credentials;
    credentials.enabled = settings.enabled;
    credentials.phoneNumberId = settings.phoneNumberId;
    credentials.wabaId = settings.wabaId;
    credentials.connectionVerified = settings.connectionVerified;
    try {
        auto readToken = tokens->readAccessToken();
        credentials.accessToken = co_await std::move(readToken);
    } catch (...) {
        // The exception ends here: `accessToken` keeps its initial value and the other fields are
        // still returned, with the log as the only trace of the cause.
        Logger::get(QStringLiteral("tallyra.flows.send_whatsapp_message_action"))
            .warning(QStringLiteral("WhatsApp access token unreadable; flow sends go without it"),
                     std::current_exception());
    }
    co_return credentials;
}

QCoro::Task<TemplateSendOutcome> CloudTemplateSender::send(WhatsAppCredentials credentials, TemplateMessage message)
{
    // The port is chosen before the credentials are checked, so a test-mode send does not need a
    // token or a phone number id.
    if (chooseMessagePort(credentials) == MessagePortChoice::testMode) {
        // Names the template and how many values it carries; the values themselves stay out of the log.
        const QString summary = QStringLiteral("plantilla ") + message.templateName + QStringLiteral(" (")
            + message.language + QStringLiteral("), ") + QString::number(qsizetype(message.components.size()))
            + QStringLiteral(" componente(s)");
        auto dryRun = m_testMode->sendMessage(message.to, summary);
        const MessageSendResult result = co_await std::move(dryRun);
        // A success without a message id counts as a refusal too, since the outcome below
        // dereferences the id.
        if (!result.success || !result.messageId)
            throw FlowStateError(result.error ? result.error->message : QStringLiteral("test-mode send refused"));
        TemplateSendOutcome outcome{*result.messageId, result.provider};
        co_return outcome;
    }
    // Thrown before the API is called, so no request has left; the dereferences below also rely on
    // this check.
    if (isBlank(credentials.accessToken) || isBlank(credentials.phoneNumberId))
        throw WhatsAppNotConnectedError();
    auto send = m_api->sendTemplateMessage(*credentials.accessToken, *credentials.phoneNumberId, message.to,
                                           message.templateName, message.language, message.components);
    const QString messageId = co_await std::move(send);
    TemplateSendOutcome outcome{messageId, QStringLiteral("cloud_api")};
    co_return outcome;
}

} // namespace tallyra
