/*
 * Defines the family of errors with which ledger operations refuse a request. Each refusal is its
 * own class under LedgerException, so a caller can catch one case by type or the whole family by
 * the base. The details travel twice: as message text for logs and, where a class has fields, as
 * typed values that callers read without parsing the text. toString() joins the two parts, taking
 * the name from the typeName() override that the macro writes into each derived class. The fields
 * are set at construction and have no setters.
 */
#pragma once

#include "ledger/domain/ledger_entry_state.h"
#include "core/error.h"

#include <QDateTime>
#include <QList>

#include <optional>

namespace tallyra {

// Base of the ledger's refusals. Text form: the class name, then the details in parentheses.
class LedgerException : public Error {
public:
    using Error::Error;
    // A derived class without its own override would be printed under this name, hiding which
    // refusal it was.
    QString typeName() const override { return QStringLiteral("LedgerException"); }
    // typeName() is resolved on the object's real class, so this one body serves every refusal. An
    // empty message still leaves the parentheses, as in "LedgerException()".
    QString toString() const override { return typeName() + QLatin1Char('(') + message() + QLatin1Char(')'); }
};

// #Name prints the argument exactly as written, so it must be the enclosing class's own name; a
// wrong one still compiles and mislabels the error. The expansion sets no access of its own, so it
// belongs in the public section. The macro is undefined at the end of the header to keep it from
// leaking into includers.
#define TALLYRA_LEDGER_ERROR_NAME(Name) \
    QString typeName() const override { return QStringLiteral(#Name); }

class EntryNotFoundException : public LedgerException {
public:
    explicit EntryNotFoundException(qint64 id);
    qint64 id() const { return m_id; }
    TALLYRA_LEDGER_ERROR_NAME(EntryNotFoundException)
private:
    qint64 m_id;
};

class CannotRevertReverseException : public LedgerException {
public:
    CannotRevertReverseException();
    TALLYRA_LEDGER_ERROR_NAME(CannotRevertReverseException)
};

class EntryAlreadyRevertedException : public LedgerException {
public:
    explicit EntryAlreadyRevertedException(qint64 id);
    qint64 id() const { return m_id; }
    TALLYRA_LEDGER_ERROR_NAME(EntryAlreadyRevertedException)
private:
    qint64 m_id;
};

// Takes no arguments and passes no message, so the class name carries the meaning. The defaulted
// constructor relies on Error being default-constructible.
class ReversalReasonRequiredException : public LedgerException {
public:
    ReversalReasonRequiredException() = default;
    TALLYRA_LEDGER_ERROR_NAME(ReversalReasonRequiredException)
};

class InvalidPeriodException : public LedgerException {
public:
    explicit InvalidPeriodException(QString period);
    // The reference lives as long as the exception, so copy the text if it is needed after the
    // catch block ends.
    const QString& period() const { return m_period; }
    TALLYRA_LEDGER_ERROR_NAME(InvalidPeriodException)
private:
    QString m_period;
};

class NotAPaymentException : public LedgerException {
public:
    explicit NotAPaymentException(qint64 entryId);
    qint64 entryId() const { return m_entryId; }
    TALLYRA_LEDGER_ERROR_NAME(NotAPaymentException)
private:
    qint64 m_entryId;
};

class NotAFeeAccrualException : public LedgerException {
public:
    explicit NotAFeeAccrualException(qint64 entryId);
    qint64 entryId() const { return m_entryId; }
    TALLYRA_LEDGER_ERROR_NAME(NotAFeeAccrualException)
private:
    qint64 m_entryId;
};

class CrossClientApplicationException : public LedgerException {
public:
    CrossClientApplicationException();
    TALLYRA_LEDGER_ERROR_NAME(CrossClientApplicationException)
};

// The message asks for a positive amount, which rules out zero as well as negative cents; the
// refused figure itself is not kept.
class InvalidApplicationAmountException : public LedgerException {
public:
    InvalidApplicationAmountException();
    TALLYRA_LEDGER_ERROR_NAME(InvalidApplicationAmountException)
};

// Unlike ApplicationOvershootsFeeException, this names neither the entry nor the cents left, so
// the caller has to know which payment it was imputing.
class ApplicationOvershootsPaymentException : public LedgerException {
public:
    ApplicationOvershootsPaymentException();
    TALLYRA_LEDGER_ERROR_NAME(ApplicationOvershootsPaymentException)
};

class ApplicationOvershootsFeeException : public LedgerException {
public:
    // The fee refused and what was still pending of it, for the screen to point at.
    ApplicationOvershootsFeeException(qint64 feeEntryId, qint64 outstandingCents);
    qint64 feeEntryId() const { return m_feeEntryId; }
    qint64 outstandingCents() const { return m_outstandingCents; }
    TALLYRA_LEDGER_ERROR_NAME(ApplicationOvershootsFeeException)
private:
    qint64 m_feeEntryId;
    qint64 m_outstandingCents;
};

// Like ReversalReasonRequiredException, it adds no message and keeps no amount.
class InvalidLedgerAmountException : public LedgerException {
public:
    InvalidLedgerAmountException() = default;
    TALLYRA_LEDGER_ERROR_NAME(InvalidLedgerAmountException)
};

class FeeReversedException : public LedgerException {
public:
    explicit FeeReversedException(qint64 feeEntryId);
    qint64 feeEntryId() const { return m_feeEntryId; }
    TALLYRA_LEDGER_ERROR_NAME(FeeReversedException)
private:
    qint64 m_feeEntryId;
};

class PaymentReversedException : public LedgerException {
public:
    explicit PaymentReversedException(qint64 paymentEntryId);
    qint64 paymentEntryId() const { return m_paymentEntryId; }
    TALLYRA_LEDGER_ERROR_NAME(PaymentReversedException)
private:
    qint64 m_paymentEntryId;
};

class EmptyDescriptionException : public LedgerException {
public:
    EmptyDescriptionException();
    TALLYRA_LEDGER_ERROR_NAME(EmptyDescriptionException)
};

// The three CannotEdit classes carry just the entry's id, so the type itself tells a caller why
// the edit was refused: a reversal, a soft-deleted entry or a reverted one.
class CannotEditReversalException : public LedgerException {
public:
    explicit CannotEditReversalException(qint64 id);
    qint64 id() const { return m_id; }
    TALLYRA_LEDGER_ERROR_NAME(CannotEditReversalException)
private:
    qint64 m_id;
};

class CannotEditDeletedEntryException : public LedgerException {
public:
    explicit CannotEditDeletedEntryException(qint64 id);
    qint64 id() const { return m_id; }
    TALLYRA_LEDGER_ERROR_NAME(CannotEditDeletedEntryException)
private:
    qint64 m_id;
};

class CannotEditRevertedEntryException : public LedgerException {
public:
    explicit CannotEditRevertedEntryException(qint64 id);
    qint64 id() const { return m_id; }
    TALLYRA_LEDGER_ERROR_NAME(CannotEditRevertedEntryException)
private:
    qint64 m_id;
};

class NotAReversalException : public LedgerException {
public:
    explicit NotAReversalException(qint64 id);
    qint64 id() const { return m_id; }
    TALLYRA_LEDGER_ERROR_NAME(NotAReversalException)
private:
    qint64 m_id;
};

// Carries the cents already applied, so a caller can show the figure that blocks the edit without
// another read of the ledger.
class PaymentAmountEditBlockedException : public LedgerException {
public:
    PaymentAmountEditBlockedException(qint64 paymentEntryId, qint64 appliedCents);
    qint64 paymentEntryId() const { return m_paymentEntryId; }
    qint64 appliedCents() const { return m_appliedCents; }
    TALLYRA_LEDGER_ERROR_NAME(PaymentAmountEditBlockedException)
private:
    qint64 m_paymentEntryId;
    qint64 m_appliedCents;
};

// Keeps both sides of the comparison, so the gap is a subtraction: 500 cents requested against 800
// applied is 300 short.
class FeeAmountBelowAppliedException : public LedgerException {
public:
    FeeAmountBelowAppliedException(qint64 feeEntryId, qint64 requestedCents, qint64 appliedCents);
    qint64 feeEntryId() const { return m_feeEntryId; }
    qint64 requestedCents() const { return m_requestedCents; }
    qint64 appliedCents() const { return m_appliedCents; }
    TALLYRA_LEDGER_ERROR_NAME(FeeAmountBelowAppliedException)
private:
    qint64 m_feeEntryId;
    qint64 m_requestedCents;
    qint64 m_appliedCents;
};

// Holds the whole key of the price that was missing, so a caller can point to the service, period
// and category to complete. The two QString arguments are neighbours, as are the ids after them,
// so swapped arguments would compile unnoticed.
class MissingMasterFeeException : public LedgerException {
public:
    MissingMasterFeeException(QString serviceName, QString period, qint64 serviceId, qint64 clientId,
                              qint64 categoriaId, std::optional<qint64> subcategoriaId);
    // Not part of the text form: for the callers' messages.
    const QString& serviceName() const { return m_serviceName; }
    const QString& period() const { return m_period; }
    qint64 serviceId() const { return m_serviceId; }
    qint64 clientId() const { return m_clientId; }
    qint64 categoriaId() const { return m_categoriaId; }
    std::optional<qint64> subcategoriaId() const { return m_subcategoriaId; }
    TALLYRA_LEDGER_ERROR_NAME(MissingMasterFeeException)
private:
    QString m_serviceName;
    QString m_period;
    qint64 m_serviceId;
    qint64 m_clientId;
    qint64 m_categoriaId;
    // Empty is distinct from an id of 0, and is printed as null.
    std::optional<qint64> m_subcategoriaId;
};

// Describes the accrual that already holds the client, service and period, so a caller can lead
// the user to it. By LedgerService's contract it answers accruals without a run id; those with one
// get a skipped AccrueResult instead.
class DuplicateFeeAccrualException : public LedgerException {
public:
    DuplicateFeeAccrualException(qint64 existingEntryId, qint64 clientId, qint64 serviceId, QString period,
                                 LedgerEntryState state, QDateTime existingOccurredAt);
    qint64 existingEntryId() const { return m_existingEntryId; }
    qint64 clientId() const { return m_clientId; }
    qint64 serviceId() const { return m_serviceId; }
    const QString& period() const { return m_period; }
    LedgerEntryState state() const { return m_state; }
    // Not part of the text form: for the callers' messages.
    const QDateTime& existingOccurredAt() const { return m_existingOccurredAt; }
    TALLYRA_LEDGER_ERROR_NAME(DuplicateFeeAccrualException)
private:
    qint64 m_existingEntryId;
    qint64 m_clientId;
    qint64 m_serviceId;
    QString m_period;
    // The state handed over when the error was built; it does not follow later changes, such as
    // the existing entry being reverted afterwards.
    LedgerEntryState m_state;
    QDateTime m_existingOccurredAt;
};

// DuplicateAccrual and LedgerDuplicateAccrualMigrationException belong to the schema upgrade
// (ledger/schema/duplicate_accrual.h).

#undef TALLYRA_LEDGER_ERROR_NAME

} // namespace tallyra
