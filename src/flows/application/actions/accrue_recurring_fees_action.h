#pragma once

#include "flows/domain/flow_action_handler.h"
#include "flows/domain/flow_member_progress.h"

#include <memory>

namespace tallyra {

class LedgerService;

// Accrues the month's fee of every recurring assignment of every member active on the month's
// first day, tagged with the run, and reports one result per client and assignment. The month is
// the run's scheduled month (UTC). Every failure of one accrual becomes that assignment's failed
// result, and a batch that cannot run at all one unscoped failed result: this action fails a run
// only when SQLite ended its transaction.
class AccrueRecurringFeesAction final : public FlowActionHandler {
public:
    // `progress` hears each member dealt with; none tells nobody.
    explicit AccrueRecurringFeesAction(std::shared_ptr<LedgerService> ledger,
                                       std::shared_ptr<const FlowMemberProgress> progress = nullptr);

    QCoro::Task<QList<FlowRunActionResult>> execute(db::Executor& executor, FlowAction action,
                                                    ResolvedAudience audience, Flow flow, FlowRun run) override;

    // The accruals are the database's work over the members' ids.
    bool needsWholeClients() const override { return false; }

private:
    std::shared_ptr<LedgerService> m_ledger;
    void reportMembersDone(qsizetype count) const;

    std::shared_ptr<const FlowMemberProgress> m_progress;
};

// "YYYY-MM" of the run's scheduled date taken in UTC.
QString accrualPeriodOf(const QDateTime& scheduledFor);

// The result text of a fee without a price: "No hay arancel configurado para <service> en
// <month> de <year>. Cargá el valor en el catálogo de servicios y volvé a correr."
QString missingFeeResultText(const QString& serviceName, const QString& period);

} // namespace tallyra
