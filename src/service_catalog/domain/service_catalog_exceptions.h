#pragma once

#include "core/error.h"

namespace tallyra {

// The catalogue's failures. Text form: the class name and its details in parentheses;
// screens pick their Spanish message by class.

class ServiceNotFoundException : public Error {
public:
    explicit ServiceNotFoundException(qint64 id);
    qint64 id() const { return m_id; }
    QString typeName() const override { return QStringLiteral("ServiceNotFoundException"); }
    QString toString() const override;

private:
    qint64 m_id;
};

class ServiceCodeAlreadyExistsException : public Error {
public:
    explicit ServiceCodeAlreadyExistsException(QString code);
    const QString& code() const { return m_code; }
    QString typeName() const override { return QStringLiteral("ServiceCodeAlreadyExistsException"); }
    QString toString() const override;

private:
    QString m_code;
};

// Deleting a service still named by price rows, assignments or ledger entries.
class ServiceHasReferencesException : public Error {
public:
    explicit ServiceHasReferencesException(qint64 id);
    qint64 id() const { return m_id; }
    QString typeName() const override { return QStringLiteral("ServiceHasReferencesException"); }
    QString toString() const override;

private:
    qint64 m_id;
};

class InvalidServiceNameException : public Error {
public:
    InvalidServiceNameException();
    QString typeName() const override { return QStringLiteral("InvalidServiceNameException"); }
    QString toString() const override;
};

class InvalidServiceCodeException : public Error {
public:
    explicit InvalidServiceCodeException(QString code);
    const QString& code() const { return m_code; }
    QString typeName() const override { return QStringLiteral("InvalidServiceCodeException"); }
    QString toString() const override;

private:
    QString m_code;
};

class FeeEntryNotFoundException : public Error {
public:
    explicit FeeEntryNotFoundException(qint64 id);
    qint64 id() const { return m_id; }
    QString typeName() const override { return QStringLiteral("FeeEntryNotFoundException"); }
    QString toString() const override;

private:
    qint64 m_id;
};

// A second price row for the same service, categoría and date.
class FeeEntryAlreadyExistsException : public Error {
public:
    FeeEntryAlreadyExistsException();
    QString typeName() const override { return QStringLiteral("FeeEntryAlreadyExistsException"); }
    QString toString() const override;
};

// A price amount the store refuses (negative on add, not above zero on edit).
class InvalidAmountException : public Error {
public:
    InvalidAmountException();
    QString typeName() const override { return QStringLiteral("InvalidAmountException"); }
    QString toString() const override;
};

// A service assigned to a client whose categoría may not take it.
class ServiceNotEligibleForCategoriaException : public Error {
public:
    ServiceNotEligibleForCategoriaException(qint64 serviceId, qint64 categoriaId);
    qint64 serviceId() const { return m_serviceId; }
    qint64 categoriaId() const { return m_categoriaId; }
    QString typeName() const override { return QStringLiteral("ServiceNotEligibleForCategoriaException"); }
    QString toString() const override;

private:
    qint64 m_serviceId;
    qint64 m_categoriaId;
};

} // namespace tallyra
