/*
 * Turns the exception that stopped a run's sending into a storage cause, and gives the exception
 * for such a run its text form. The classification rethrows the stored pointer and looks only for
 * a storage failure; whatever else it holds yields no cause. The exception keeps the original
 * pointer beside the ids and the tally, so a caller can classify it later.
 */
#include "flows/application/run_sends_stopped.h"

#include "db/sqlite/storage_failure.h"

#include <sqlite3.h>

namespace tallyra {

std::optional<SendsStoppedStorage> storageCauseOf(const std::exception_ptr& cause)
{
    if (!cause)
        return std::nullopt;
    try {
        std::rethrow_exception(cause);
    } catch (const db::StorageFailureException& failure) {
        SendsStoppedStorage storage;
        // SQLite's extended codes keep the primary code in their low byte, so the mask folds the
        // variants together: SQLITE_IOERR_WRITE is 778, and 778 & 0xff is 10, SQLITE_IOERR.
        switch (failure.resultCode() & 0xff) {
        case SQLITE_FULL:
            // A table whose ids reached their end is no fault of the disk: its own sentence says so.
            if (!failure.isDiskFull())
                return std::nullopt;
            storage.kind = SendsStoppedStorage::Kind::diskFull;
            break;
        case SQLITE_IOERR:
            storage.kind = SendsStoppedStorage::Kind::diskIo;
            break;
        case SQLITE_NOMEM:
            storage.kind = SendsStoppedStorage::Kind::memory;
            break;
        // Other storage refusals keep the kind `other` and still carry the folder.
        default:
            break;
        }
        storage.folder = failure.folder();
        storage.dataFolder = failure.isDataFolder();
        return storage;
    } catch (...) {
        return std::nullopt;
    }
}

FlowRunSendsStoppedException::FlowRunSendsStoppedException(qint64 runId, qint64 flowId, QString flowName,
                                                           QDateTime scheduledFor, StoppedRunTally tally,
                                                           std::exception_ptr cause)
    : Error(QStringLiteral("run %1 of flow %2 committed; its sending stopped").arg(runId).arg(flowId))
    , m_runId(runId)
    , m_flowId(flowId)
    , m_flowName(std::move(flowName))
    , m_scheduledFor(std::move(scheduledFor))
    , m_tally(tally)
    , m_cause(std::move(cause))
{
}

QString FlowRunSendsStoppedException::toString() const
{
    QString text = QStringLiteral("FlowRunSendsStoppedException(run=%1, flow=%2, accrued=%3")
                       .arg(m_runId)
                       .arg(m_flowId)
                       .arg(m_tally.accrued);
    // Counts that could not be read stay at zero, so they are left out rather than shown as if
    // nothing had been sent.
    if (m_tally.messagesKnown)
        text += QStringLiteral(", sent=%1, failed=%2, unsettled=%3, left=%4")
                    .arg(m_tally.sent)
                    .arg(m_tally.failed)
                    .arg(m_tally.unsettled)
                    .arg(m_tally.left);
    return text + QStringLiteral("): ") + exceptionText(m_cause);
}

} // namespace tallyra
