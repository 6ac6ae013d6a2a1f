/*
 * Declares the SQLite store for outgoing messages, whose methods are coroutines or return tasks
 * that work through an executor passed by the caller. Messages are enqueued, claimed and finished
 * in that order, while the remaining queries list, count or compare runs. The session id is the
 * only state kept between calls, so the data itself lives in the database.
 */
#pragma once

#include "flows/domain/outgoing_message.h"

namespace tallyra {

// flow_outgoing_message over SQLite. Each store is one session: what it writes or claims carries
// its session id (a new one per store unless given).
class SqliteOutgoingMessageStore final : public OutgoingMessageStore {
public:
    // Passing the session of a previous store makes this one treat that store's rows as its own.
    explicit SqliteOutgoingMessageStore(QString session = {});

    // The reference is valid only as long as the store.
    const QString& session() const { return m_session; }

    QCoro::Task<qint64> enqueue(db::Executor& executor, OutgoingMessage message) override;
    QCoro::Task<QList<std::exception_ptr>> enqueueAll(db::Executor& executor, QList<OutgoingMessage> messages) override;
    QCoro::Task<OutgoingMessage> getById(db::Executor& executor, qint64 id) override;
    QCoro::Task<QList<OutgoingMessage>> listForRun(db::Executor& executor, qint64 runId) override;
    QCoro::Task<QList<OutgoingMessage>> listInState(db::Executor& executor, OutgoingState state) override;
    QCoro::Task<QList<OutgoingMessage>> listLeftByEarlierSessions(db::Executor& executor,
                                                                  OutgoingState state) override;
    // True only if this call made the change; send the message only then.
    QCoro::Task<bool> claim(db::Executor& executor, qint64 id, QList<OutgoingState> from, QDateTime at) override;
    QCoro::Task<void> finish(db::Executor& executor, qint64 id, OutgoingState state, std::optional<QString> messageId,
                             std::optional<QString> adapter, std::optional<QString> error, QDateTime at) override;
    QCoro::Task<QHash<qint64, OutboxCounts>> countsForFlow(db::Executor& executor, qint64 flowId) override;
    QCoro::Task<QList<OutgoingMessage>> withdrawAlreadySent(db::Executor& executor, qint64 runId) override;
    QCoro::Task<QSet<qint64>> reachedByOtherRuns(db::Executor& executor, qint64 runId) override;
    QCoro::Task<bool> isReachedByOtherRun(db::Executor& executor, qint64 runId, qint64 messageId) override;
    QCoro::Task<OutboxCounts> monthCounts(db::Executor& executor, qint64 flowId, QDate day,
                                          QStringList templateIds) override;
    QCoro::Task<QSet<qint64>> clientsMaybeReached(db::Executor& executor, qint64 runId) override;

private:
    // Set in the constructor and not changed afterwards.
    QString m_session;
};

} // namespace tallyra
