#pragma once

#include "shared/domain/cuit.h"
#include "core/error.h"

#include <optional>

namespace tallyra {

// No client row has this id.
class ClientNotFoundException : public Error {
public:
    explicit ClientNotFoundException(qint64 id) : m_id(id) {}
    qint64 id() const { return m_id; }
    QString typeName() const override { return QStringLiteral("ClientNotFoundException"); }
    QString toString() const override;

private:
    qint64 m_id;
};

// No assignment row has this id.
class AssignmentNotFoundException : public Error {
public:
    explicit AssignmentNotFoundException(qint64 id) : m_id(id) {}
    qint64 id() const { return m_id; }
    QString typeName() const override { return QStringLiteral("AssignmentNotFoundException"); }
    QString toString() const override;

private:
    qint64 m_id;
};

// Another client already holds the CUIT; carries that client when it could be found.
class CuitAlreadyExistsException : public Error {
public:
    CuitAlreadyExistsException(std::optional<Cuit> cuit, std::optional<qint64> existingClientId,
                               std::optional<QString> existingBusinessName)
        : m_cuit(std::move(cuit))
        , m_existingClientId(existingClientId)
        , m_existingBusinessName(std::move(existingBusinessName))
    {
    }
    const std::optional<Cuit>& cuit() const { return m_cuit; }
    std::optional<qint64> existingClientId() const { return m_existingClientId; }
    const std::optional<QString>& existingBusinessName() const { return m_existingBusinessName; }
    QString typeName() const override { return QStringLiteral("CuitAlreadyExistsException"); }
    QString toString() const override;

private:
    std::optional<Cuit> m_cuit;
    std::optional<qint64> m_existingClientId;
    std::optional<QString> m_existingBusinessName;
};

class InvalidBusinessNameException : public Error {
public:
    QString typeName() const override { return QStringLiteral("InvalidBusinessNameException"); }
    QString toString() const override;
};

// A text longer than its field takes (old or imported data); the message is the Spanish sentence
// the user reads.
class ClientTextTooLongException : public Error {
public:
    ClientTextTooLongException(QString column, qsizetype length, int maxLength);
    const QString& column() const { return m_column; }
    QString typeName() const override { return QStringLiteral("ClientTextTooLongException"); }
    QString toString() const override;

private:
    QString m_column;
    qsizetype m_length;
    int m_maxLength;
};

// Refuses a client whose name, address or notes pass their bounds (the forms' own).
void checkClientTextLengths(const QString& businessName, const QString& address, const QString& notes);
// The same bounds on an update, for the texts that differ from the stored ones only: a stored text
// longer than today's bound (old or imported data) never blocks a change of anything else.
void checkChangedClientTextLengths(const QString& businessName, const QString& address, const QString& notes,
                                   const QString& storedBusinessName, const QString& storedAddress,
                                   const QString& storedNotes);

class InvalidOverrideAmountException : public Error {
public:
    QString typeName() const override { return QStringLiteral("InvalidOverrideAmountException"); }
    QString toString() const override;
};

// A consent state or method that is not a known code; "ConsentValidationException(<message>)".
class ConsentValidationException : public Error {
public:
    explicit ConsentValidationException(QString message) : Error(std::move(message)) {}
    QString typeName() const override { return QStringLiteral("ConsentValidationException"); }
    QString toString() const override;
};

// A one-time client may not take a recurring service.
class ClientServiceTipoMismatchException : public Error {
public:
    ClientServiceTipoMismatchException(qint64 clientId, QString clientTipo, qint64 serviceId, QString serviceTipo)
        : m_clientId(clientId)
        , m_clientTipo(std::move(clientTipo))
        , m_serviceId(serviceId)
        , m_serviceTipo(std::move(serviceTipo))
    {
    }
    qint64 clientId() const { return m_clientId; }
    const QString& clientTipo() const { return m_clientTipo; }
    qint64 serviceId() const { return m_serviceId; }
    const QString& serviceTipo() const { return m_serviceTipo; }
    QString typeName() const override { return QStringLiteral("ClientServiceTipoMismatchException"); }
    QString toString() const override;

private:
    qint64 m_clientId;
    QString m_clientTipo;
    qint64 m_serviceId;
    QString m_serviceTipo;
};

// Base of the account-group refusals; the message is Spanish and shown unchanged.
class ClientGroupException : public Error {
public:
    using Error::Error;
    QString typeName() const override { return QStringLiteral("ClientGroupException"); }
};

class ClientGroupSelfLinkException : public ClientGroupException {
public:
    ClientGroupSelfLinkException();
    QString typeName() const override { return QStringLiteral("ClientGroupSelfLinkException"); }
};

class ClientGroupParentIsAlreadyChildException : public ClientGroupException {
public:
    ClientGroupParentIsAlreadyChildException();
    QString typeName() const override { return QStringLiteral("ClientGroupParentIsAlreadyChildException"); }
};

class ClientGroupChildHasChildrenException : public ClientGroupException {
public:
    ClientGroupChildHasChildrenException();
    QString typeName() const override { return QStringLiteral("ClientGroupChildHasChildrenException"); }
};

} // namespace tallyra
