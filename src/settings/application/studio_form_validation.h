#pragma once

#include <QString>

#include <optional>

namespace tallyra {

// The checks of the studio data form. Each gives the message shown under its field, or
// nothing when the text is accepted; empty and blank texts are accepted unless said.

// Blank after trimming: "Requerido - aparece como cabecera del PDF".
std::optional<QString> validateStudioName(const QString& text);
// "CUIT debe tener 11 dígitos" or "Dígito verificador inválido".
std::optional<QString> validateStudioCuit(const QString& text);
// "Teléfono inválido".
std::optional<QString> validateStudioPhone(const QString& text);
// "Formato de email inválido".
std::optional<QString> validateStudioEmail(const QString& text);

} // namespace tallyra
