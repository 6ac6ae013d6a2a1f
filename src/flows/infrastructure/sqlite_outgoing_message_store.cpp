/*
 * Keeps a flow run's outgoing messages in one SQLite table and moves each through its states with
 * SQL. A message enters as 'to_send', claim takes it to 'sending' under a test of its current
 * state, and finish writes the outcome. Reads share one column list and one row mapper that agree
 * by position. A further group of queries compares a run with the other runs of its flow in the
 * same month, to tell which clients already have, or may have, the same template. The store holds
 * only its session id; the executor comes in with each call.
 */
#include "flows/infrastructure/sqlite_outgoing_message_store.h"

#include "core/error.h"
#include "db/sqlite/executor.h"
#include "db/sqlite/sqlite_connection.h"
#include "db/sqlite/constraint_violation.h"
#include "db/sqlite/storage_failure.h"
#include "db/table/json_rows.h"
#include "flows/infrastructure/read_by_id_slices.h"
#include "shared/domain/iso_time.h"

#include <QUuid>

#include <memory>
#include <optional>

namespace tallyra {

namespace {

// messageFrom reads these columns by position, so a column added, removed or moved here needs the
// same change to its indexes. created_at and session are written but not read back.
const QString kColumns = QStringLiteral(
    "id, run_id, action_id, client_id, recipient, template_id, template_name, language, components_json, "
    "variables_json, state, message_id, adapter, error, updated_at");

// An absent value is bound as the empty alternative of SqlValue, while a present but empty text
// stays an empty text, so the two remain distinct in the table.
db::SqlValue nullable(const std::optional<QString>& text)
{
    if (!text)
        return std::monostate{};
    return *text;
}

// Any alternative other than text, a number as well as NULL, reads as absent instead of throwing.
std::optional<QString> optionalText(const db::SqlValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    return std::nullopt;
}

// For columns where absence has no meaning of its own: NULL and non-text values become a null
// QString.
QString textOf(const db::SqlValue& value)
{
    return optionalText(value).value_or(QString());
}

// The four ids are strict: std::get throws if one is not an integer, and at() throws on a row that
// is too short. The text columns are lenient and fall back to an empty or absent value.
OutgoingMessage messageFrom(const std::vector<db::SqlValue>& row)
{
    OutgoingMessage message;
    message.id = std::get<qint64>(row.at(0));
    message.runId = std::get<qint64>(row.at(1));
    message.actionId = std::get<qint64>(row.at(2));
    message.clientId = std::get<qint64>(row.at(3));
    message.recipient = textOf(row.at(4));
    message.templateId = textOf(row.at(5));
    message.templateName = textOf(row.at(6));
    message.language = textOf(row.at(7));
    message.componentsJson = textOf(row.at(8));
    message.variablesJson = textOf(row.at(9));
    message.state = parseOutgoingState(textOf(row.at(10)));
    message.messageId = optionalText(row.at(11));
    message.adapter = optionalText(row.at(12));
    message.error = optionalText(row.at(13));
    // A stored text that does not parse gives an invalid QDateTime here, not an exception.
    message.updatedAt = QDateTime::fromString(textOf(row.at(14)), Qt::ISODateWithMs).toUTC();
    return message;
}

// Mapped on the worker: a run's ten thousand messages never reach the window's thread as rows.
QCoro::Task<QList<OutgoingMessage>> selectMessages(db::Executor& executor, QString tail, db::SqlParams values)
{
    // The tail goes into the statement as raw SQL, so callers build it from fixed text and pass
    // whatever varies through `values`.
    const QString sql = QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM flow_outgoing_message ") + tail;
    auto select = executor.run(
        [sql, values = std::move(values)](db::SqliteConnection& c) {
            const db::QueryResult result = c.query(sql, values);
            QList<OutgoingMessage> messages;
            messages.reserve(qsizetype(result.size()));
            for (const auto& row : result.rows)
                messages.append(messageFrom(row));
            return messages;
        },
        sql);
    co_return co_await std::move(select);
}

// Whether the client of the outer flow_outgoing_message row already has its template from another
// run (?1 is the row's own run) of the same flow for the same month ("YYYY-MM" of the stored
// day), in one of `states`. The index by client and template makes it one seek per row; the
// run's flow and month are read once.
QString reachedByAnotherRun(const QString& states)
{
    // The inner copy of the table is aliased so that the plain table name still means the outer
    // row; a statement using this fragment must leave its own table unaliased and bind the run as
    // ?1. The alias "earlier" sets no order in time: a run of 2024-05-03 also matches one of
    // 2024-05-28, but not one of 2024-04-30.
    return QStringLiteral(
               "EXISTS (SELECT 1 FROM flow_outgoing_message earlier JOIN flow_run other ON other.id = earlier.run_id "
               "WHERE earlier.client_id = flow_outgoing_message.client_id "
               "AND earlier.template_id = flow_outgoing_message.template_id AND earlier.run_id <> ?1 "
               "AND earlier.state IN (")
        + states
        + QStringLiteral(") AND other.flow_id = (SELECT flow_id FROM flow_run WHERE id = ?1) "
                         "AND substr(other.scheduled_for, 1, 7) = "
                         "(SELECT substr(scheduled_for, 1, 7) FROM flow_run WHERE id = ?1))");
}

} // namespace

// Two stores built without a session get different UUIDs, so each sees the other's rows as
// belonging to another session.
SqliteOutgoingMessageStore::SqliteOutgoingMessageStore(QString session)
    : m_session(session.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : std::move(session))
{
}

namespace {

// A repeat of the same run, action and client leaves the existing row as it is, so enqueueing
// again never puts a message already sent back to 'to_send'. Only that conflict is ignored; a
// breach of another constraint still raises an error.
const QString kEnqueue =
    QStringLiteral("INSERT INTO flow_outgoing_message (run_id, action_id, client_id, recipient, template_id, "
                   "template_name, language, components_json, variables_json, state, created_at, updated_at, "
                   "session) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'to_send', ?, ?, ?) "
                   "ON CONFLICT (run_id, action_id, client_id) DO NOTHING");

// The order follows kEnqueue's twelve placeholders; the state has none, since it is a literal
// there, and message.state is not used. The instant is the message's own updatedAt, not the clock,
// and is bound twice for created_at and updated_at.
db::SqlParams enqueueValues(const OutgoingMessage& message, const QString& session)
{
    const QString now = isoUtcText(message.updatedAt);
    return db::SqlParams{message.runId,
                         message.actionId,
                         message.clientId,
                         message.recipient,
                         message.templateId,
                         message.templateName,
                         message.language,
                         message.componentsJson,
                         message.variablesJson,
                         now,
                         now,
                         session};
}

// A run's messages from ?1, a JSON array with one array per message (kEnqueue's first nine values,
// then its instant), each of the session ?2, in the array's order.
const QString kEnqueueAll = QStringLiteral(
    "INSERT INTO flow_outgoing_message (run_id, action_id, client_id, recipient, template_id, template_name, "
    "language, components_json, variables_json, state, created_at, updated_at, session) "
    "SELECT json_extract(value, '$[0]'), json_extract(value, '$[1]'), json_extract(value, '$[2]'), "
    "json_extract(value, '$[3]'), json_extract(value, '$[4]'), json_extract(value, '$[5]'), "
    "json_extract(value, '$[6]'), json_extract(value, '$[7]'), json_extract(value, '$[8]'), 'to_send', "
    "json_extract(value, '$[9]'), json_extract(value, '$[9]'), ?2 FROM json_each(?1) WHERE true ORDER BY key "
    "ON CONFLICT (run_id, action_id, client_id) DO NOTHING");

// None when a text could not go through SQLite's JSON whole.
std::optional<QString> messagesArray(const QList<OutgoingMessage>& messages)
{
    db::JsonRows rows(messages.size() * 400);
    // A run's messages share their instant: written out once.
    QDateTime at;
    QString atText;
    for (const OutgoingMessage& message : messages) {
        // The empty text forces a conversion for the first message, even if its instant equals the
        // default-constructed `at`. Instants A, A, B are converted twice, not three times.
        if (atText.isEmpty() || message.updatedAt != at) {
            at = message.updatedAt;
            atText = isoUtcText(at);
        }
        // The order of these calls fixes the JSON positions kEnqueueAll reads: the run id is $[0],
        // the variables are $[8] and the instant is $[9]. A field inserted in the middle shifts
        // every later index in that statement.
        rows.row()
            .integer(message.runId)
            .integer(message.actionId)
            .integer(message.clientId)
            .text(message.recipient)
            .text(message.templateId)
            .text(message.templateName)
            .text(message.language)
            .text(message.componentsJson)
            .text(message.variablesJson)
            .text(atText);
    }
    // One text with a NUL rules out the whole batch, and the caller then inserts row by row.
    if (rows.holdsNul())
        return std::nullopt;
    return rows.finish();
}

} // namespace

// Tries one statement for the whole list and falls back to single inserts when a row is refused.
// The result has one entry per message at the same index, null when it was accepted or already
// present. If the second of three breaks a constraint, the batch leaves nothing behind, three
// inserts follow, and the result is null, error, null.
QCoro::Task<QList<std::exception_ptr>> SqliteOutgoingMessageStore::enqueueAll(db::Executor& executor,
                                                                              QList<OutgoingMessage> messages)
{
    if (messages.isEmpty())
        co_return QList<std::exception_ptr>();
    // The run's thousands of rows are laid out on the worker, not the window's thread.
    auto insert = executor.run(
        [messages = std::move(messages), session = m_session](db::SqliteConnection& c) {
            // The list starts with null pointers, so a batch that succeeds can return it
            // unchanged.
            QList<std::exception_ptr> refused(messages.size());
            if (const std::optional<QString> batch = messagesArray(messages)) {
                try {
                    c.execute(kEnqueueAll, {*batch, session});
                    return refused;
                } catch (const db::TransactionAbortedException&) {
                    // Passed on at once, so that an aborted transaction never leads into the
                    // row-by-row inserts below.
                    throw;
                } catch (const db::SqliteException& error) {
                    // Any other failure is the batch's own, never one row's.
                    if (!db::isConstraintViolation(error))
                        throw;
                    // A row some other rule refuses undid the statement: row by row, each with its own outcome.
                    // So do rows whose text would not pass SQLite's JSON whole.
                }
            }
            // Each text is bound as a plain value here, without the JSON step that messagesArray
            // may have declined.
            for (qsizetype i = 0; i < messages.size(); ++i) {
                try {
                    c.execute(kEnqueue, enqueueValues(messages.at(i), session));
                } catch (const db::TransactionAbortedException&) {
                    // Kept apart from the catch-all, which would record the abort as this row's
                    // own refusal and carry on with the next insert.
                    throw;
                } catch (...) {
                    // Any other failure, not just a constraint, is kept for this row, and the loop
                    // goes on.
                    refused[i] = std::current_exception();
                }
            }
            return refused;
        },
        kEnqueueAll);
    co_return co_await std::move(insert);
}

// The id is looked up by the unique key and not taken from the insert, because a duplicate inserts
// nothing. A second call for run 7, action 2, client 31 returns the id of the row the first call
// made.
QCoro::Task<qint64> SqliteOutgoingMessageStore::enqueue(db::Executor& executor, OutgoingMessage message)
{
    auto insert = executor.execute(kEnqueue, enqueueValues(message, m_session));
    co_await std::move(insert);
    db::SqlParams key{message.runId, message.actionId, message.clientId};
    auto select = executor.select(
        QStringLiteral("SELECT id FROM flow_outgoing_message WHERE run_id = ? AND action_id = ? AND client_id = ?"),
        std::move(key));
    const db::QueryResult found = co_await std::move(select);
    co_return std::get<qint64>(found.scalar());
}

// A missing row is an error here: callers get a StateError, not an empty message.
QCoro::Task<OutgoingMessage> SqliteOutgoingMessageStore::getById(db::Executor& executor, qint64 id)
{
    auto select = selectMessages(executor, QStringLiteral("WHERE id = ?"), db::SqlParams{id});
    const QList<OutgoingMessage> found = co_await std::move(select);
    if (found.isEmpty())
        throw StateError(QStringLiteral("flow_outgoing_message %1 not found").arg(id));
    co_return found.front();
}

// Reads the ids first and then the full rows by id. The second statement stops at the open bracket
// because the id list is completed by readByIdSlices. The mapper appends to the list it is given,
// so it can serve several slices in turn.
QCoro::Task<QList<OutgoingMessage>> SqliteOutgoingMessageStore::listForRun(db::Executor& executor, qint64 runId)
{
    auto read = readByIdSlices<OutgoingMessage>(
        executor, QStringLiteral("SELECT id FROM flow_outgoing_message WHERE run_id = ? ORDER BY id"), db::SqlParams{runId},
        QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM flow_outgoing_message WHERE id IN ("),
        [](const db::QueryResult& rows, QList<OutgoingMessage>& messages) {
            for (const auto& row : rows.rows)
                messages.append(messageFrom(row));
        });
    co_return co_await std::move(read);
}

// Not a coroutine itself: it hands on the task of selectMessages, which takes its text and values
// by value, so the temporaries built here need not outlive this call. The executor is a reference
// and must outlive the task.
QCoro::Task<QList<OutgoingMessage>> SqliteOutgoingMessageStore::listInState(db::Executor& executor, OutgoingState state)
{
    return selectMessages(executor, QStringLiteral("WHERE state = ? ORDER BY id ASC"), db::SqlParams{codeOf(state)});
}

// "Earlier" means any session id other than this store's, so rows of another store working at the
// same time are listed too. NULL needs its own test because `session <> ?` is not true for a row
// without a session.
QCoro::Task<QList<OutgoingMessage>> SqliteOutgoingMessageStore::listLeftByEarlierSessions(db::Executor& executor,
                                                                                         OutgoingState state)
{
    // Rows from before sessions were recorded have none: an earlier session's too.
    return selectMessages(executor,
                          QStringLiteral("WHERE state = ? AND (session IS NULL OR session <> ?) ORDER BY id ASC"),
                          db::SqlParams{codeOf(state), m_session});
}

// The state test and the change are one UPDATE, so when two callers compete for a message and
// `from` leaves out 'sending', only one gets true. False means that the id does not exist or its
// state is not in `from`; an empty `from` matches nothing. The row also takes this store's
// session, so it no longer counts as left by an earlier one.
QCoro::Task<bool> SqliteOutgoingMessageStore::claim(db::Executor& executor, qint64 id, QList<OutgoingState> from,
                                                   QDateTime at)
{
    // Builds the quoted list for IN: toSend and unknown give 'to_send','unknown'.
    QStringList codes;
    for (OutgoingState state : from)
        codes << QStringLiteral("'") + codeOf(state) + QStringLiteral("'");
    // The codes are the enum's own fixed texts, never outside input.
    auto update = executor.execute(QStringLiteral("UPDATE flow_outgoing_message SET state = 'sending', updated_at = ?, "
                                                  "session = ? WHERE id = ? AND state IN (")
                                       + codes.join(QLatin1Char(',')) + QStringLiteral(")"),
                                   db::SqlParams{isoUtcText(at), m_session, id});
    const db::ExecResult result = co_await std::move(update);
    co_return result.changes == 1;
}

// Writes the outcome whatever the row's current state or session, so callers should claim the
// message first. All three optional columns are overwritten: an absent value clears what an
// earlier attempt left, such as its error.
QCoro::Task<void> SqliteOutgoingMessageStore::finish(db::Executor& executor, qint64 id, OutgoingState state,
                                                    std::optional<QString> messageId, std::optional<QString> adapter,
                                                    std::optional<QString> error, QDateTime at)
{
    auto update = executor.execute(
        QStringLiteral("UPDATE flow_outgoing_message SET state = ?, message_id = ?, adapter = ?, error = ?, "
                       "updated_at = ? WHERE id = ?"),
        db::SqlParams{codeOf(state), nullable(messageId), nullable(adapter), nullable(error), isoUtcText(at), id});
    const db::ExecResult result = co_await std::move(update);
    // SQLite counts a matched row as changed even when its values stay the same, so zero can only
    // mean that no row has this id.
    if (result.changes == 0)
        throw StateError(QStringLiteral("flow_outgoing_message %1 not found").arg(id));
}

// The inner join yields rows only for runs that have messages; a run without any has no entry in
// the hash, so callers must treat a missing key as zero counts.
QCoro::Task<QHash<qint64, OutboxCounts>> SqliteOutgoingMessageStore::countsForFlow(db::Executor& executor,
                                                                                  qint64 flowId)
{
    auto select = executor.select(
        QStringLiteral("SELECT m.run_id, m.state, COUNT(*) FROM flow_outgoing_message m "
                       "JOIN flow_run r ON r.id = m.run_id WHERE r.flow_id = ? GROUP BY m.run_id, m.state"),
        db::SqlParams{flowId});
    const db::QueryResult result = co_await std::move(select);
    QHash<qint64, OutboxCounts> counts;
    // Each row is one run and state pair, folded into its run's entry: (7, 'sent', 12) and (7,
    // 'failed', 1) both end in counts[7].
    for (const auto& row : result.rows)
        counts[std::get<qint64>(row.at(0))].add(parseOutgoingState(textOf(row.at(1))), std::get<qint64>(row.at(2)));
    co_return counts;
}

// Removes this run's waiting messages that another run covers and returns them as they were. If
// runs 7 and 8 both have a client waiting for the same template, withdrawing for 7 deletes its
// copy, and a later call for 8 finds no match and keeps its own.
QCoro::Task<QList<OutgoingMessage>> SqliteOutgoingMessageStore::withdrawAlreadySent(db::Executor& executor,
                                                                                    qint64 runId)
{
    // A message still to send in another run counts too: it goes out unless someone stops it.
    const QString matching = QStringLiteral("WHERE run_id = ?1 AND state = 'to_send' AND ")
        + reachedByAnotherRun(QStringLiteral("'sent', 'sending', 'unknown', 'to_send'"));
    auto select = selectMessages(executor, matching + QStringLiteral(" ORDER BY id ASC"), db::SqlParams{runId});
    const QList<OutgoingMessage> withdrawn = co_await std::move(select);
    if (withdrawn.isEmpty())
        co_return withdrawn;
    // The rows are read before they are deleted, with the same condition text. The returned list
    // equals the deleted rows only while nothing changes the table between the two statements, so
    // they belong in one transaction.
    auto remove = executor.execute(QStringLiteral("DELETE FROM flow_outgoing_message ") + matching,
                                   db::SqlParams{runId});
    co_await std::move(remove);
    co_return withdrawn;
}

// Leaves out 'to_send', unlike withdrawAlreadySent: a copy merely waiting in another run does not
// count. This run's own messages are tested in whatever state they are.
QCoro::Task<QSet<qint64>> SqliteOutgoingMessageStore::reachedByOtherRuns(db::Executor& executor, qint64 runId)
{
    auto select = executor.select(QStringLiteral("SELECT id FROM flow_outgoing_message WHERE run_id = ?1 AND ")
                                      + reachedByAnotherRun(QStringLiteral("'sent', 'sending', 'unknown'")),
                                  db::SqlParams{runId});
    const db::QueryResult result = co_await std::move(select);
    QSet<qint64> ids;
    ids.reserve(qsizetype(result.size()));
    for (const auto& row : result.rows)
        ids.insert(std::get<qint64>(row.at(0)));
    co_return ids;
}

// The test of reachedByOtherRuns for a single message. The run is checked along with the id, so a
// message that belongs to a different run gives false.
QCoro::Task<bool> SqliteOutgoingMessageStore::isReachedByOtherRun(db::Executor& executor, qint64 runId,
                                                                  qint64 messageId)
{
    auto select = executor.select(QStringLiteral("SELECT COUNT(*) FROM flow_outgoing_message WHERE id = ?2 AND "
                                                 "run_id = ?1 AND ")
                                      + reachedByAnotherRun(QStringLiteral("'sent', 'sending', 'unknown'")),
                                  db::SqlParams{runId, messageId});
    const db::QueryResult result = co_await std::move(select);
    co_return std::get<qint64>(result.scalar()) > 0;
}

// A client with one failed and one sent copy of the same template has ranks 1 and 5; MAX keeps 5,
// and the pair counts once, as sent.
QCoro::Task<OutboxCounts> SqliteOutgoingMessageStore::monthCounts(db::Executor& executor, qint64 flowId, QDate day,
                                                                 QStringList templateIds)
{
    OutboxCounts counts;
    if (templateIds.isEmpty())
        co_return counts;
    // The placeholders are positional: flow and month come first, then one value per template id,
    // in step with the marks. Three ids give "?,?,?" and five values.
    db::SqlParams values{flowId, day.toString(QStringLiteral("yyyy-MM"))};
    QStringList marks;
    for (const QString& templateId : templateIds) {
        marks << QStringLiteral("?");
        values.push_back(templateId);
    }
    // Each client and template once, at the furthest state any of its messages reached. The runs
    // of the flow come first (CROSS JOIN keeps that order): only the month's messages are read,
    // however many earlier months the table holds.
    auto select = executor.select(
        QStringLiteral("SELECT best, COUNT(*) FROM (SELECT MAX(CASE m.state WHEN 'sent' THEN 5 WHEN 'sending' THEN 4 "
                       "WHEN 'to_send' THEN 3 WHEN 'unknown' THEN 2 ELSE 1 END) AS best "
                       "FROM flow_run r CROSS JOIN flow_outgoing_message m ON m.run_id = r.id "
                       "WHERE r.flow_id = ? AND substr(r.scheduled_for, 1, 7) = ? AND m.template_id IN (")
            + marks.join(QLatin1Char(',')) + QStringLiteral(") GROUP BY m.client_id, m.template_id) GROUP BY best"),
        std::move(values));
    const db::QueryResult result = co_await std::move(select);
    // Undoes the CASE above: rank 1 is at index 0 and rank 5 at index 4, so the two must change
    // together. The ELSE branch means that a state text not named there counts as failed.
    constexpr OutgoingState kByRank[] = {OutgoingState::failed, OutgoingState::unknown, OutgoingState::toSend,
                                         OutgoingState::sending, OutgoingState::sent};
    for (const auto& row : result.rows) {
        const qint64 rank = std::get<qint64>(row.at(0));
        // Keeps the index inside the array should the CASE ever yield another rank.
        if (rank >= 1 && rank <= 5)
            counts.add(kByRank[rank - 1], std::get<qint64>(row.at(1)));
    }
    co_return counts;
}

// Finds the clients for whom it is unclear whether the template arrived: another run's copy is
// 'unknown' and none is sent, being sent or waiting. A client with one 'unknown' and one 'sent'
// copy is left out, and 'failed' copies play no part. The set holds a client once even if several
// messages match.
QCoro::Task<QSet<qint64>> SqliteOutgoingMessageStore::clientsMaybeReached(db::Executor& executor, qint64 runId)
{
    // The same match as withdrawAlreadySent, split by the earlier copies' states.
    const auto earlier = [](const char* states) {
        // arg() fills only %1, the state list; ?1 stays an SQL parameter, bound once and shared by
        // both EXISTS tests.
        return QStringLiteral("EXISTS (SELECT 1 FROM flow_run mine JOIN flow_run other ON other.flow_id = mine.flow_id "
                              "AND other.id <> mine.id AND substr(other.scheduled_for, 1, 7) = "
                              "substr(mine.scheduled_for, 1, 7) JOIN flow_outgoing_message earlier ON earlier.run_id = "
                              "other.id WHERE mine.id = ?1 AND earlier.client_id = flow_outgoing_message.client_id AND "
                              "earlier.template_id = flow_outgoing_message.template_id AND earlier.state IN (%1))")
            .arg(QLatin1String(states));
    };
    auto select = executor.select(QStringLiteral("SELECT client_id FROM flow_outgoing_message WHERE run_id = ?1 AND "
                                                 "state = 'to_send' AND ")
                                      + earlier("'unknown'") + QStringLiteral(" AND NOT ")
                                      + earlier("'sent', 'sending', 'to_send'"),
                                  db::SqlParams{runId});
    const db::QueryResult found = co_await std::move(select);
    QSet<qint64> clients;
    for (const auto& row : found.rows)
        clients.insert(std::get<qint64>(row.at(0)));
    co_return clients;
}

} // namespace tallyra
