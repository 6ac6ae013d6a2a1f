#pragma once

#include "core/error.h"

namespace tallyra {

// Base of the reports' failures: "ReportError: <message>".
class ReportError : public Error {
public:
    using Error::Error;
    QString typeName() const override { return QStringLiteral("ReportError"); }
};

// An invalid filter or report parameter: "Filtro inválido: <field> - <reason>".
class ReportFilterInvalidError : public ReportError {
public:
    ReportFilterInvalidError(const QString& field, const QString& reason)
        : ReportError(QStringLiteral("Filtro inválido: ") + field + QStringLiteral(" - ") + reason)
    {
    }
    QString typeName() const override { return QStringLiteral("ReportFilterInvalidError"); }
};

} // namespace tallyra
