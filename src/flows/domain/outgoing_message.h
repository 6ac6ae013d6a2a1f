#pragma once

#include <QCoro/QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QString>

#include <exception>
#include <optional>

namespace tallyra {

namespace db {
class Executor;
}

// Where a flow's message stands. A run writes it `toSend` before any request; `sending` is
// stored just before the request, and the answer moves it to `sent` or `failed`. A message
// found `sending` at start-up may or may not have reached the client: it becomes `unknown`
// and is never sent again unless the user asks.
enum class OutgoingState { toSend, sending, sent, failed, unknown };

// "to_send", "sending", "sent", "failed", "unknown".
QString codeOf(OutgoingState state);
// The same, or an ArgumentError naming the text.
OutgoingState parseOutgoingState(QStringView code);

// One template message of a run for one client, with everything the send needs.
struct OutgoingMessage {
    qint64 id = 0; // 0 until stored
    qint64 runId = 0;
    qint64 actionId = 0;
    qint64 clientId = 0;
    QString recipient; // international digits
    QString templateId;
    QString templateName;
    QString language;
    QString componentsJson; // the provider's "components" array
    QString variablesJson;  // resolved values by number, in resolution order (for the audit event)
    OutgoingState state = OutgoingState::toSend;
    std::optional<QString> messageId{};
    std::optional<QString> adapter{};
    std::optional<QString> error{};
    QDateTime updatedAt;

    // Whether the user may send it again by hand.
    bool resendable() const { return state == OutgoingState::failed || state == OutgoingState::unknown; }

    bool operator==(const OutgoingMessage&) const = default;
};

// How many of a run's messages stand in each state.
struct OutboxCounts {
    qint64 toSend = 0;
    qint64 sending = 0;
    qint64 sent = 0;
    qint64 failed = 0;
    qint64 unknown = 0;

    void add(OutgoingState state, qint64 count = 1);
    // Some message still waits for its outcome: the run is still sending.
    bool inFlight() const { return toSend + sending > 0; }

    bool operator==(const OutboxCounts&) const = default;
};

// The outbox of flow sends. Every operation takes the executor its statements go to.
class OutgoingMessageStore {
public:
    virtual ~OutgoingMessageStore() = default;

    // Stores the message as `toSend`, marked as this session's; a message of the same run, action and client is kept as it
    // is (a run writes each one once). Gives the stored id.
    virtual QCoro::Task<qint64> enqueue(db::Executor& executor, OutgoingMessage message) = 0;
    // The same for a run's messages, with one statement (row by row when a row is refused, so the
    // refusal stays that row's): for each, in order, the error that refused it alone, or null once
    // it is stored (or was already). A refusal that ends the transaction is raised instead.
    virtual QCoro::Task<QList<std::exception_ptr>> enqueueAll(db::Executor& executor,
                                                              QList<OutgoingMessage> messages) = 0;
    // StateError when missing.
    virtual QCoro::Task<OutgoingMessage> getById(db::Executor& executor, qint64 id) = 0;
    // The run's messages in the order they were written.
    virtual QCoro::Task<QList<OutgoingMessage>> listForRun(db::Executor& executor, qint64 runId) = 0;
    // Every message in `state`, oldest first.
    virtual QCoro::Task<QList<OutgoingMessage>> listInState(db::Executor& executor, OutgoingState state) = 0;
    // The same, only those an earlier session (start of the program) wrote or claimed last: what
    // this session writes or claims is never among them.
    virtual QCoro::Task<QList<OutgoingMessage>> listLeftByEarlierSessions(db::Executor& executor,
                                                                          OutgoingState state) = 0;
    // Moves the message to `sending` only while it is in one of `from`, marked as this session's;
    // whether it moved. One statement, so two callers can never both claim one message.
    virtual QCoro::Task<bool> claim(db::Executor& executor, qint64 id, QList<OutgoingState> from, QDateTime at) = 0;
    // Stores the outcome: the state, the provider's id and adapter, or the error.
    virtual QCoro::Task<void> finish(db::Executor& executor, qint64 id, OutgoingState state,
                                     std::optional<QString> messageId, std::optional<QString> adapter,
                                     std::optional<QString> error, QDateTime at) = 0;

    // The counts of each run of the flow that has messages, by run id.
    virtual QCoro::Task<QHash<qint64, OutboxCounts>> countsForFlow(db::Executor& executor, qint64 flowId) = 0;
    // Takes back, before anything of the run is sent, the run's messages whose client already has
    // the same template from another run of the same flow for the same month (sent, on its way or
    // of unknown outcome); gives the ones taken back.
    virtual QCoro::Task<QList<OutgoingMessage>> withdrawAlreadySent(db::Executor& executor, qint64 runId) = 0;
    // The ids of the run's messages whose client already got the same template from another run
    // of the same flow for the same month (sent, being sent or of unknown outcome): a second copy
    // would reach them. One indexed seek per message, whatever the other runs hold.
    virtual QCoro::Task<QSet<qint64>> reachedByOtherRuns(db::Executor& executor, qint64 runId) = 0;
    // The same for one message of the run.
    virtual QCoro::Task<bool> isReachedByOtherRun(db::Executor& executor, qint64 runId, qint64 messageId) = 0;
    // How far the flow's messages of the month (the month of `day`) with one of `templateIds` got,
    // one count per client and template at its furthest state: sent, then being sent, to send,
    // unknown, and failed only when no other message of it got further.
    virtual QCoro::Task<OutboxCounts> monthCounts(db::Executor& executor, qint64 flowId, QDate day,
                                                  QStringList templateIds) = 0;
    // Of the run's messages still to send, the clients whose every copy of the same template from
    // another run of the same flow for the same month is of unknown outcome: they may have it, or
    // not. Asked before withdrawAlreadySent takes those messages back.
    virtual QCoro::Task<QSet<qint64>> clientsMaybeReached(db::Executor& executor, qint64 runId) = 0;
};

} // namespace tallyra
