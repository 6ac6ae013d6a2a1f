#pragma once

#include "core/error.h"
#include "flows/domain/flow_run.h"

namespace tallyra {

// The trigger JSON of a stored flow cannot be read; "InvalidTriggerJsonException(<message>)".
class InvalidTriggerJsonException : public Error {
public:
    explicit InvalidTriggerJsonException(QString message) : Error(std::move(message)) {}
    QString typeName() const override { return QStringLiteral("InvalidTriggerJsonException"); }
    QString toString() const override;
};

// A monthly day outside 1..28; "InvalidTriggerDayException(day=<d>, must be in 1..28)".
class InvalidTriggerDayException : public Error {
public:
    explicit InvalidTriggerDayException(qint64 day) : m_day(day) {}
    qint64 day() const { return m_day; }
    QString typeName() const override { return QStringLiteral("InvalidTriggerDayException"); }
    QString toString() const override;

private:
    qint64 m_day;
};

// Stored flow data that breaks a rule of the domain. One type with three kinds, each a subtype
// holding its one value.
class FlowDomainError : public Error {
public:
    enum class Kind { unknownActionKind, invalidAudienceBalance, invalidActionOrder };
    virtual Kind kind() const = 0;
    QString typeName() const override { return QStringLiteral("FlowDomainError"); }
};

// A stored action kind that is neither of the two names.
class UnknownActionKindError final : public FlowDomainError {
public:
    explicit UnknownActionKindError(QString value) : m_value(std::move(value)) {}
    Kind kind() const override { return Kind::unknownActionKind; }
    const QString& value() const { return m_value; }
    QString toString() const override;

private:
    QString m_value;
};

// A missing or unknown balance condition of an audience (empty value when missing).
class InvalidAudienceBalanceError final : public FlowDomainError {
public:
    explicit InvalidAudienceBalanceError(QString value) : m_value(std::move(value)) {}
    Kind kind() const override { return Kind::invalidAudienceBalance; }
    const QString& value() const { return m_value; }
    QString toString() const override;

private:
    QString m_value;
};

// An action built with an orden below 1.
class InvalidActionOrderError final : public FlowDomainError {
public:
    explicit InvalidActionOrderError(qint64 orden) : m_orden(orden) {}
    Kind kind() const override { return Kind::invalidActionOrder; }
    qint64 orden() const { return m_orden; }
    QString toString() const override;

private:
    qint64 m_orden;
};

// "FlowNotFoundException(id=<id>)".
class FlowNotFoundException : public Error {
public:
    explicit FlowNotFoundException(qint64 id) : m_id(id) {}
    qint64 id() const { return m_id; }
    QString typeName() const override { return QStringLiteral("FlowNotFoundException"); }
    QString toString() const override;

private:
    qint64 m_id;
};

// "FlowRunNotFoundException(id=<id>)".
class FlowRunNotFoundException : public Error {
public:
    explicit FlowRunNotFoundException(qint64 id) : m_id(id) {}
    qint64 id() const { return m_id; }
    QString typeName() const override { return QStringLiteral("FlowRunNotFoundException"); }
    QString toString() const override;

private:
    qint64 m_id;
};

// A run asked to execute that is no longer pending: a finished run never executes again
// ("Re-correr" makes a new one). Its text form is the Spanish message.
class FlowRunNotPendingException : public Error {
public:
    FlowRunNotPendingException(qint64 id, FlowRunStatus status);
    qint64 id() const { return m_id; }
    FlowRunStatus status() const { return m_status; }
    QString typeName() const override { return QStringLiteral("FlowRunNotPendingException"); }
    QString toString() const override { return message(); }

private:
    qint64 m_id;
    FlowRunStatus m_status;
};

// A WhatsApp action without a template id was run.
class FlowNotConfiguredException : public Error {
public:
    explicit FlowNotConfiguredException(qint64 flowId) : m_flowId(flowId) {}
    qint64 flowId() const { return m_flowId; }
    QString typeName() const override { return QStringLiteral("FlowNotConfiguredException"); }
    QString toString() const override;

private:
    qint64 m_flowId;
};

// An operation impossible in the current state (a kind without a handler, for one); its text form
// is "Bad state: " and the message, which is what a failed run stores.
class FlowStateError : public StateError {
public:
    using StateError::StateError;
    QString typeName() const override { return QStringLiteral("StateError"); }
    QString toString() const override { return QStringLiteral("Bad state: ") + message(); }
};

} // namespace tallyra
