#include "flows/infrastructure/sqlite_outgoing_message_store.h"

#include "core/error.h"
#include "db/sqlite/executor.h"
#include "shared/domain/iso_time.h"

#include <QUuid>

namespace tallyra {

namespace {

const QString kColumns = QStringLiteral(
    "id, run_id, action_id, client_id, recipient, template_id, template_name, language, components_json, "
    "variables_json, state, message_id, adapter, error, updated_at");

db::SqlValue nullable(const std::optional<QString>& text)
{
    if (!text)
        return std::monostate{};
    return *text;
}

std::optional<QString> optionalText(const db::SqlValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    return std::nullopt;
}

QString textOf(const db::SqlValue& value)
{
    return optionalText(value).value_or(QString());
}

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
    message.updatedAt = QDateTime::fromString(textOf(row.at(14)), Qt::ISODateWithMs).toUTC();
    return message;
}

QCoro::Task<QList<OutgoingMessage>> selectMessages(db::Executor& executor, QString tail, db::SqlParams values)
{
    auto select = executor.select(QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM flow_outgoing_message ")
                                      + tail,
                                  std::move(values));
    const db::QueryResult result = co_await std::move(select);
    QList<OutgoingMessage> messages;
    messages.reserve(qsizetype(result.size()));
    for (const auto& row : result.rows)
        messages.append(messageFrom(row));
    co_return messages;
}

} // namespace

SqliteOutgoingMessageStore::SqliteOutgoingMessageStore(QString session)
    : m_session(session.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : std::move(session))
{
}

QCoro::Task<qint64> SqliteOutgoingMessageStore::enqueue(db::Executor& executor, OutgoingMessage message)
{
    const QString now = isoUtcText(message.updatedAt);
    db::SqlParams values{message.runId,         message.actionId,      message.clientId,
                         message.recipient,     message.templateId,    message.templateName,
                         message.language,      message.componentsJson, message.variablesJson,
                         now,                   now,                   m_session};
    auto insert = executor.execute(
        QStringLiteral("INSERT INTO flow_outgoing_message (run_id, action_id, client_id, recipient, template_id, "
                       "template_name, language, components_json, variables_json, state, created_at, updated_at, "
                       "session) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'to_send', ?, ?, ?) "
                       "ON CONFLICT (run_id, action_id, client_id) DO NOTHING"),
        std::move(values));
    co_await std::move(insert);
    db::SqlParams key{message.runId, message.actionId, message.clientId};
    auto select = executor.select(
        QStringLiteral("SELECT id FROM flow_outgoing_message WHERE run_id = ? AND action_id = ? AND client_id = ?"),
        std::move(key));
    const db::QueryResult found = co_await std::move(select);
    co_return std::get<qint64>(found.scalar());
}

QCoro::Task<OutgoingMessage> SqliteOutgoingMessageStore::getById(db::Executor& executor, qint64 id)
{
    auto select = selectMessages(executor, QStringLiteral("WHERE id = ?"), db::SqlParams{id});
    const QList<OutgoingMessage> found = co_await std::move(select);
    if (found.isEmpty())
        throw StateError(QStringLiteral("flow_outgoing_message %1 not found").arg(id));
    co_return found.front();
}

QCoro::Task<QList<OutgoingMessage>> SqliteOutgoingMessageStore::listForRun(db::Executor& executor, qint64 runId)
{
    return selectMessages(executor, QStringLiteral("WHERE run_id = ? ORDER BY id ASC"), db::SqlParams{runId});
}

QCoro::Task<QList<OutgoingMessage>> SqliteOutgoingMessageStore::listInState(db::Executor& executor, OutgoingState state)
{
    return selectMessages(executor, QStringLiteral("WHERE state = ? ORDER BY id ASC"), db::SqlParams{codeOf(state)});
}

