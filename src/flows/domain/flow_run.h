#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace tallyra {

// pending → running → succeeded | failed, or pending → skipped. Stored by its name.
enum class FlowRunStatus { pending, running, succeeded, failed, skipped };

// "pending", "running", "succeeded", "failed", "skipped".
QString nameOf(FlowRunStatus status);
std::optional<FlowRunStatus> flowRunStatusByName(QStringView name);
// The same, or an ArgumentValueError naming the text.
FlowRunStatus parseFlowRunStatus(QStringView name);
// What the studio reads for it: "Pendiente", "En ejecución", "Completado", "Con error", "Saltado".
QString spanishLabelOf(FlowRunStatus status);

// The counts of a run's results by status.
struct FlowRunSummary {
    qint64 succeeded = 0;
    qint64 failed = 0;
    qint64 skipped = 0;

    // {"succeeded": n, "failed": n, "skipped": n}, in that order.
    nlohmann::ordered_json toJson() const;
    // The compact text of toJson.
    QString toJsonString() const;
    // Each count under its key; missing or null is 0.
    static FlowRunSummary fromJson(const nlohmann::ordered_json& object);
    // "" gives 0/0/0; otherwise the text is decoded as an object.
    static FlowRunSummary fromJsonString(const QString& text);

    bool operator==(const FlowRunSummary&) const = default;
};

// The plain fields of a run.
struct FlowRunFields {
    qint64 id = 0; // 0 until stored
    qint64 flowId = 0;
    QDateTime scheduledFor{}; // 00:00 UTC of the trigger date (or of the day a manual run started)
    std::optional<QDateTime> startedAt{};  // UTC
    std::optional<QDateTime> finishedAt{}; // UTC
    FlowRunStatus status = FlowRunStatus::pending;
    std::optional<QString> error{}; // a failed run's text, or a skipped run's code
    FlowRunSummary summary{};
    std::optional<QString> adapterUsed{};
};

// One execution of a flow for one date. Immutable; equal when every field is equal.
class FlowRun {
public:
    FlowRun() = default;
    explicit FlowRun(FlowRunFields fields) : m_fields(std::move(fields)) {}

    qint64 id() const { return m_fields.id; }
    qint64 flowId() const { return m_fields.flowId; }
    const QDateTime& scheduledFor() const { return m_fields.scheduledFor; }
    const std::optional<QDateTime>& startedAt() const { return m_fields.startedAt; }
    const std::optional<QDateTime>& finishedAt() const { return m_fields.finishedAt; }
    FlowRunStatus status() const { return m_fields.status; }
    const std::optional<QString>& error() const { return m_fields.error; }
    const FlowRunSummary& summary() const { return m_fields.summary; }
    const std::optional<QString>& adapterUsed() const { return m_fields.adapterUsed; }

    const FlowRunFields& fields() const { return m_fields; }

    // A copy with a new status and start time (what the engine hands the handlers).
    FlowRun copyWith(FlowRunStatus status, std::optional<QDateTime> startedAt) const;

    bool operator==(const FlowRun& other) const;

private:
    FlowRunFields m_fields;
};

} // namespace tallyra
