/*
 * Maps templates between the domain object and rows of whatsapp_templates, and runs one statement
 * per call on the caller's executor. Writes go through companionOf, which flattens a template into
 * column values; reads go through templateOf, which rebuilds a template from a row, so a new
 * stored field has to be added to both. Create and update return the template they were given and
 * do not read the row again, so a value changed on the way in, such as a dropped rejection reason,
 * shows only in a later read.
 */
#include "whatsapp/infrastructure/sqlite_template_repository.h"

#include "db/table/typed_ops.h"
#include "whatsapp/schema/whatsapp_tables.h"

namespace tallyra {

namespace {

// The explicit UTC spec keeps the result out of the machine's local zone: 0 gives
// 1970-01-01T00:00:00Z on any host.
QDateTime utcFromMillis(qint64 millis)
{
    return QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC);
}

// Every column, for an insert and an update alike.
WhatsappTemplatesCompanion companionOf(const MessageTemplate& t)
{
    WhatsappTemplatesCompanion values = WhatsappTemplatesCompanion::insert(
        t.id(), t.name(), templateCategoryMetaCode(t.category()), t.language(), t.bodyText(), t.status().code(),
        t.createdAt().toMSecsSinceEpoch(), t.updatedAt().toMSecsSinceEpoch());
    values.metaId = t.metaId();
    // Type and value are set together or both left null. TEXT is the one type written, and
    // templateOf looks at the value alone.
    values.headerType = t.headerText() ? std::optional<QString>(QStringLiteral("TEXT")) : std::nullopt;
    values.headerValue = t.headerText();
    values.footer = t.footer();
    // No buttons is stored as null, not as serialised JSON.
    values.buttonsJson =
        t.buttons().isEmpty() ? std::nullopt : std::optional<QString>(MetaTemplateMapper::buttonsToJson(t.buttons()));
    // Only a rejection keeps a reason in the row, whatever the template's own field says.
    values.rejectionReason = t.status().isRejected() ? std::optional<QString>(t.status().reason()) : std::nullopt;
    values.lastSyncedAt =
        t.lastSyncedAt() ? std::optional<qint64>(t.lastSyncedAt()->toMSecsSinceEpoch()) : std::nullopt;
    values.version = t.version();
    values.metaName = t.metaName();
    return values;
}

// Counterpart of companionOf. The header type is not carried back: a template has a header exactly
// when headerValue is not null.
MessageTemplate templateOf(const WhatsappTemplateRow& row)
{
    MessageTemplate::Fields f;
    f.id = row.id;
    f.metaId = row.metaId;
    f.name = row.name;
    f.category = templateCategoryFromStored(row.category);
    f.language = row.language;
    f.bodyText = row.bodyText;
    f.headerText = row.headerValue;
    f.footer = row.footer;
    f.buttons = MetaTemplateMapper::buttonsFromJson(row.buttonsJson);
    // The status needs the code and the reason together, because companionOf splits it into these
    // two columns.
    f.status = templateStatusFromCode(row.status, row.rejectionReason);
    f.rejectionReason = row.rejectionReason;
    // A null has to stay empty here; read as 0 it would claim a sync in 1970.
    f.lastSyncedAt = row.lastSyncedAt ? std::optional<QDateTime>(utcFromMillis(*row.lastSyncedAt)) : std::nullopt;
    f.createdAt = utcFromMillis(row.createdAt);
    f.updatedAt = utcFromMillis(row.updatedAt);
    f.version = row.version;
    f.metaName = row.metaName;
    return MessageTemplate(std::move(f));
}

// Turns "no row" into an empty optional, so a failed lookup is an ordinary result and not an
// error. Rows after the first are ignored.
std::optional<MessageTemplate> firstOf(const std::vector<WhatsappTemplateRow>& rows)
{
    if (rows.empty())
        return std::nullopt;
    return templateOf(rows.front());
}

} // namespace

QCoro::Task<QList<MessageTemplate>> SqliteTemplateRepository::listTemplates(db::Executor& executor)
{
    // No clause is passed, so the whole table is asked for, in no stated order.
    auto select = db::selectAll(executor, whatsappTemplatesTable());
    const std::vector<WhatsappTemplateRow> rows = co_await std::move(select);
    QList<MessageTemplate> templates;
    templates.reserve(qsizetype(rows.size()));
    for (const WhatsappTemplateRow& row : rows)
        templates.append(templateOf(row));
    co_return templates;
}

QCoro::Task<std::optional<MessageTemplate>> SqliteTemplateRepository::findTemplateById(db::Executor& executor,
                                                                                      QString id)
{
    db::SqlParams params{id};
    auto select = db::selectAll(executor, whatsappTemplatesTable(), QStringLiteral("WHERE id = ?"), std::move(params));
    const std::vector<WhatsappTemplateRow> rows = co_await std::move(select);
    co_return firstOf(rows);
}

QCoro::Task<std::optional<MessageTemplate>> SqliteTemplateRepository::findTemplateByName(db::Executor& executor,
                                                                                        QString name, QString language)
{
    db::SqlParams params{name, language};
    // Both columns must match in full: a template stored as "en_US" is not found by asking for
    // "en". The values are bound in the order of the question marks, name first.
    auto select = db::selectAll(executor, whatsappTemplatesTable(), QStringLiteral("WHERE name = ? AND language = ?"),
                                std::move(params));
    const std::vector<WhatsappTemplateRow> rows = co_await std::move(select);
    co_return firstOf(rows);
}

QCoro::Task<MessageTemplate> SqliteTemplateRepository::createTemplate(db::Executor& executor,
                                                                     MessageTemplate messageTemplate)
{
    const WhatsappTemplatesCompanion values = companionOf(messageTemplate);
    auto insert = db::insertRow(executor, whatsappTemplatesTable(), values);
    co_await std::move(insert);
    co_return messageTemplate;
}

// The row is chosen by the template's own id alone, and the full set of columns is written,
// createdAt included. The version is stored as given, neither compared nor raised here, and the
// returned template does not tell whether a row matched.
QCoro::Task<MessageTemplate> SqliteTemplateRepository::updateTemplate(db::Executor& executor,
                                                                     MessageTemplate messageTemplate)
{
    const WhatsappTemplatesCompanion values = companionOf(messageTemplate);
    db::SqlParams where{messageTemplate.id()};
    auto update =
        db::updateRows(executor, whatsappTemplatesTable(), values, QStringLiteral("id = ?"), std::move(where));
    co_await std::move(update);
    co_return messageTemplate;
}

QCoro::Task<void> SqliteTemplateRepository::deleteTemplate(db::Executor& executor, QString id)
{
    db::SqlParams params{id};
    // In SQL a delete that matches nothing is no error, so deleting the same id twice is harmless.
    auto remove = executor.execute(QStringLiteral("DELETE FROM whatsapp_templates WHERE id = ?"), std::move(params));
    co_await std::move(remove);
}

} // namespace tallyra
