/*
 * Remembers in memory which outcomes and stopped runs of this session are still pending, and
 * signals only when that really changes. The sender reports what it holds, writes, stops and
 * resumes; readers ask about one message or about a run's counts.
 */
#include "flows/application/held_back_sends.h"

#include <algorithm>

namespace tallyra {

void HeldBackSends::holdOutcome(qint64 runId, qint64 messageId)
{
    // The -1 stands for a message not held. Holding the same outcome again, as each new round of
    // retries does, emits nothing.
    if (m_outcomes.value(messageId, -1) == runId)
        return;
    m_outcomes.insert(messageId, runId);
    Q_EMIT changed();
}

void HeldBackSends::outcomeWritten(qint64 messageId)
{
    if (m_outcomes.remove(messageId) > 0)
        Q_EMIT changed();
}

void HeldBackSends::stopRun(qint64 runId)
{
    if (m_stoppedRuns.contains(runId))
        return;
    m_stoppedRuns.insert(runId);
    Q_EMIT changed();
}

void HeldBackSends::resumeRun(qint64 runId)
{
    if (m_stoppedRuns.remove(runId))
        Q_EMIT changed();
}

bool HeldBackSends::isPending(const OutgoingMessage& message) const
{
    // The stored state chooses the question: a claimed message is pending when its outcome is
    // held, an unsent one when its run stopped.
    switch (message.state) {
    case OutgoingState::sending:
        return holdsOutcome(message.id);
    case OutgoingState::toSend:
        return runStopped(message.runId);
    case OutgoingState::sent:
    case OutgoingState::failed:
    case OutgoingState::unknown:
        break;
    }
    return false;
}

// The counts may have been read at another moment than the outcomes were held, hence the minimum.
// With 3 held, 2 sending, 4 to send and the run stopped, it gives min(3, 2) + 4 = 6.
qint64 HeldBackSends::pendingIn(qint64 runId, const OutboxCounts& counts) const
{
    // A held outcome's row is still "sending" until it is written.
    const qint64 held = std::count_if(m_outcomes.cbegin(), m_outcomes.cend(), [runId](qint64 run) { return run == runId; });
    return std::min(held, counts.sending) + (runStopped(runId) ? counts.toSend : 0);
}

} // namespace tallyra
