#pragma once

#include "flows/domain/repository.h"

namespace tallyra {

// Flows and their actions in the tables flows and flow_action. Keeps no state: every statement
// goes to the executor it is given; create and update are one transaction of it (a savepoint
// inside a caller's transaction).
class SqliteFlowRepository final : public FlowRepository {
public:
    QCoro::Task<QList<Flow>> listAll(db::Executor& executor) override;
    QCoro::Task<Flow> getById(db::Executor& executor, qint64 id) override;
    QCoro::Task<QList<FlowAction>> listActionsForFlow(db::Executor& executor, qint64 flowId) override;
    QCoro::Task<qint64> create(db::Executor& executor, Flow flow, QList<FlowAction> actions) override;
    QCoro::Task<void> update(db::Executor& executor, Flow flow, QList<FlowAction> actions) override;
    QCoro::Task<void> setEnabled(db::Executor& executor, qint64 id, bool enabled) override;
};

} // namespace tallyra
