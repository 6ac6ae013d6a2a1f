/*
 * Declares the rows, write types and table classes of the messaging data. One macro list per table
 * states each column once, with its C++ type, member name, SQL name, initial value and column
 * modifiers. The row struct, the companion and the table's columns are expanded from that list, so
 * they cannot drift apart when a column is added. Chat messages are the exception, with a row but
 * no companion. Code reaches the tables through the accessor functions.
 */
#pragma once

#include "db/table/table.h"
#include "db/table/table_columns.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tallyra {

// whatsapp_settings: the single row (id 1) of the studio's WhatsApp link.
#define TALLYRA_WHATS_APP_SETTINGS_COLUMNS(X) \
    X(qint64, id, "id", = 1, .singleRowId()) \
    X(bool, enabled, "enabled", = false, .defaultsTo(QStringLiteral("0"))) \
    X(std::optional<QString>, phoneNumberId, "phone_number_id", , ) \
    X(std::optional<QString>, wabaId, "waba_id", , ) \
    X(std::optional<QString>, displayPhone, "display_phone", , ) \
    X(bool, connectionVerified, "connection_verified", = false, .defaultsTo(QStringLiteral("0"))) \
    X(QDateTime, updatedAt, "updated_at", , .defaultsToNow()) \
    X(std::optional<QString>, lastInboundCursor, "last_inbound_cursor", , )

// A default-constructed row already has id 1, disabled and not verified, with no phone or account
// ids; updatedAt starts as an invalid QDateTime.
struct WhatsAppSettingsRow {
    TALLYRA_WHATS_APP_SETTINGS_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const WhatsAppSettingsRow&) const = default;
};

// The values of one write, with a slot per column. A slot can be left unset, which differs from
// setting an optional column to null.
struct WhatsAppSettingsCompanion {
    TALLYRA_WHATS_APP_SETTINGS_COLUMNS(TALLYRA_VALUE_SLOT)
    // No column is required: the writer passes id 1 itself.
    static WhatsAppSettingsCompanion insert();
};

class WhatsAppSettingsTable final : public db::Table<WhatsAppSettingsRow, WhatsAppSettingsCompanion> {
public:
    WhatsAppSettingsTable();
};
// Returns the one shared instance; the reference stays valid until the program ends.
const WhatsAppSettingsTable& whatsAppSettingsTable();

// whatsapp_templates: the local catalogue of message templates (TEXT key, so a rowid slot).
#define TALLYRA_WHATSAPP_TEMPLATE_COLUMNS(X) \
    X(QString, id, "id", , ) \
    X(std::optional<QString>, metaId, "meta_id", , ) \
    X(QString, name, "name", , ) \
    X(QString, category, "category", , ) \
    X(QString, language, "language", , ) \
    X(QString, bodyText, "body_text", , ) \
    X(std::optional<QString>, headerType, "header_type", , ) \
    X(std::optional<QString>, headerValue, "header_value", , ) \
    X(std::optional<QString>, footer, "footer", , ) \
    X(std::optional<QString>, buttonsJson, "buttons_json", , ) \
    X(QString, status, "status", , ) \
    X(std::optional<QString>, rejectionReason, "rejection_reason", , ) \
    /* Unix milliseconds */ \
    X(std::optional<qint64>, lastSyncedAt, "last_synced_at", , ) \
    /* Unix milliseconds */ \
    X(qint64, createdAt, "created_at", = 0, ) \
    /* Unix milliseconds */ \
    X(qint64, updatedAt, "updated_at", = 0, ) \
    X(qint64, version, "version", = 1, .defaultsTo(QStringLiteral("1"))) \
    X(std::optional<QString>, metaName, "meta_name", , )

// Equality compares every column, timestamps and version included, so two reads of a template
// differ after a sync that only changed lastSyncedAt.
struct WhatsappTemplateRow {
    TALLYRA_WHATSAPP_TEMPLATE_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const WhatsappTemplateRow&) const = default;
};

struct WhatsappTemplatesCompanion {
    // Kept apart from the column list because rowid is SQLite's own row number and not a declared
    // column, so it does not appear in WhatsappTemplateRow.
    TALLYRA_WHATSAPP_TEMPLATE_COLUMNS(TALLYRA_VALUE_SLOT)
    db::Value<qint64> rowid;
    // Takes the columns that are neither optional nor given a database default. The first six
    // parameters are all QString, so a swapped pair compiles without complaint: the order is id,
    // name, category, language, body, status.
    static WhatsappTemplatesCompanion insert(QString id, QString name, QString category, QString language,
                                             QString bodyText, QString status, qint64 createdAt, qint64 updatedAt);
};

