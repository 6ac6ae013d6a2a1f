/*
 * Keeps chat messages in whatsapp_chat_messages and reads them back by client. Each method runs on
 * the executor its caller passes, so the caller decides where the statements run. upsert is keyed
 * on the wamid and returns the row's id, which markById takes to set a new wamid and delivery
 * status. Times are stored as whole seconds and come back as UTC.
 */
#include "whatsapp/infrastructure/sqlite_chat_repository.h"

#include "db/sqlite/executor.h"
#include "whatsapp/domain/message_send_result.h"

namespace tallyra {

namespace {

// Keeps an absent text apart from an empty one, which is bound as text.
db::SqlValue optionalText(const std::optional<QString>& text)
{
    return text ? db::SqlValue(*text) : db::SqlValue();
}

// A number in the column counts as none; it is not turned into text.
std::optional<QString> textOrNone(const db::SqlValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    return std::nullopt;
}

// An integer column as stored, or as the integer its text spells.
std::optional<qint64> integerOf(const db::SqlValue& value)
{
    if (const auto* number = std::get_if<qint64>(&value))
        return *number;
    if (const auto* text = std::get_if<QString>(&value)) {
        bool ok = false;
        // The whole trimmed text must be a number: " 42 " gives 42, while "42x" gives none.
        const qint64 parsed = text->trimmed().toLongLong(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

QDateTime fromSeconds(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// A message read back can be up to 999 ms off: 1700000000999 ms is stored as 1700000000.
qint64 toSeconds(const QDateTime& instant)
{
    // Whole seconds, the remainder dropped (towards zero, as integer division does).
    return instant.toMSecsSinceEpoch() / 1000;
}

// messageOf reads these by position, from 0 for id to 10 for owner_user_id, so a change of order
// here must be made there too.
const QString kColumns = QStringLiteral("id, wamid, direction, type, message_timestamp, created_at, client_id, body, "
                                        "button_payload, delivery_status, owner_user_id");

// Required fields fall back to a default, so an unreadable id becomes 0 and an unreadable time the
// epoch. The optional fields stay empty instead, which keeps "no client" apart from client 0.
ChatMessage messageOf(const std::vector<db::SqlValue>& row)
{
    ChatMessage m;
    m.id = integerOf(row[0]).value_or(0);
    m.wamid = textOrNone(row[1]).value_or(QString());
    m.direction = chatDirectionFromCode(textOrNone(row[2]).value_or(QString()));
    m.type = chatMessageTypeFromCode(textOrNone(row[3]).value_or(QString()));
    m.timestamp = fromSeconds(integerOf(row[4]).value_or(0));
    m.createdAt = fromSeconds(integerOf(row[5]).value_or(0));
    m.clientId = integerOf(row[6]);
    m.body = textOrNone(row[7]);
    m.buttonPayload = textOrNone(row[8]);
    m.deliveryStatus = textOrNone(row[9]);
    m.ownerUserId = textOrNone(row[10]);
    return m;
}

} // namespace

QCoro::Task<qint64> SqliteChatRepository::upsert(db::Executor& executor, ChatMessage message)
{
    // The provider's "no id" is no key: such a message gets its own row, never another's.
    if (isUnknownMessageId(message.wamid))
        message.wamid = localMessageIdPlaceholder();
    // A known wamid updates its row, and the conflict clause needs a unique index on that column.
    // created_at is missing from the update list on purpose of the key: the row keeps its first
    // creation time. The other fields are all replaced, so an empty body in the new message clears
    // the stored one.
    auto write = executor.execute(
        QStringLiteral("INSERT INTO whatsapp_chat_messages (wamid, client_id, direction, type, body, button_payload, "
                       "message_timestamp, delivery_status, owner_user_id, created_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(wamid) DO UPDATE SET "
                       "client_id = excluded.client_id, direction = excluded.direction, type = excluded.type, "
                       "body = excluded.body, button_payload = excluded.button_payload, "
                       "message_timestamp = excluded.message_timestamp, delivery_status = excluded.delivery_status, "
                       "owner_user_id = excluded.owner_user_id"),
        {message.wamid, message.clientId ? db::SqlValue(*message.clientId) : db::SqlValue(), codeOf(message.direction),
         codeOf(message.type), optionalText(message.body), optionalText(message.buttonPayload),
         toSeconds(message.timestamp), optionalText(message.deliveryStatus), optionalText(message.ownerUserId),
         toSeconds(message.createdAt)});
    co_await std::move(write);
    // The id is looked up by wamid because SQLite's last insert id does not change when the
    // conflict turns the insert into an update. This works for a local placeholder too, as
    // message.wamid already holds it.
    auto lookup =
        executor.select(QStringLiteral("SELECT id FROM whatsapp_chat_messages WHERE wamid = ?"), {message.wamid});
    const db::QueryResult found = co_await std::move(lookup);
    co_return integerOf(found.scalar()).value_or(0);
}

QCoro::Task<QList<ChatMessage>> SqliteChatRepository::getHistoryByClient(db::Executor& executor, qint64 clientId)
{
    // Messages can share a second, since the rest is cut off when stored; the id then puts them in
    // the order their rows were added.
    auto read = executor.select(QStringLiteral("SELECT ") + kColumns
                                    + QStringLiteral(" FROM whatsapp_chat_messages WHERE client_id = ? "
                                                     "ORDER BY message_timestamp ASC, id ASC"),
                                {clientId});
    const db::QueryResult rows = co_await std::move(read);
    QList<ChatMessage> history;
    history.reserve(qsizetype(rows.size()));
    for (const auto& row : rows.rows)
        history.append(messageOf(row));
    co_return history;
}

QCoro::Task<std::optional<QDateTime>> SqliteChatRepository::getLastInboundAt(db::Executor& executor, qint64 clientId)
{
    auto read = executor.select(QStringLiteral("SELECT MAX(message_timestamp) AS last_ts FROM whatsapp_chat_messages "
                                               "WHERE client_id = ? AND direction = 'inbound'"),
                                {clientId});
    const db::QueryResult rows = co_await std::move(read);
    if (rows.isEmpty())
        co_return std::nullopt;
    // MAX over no rows still gives one row, holding NULL. A client without inbound messages
    // therefore passes the check above and is caught here, where integerOf gives none.
    const std::optional<qint64> seconds = integerOf(rows.scalar());
    if (!seconds)
        co_return std::nullopt;
    co_return fromSeconds(*seconds);
}

QCoro::Task<void> SqliteChatRepository::markById(db::Executor& executor, qint64 id, QString wamid,
                                                QString deliveryStatus)
{
    // An id that matches no row changes nothing and raises no error.
    auto write = executor.execute(
        QStringLiteral("UPDATE whatsapp_chat_messages SET wamid = ?, delivery_status = ? WHERE id = ?"),
        {wamid, deliveryStatus, id});
    co_await std::move(write);
}

} // namespace tallyra
