#pragma once

#include "flows/domain/flow.h"
#include "flows/domain/flow_action.h"
#include "flows/domain/flow_run.h"
#include "flows/domain/flow_run_action_result.h"
#include "flows/schema/flow_tables.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <vector>

namespace tallyra {

// Records to and from the rows of the four flow tables. Readers raise the domain's errors for
// bad stored data and the JSON reader's format error for text that does not parse.

Flow flowFromRow(const FlowRow& row);
// Every column but id.
FlowsCompanion flowToInsertCompanion(const Flow& flow);
// Every column, id included.
FlowsCompanion flowToUpdateCompanion(const Flow& flow);

FlowAction flowActionFromRow(const FlowActionRow& row);
// The action under `flowId` (its own flow id and id are not used).
FlowActionsCompanion flowActionToInsertCompanion(const FlowAction& action, qint64 flowId);

FlowRun flowRunFromRow(const FlowRunRow& row);
// Every column but id.
FlowRunsCompanion flowRunToInsertCompanion(const FlowRun& run);

FlowRunActionResult flowRunActionResultFromRow(const FlowRunActionResultRow& row);
FlowRunActionResultsCompanion flowRunActionResultToInsertCompanion(const FlowRunActionResult& result);

// Each row through `fromRow`, in order; stops at the first row that cannot be read.
template <typename Row, typename FromRow>
auto recordsFrom(const std::vector<Row>& rows, FromRow fromRow) -> QList<decltype(fromRow(rows.front()))>
{
    QList<decltype(fromRow(rows.front()))> records;
    records.reserve(qsizetype(rows.size()));
    for (const Row& row : rows)
        records.push_back(fromRow(row));
    return records;
}

// "YYYY-MM-DD" → 00:00 UTC of that date; a text that is not three integers joined by "-" raises
// a format error.
QDateTime parseDateOnlyUtc(const QString& text);
// The UTC calendar date of an instant as "YYYY-MM-DD", fixed width.
QString scheduledDateText(const QDateTime& instant);

} // namespace tallyra
