#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace tallyra {

// A result's outcome. Stored by its name.
enum class FlowRunActionStatus { succeeded, failed, skipped };

// "succeeded", "failed", "skipped".
QString nameOf(FlowRunActionStatus status);
std::optional<FlowRunActionStatus> flowRunActionStatusByName(QStringView name);
// The same, or an ArgumentValueError naming the text.
FlowRunActionStatus parseFlowRunActionStatus(QStringView name);

// What a result is about: "client:<id>", or "client:<id>:assignment:<id>".
QString clientEntityScope(qint64 clientId);
QString assignmentEntityScope(qint64 clientId, qint64 assignmentId);

// Reason codes: of skipped results, and of skipped runs (in their error).
namespace flow_reason {
inline constexpr QStringView alreadyAccrued = u"already_accrued";
inline constexpr QStringView whatsappNotOptedIn = u"whatsapp_not_opted_in";
inline constexpr QStringView noPhone = u"no_phone";
inline constexpr QStringView noMobilePhone = u"no_mobile_phone";
inline constexpr QStringView userDismissed = u"user_dismissed";
inline constexpr QStringView catchupLatestOnly = u"catchup_latest_only";
// A re-run sent only to the members without the message: this one already had it for the period.
inline constexpr QStringView alreadySent = u"already_sent";
// The same, when every earlier copy is of unknown outcome: the member may have it, or not.
inline constexpr QStringView maybeSent = u"maybe_sent";
} // namespace flow_reason

// The outcome of one action for one entity of a run. Appended, never changed.
struct FlowRunActionResult {
    qint64 id = 0; // 0 until stored
    qint64 runId = 0;
    qint64 actionId = 0;
    std::optional<QString> entityScope{}; // none: about no single entity
    FlowRunActionStatus status = FlowRunActionStatus::succeeded;
    std::optional<QString> errorMessage{};
    std::optional<QString> reason{};

    // "FlowRunActionResult(id=…, runId=…, actionId=…, status=…[, scope=…][, reason=…][, err=…])".
    QString toString() const;

    // The same result, stamped with a run and an action.
    FlowRunActionResult stampedWith(qint64 run, qint64 action) const;

    bool operator==(const FlowRunActionResult&) const = default;
};

} // namespace tallyra
