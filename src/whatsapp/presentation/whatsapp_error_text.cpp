/*
 * Rethrows a stored exception to sort it by type, and hands unmatched ones to the shared wording.
 */
#include "whatsapp/presentation/whatsapp_error_text.h"

#include "design_system/feedback/user_error_text.h"
#include "whatsapp/application/send_guard.h"
#include "whatsapp/domain/meta_api_errors.h"

namespace tallyra {

QString whatsAppErrorText(const std::exception_ptr& failure)
{
    try {
        // The pointer must hold an exception: rethrowing a null one is undefined behaviour.
        // Handlers are tried from top to bottom, so GenericMetaError is matched before
        // MetaApiError.
        std::rethrow_exception(failure);
    } catch (const GenericMetaError& error) {
        return error.humanMessage();
    } catch (const MetaApiError& error) {
        return QStringLiteral("WhatsApp rechazó el pedido: ") + error.message()
            + QStringLiteral(". Revisá la conexión en Ajustes → WhatsApp y volvé a intentar.");
    } catch (const TemplateNotApprovedError&) {
        return QStringLiteral("La plantilla todavía no está aprobada por WhatsApp. Sincronizá las plantillas y volvé "
                              "a intentar cuando figure como aprobada.");
    } catch (...) {
        return userErrorText(failure);
    }
}

} // namespace tallyra
