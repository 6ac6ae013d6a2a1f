/*
 * Converts result statuses to and from their stored names, builds the texts that say which client
 * or assignment a result is about, and prints or stamps a result. The two directions of the status
 * name are written out separately, so a new status has to be added to both.
 */
#include "flows/domain/flow_run_action_result.h"

#include "shared/domain/argument_value_error.h"

namespace tallyra {

QString nameOf(FlowRunActionStatus status)
{
    switch (status) {
    case FlowRunActionStatus::succeeded:
        return QStringLiteral("succeeded");
    case FlowRunActionStatus::failed:
        return QStringLiteral("failed");
    case FlowRunActionStatus::skipped:
        return QStringLiteral("skipped");
    }
    // Reached only by a value outside the enum.
    return {};
}

std::optional<FlowRunActionStatus> flowRunActionStatusByName(QStringView name)
{
    // The match is exact and case-sensitive: "Failed" gives nothing here and raises in
    // parseFlowRunActionStatus.
    if (name == u"succeeded")
        return FlowRunActionStatus::succeeded;
    if (name == u"failed")
        return FlowRunActionStatus::failed;
    if (name == u"skipped")
        return FlowRunActionStatus::skipped;
    return std::nullopt;
}

FlowRunActionStatus parseFlowRunActionStatus(QStringView name)
{
    if (const std::optional<FlowRunActionStatus> status = flowRunActionStatusByName(name))
        return *status;
    throw ArgumentValueError(QStringLiteral("No enum value with that name"), QStringLiteral("name"), name.toString());
}

// Written for thousands of members per run: plain concatenation, no argument parsing.
QString clientEntityScope(qint64 clientId)
{
    return QStringLiteral("client:") + QString::number(clientId);
}

QString assignmentEntityScope(qint64 clientId, qint64 assignmentId)
{
    // Client 7 with assignment 12 gives "client:7:assignment:12", which begins with the client's
    // own scope text, "client:7".
    return QStringLiteral("client:") + QString::number(clientId) + QStringLiteral(":assignment:")
        + QString::number(assignmentId);
}

QString FlowRunActionResult::toString() const
{
    QString text = QStringLiteral("FlowRunActionResult(id=%1, runId=%2, actionId=%3, status=%4")
                       .arg(id)
                       .arg(runId)
                       .arg(actionId)
                       .arg(nameOf(status));
    // The optional parts are appended after the placeholders are filled, so a "%1" inside an error
    // message stays as it is.
    if (entityScope)
        text += QStringLiteral(", scope=") + *entityScope;
    if (reason)
        text += QStringLiteral(", reason=") + *reason;
    if (errorMessage)
        text += QStringLiteral(", err=") + *errorMessage;
    return text + QLatin1Char(')');
}

FlowRunActionResult FlowRunActionResult::stampedWith(qint64 run, qint64 action) const
{
    // Works on a copy: this result keeps its own ids, and the copy keeps this one's id, scope,
    // status and texts.
    FlowRunActionResult stamped = *this;
    stamped.runId = run;
    stamped.actionId = action;
    return stamped;
}

} // namespace tallyra