class WhatsappTemplatesTable final : public db::Table<WhatsappTemplateRow, WhatsappTemplatesCompanion> {
public:
    WhatsappTemplatesTable();
};
const WhatsappTemplatesTable& whatsappTemplatesTable();

// whatsapp_sent_messages: the message ids of the messages that automation runs sent.
#define TALLYRA_WHATSAPP_SENT_MESSAGE_COLUMNS(X) \
    X(qint64, id, "id", = 0, .primaryKeyAutoIncrement()) \
    X(std::optional<qint64>, runId, "run_id", , ) \
    X(std::optional<qint64>, actionId, "action_id", , ) \
    X(QString, wamid, "wamid", , ) \
    X(QString, recipientPhone, "recipient_phone", , ) \
    /* Unix milliseconds */ \
    X(qint64, sentAt, "sent_at", = 0, )

// The id of 0 and sentAt of 0 are only the struct's starting values; stored rows get their id from
// the auto-increment key. runId and actionId are nullable.
struct WhatsappSentMessageRow {
    TALLYRA_WHATSAPP_SENT_MESSAGE_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const WhatsappSentMessageRow&) const = default;
};

struct WhatsappSentMessagesCompanion {
    // Takes the message id, the recipient and the time in Unix milliseconds. The two strings come
    // in that order and the compiler cannot tell them apart.
    TALLYRA_WHATSAPP_SENT_MESSAGE_COLUMNS(TALLYRA_VALUE_SLOT)
    static WhatsappSentMessagesCompanion insert(QString wamid, QString recipientPhone, qint64 sentAt);
};

class WhatsappSentMessagesTable final : public db::Table<WhatsappSentMessageRow, WhatsappSentMessagesCompanion> {
public:
    WhatsappSentMessagesTable();
};
const WhatsappSentMessagesTable& whatsappSentMessagesTable();

// whatsapp_chat_messages: each client's chat history; written only with explicit SQL.
#define TALLYRA_WHATSAPP_CHAT_MESSAGE_COLUMNS(X) \
    X(qint64, id, "id", = 0, .primaryKeyAutoIncrement()) \
    X(QString, wamid, "wamid", , ) \
    X(std::optional<qint64>, clientId, "client_id", , \
      .references(QStringLiteral("clients"), QStringLiteral("id"), QStringLiteral("CASCADE"))) \
    X(QString, direction, "direction", , \
      .custom(QStringLiteral("NOT NULL CHECK (direction IN ('inbound','outbound'))"))) \
    X(QString, type, "type", , \
      .custom(QStringLiteral("NOT NULL CHECK (type IN ('text','button','stop','unsupported'))"))) \
    X(std::optional<QString>, body, "body", , ) \
    X(std::optional<QString>, buttonPayload, "button_payload", , ) \
    X(QDateTime, messageTimestamp, "message_timestamp", , ) \
    X(std::optional<QString>, deliveryStatus, "delivery_status", , ) \
    X(std::optional<QString>, ownerUserId, "owner_user_id", , ) \
    X(QDateTime, createdAt, "created_at", , .defaultsToNow())

// direction and type are plain strings here, but the table's CHECK clauses accept only the listed
// words: a direction of "sent", for example, makes the insert fail. clientId may be null, so a
// message can be stored without a client. Where it is set, deleting the client deletes the message
// as well, provided SQLite's foreign keys are switched on for the connection.
struct WhatsappChatMessageRow {
    TALLYRA_WHATSAPP_CHAT_MESSAGE_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const WhatsappChatMessageRow&) const = default;
};

// db::NoCompanion stands in place of a companion type, so there is no typed write value for this
// table; it still describes the columns and the row for reading.
class WhatsappChatMessagesTable final : public db::Table<WhatsappChatMessageRow, db::NoCompanion> {
public:
    WhatsappChatMessagesTable();
};
const WhatsappChatMessagesTable& whatsappChatMessagesTable();

// Every table of the messaging.
const db::TableList& whatsappTables();

} // namespace tallyra
