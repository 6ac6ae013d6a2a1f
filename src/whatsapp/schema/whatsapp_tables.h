#pragma once

#include "db/table/table.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tallyra {

// whatsapp_settings: the single row (id 1) of the studio's WhatsApp link.
struct WhatsAppSettingsRow {
    qint64 id = 1;
    bool enabled = false;
    std::optional<QString> phoneNumberId;
    std::optional<QString> wabaId;
    std::optional<QString> displayPhone;
    bool connectionVerified = false;
    QDateTime updatedAt;
    std::optional<QString> lastInboundCursor;
    bool operator==(const WhatsAppSettingsRow&) const = default;
};

struct WhatsAppSettingsCompanion {
    db::Value<qint64> id;
    db::Value<bool> enabled;
    db::Value<std::optional<QString>> phoneNumberId;
    db::Value<std::optional<QString>> wabaId;
    db::Value<std::optional<QString>> displayPhone;
    db::Value<bool> connectionVerified;
    db::Value<QDateTime> updatedAt;
    db::Value<std::optional<QString>> lastInboundCursor;
    // No column is required: the writer passes id 1 itself.
    static WhatsAppSettingsCompanion insert();
};

class WhatsAppSettingsTable final : public db::Table<WhatsAppSettingsRow, WhatsAppSettingsCompanion> {
public:
    WhatsAppSettingsTable();
};
const WhatsAppSettingsTable& whatsAppSettingsTable();

// whatsapp_templates: the local catalogue of message templates (TEXT key, so a rowid slot).
struct WhatsappTemplateRow {
    QString id;
    std::optional<QString> metaId;
    QString name;
    QString category;
    QString language;
    QString bodyText;
    std::optional<QString> headerType;
    std::optional<QString> headerValue;
    std::optional<QString> footer;
    std::optional<QString> buttonsJson;
    QString status;
    std::optional<QString> rejectionReason;
    std::optional<qint64> lastSyncedAt; // Unix milliseconds
    qint64 createdAt = 0;               // Unix milliseconds
    qint64 updatedAt = 0;               // Unix milliseconds
    qint64 version = 1;
    std::optional<QString> metaName;
    bool operator==(const WhatsappTemplateRow&) const = default;
};

struct WhatsappTemplatesCompanion {
    db::Value<QString> id;
    db::Value<std::optional<QString>> metaId;
    db::Value<QString> name;
    db::Value<QString> category;
    db::Value<QString> language;
    db::Value<QString> bodyText;
    db::Value<std::optional<QString>> headerType;
    db::Value<std::optional<QString>> headerValue;
    db::Value<std::optional<QString>> footer;
    db::Value<std::optional<QString>> buttonsJson;
    db::Value<QString> status;
    db::Value<std::optional<QString>> rejectionReason;
    db::Value<std::optional<qint64>> lastSyncedAt;
    db::Value<qint64> createdAt;
    db::Value<qint64> updatedAt;
    db::Value<qint64> version;
    db::Value<std::optional<QString>> metaName;
    db::Value<qint64> rowid;
    static WhatsappTemplatesCompanion insert(QString id, QString name, QString category, QString language,
                                             QString bodyText, QString status, qint64 createdAt, qint64 updatedAt);
};

class WhatsappTemplatesTable final : public db::Table<WhatsappTemplateRow, WhatsappTemplatesCompanion> {
public:
    WhatsappTemplatesTable();
};
const WhatsappTemplatesTable& whatsappTemplatesTable();

// whatsapp_sent_messages: the message ids of the messages that automation runs sent.
struct WhatsappSentMessageRow {
    qint64 id = 0;
    std::optional<qint64> runId;
    std::optional<qint64> actionId;
    QString wamid;
    QString recipientPhone;
    qint64 sentAt = 0; // Unix milliseconds
    bool operator==(const WhatsappSentMessageRow&) const = default;
};

struct WhatsappSentMessagesCompanion {
    db::Value<qint64> id;
    db::Value<std::optional<qint64>> runId;
    db::Value<std::optional<qint64>> actionId;
    db::Value<QString> wamid;
    db::Value<QString> recipientPhone;
    db::Value<qint64> sentAt;
    static WhatsappSentMessagesCompanion insert(QString wamid, QString recipientPhone, qint64 sentAt);
};

class WhatsappSentMessagesTable final : public db::Table<WhatsappSentMessageRow, WhatsappSentMessagesCompanion> {
public:
    WhatsappSentMessagesTable();
};
const WhatsappSentMessagesTable& whatsappSentMessagesTable();

// whatsapp_chat_messages: each client's chat history; written only with explicit SQL.
struct WhatsappChatMessageRow {
    qint64 id = 0;
    QString wamid;
    std::optional<qint64> clientId;
    QString direction;
    QString type;
    std::optional<QString> body;
    std::optional<QString> buttonPayload;
    QDateTime messageTimestamp;
    std::optional<QString> deliveryStatus;
    std::optional<QString> ownerUserId;
    QDateTime createdAt;
    bool operator==(const WhatsappChatMessageRow&) const = default;
};

class WhatsappChatMessagesTable final : public db::Table<WhatsappChatMessageRow, db::NoCompanion> {
public:
    WhatsappChatMessagesTable();
};
const WhatsappChatMessagesTable& whatsappChatMessagesTable();

// Every table of the messaging.
const db::TableList& whatsappTables();

} // namespace tallyra
