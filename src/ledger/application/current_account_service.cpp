/*
 * Runs the steps of the current account tab on top of the ledger, client and catalogue services.
 * Reads go through readLogged, which turns a failure into a log line and an empty value, so one
 * failed read does not stop the next. Writes are not wrapped that way: their exceptions reach the
 * caller, except the duplicate accrual, which becomes an answer. An imputation starts with a fresh
 * read of the account, from which the payment's figures and the open fees are taken.
 */
#include "ledger/application/current_account_service.h"

#include "client/application/client_service.h"
#include "core/error.h"
#include "ledger/application/ledger_service.h"
#include "ledger/domain/ledger_errors.h"
#include "service_catalog/application/service_catalog_service.h"
#include "shared/domain/typed_pesos.h"
#include "shared/logging/logger.h"

#include <algorithm>

namespace tallyra {

namespace {

const Logger& logger()
{
    static const Logger log = Logger::get(QStringLiteral("tallyra.ledger.current_account"));
    return log;
}

void logUnread(const QString& what, qint64 clientId, const std::exception_ptr& failure)
{
    logger().warning(QStringLiteral("%1 of client %2 not read: %3").arg(what).arg(clientId).arg(exceptionText(failure)),
                     failure);
}

// The read's value, or nothing when it failed (logged).
template <typename T>
QCoro::Task<std::optional<T>> readLogged(QCoro::Task<T> task, QString what, qint64 clientId)
{
    // Holds the exception past the end of the handler, so that it can be logged with its text and
    // the empty value returned afterwards.
    std::exception_ptr failure;
    try {
        co_return co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    logUnread(what, clientId, failure);
    co_return std::nullopt;
}

} // namespace

CurrentAccountService::CurrentAccountService(std::shared_ptr<LedgerService> ledger,
                                             std::shared_ptr<ClientService> clients,
                                             std::shared_ptr<ServiceCatalogService> catalogue)
    : m_ledger(std::move(ledger)), m_clients(std::move(clients)), m_catalogue(std::move(catalogue))
{
}

QCoro::Task<CurrentAccountData> CurrentAccountService::load(qint64 clientId)
{
    // The reads run one after another. A ledger that failed stays empty in data, distinct from an
    // account without entries, while failed lists become empty lists.
    CurrentAccountData data;
    auto ledger = readLogged(m_ledger->getClientLedger(clientId), QStringLiteral("Ledger"), clientId);
    data.ledger = co_await std::move(ledger);
    if (m_clients) {
        auto assignments = readLogged(m_clients->listAssignments(clientId), QStringLiteral("Assignments"), clientId);
        data.assignments = (co_await std::move(assignments)).value_or(QList<ServiceAssignment>());
    }
    if (m_catalogue) {
        auto services = readLogged(m_catalogue->listServices(), QStringLiteral("Services"), clientId);
        data.services = (co_await std::move(services)).value_or(QList<Service>());
    }
    co_return data;
}

QCoro::Task<TypedPaymentAnswer> CurrentAccountService::registerPayment(qint64 clientId, TypedPayment typed)
{
    const TypedPesos amount = parseTypedPesos(typed.amount);
    if (!amount.ok())
        co_return TypedPaymentAnswer{std::nullopt, amount.error};
    // cents may be dereferenced only because ok() was tested first.
    if (*amount.cents <= 0)
        co_return TypedPaymentAnswer{std::nullopt, QStringLiteral("El monto debe ser mayor a cero.")};
    QString description = typed.description.trimmed();
    if (description.isEmpty())
        description = QStringLiteral("Pago");
    // The day travels as ISO text, such as "2024-03-05", which LedgerService parses back into a
    // date.
    auto registering =
        m_ledger->registerPayment(*amount.cents, clientId, std::move(description), typed.day.toString(Qt::ISODate));
    const qint64 id = co_await std::move(registering);
    co_return TypedPaymentAnswer{id, QString()};
}

QCoro::Task<std::optional<ExistingAccrual>> CurrentAccountService::accrue(qint64 assignmentId, QString period)
{
    try {
        auto accruing = m_ledger->accrueFee(assignmentId, std::move(period));
        co_await std::move(accruing);
    } catch (const DuplicateFeeAccrualException& duplicate) {
        co_return ExistingAccrual{duplicate.serviceId(), duplicate.period(), duplicate.state(),
                                  duplicate.existingOccurredAt()};
    }
    co_return std::nullopt;
}

QCoro::Task<ImputationChoice> CurrentAccountService::imputationChoice(qint64 clientId, LedgerEntryView payment,
                                                                      LedgerView shown)
{
    auto reading = readLogged(m_ledger->getClientLedger(clientId), QStringLiteral("Ledger before an imputation"),
                              clientId);
    std::optional<LedgerView> fresh = co_await std::move(reading);
    ImputationChoice choice;
    // Compared before the next line moves from fresh and shown. A failed read leaves this false:
    // it means no change was seen, not that there was none.
    choice.changedSinceShown = fresh && !(*fresh == shown);
    choice.ledger = fresh ? std::move(*fresh) : std::move(shown);
    choice.payment = std::move(payment);
    // Swaps the payment passed in for its row in the ledger chosen above. If no row has its id,
    // the one passed in stays.
    for (const LedgerEntryView& view : std::as_const(choice.ledger.entries))
        if (view.entry.id == choice.payment.entry.id)
            choice.payment = view;
    choice.pendingFees = feesOpenToImputation(choice.ledger);
    co_return choice;
}

QList<LedgerEntryView> feesOpenToImputation(const LedgerView& ledger)
{
    QList<LedgerEntryView> pending;
    for (const LedgerEntryView& view : ledger.entries) {
        // A view without an outstanding figure counts as zero and is left out.
        if (view.entry.type == EntryType::feeAccrual && view.entry.isLive() && !view.isReverted &&
            view.outstanding.value_or(Money(0)).cents() > 0)
            pending << view;
    }
    // Stable, so fees with the same occurredAt keep the order they have in the ledger.
    std::stable_sort(pending.begin(), pending.end(), [](const LedgerEntryView& a, const LedgerEntryView& b) {
        return a.entry.occurredAt < b.entry.occurredAt;
    });
    return pending;
}

} // namespace tallyra
