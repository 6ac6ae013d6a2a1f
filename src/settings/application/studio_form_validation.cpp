/*
 * Checks the text of each studio field and turns a parse failure into the message for the user.
 * All but the name are optional: the text is trimmed, a blank one passes, and the rest goes to the
 * domain type's parser, whose result is dropped because only its exceptions matter here.
 */
#include "settings/application/studio_form_validation.h"

#include "shared/domain/cuit.h"
#include "shared/domain/email.h"
#include "shared/domain/phone_number.h"

namespace tallyra {

std::optional<QString> validateStudioName(const QString& text)
{
    // A text of three spaces trims to nothing and is refused like an empty one.
    if (text.trimmed().isEmpty())
        return QStringLiteral("Requerido - aparece como cabecera del PDF");
    return std::nullopt;
}

std::optional<QString> validateStudioCuit(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    try {
        // Only these two exceptions become messages; anything else the parser raises goes on to
        // the caller.
        Cuit::parse(trimmed);
    } catch (const InvalidCuitFormat&) {
        return QStringLiteral("CUIT debe tener 11 dígitos");
    } catch (const InvalidCuitChecksum&) {
        return QStringLiteral("Dígito verificador inválido");
    }
    return std::nullopt;
}

std::optional<QString> validateStudioPhone(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    try {
        PhoneNumber::parse(trimmed);
    } catch (const FormatException&) {
        return QStringLiteral("Teléfono inválido");
    }
    return std::nullopt;
}

std::optional<QString> validateStudioEmail(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    try {
        Email::parse(trimmed);
    } catch (const FormatException&) {
        return QStringLiteral("Formato de email inválido");
    }
    return std::nullopt;
}

} // namespace tallyra
