/*
 * Builds the detail text of the ledger's refusals and keeps the values behind it. Each constructor
 * here assembles a message from fixed wording, often with the ids, cents or period it was given,
 * and hands it to the LedgerException base before filling its own fields. The class name stays out
 * of these messages, because toString() puts it in front later. Amounts appear as plain integer
 * cents, with no currency formatting.
 */
#include "ledger/domain/ledger_errors.h"

namespace tallyra {

namespace {
QString number(qint64 value)
{
    return QString::number(value);
}
} // namespace

// For id 42 the message is "id=42", so the full text reads EntryNotFoundException(id=42).
EntryNotFoundException::EntryNotFoundException(qint64 id)
    : LedgerException(QStringLiteral("id=") + number(id)), m_id(id)
{
}

CannotRevertReverseException::CannotRevertReverseException()
    : LedgerException(QStringLiteral("cannot revert a reversal"))
{
}

// Same message form as EntryNotFoundException; only the class name in front tells the two apart in
// a log.
EntryAlreadyRevertedException::EntryAlreadyRevertedException(qint64 id)
    : LedgerException(QStringLiteral("id=") + number(id)), m_id(id)
{
}

// The base is initialised before the members, so the message copies period while it is still
// intact and the move comes last. The quotes make an empty period visible as "".
InvalidPeriodException::InvalidPeriodException(QString period)
    : LedgerException(QStringLiteral("must be YYYY-MM, got \"") + period + QLatin1Char('"')),
      m_period(std::move(period))
{
}

NotAPaymentException::NotAPaymentException(qint64 entryId)
    : LedgerException(QStringLiteral("entry ") + number(entryId) + QStringLiteral(" is not a payment")),
      m_entryId(entryId)
{
}

NotAFeeAccrualException::NotAFeeAccrualException(qint64 entryId)
    : LedgerException(QStringLiteral("entry ") + number(entryId) + QStringLiteral(" is not a fee_accrual")),
      m_entryId(entryId)
{
}

CrossClientApplicationException::CrossClientApplicationException()
    : LedgerException(QStringLiteral("payment and fee belong to different clients"))
{
}

InvalidApplicationAmountException::InvalidApplicationAmountException()
    : LedgerException(QStringLiteral("must be positive"))
{
}

ApplicationOvershootsPaymentException::ApplicationOvershootsPaymentException()
    : LedgerException(QStringLiteral("would exceed payment unapplied balance"))
{
}

// Neither argument goes into the message, so the text alone does not tell which fee was refused;
// callers have to read the two fields.
ApplicationOvershootsFeeException::ApplicationOvershootsFeeException(qint64 feeEntryId, qint64 outstandingCents)
    : LedgerException(QStringLiteral("would exceed fee outstanding balance")),
      m_feeEntryId(feeEntryId),
      m_outstandingCents(outstandingCents)
{
}

FeeReversedException::FeeReversedException(qint64 feeEntryId)
    : LedgerException(QStringLiteral("feeEntryId=") + number(feeEntryId) +
                      QStringLiteral(" has been reversed - cannot apply payment")),
      m_feeEntryId(feeEntryId)
{
}

// The label paymentEntryId= here, against feeEntryId= in FeeReversedException, shows which side of
// the imputation was reversed.
PaymentReversedException::PaymentReversedException(qint64 paymentEntryId)
    : LedgerException(QStringLiteral("paymentEntryId=") + number(paymentEntryId) +
                      QStringLiteral(" has been reversed - cannot apply to a fee")),
      m_paymentEntryId(paymentEntryId)
{
}

EmptyDescriptionException::EmptyDescriptionException()
    : LedgerException(QStringLiteral("description must not be empty"))
{
}

CannotEditReversalException::CannotEditReversalException(qint64 id)
    : LedgerException(QStringLiteral("reversal entry ") + number(id) + QStringLiteral(" is not editable")), m_id(id)
{
}

CannotEditDeletedEntryException::CannotEditDeletedEntryException(qint64 id)
    : LedgerException(QStringLiteral("entry ") + number(id) + QStringLiteral(" is soft-deleted")), m_id(id)
{
}

CannotEditRevertedEntryException::CannotEditRevertedEntryException(qint64 id)
    : LedgerException(QStringLiteral("entry ") + number(id) +
                      QStringLiteral(" has been reverted - revert the anulation first before editing")),
      m_id(id)
{
}

NotAReversalException::NotAReversalException(qint64 id)
    : LedgerException(QStringLiteral("entry ") + number(id) + QStringLiteral(" is not a reversal")), m_id(id)
{
}

// The escapes are a long dash and accented letters, written so that the text does not depend on
// the encoding the compiler assumes for the source.
PaymentAmountEditBlockedException::PaymentAmountEditBlockedException(qint64 paymentEntryId, qint64 appliedCents)
    : LedgerException(QStringLiteral("payment=") + number(paymentEntryId) + QStringLiteral(" has ") +
                      number(appliedCents) +
                      QStringLiteral(" cents applied \u2014 anul\u00e1 y recarg\u00e1 con el monto correcto")),
      m_paymentEntryId(paymentEntryId), m_appliedCents(appliedCents)
{
}

// With fee 7, 500 cents requested and 800 applied, the message starts "fee=7, requested=500,
// applied=800".
FeeAmountBelowAppliedException::FeeAmountBelowAppliedException(qint64 feeEntryId, qint64 requestedCents,
                                                               qint64 appliedCents)
    : LedgerException(QStringLiteral("fee=") + number(feeEntryId) + QStringLiteral(", requested=") +
                      number(requestedCents) + QStringLiteral(", applied=") + number(appliedCents) +
                      QStringLiteral(" - clear the applied imputaciones before lowering the fee amount")),
      m_feeEntryId(feeEntryId), m_requestedCents(requestedCents), m_appliedCents(appliedCents)
{
}

// An absent subcategoriaId is written as null, so category 3 alone ends the text with
// "categoria=3, subcategoria=null"; the test also keeps an empty optional from being dereferenced.
// The period is copied into the message first and moved into its field afterwards.
MissingMasterFeeException::MissingMasterFeeException(QString serviceName, QString period, qint64 serviceId,
                                                     qint64 clientId, qint64 categoriaId,
                                                     std::optional<qint64> subcategoriaId)
    : LedgerException(QStringLiteral("service=") + number(serviceId) + QStringLiteral(", client=") +
                      number(clientId) + QStringLiteral(", period=") + period + QStringLiteral(", categoria=") +
                      number(categoriaId) + QStringLiteral(", subcategoria=") +
                      (subcategoriaId ? number(*subcategoriaId) : QStringLiteral("null"))),
      m_serviceName(std::move(serviceName)), m_period(std::move(period)), m_serviceId(serviceId),
      m_clientId(clientId), m_categoriaId(categoriaId), m_subcategoriaId(subcategoriaId)
{
}

// The tallyra:: prefix is required: inside the class a plain toString finds the inherited member,
// which takes no arguments, and lookup stops before the function for states. As above, period is
// read for the message before it is moved.
DuplicateFeeAccrualException::DuplicateFeeAccrualException(qint64 existingEntryId, qint64 clientId,
                                                           qint64 serviceId, QString period,
                                                           LedgerEntryState state, QDateTime existingOccurredAt)
    : LedgerException(QStringLiteral("client=") + number(clientId) + QStringLiteral(", service=") +
                      number(serviceId) + QStringLiteral(", period=") + period + QStringLiteral(", state=") +
                      tallyra::toString(state) + QStringLiteral(", existingEntryId=") + number(existingEntryId)),
      m_existingEntryId(existingEntryId), m_clientId(clientId), m_serviceId(serviceId), m_period(std::move(period)),
      m_state(state), m_existingOccurredAt(std::move(existingOccurredAt))
{
}

} // namespace tallyra
