/*
 * Defines the messaging tables for the database layer: their names, their columns expanded from
 * the header's lists, and their keys. Each table is a single constant object created on first use
 * and reached through its accessor. The insert() builders take the values a new row needs and
 * leave the other slots unset for the caller to fill. The closing list gathers the addresses of
 * the same objects.
 */
#include "whatsapp/schema/whatsapp_tables.h"

namespace tallyra {

namespace {
// Reads the rowid slot of a template write, giving nullopt when the writer did not set one. The
// table constructor registers it through setRowidSlot(), since rowid is not in the column list.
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
            QStringLiteral("WhatsAppSettingsCompanion"), {TALLYRA_WHATS_APP_SETTINGS_COLUMNS(TALLYRA_TABLE_COLUMN)})
{
    // The key is named here because the id column is text and its entry in the column list
    // declares no key of its own.
    primaryKey = {QStringLiteral("id")};
    wording = db::Wording::english;
}

const WhatsAppSettingsTable& whatsAppSettingsTable()
{
    static const WhatsAppSettingsTable table;
    return table;
}

// Fills the eight values a new template must have. The optional columns stay unset, as do rowid
// and version, whose column declares the default 1. Both times are Unix milliseconds.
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
            QStringLiteral("WhatsappTemplatesCompanion"), {TALLYRA_WHATSAPP_TEMPLATE_COLUMNS(TALLYRA_TABLE_COLUMN)})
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

// Leaves id unset, as the column is an auto-increment key, and also runId and actionId, which the
// caller sets when the message belongs to a run.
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
            QStringLiteral("WhatsappSentMessagesCompanion"),
            {TALLYRA_WHATSAPP_SENT_MESSAGE_COLUMNS(TALLYRA_TABLE_COLUMN)})
{
    wording = db::Wording::english;
}

const WhatsappSentMessagesTable& whatsappSentMessagesTable()
{
    static const WhatsappSentMessagesTable table;
    return table;
}

// Expands the list with the row-only column macro and passes an empty companion name, because this
// table has db::NoCompanion as its write type.
WhatsappChatMessagesTable::WhatsappChatMessagesTable()
    : Table(QStringLiteral("whatsapp_chat_messages"), QStringLiteral("WhatsappChatMessageRow"), QString(),
            {TALLYRA_WHATSAPP_CHAT_MESSAGE_COLUMNS(TALLYRA_ROW_COLUMN)})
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
    // Holds pointers to the accessors' static objects, which live until the program ends. Asking
    // for the list also creates any of the tables not built yet. A new table has to be added here
    // to be part of it.
    static const db::TableList tables = {&whatsAppSettingsTable(), &whatsappTemplatesTable(), &whatsappSentMessagesTable(), &whatsappChatMessagesTable()};
    return tables;
}

} // namespace tallyra
