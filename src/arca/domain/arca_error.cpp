#include "arca/domain/arca_error.h"

#include "shared/domain/cuit.h"

namespace tallyra {

ArcaError::ArcaError(QString technicalDetail, QString userMessage)
    : Error(technicalDetail), m_technicalDetail(std::move(technicalDetail)), m_userMessage(std::move(userMessage))
{
}

QString ArcaError::toString() const
{
    return typeName() + QLatin1Char('(') + m_technicalDetail + QLatin1Char(')');
}

CertificateError CertificateError::invalidFormat(const QString& detail)
{
    return {QStringLiteral("InvalidFormat: ") + detail,
            QStringLiteral("El certificado o la clave no tienen un formato válido. Verificá que copiaste el archivo "
                           "correcto.")};
}

CertificateError CertificateError::wrongPassphrase(const QString& detail)
{
    return {QStringLiteral("InvalidFormat: wrong passphrase — ") + detail,
            QStringLiteral("La contraseña de la clave privada es incorrecta. Verificá la contraseña e intentá de "
                           "nuevo.")};
}

CertificateError CertificateError::missing(const QString& pathOrReason)
{
    return {QStringLiteral("CertificateMissing: path=") + pathOrReason,
            QStringLiteral("No se encontró el archivo del certificado. Por favor, cargá el certificado nuevamente.")};
}

CertificateError CertificateError::vaultLocked(const QString& reason)
{
    return {QStringLiteral("CertificateMissing: path=") + reason,
            QStringLiteral("La bóveda está bloqueada. Desbloqueá la bóveda e intentá de nuevo.")};
}

CertificateError CertificateError::expired(const QString& date)
{
    return {QStringLiteral("CertificateExpired: validUntil=") + date,
            QStringLiteral("El certificado venció el ") + date
                + QStringLiteral(". Generá uno nuevo desde el sitio de ARCA/AFIP.")};
}

CertificateError CertificateError::wrongCuit()
{
    return {QStringLiteral("WrongCuit: No 11-digit CUIT found in subject DN. Check that serialNumber or CN contains "
                           "the CUIT. Alternatively, enter the CUIT manually."),
            QStringLiteral("El CUIT del certificado no coincide con el contador. Verificá que el archivo .crt "
                           "corresponde a tu CUIT.")};
}

CertificateError CertificateError::cuitMismatch(const QString& detail)
{
    return {QStringLiteral("CuitMismatch: ") + detail,
            QStringLiteral("El CUIT del certificado no coincide con el esperado. Asegurate de cargar el certificado "
                           "correcto.")};
}

CertificateError CertificateError::keyMismatch()
{
    return {QStringLiteral("KeyMismatch: public modulus of issued cert does not match generated key"),
            QStringLiteral("El certificado que descargaste no corresponde a la clave que generó la app. Verificá que "
                           "subiste el CSR correcto a ARCA.")};
}

CertificateError CertificateError::unusableFile(const QString& detail, const QString& message)
{
    return {QStringLiteral("CertificateFile: ") + detail, message};
}

WsaaError WsaaError::tokenParse(const QString& detail)
{
    return {QStringLiteral("WsaaTokenParse: ") + detail,
            QStringLiteral("Error al procesar la respuesta de ARCA. Si el problema persiste, contactá al soporte.")};
}

WsaaError WsaaError::signature(const QString& detail)
{
    return {QStringLiteral("WsaaSignatureRejected: ") + detail,
            QStringLiteral("ARCA rechazó la firma del certificado. Verificá que el certificado está vigente y "
                           "corresponde a tu CUIT.")};
}

WsaaError WsaaError::notAuthorized(const QString& faultCode, const QString& faultString)
{
    return {QStringLiteral("WsaaNotAuthorized: faultCode=") + faultCode + QStringLiteral(" faultString=") + faultString,
            QStringLiteral("ARCA indicó que no tenés autorización para este servicio. Revisá la delegación en el "
                           "portal de ARCA.")};
}

WsaaError WsaaError::unknownFault(const QString& faultCode, const QString& faultString)
{
    return {QStringLiteral("WsaaUnknownFault: faultCode=") + faultCode + QStringLiteral(" faultString=") + faultString,
            QStringLiteral("ARCA devolvió un error inesperado. Si el problema persiste, contactá al soporte.")};
}

NetworkError NetworkError::timeout(const QString& detail)
{
    return {QStringLiteral("NetworkTimeout: ") + detail,
            QStringLiteral("La conexión con ARCA tardó demasiado. Verificá tu conexión a internet e intentá de "
                           "nuevo.")};
}

NetworkError NetworkError::unreachable(const QString& detail)
{
    return {QStringLiteral("NetworkUnreachable: ") + detail,
            QStringLiteral("No se pudo conectar con ARCA. Verificá tu conexión a internet e intentá de nuevo.")};
}

NetworkError NetworkError::connectionLost(const QString& detail)
{
    return {QStringLiteral("NetworkConnectionLost: ") + detail,
            QStringLiteral("Se cortó la conexión con ARCA antes de recibir la respuesta. Intentá de nuevo en unos "
                           "minutos.")};
}

NetworkError NetworkError::serverError(int status, const QString& detail)
{
    const QString code = QString::number(status);
    return {QStringLiteral("ServerError: status=") + code + QStringLiteral(" detail=") + detail,
            QStringLiteral("ARCA está experimentando problemas técnicos (error ") + code
                + QStringLiteral("). Intentá de nuevo en unos minutos.")};
}

NetworkError NetworkError::answerTooLarge(const QString& detail)
{
    return {QStringLiteral("AnswerTooLarge: ") + detail,
            QStringLiteral("ARCA envió una respuesta demasiado grande y no la pudimos leer. Intentá de nuevo en unos "
                           "minutos; si vuelve a pasar, contactá al soporte.")};
}

PadronError PadronError::cuitNotFound(const Cuit& cuit)
{
    return {QStringLiteral("CuitNotFound: cuit=") + cuit.digits(),
            QStringLiteral("El CUIT ") + cuit.digits()
                + QStringLiteral(" no figura en el padrón de ARCA. Verificá el número ingresado.")};
}

PadronError PadronError::serviceUnavailable(const QString& detail)
{
    return {QStringLiteral("PadronServiceUnavailable: ") + detail,
            QStringLiteral("El servicio de padrón de ARCA no está disponible en este momento. Intentá de nuevo más "
                           "tarde.")};
}

DelegationError DelegationError::notDelegated(const QString& service, const Cuit& cuit)
{
    return {QStringLiteral("NotDelegated: service=") + service + QStringLiteral(" cuit=") + cuit.digits(),
            QStringLiteral("El cliente no delegó el servicio al estudio. Generá el instructivo de delegación y "
                           "enviáselo.")};
}

ScrapingError ScrapingError::layoutChanged(const QString& detail)
{
    return {QStringLiteral("ScrapingLayoutChanged: ") + detail,
            QStringLiteral("ARCA cambió el diseño de su sitio y no podemos leer los datos por el momento. Contactá "
                           "al soporte para actualizaciones.")};
}

ScrapingError ScrapingError::captchaDetected()
{
    return {QStringLiteral("ScrapingCaptchaDetected: CAPTCHA detected on SETI constancia page"),
            QStringLiteral("ARCA presenta un CAPTCHA. Ingresá manualmente en el portal y luego reintentá.")};
}

ScrapingError ScrapingError::authFailed(const QString& detail)
{
    return {QStringLiteral("ScrapingAuthFailed: ") + detail,
            QStringLiteral("No se pudo autenticar en ARCA. Verificá la clave fiscal del cliente.")};
}

ScrapingError ScrapingError::noCredentials(qint64 clientId)
{
    return {QStringLiteral("ScrapingNoCredentials: clientId=") + QString::number(clientId),
            QStringLiteral("No hay clave fiscal guardada para este cliente. Ingresá la clave fiscal desde el detalle "
                           "del cliente.")};
}

ScrapingError ScrapingError::missingCuit(qint64 clientId)
{
    return {QStringLiteral("ScrapingNoCuit: clientId=") + QString::number(clientId),
            QStringLiteral("El cliente no tiene CUIT cargado. Cargá el CUIT en los datos del cliente para consultar "
                           "su estado fiscal en ARCA.")};
}

ScrapingError ScrapingError::redirectRefused(const QString& target)
{
    return {QStringLiteral("ScrapingRedirectRefused: redirect to ") + target + QStringLiteral(" is outside the portal"),
            QStringLiteral("ARCA redirigió la consulta a un sitio que no es su portal, así que no enviamos la clave "
                           "fiscal. Intentá de nuevo en unos minutos; si vuelve a pasar, contactá al soporte.")};
}

ScrapingError ScrapingError::redirectLoop(const QString& detail)
{
    return {QStringLiteral("ScrapingRedirectLoop: ") + detail,
            QStringLiteral("ARCA respondió con redirecciones que no terminan, así que dejamos de consultar sin "
                           "volver a enviar la clave fiscal. Intentá de nuevo en unos minutos; si vuelve a pasar, "
                           "contactá al soporte.")};
}

CsrExportError CsrExportError::writeFailed(const QString& detail)
{
    return {QStringLiteral("CsrExportWriteFailed: ") + detail,
            QStringLiteral("No se pudo guardar el archivo de solicitud. Verificá que tenés permisos de escritura en "
                           "la carpeta elegida.")};
}

} // namespace tallyra
