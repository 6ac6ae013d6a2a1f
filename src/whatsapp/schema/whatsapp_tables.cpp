#include "whatsapp/schema/whatsapp_tables.h"

namespace tallyra {

namespace {
std::optional<db::SqlValue> templateRowid(const WhatsappTemplatesCompanion& values)
{
    if (!values.rowid.present())
        return std::nullopt;
    return db::SqlValue(values.rowid.value());
}
} // namespace

WhatsAppSettingsCompanion WhatsAppSettingsCompanion::insert()
{
    return {};
}

WhatsAppSettingsTable::WhatsAppSettingsTable()
    : Table(QStringLiteral("whatsapp_settings"), QStringLiteral("WhatsAppSettingsRow"),
            QStringLiteral("WhatsAppSettingsCompanion"), {
          column<&WhatsAppSettingsRow::id, &WhatsAppSettingsCompanion::id>(QStringLiteral("id")).singleRowId(),
          column<&WhatsAppSettingsRow::enabled, &WhatsAppSettingsCompanion::enabled>(QStringLiteral("enabled"))
              .defaultsTo(QStringLiteral("0")),
          column<&WhatsAppSettingsRow::phoneNumberId, &WhatsAppSettingsCompanion::phoneNumberId>(
              QStringLiteral("phone_number_id")),
          column<&WhatsAppSettingsRow::wabaId, &WhatsAppSettingsCompanion::wabaId>(QStringLiteral("waba_id")),
          column<&WhatsAppSettingsRow::displayPhone, &WhatsAppSettingsCompanion::displayPhone>(
              QStringLiteral("display_phone")),
          column<&WhatsAppSettingsRow::connectionVerified, &WhatsAppSettingsCompanion::connectionVerified>(
              QStringLiteral("connection_verified"))
              .defaultsTo(QStringLiteral("0")),
          column<&WhatsAppSettingsRow::updatedAt, &WhatsAppSettingsCompanion::updatedAt>(QStringLiteral("updated_at"))
              .defaultsToNow(),
          column<&WhatsAppSettingsRow::lastInboundCursor, &WhatsAppSettingsCompanion::lastInboundCursor>(
              QStringLiteral("last_inbound_cursor")),
      })
{
    primaryKey = {QStringLiteral("id")};
    wording = db::Wording::english;
}

const WhatsAppSettingsTable& whatsAppSettingsTable()
{
    static const WhatsAppSettingsTable table;
    return table;
}

WhatsappTemplatesCompanion WhatsappTemplatesCompanion::insert(QString id, QString name, QString category,
                                                              QString language, QString bodyText, QString status,
                                                              qint64 createdAt, qint64 updatedAt)
{
    WhatsappTemplatesCompanion values;
    values.id = std::move(id);
    values.name = std::move(name);
    values.category = std::move(category);
    values.language = std::move(language);
    values.bodyText = std::move(bodyText);
    values.status = std::move(status);
    values.createdAt = createdAt;
    values.updatedAt = updatedAt;
    return values;
}

WhatsappTemplatesTable::WhatsappTemplatesTable()
    : Table(QStringLiteral("whatsapp_templates"), QStringLiteral("WhatsappTemplateRow"),
            QStringLiteral("WhatsappTemplatesCompanion"), {
          column<&WhatsappTemplateRow::id, &WhatsappTemplatesCompanion::id>(QStringLiteral("id")),
          column<&WhatsappTemplateRow::metaId, &WhatsappTemplatesCompanion::metaId>(QStringLiteral("meta_id")),
          column<&WhatsappTemplateRow::name, &WhatsappTemplatesCompanion::name>(QStringLiteral("name")),
          column<&WhatsappTemplateRow::category, &WhatsappTemplatesCompanion::category>(QStringLiteral("category")),
          column<&WhatsappTemplateRow::language, &WhatsappTemplatesCompanion::language>(QStringLiteral("language")),
          column<&WhatsappTemplateRow::bodyText, &WhatsappTemplatesCompanion::bodyText>(QStringLiteral("body_text")),
          column<&WhatsappTemplateRow::headerType, &WhatsappTemplatesCompanion::headerType>(
              QStringLiteral("header_type")),
          column<&WhatsappTemplateRow::headerValue, &WhatsappTemplatesCompanion::headerValue>(
              QStringLiteral("header_value")),
          column<&WhatsappTemplateRow::footer, &WhatsappTemplatesCompanion::footer>(QStringLiteral("footer")),
          column<&WhatsappTemplateRow::buttonsJson, &WhatsappTemplatesCompanion::buttonsJson>(
              QStringLiteral("buttons_json")),
          column<&WhatsappTemplateRow::status, &WhatsappTemplatesCompanion::status>(QStringLiteral("status")),
          column<&WhatsappTemplateRow::rejectionReason, &WhatsappTemplatesCompanion::rejectionReason>(
              QStringLiteral("rejection_reason")),
          column<&WhatsappTemplateRow::lastSyncedAt, &WhatsappTemplatesCompanion::lastSyncedAt>(
              QStringLiteral("last_synced_at")),
          column<&WhatsappTemplateRow::createdAt, &WhatsappTemplatesCompanion::createdAt>(QStringLiteral("created_at")),
          column<&WhatsappTemplateRow::updatedAt, &WhatsappTemplatesCompanion::updatedAt>(QStringLiteral("updated_at")),
          column<&WhatsappTemplateRow::version, &WhatsappTemplatesCompanion::version>(QStringLiteral("version"))
              .defaultsTo(QStringLiteral("1")),
          column<&WhatsappTemplateRow::metaName, &WhatsappTemplatesCompanion::metaName>(QStringLiteral("meta_name")),
      })
{
    primaryKey = {QStringLiteral("id")};
    setRowidSlot(&templateRowid);
    wording = db::Wording::english;
}

const WhatsappTemplatesTable& whatsappTemplatesTable()
{
    static const WhatsappTemplatesTable table;
    return table;
}

WhatsappSentMessagesCompanion WhatsappSentMessagesCompanion::insert(QString wamid, QString recipientPhone,
                                                                    qint64 sentAt)
{
    WhatsappSentMessagesCompanion values;
    values.wamid = std::move(wamid);
    values.recipientPhone = std::move(recipientPhone);
    values.sentAt = sentAt;
    return values;
}

WhatsappSentMessagesTable::WhatsappSentMessagesTable()
    : Table(QStringLiteral("whatsapp_sent_messages"), QStringLiteral("WhatsappSentMessageRow"),
            QStringLiteral("WhatsappSentMessagesCompanion"), {
          column<&WhatsappSentMessageRow::id, &WhatsappSentMessagesCompanion::id>(QStringLiteral("id"))
              .primaryKeyAutoIncrement(),
          column<&WhatsappSentMessageRow::runId, &WhatsappSentMessagesCompanion::runId>(QStringLiteral("run_id")),
          column<&WhatsappSentMessageRow::actionId, &WhatsappSentMessagesCompanion::actionId>(
              QStringLiteral("action_id")),
          column<&WhatsappSentMessageRow::wamid, &WhatsappSentMessagesCompanion::wamid>(QStringLiteral("wamid")),
          column<&WhatsappSentMessageRow::recipientPhone, &WhatsappSentMessagesCompanion::recipientPhone>(
              QStringLiteral("recipient_phone")),
          column<&WhatsappSentMessageRow::sentAt, &WhatsappSentMessagesCompanion::sentAt>(QStringLiteral("sent_at")),
      })
{
    wording = db::Wording::english;
}

const WhatsappSentMessagesTable& whatsappSentMessagesTable()
{
    static const WhatsappSentMessagesTable table;
    return table;
}

WhatsappChatMessagesTable::WhatsappChatMessagesTable()
    : Table(QStringLiteral("whatsapp_chat_messages"), QStringLiteral("WhatsappChatMessageRow"), QString(), {
          column<&WhatsappChatMessageRow::id>(QStringLiteral("id")).primaryKeyAutoIncrement(),
          column<&WhatsappChatMessageRow::wamid>(QStringLiteral("wamid")),
          column<&WhatsappChatMessageRow::clientId>(QStringLiteral("client_id"))
              .references(QStringLiteral("clients"), QStringLiteral("id"), QStringLiteral("CASCADE")),
          column<&WhatsappChatMessageRow::direction>(QStringLiteral("direction"))
              .custom(QStringLiteral("NOT NULL CHECK (direction IN ('inbound','outbound'))")),
          column<&WhatsappChatMessageRow::type>(QStringLiteral("type"))
              .custom(QStringLiteral("NOT NULL CHECK (type IN ('text','button','stop','unsupported'))")),
          column<&WhatsappChatMessageRow::body>(QStringLiteral("body")),
          column<&WhatsappChatMessageRow::buttonPayload>(QStringLiteral("button_payload")),
          column<&WhatsappChatMessageRow::messageTimestamp>(QStringLiteral("message_timestamp")),
          column<&WhatsappChatMessageRow::deliveryStatus>(QStringLiteral("delivery_status")),
          column<&WhatsappChatMessageRow::ownerUserId>(QStringLiteral("owner_user_id")),
          column<&WhatsappChatMessageRow::createdAt>(QStringLiteral("created_at")).defaultsToNow(),
      })
{
    wording = db::Wording::english;
}

const WhatsappChatMessagesTable& whatsappChatMessagesTable()
{
    static const WhatsappChatMessagesTable table;
    return table;
}

const db::TableList& whatsappTables()
{
    static const db::TableList tables = {&whatsAppSettingsTable(), &whatsappTemplatesTable(), &whatsappSentMessagesTable(), &whatsappChatMessagesTable()};
    return tables;
}

} // namespace tallyra
