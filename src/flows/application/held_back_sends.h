#pragma once

#include "flows/domain/outgoing_message.h"

#include <QHash>
#include <QObject>
#include <QSet>

namespace tallyra {

// What this session's sends hold back from the database: outcomes received but not written yet
// (their rows still read "sending"), and runs whose sending stopped before their last message
// (their rows still read "to send"). Only this program knows of them; nothing false is written
// for them, the screens read them as pending.
class HeldBackSends final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The outcome of the run's message is kept in memory until the database takes it.
    void holdOutcome(qint64 runId, qint64 messageId);
    void outcomeWritten(qint64 messageId);
    // The run's sending stopped (or starts again): its messages still to send will not go by themselves.
    void stopRun(qint64 runId);
    void resumeRun(qint64 runId);

    bool holdsOutcome(qint64 messageId) const { return m_outcomes.contains(messageId); }
    bool runStopped(qint64 runId) const { return m_stoppedRuns.contains(runId); }
    // Whether this session left the message pending: its outcome held, or never sent because its run stopped.
    bool isPending(const OutgoingMessage& message) const;
    // How many of a run's messages, counted by state, are pending.
    qint64 pendingIn(qint64 runId, const OutboxCounts& counts) const;

Q_SIGNALS:
    void changed();

private:
    QHash<qint64, qint64> m_outcomes; // message → run
    QSet<qint64> m_stoppedRuns;
};

} // namespace tallyra
