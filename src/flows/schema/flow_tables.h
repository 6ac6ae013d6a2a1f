#pragma once

#include "db/table/table.h"

#include <QString>

#include <optional>

namespace tallyra {

// flows: one row per monthly automation.
struct FlowRow {
    qint64 id = 0;
    QString nombre;
    bool enabled = true;
    QString triggerJson;
    QString audienceJson;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QString> templateId;
    std::optional<QString> variableMappingsJson;
    std::optional<QString> legacyPayloadJson;
    bool operator==(const FlowRow&) const = default;
};

struct FlowsCompanion {
    db::Value<qint64> id;
    db::Value<QString> nombre;
    db::Value<bool> enabled;
    db::Value<QString> triggerJson;
    db::Value<QString> audienceJson;
    db::Value<QDateTime> createdAt;
    db::Value<QDateTime> updatedAt;
    db::Value<std::optional<QString>> templateId;
    db::Value<std::optional<QString>> variableMappingsJson;
    db::Value<std::optional<QString>> legacyPayloadJson;
    static FlowsCompanion insert(QString nombre, QString triggerJson, QString audienceJson);
};

class FlowsTable final : public db::Table<FlowRow, FlowsCompanion> {
public:
    FlowsTable();
};
const FlowsTable& flowsTable();

// flow_action: the ordered actions of a flow.
struct FlowActionRow {
    qint64 id = 0;
    qint64 flowId = 0;
    qint64 orden = 0;
    QString tipo;
    QString paramsJson = QStringLiteral("{}");
    bool operator==(const FlowActionRow&) const = default;
};

struct FlowActionsCompanion {
    db::Value<qint64> id;
    db::Value<qint64> flowId;
    db::Value<qint64> orden;
    db::Value<QString> tipo;
    db::Value<QString> paramsJson;
    static FlowActionsCompanion insert(qint64 flowId, qint64 orden, QString tipo);
};

class FlowActionsTable final : public db::Table<FlowActionRow, FlowActionsCompanion> {
public:
    FlowActionsTable();
};
const FlowActionsTable& flowActionsTable();

// flow_run: one execution of a flow for one scheduled date.
struct FlowRunRow {
    qint64 id = 0;
    qint64 flowId = 0;
    QString scheduledFor;              // "YYYY-MM-DD", compared as text
    std::optional<QString> startedAt;  // ISO-8601 UTC
    std::optional<QString> finishedAt; // ISO-8601 UTC
    QString status;
    std::optional<QString> error;
    QString summaryJson = QStringLiteral("{}");
    std::optional<QString> adapterUsed;
    bool operator==(const FlowRunRow&) const = default;
};

struct FlowRunsCompanion {
    db::Value<qint64> id;
    db::Value<qint64> flowId;
    db::Value<QString> scheduledFor;
    db::Value<std::optional<QString>> startedAt;
    db::Value<std::optional<QString>> finishedAt;
    db::Value<QString> status;
    db::Value<std::optional<QString>> error;
    db::Value<QString> summaryJson;
    db::Value<std::optional<QString>> adapterUsed;
    static FlowRunsCompanion insert(qint64 flowId, QString scheduledFor, QString status);
};

class FlowRunsTable final : public db::Table<FlowRunRow, FlowRunsCompanion> {
public:
    FlowRunsTable();
};
const FlowRunsTable& flowRunsTable();

// flow_run_action_result: one outcome per action and entity of a run.
struct FlowRunActionResultRow {
    qint64 id = 0;
    qint64 runId = 0;
    qint64 actionId = 0;
    std::optional<QString> entityScope;
    QString status;
    std::optional<QString> errorMessage;
    std::optional<QString> reason;
    bool operator==(const FlowRunActionResultRow&) const = default;
};

struct FlowRunActionResultsCompanion {
    db::Value<qint64> id;
    db::Value<qint64> runId;
    db::Value<qint64> actionId;
    db::Value<std::optional<QString>> entityScope;
    db::Value<QString> status;
    db::Value<std::optional<QString>> errorMessage;
    db::Value<std::optional<QString>> reason;
    static FlowRunActionResultsCompanion insert(qint64 runId, qint64 actionId, QString status);
};

class FlowRunActionResultsTable final : public db::Table<FlowRunActionResultRow, FlowRunActionResultsCompanion> {
public:
    FlowRunActionResultsTable();
};
const FlowRunActionResultsTable& flowRunActionResultsTable();

// Every table of the automation flows.
const db::TableList& flowTables();

} // namespace tallyra
