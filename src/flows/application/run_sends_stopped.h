#pragma once

#include "core/error.h"

#include <QDateTime>

#include <exception>
#include <optional>

namespace tallyra {

// What a run kept once its sending stopped: its transaction had committed, so every accrual and
// queued message stands; the messages stand as counted here.
struct StoppedRunTally {
    qint64 accrued = 0;
    // Messages the run queued, by where they stand; `messagesKnown` is false when they could not
    // be counted (the database refused that read too).
    bool messagesKnown = false;
    qint64 sent = 0;
    qint64 failed = 0;
    // Claimed and never settled, or of unknown outcome: they may have reached the client.
    qint64 unsettled = 0;
    qint64 left = 0;

    qint64 queued() const { return sent + failed + unsettled + left; }
    bool operator==(const StoppedRunTally&) const = default;
};

// Why a run's sending stopped, when the database refused a write: which refusal and where.
struct SendsStoppedStorage {
    enum class Kind { diskFull, diskIo, memory, other };
    Kind kind = Kind::other;
    // Empty when unknown.
    QString folder;
    bool dataFolder = false;
};
// None when `cause` is no refusal of the database, or one that its own text tells better (a
// table whose ids reached their end).
std::optional<SendsStoppedStorage> storageCauseOf(const std::exception_ptr& cause);

// A run whose transaction committed and whose sending then stopped on `cause` (a write the
// database refused, typically): nothing of the run was lost, and what was not sent is sent again
// from its detail. Its text form names ids, counts and the cause's text form, never a client.
class FlowRunSendsStoppedException : public Error {
public:
    FlowRunSendsStoppedException(qint64 runId, qint64 flowId, QString flowName, QDateTime scheduledFor,
                                 StoppedRunTally tally, std::exception_ptr cause);

    qint64 runId() const { return m_runId; }
    qint64 flowId() const { return m_flowId; }
    const QString& flowName() const { return m_flowName; }
    const QDateTime& scheduledFor() const { return m_scheduledFor; }
    const StoppedRunTally& tally() const { return m_tally; }
    const std::exception_ptr& cause() const { return m_cause; }

    QString typeName() const override { return QStringLiteral("FlowRunSendsStoppedException"); }
    QString toString() const override;

private:
    qint64 m_runId;
    qint64 m_flowId;
    QString m_flowName;
    QDateTime m_scheduledFor;
    StoppedRunTally m_tally;
    std::exception_ptr m_cause;
};

} // namespace tallyra
