#pragma once

#include "client/domain/assignment.h"
#include "ledger/domain/ledger_entry_state.h"
#include "ledger/domain/ledger_view.h"
#include "service_catalog/domain/service.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QList>

#include <memory>
#include <optional>

namespace tallyra {

class ClientService;
class LedgerService;
class ServiceCatalogService;

// What the current account of a client shows: its ledger (none when it could not be read) and,
// for the names and the accrual choices, its assignments and the catalogue's services (empty when
// they could not be read). Each failure is logged.
struct CurrentAccountData {
    std::optional<LedgerView> ledger;
    QList<ServiceAssignment> assignments;
    QList<Service> services;
};

// "Registrar pago" as the user typed it.
struct TypedPayment {
    QString amount;
    QDate day;
    QString description;
};

// A typed payment stored (its entry) or refused before anything was sent (why, for the amount's
// field).
struct TypedPaymentAnswer {
    std::optional<qint64> entryId;
    QString refusal;
};

// An accrual that found one of the same client, service and period already there.
struct ExistingAccrual {
    qint64 serviceId = 0;
    QString period;
    LedgerEntryState state = LedgerEntryState::active;
    QDateTime occurredAt;
};

// What an imputation of a payment works on: the account as it is now (as shown when it could not
// be read again), whether it changed since it was shown, the payment's figures now and the fees
// that can take an imputation, oldest first.
struct ImputationChoice {
    LedgerView ledger;
    bool changedSinceShown = false;
    LedgerEntryView payment;
    QList<LedgerEntryView> pendingFees;
};

// The current account tab's use cases over the ledger, the client's assignments and the
// catalogue. The tab shows what these give; every rule stays in LedgerService.
class CurrentAccountService {
public:
    CurrentAccountService(std::shared_ptr<LedgerService> ledger, std::shared_ptr<ClientService> clients,
                          std::shared_ptr<ServiceCatalogService> catalogue);

    // Without a client or catalogue service the lists stay empty.
    QCoro::Task<CurrentAccountData> load(qint64 clientId);

    // The amount read as every amount of the program is typed ("1.500,50"), above zero; a blank
    // description is "Pago". A failed write throws.
    QCoro::Task<TypedPaymentAnswer> registerPayment(qint64 clientId, TypedPayment typed);

    // The assignment's fee for the period ("YYYY-MM"); an existing one is the answer, not a
    // failure. Any other refusal (no price, an ended assignment) throws.
    QCoro::Task<std::optional<ExistingAccrual>> accrue(qint64 assignmentId, QString period);

    // The account read again, so the imputation never works on what another write changed since
    // `shown` was read.
    QCoro::Task<ImputationChoice> imputationChoice(qint64 clientId, LedgerEntryView payment, LedgerView shown);

private:
    std::shared_ptr<LedgerService> m_ledger;
    std::shared_ptr<ClientService> m_clients;
    std::shared_ptr<ServiceCatalogService> m_catalogue;
};

// The live, unreverted fee accruals with something outstanding, oldest first: the ledger refuses an
// imputation to any other.
QList<LedgerEntryView> feesOpenToImputation(const LedgerView& ledger);

} // namespace tallyra
