#pragma once

#include "db/table/table.h"

#include <QString>

#include <optional>

namespace tallyra {

// One audit record. Rows are only ever appended.
struct ChangeEventRow {
    qint64 id = 0;
    QString timestamp; // ISO-8601 UTC text: sorts in time order as text
    QString actor = QStringLiteral("system");
    QString entityType;
    qint64 entityId = 0; // 0 for a system-level event
    QString eventType;
    std::optional<QString> payloadBefore; // JSON object text
    std::optional<QString> payloadAfter;  // JSON object text
    QString humanDescription;
    std::optional<qint64> sourceFlowRunId;
    bool operator==(const ChangeEventRow&) const = default;
};

struct ChangeEventsCompanion {
    db::Value<qint64> id;
    db::Value<QString> timestamp;
    db::Value<QString> actor;
    db::Value<QString> entityType;
    db::Value<qint64> entityId;
    db::Value<QString> eventType;
    db::Value<std::optional<QString>> payloadBefore;
    db::Value<std::optional<QString>> payloadAfter;
    db::Value<QString> humanDescription;
    db::Value<std::optional<qint64>> sourceFlowRunId;

    static ChangeEventsCompanion insert(QString timestamp, QString entityType, qint64 entityId, QString eventType,
                                        QString humanDescription);
};

class ChangeEventsTable final : public db::Table<ChangeEventRow, ChangeEventsCompanion> {
public:
    ChangeEventsTable();
};

const ChangeEventsTable& changeEventsTable();

// Every table of the audit trail.
const db::TableList& auditTables();

} // namespace tallyra