QCoro::Task<QList<OutgoingMessage>> SqliteOutgoingMessageStore::listLeftByEarlierSessions(db::Executor& executor,
                                                                                         OutgoingState state)
{
    // Rows from before sessions were recorded have none: an earlier session's too.
    return selectMessages(executor,
                          QStringLiteral("WHERE state = ? AND (session IS NULL OR session <> ?) ORDER BY id ASC"),
                          db::SqlParams{codeOf(state), m_session});
}

QCoro::Task<bool> SqliteOutgoingMessageStore::claim(db::Executor& executor, qint64 id, QList<OutgoingState> from,
                                                   QDateTime at)
{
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

QCoro::Task<void> SqliteOutgoingMessageStore::finish(db::Executor& executor, qint64 id, OutgoingState state,
                                                    std::optional<QString> messageId, std::optional<QString> adapter,
                                                    std::optional<QString> error, QDateTime at)
{
    auto update = executor.execute(
        QStringLiteral("UPDATE flow_outgoing_message SET state = ?, message_id = ?, adapter = ?, error = ?, "
                       "updated_at = ? WHERE id = ?"),
        db::SqlParams{codeOf(state), nullable(messageId), nullable(adapter), nullable(error), isoUtcText(at), id});
    const db::ExecResult result = co_await std::move(update);
    if (result.changes == 0)
        throw StateError(QStringLiteral("flow_outgoing_message %1 not found").arg(id));
}

QCoro::Task<QHash<qint64, OutboxCounts>> SqliteOutgoingMessageStore::countsForFlow(db::Executor& executor,
                                                                                  qint64 flowId)
{
    auto select = executor.select(
        QStringLiteral("SELECT m.run_id, m.state, COUNT(*) FROM flow_outgoing_message m "
                       "JOIN flow_run r ON r.id = m.run_id WHERE r.flow_id = ? GROUP BY m.run_id, m.state"),
        db::SqlParams{flowId});
    const db::QueryResult result = co_await std::move(select);
    QHash<qint64, OutboxCounts> counts;
    for (const auto& row : result.rows)
        counts[std::get<qint64>(row.at(0))].add(parseOutgoingState(textOf(row.at(1))), std::get<qint64>(row.at(2)));
    co_return counts;
}

QCoro::Task<QList<OutgoingMessage>> SqliteOutgoingMessageStore::withdrawAlreadySent(db::Executor& executor,
                                                                                    qint64 runId)
{
    // Same flow, same template, same client and a run of the same month ("YYYY-MM" of the stored
    // day); a failed message never reached the client and does not count.
    const QString matching = QStringLiteral(
        "WHERE run_id = ?1 AND state = 'to_send' AND EXISTS (SELECT 1 FROM flow_run mine "
        "JOIN flow_run other ON other.flow_id = mine.flow_id AND other.id <> mine.id "
        "AND substr(other.scheduled_for, 1, 7) = substr(mine.scheduled_for, 1, 7) "
        "JOIN flow_outgoing_message earlier ON earlier.run_id = other.id "
        "WHERE mine.id = ?1 AND earlier.client_id = flow_outgoing_message.client_id "
        "AND earlier.template_id = flow_outgoing_message.template_id "
        "AND earlier.state IN ('sent', 'sending', 'unknown', 'to_send'))");
    auto select = selectMessages(executor, matching + QStringLiteral(" ORDER BY id ASC"), db::SqlParams{runId});
    const QList<OutgoingMessage> withdrawn = co_await std::move(select);
    if (withdrawn.isEmpty())
        co_return withdrawn;
    auto remove = executor.execute(QStringLiteral("DELETE FROM flow_outgoing_message ") + matching,
                                   db::SqlParams{runId});
    co_await std::move(remove);
    co_return withdrawn;
}

QCoro::Task<QSet<qint64>> SqliteOutgoingMessageStore::clientsMaybeReached(db::Executor& executor, qint64 runId)
{
    // The same match as withdrawAlreadySent, split by the earlier copies' states.
    const auto earlier = [](const char* states) {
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
