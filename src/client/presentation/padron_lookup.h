#pragma once

#include "shared/domain/cuit.h"
#include "core/error.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tallyra {

// What the tax agency's taxpayer registry answers for one CUIT (the fields the dialogs use).
enum class CondicionIva { responsableInscripto, monotributo, exento, consumidorFinal, otro };
enum class PadronStatus { activo, baja };

struct PadronRecord {
    Cuit cuit;
    QString businessName;
    CondicionIva condicionIva = CondicionIva::otro;
    std::optional<QString> fiscalAddress;
    PadronStatus status = PadronStatus::activo;
};

// A failure of the tax agency: a Spanish message for the user and a technical detail.
class ArcaError : public Error {
public:
    ArcaError(QString userMessage, QString technicalDetail)
        : Error(userMessage), m_userMessage(std::move(userMessage)), m_technicalDetail(std::move(technicalDetail))
    {
    }
    const QString& userMessage() const { return m_userMessage; }
    const QString& technicalDetail() const { return m_technicalDetail; }
    QString typeName() const override { return QStringLiteral("ArcaError"); }

private:
    QString m_userMessage;
    QString m_technicalDetail;
};

class CertificateError : public ArcaError {
public:
    using ArcaError::ArcaError;
    QString typeName() const override { return QStringLiteral("CertificateError"); }
};

class PadronError : public ArcaError {
public:
    using ArcaError::ArcaError;
    QString typeName() const override { return QStringLiteral("PadronError"); }
};

// The registry lookup; fails with an ArcaError.
class PadronLookupService {
public:
    virtual ~PadronLookupService() = default;
    virtual QCoro::Task<PadronRecord> getPersona(Cuit cuit) = 0;
};

// Gives the lookup service, or none while the agency certificate is not set up (which, until
// the tax-agency integration exists, is always).
using PadronLookupServiceSource = std::function<std::shared_ptr<PadronLookupService>()>;

} // namespace tallyra
