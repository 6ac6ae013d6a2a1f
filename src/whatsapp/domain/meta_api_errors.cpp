/*
 * Gives the failures of the provider's cloud API their Spanish texts. Three classes carry a fixed
 * message for codes 190, 100 and 200; the general one keeps code, subcode and the provider's
 * wording, and builds its text when humanMessage is called. That text comes from the first source
 * that has one: the provider's user message, the table behind metaErrorCodeText, then a general
 * sentence with the code. A detail set through setProviderDetail is kept apart and enters none of
 * these texts.
 */
#include "whatsapp/domain/meta_api_errors.h"

#include <QHash>

namespace tallyra {

void MetaApiError::setProviderDetail(const QString& detail)
{
    // A remote text: one line, and no longer than a sentence or two.
    constexpr qsizetype kMaxDetail = 240;
    // Runs before the removal below: it turns line breaks and tabs into single spaces, where
    // removing them first would join "a\nb" into "ab".
    QString line = detail.simplified();
    // Drops what is left of invisible characters, such as zero-width or text-direction marks,
    // which simplified() does not count as space.
    line.removeIf([](QChar c) { return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format; });
    // One place is kept for the ellipsis: 300 characters become 239 plus the ellipsis, exactly
    // 240.
    if (line.size() > kMaxDetail)
        line = line.left(kMaxDetail - 1) + QChar(0x2026);
    // A text with nothing visible left clears the detail of an earlier call, so a stored detail is
    // never empty.
    if (line.isEmpty())
        m_providerDetail.reset();
    else
        m_providerDetail = line;
}

InvalidAccessTokenError::InvalidAccessTokenError()
    : MetaApiError(QStringLiteral("el Access Token fue rechazado (código 190)"))
{
}

InvalidWabaIdError::InvalidWabaIdError()
    : MetaApiError(QStringLiteral("el WABA ID fue rechazado (código 100)"))
{
}

MissingPermissionError::MissingPermissionError()
    : MetaApiError(QStringLiteral("al token le falta un permiso (código 200)"))
{
}

// The base class gets only "code 131045" or the like as its message; the readable text is
// humanMessage(), which toString() returns.
GenericMetaError::GenericMetaError(int code, std::optional<int> subcode, std::optional<QString> userMessage,
                                   std::optional<QString> userTitle)
    : MetaApiError(QStringLiteral("code %1").arg(code))
    , m_code(code)
    , m_subcode(subcode)
    , m_userMessage(std::move(userMessage))
    , m_userTitle(std::move(userTitle))
{
}

QString GenericMetaError::humanMessage() const
{
    // A user message of blanks counts as missing, and its title is then ignored too, so a title is
    // never shown alone.
    if (m_userMessage && !m_userMessage->trimmed().isEmpty()) {
        // Title "Límite" and message "Esperá" give "Límite: Esperá"; without a title the message
        // stands alone.
        if (m_userTitle && !m_userTitle->isEmpty())
            return *m_userTitle + QStringLiteral(": ") + *m_userMessage;
        return *m_userMessage;
    }
    if (const std::optional<QString> text = metaErrorCodeText(m_code)) {
        // The bracket stays open so that a subcode nests inside it: code 132016 with subcode 5
        // ends in "(código 132016 (subcódigo 5))", without one in "(código 132016)".
        QString result = *text + QStringLiteral(" (código ") + QString::number(m_code);
        if (m_subcode)
            result += QStringLiteral(" (subcódigo ") + QString::number(*m_subcode) + QLatin1Char(')');
        return result + QLatin1Char(')');
    }
    // Reached for codes the table lacks, 100 among them, when the provider sent no usable message;
    // the subcode is not shown here.
    return QStringLiteral("Error de Meta (código %1). Reintentá o contactá a soporte.").arg(m_code);
}

bool GenericMetaError::requiresBillingCta() const
{
    // These codes must stay in step with their entries in the table below; the provider's own user
    // message plays no part in the choice.
    return m_code == 131045 || m_code == 131048 || m_code == 131056;
}

std::optional<QString> metaErrorCodeText(int code)
{
    // Built once, on the first call, and only read afterwards. Code 0 has its own entry, so a zero
    // code is a known one and not a sign of absence.
    static const QHash<int, QString> texts = {
        {0, QStringLiteral("Error desconocido del servidor de WhatsApp.")},
        {3, QStringLiteral("Permiso de la app sobre el WABA revocado o ausente.")},
        {10, QStringLiteral("Permiso denegado para esta operación.")},
        {190, QStringLiteral("Access Token inválido o expirado. Reconectá WhatsApp en Ajustes.")},
        {200, QStringLiteral("Falta permiso whatsapp_business_messaging en el token.")},
        {131000, QStringLiteral("Algo salió mal del lado de Meta. Reintentá en unos minutos.")},
        {131005, QStringLiteral("Acceso denegado a este recurso de WhatsApp.")},
        {131008, QStringLiteral("Falta un parámetro requerido en el envío.")},
        {131009, QStringLiteral("Un parámetro tiene un valor inválido.")},
        {131016, QStringLiteral("El servicio de WhatsApp Cloud API está temporalmente inaccesible.")},
        {131021, QStringLiteral("El número de destino es el mismo que el remitente. WhatsApp no permite enviarse a "
                                "sí mismo.")},
        {131026, QStringLiteral("El destinatario no puede recibir mensajes (puede no tener WhatsApp, estar "
                                "bloqueado, o no estar en la allowlist del test number).")},
        {131030, QStringLiteral("El número del destinatario NO está en la lista de permitidos del test number. "
                                "Agregalo en Meta dev console → WhatsApp → API Setup → \"Manage phone number "
                                "list\" antes de reintentar.")},
        {131031, QStringLiteral("La cuenta de WhatsApp Business está bloqueada por Meta.")},
        {131036, QStringLiteral("El número de teléfono está bloqueado. Verificá el estado en WhatsApp Manager.")},
        {131042, QStringLiteral("El negocio no tiene acceso para enviar mensajes (verificá WABA + facturación).")},
        {131045, QStringLiteral("Pago fallido. Actualizá la tarjeta en Meta Business Manager.")},
        {131047, QStringLiteral("La ventana de 24 horas se cerró. Solo se pueden enviar templates fuera de la "
                                "ventana.")},
        {131048, QStringLiteral("Tu WABA no tiene método de pago válido.")},
        {131049, QStringLiteral("Límite de templates de marketing por usuario alcanzado en las últimas 24h.")},
        {131051, QStringLiteral("Mensaje rechazado: la calidad de tu WABA está baja.")},
        {131052, QStringLiteral("No se pudo descargar el archivo de medios.")},
        {131053, QStringLiteral("No se pudo subir el archivo de medios.")},
        {131056, QStringLiteral("Excediste el límite gratuito mensual de WhatsApp.")},
        {131057, QStringLiteral("Falta el set de stickers indicado.")},
        {132000, QStringLiteral("Cantidad de variables del template no coincide con lo definido.")},
        {132001, QStringLiteral("El template no existe o no fue aprobado en este idioma. Sincronizá Templates.")},
        {132005, QStringLiteral("El texto del template excede el límite tras hidratar las variables.")},
        {132007, QStringLiteral("El formato del template viola la política de caracteres de Meta.")},
        {132012, QStringLiteral("Los parámetros del template no tienen el formato esperado por Meta.")},
        {132015, QStringLiteral("El template está pausado por Meta - no se puede enviar.")},
        {132016, QStringLiteral("El template está deshabilitado.")},
        {133000, QStringLiteral("Error registrando el número en Cloud API. Reintentá el onboarding.")},
        {133004, QStringLiteral("El número ya está registrado en otra cuenta.")},
        {135000, QStringLiteral("Error en la información de la cuenta.")},
        {136000, QStringLiteral("Error genérico de la API. Reintentá.")},
    };
    const auto found = texts.constFind(code);
    // None, rather than an empty text, is what lets humanMessage go on to its general sentence.
    if (found == texts.constEnd())
        return std::nullopt;
    return *found;
}

QString metaTimeoutMessage()
{
    // The 10 is part of the text, so a different time limit needs a change here as well.
    return QStringLiteral("La API de Meta no respondió en 10 segundos.");
}

} // namespace tallyra
