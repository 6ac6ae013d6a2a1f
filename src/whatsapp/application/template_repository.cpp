/*
 * Wraps a template store so that its writes leave events in the audit trail, while reads pass
 * straight through. A create, update or delete first completes in the inner store and then records
 * its event through the same executor. A write that throws therefore leaves no event, and an event
 * that fails raises its error to the caller after the write was made. The free functions at the
 * end narrow lists of templates.
 */
#include "whatsapp/application/template_repository.h"

#include "audit/domain/audit_service_port.h"

#include <nlohmann/json.hpp>

namespace tallyra {

namespace {

// What the trail keeps of a template: its identity and state, never its texts or buttons.
Payload metadataPayload(const MessageTemplate& t)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["id"] = t.id().toStdString();
    // The key is left out, not set to null, while the template has no provider id.
    if (t.metaId())
        object["metaId"] = t.metaId()->toStdString();
    object["name"] = t.name().toStdString();
    object["language"] = t.language().toStdString();
    object["category"] = templateCategoryName(t.category()).toStdString();
    object["status"] = t.status().code().toStdString();
    return Payload(std::move(object));
}

} // namespace

// Turns a text id into the number under which the trail files the template. The same id gives the
// same number in every run, so a template's events stay together; a change to this arithmetic
// would separate new events from those already recorded. Two ids can share a number, so it does
// not prove identity.
qint64 templateAuditEntityId(const QString& templateId)
{
    quint32 hash = 2166136261u;
    for (const QChar unit : templateId) {
        // Works on UTF-16 units, not bytes: a character outside the basic plane takes two rounds.
        // The exclusive-or comes before the multiplication, and swapping them would change the
        // results.
        hash ^= unit.unicode();
        hash *= 16777619u; // wraps modulo 2^32
    }
    // Clears the top bit so that the number fits a positive signed 32-bit integer: a hash of
    // 2166136261 becomes 18652613.
    const quint32 masked = hash & 0x7FFFFFFFu;
    // Zero is replaced by 1, which keeps results between 1 and 2147483647.
    return masked == 0 ? 1 : qint64(masked);
}

AuditedTemplateRepository::AuditedTemplateRepository(std::shared_ptr<TemplateRepository> inner,
                                                     std::shared_ptr<AuditServicePort> audit)
    : m_inner(std::move(inner))
    , m_audit(std::move(audit))
{
}

QCoro::Task<QList<MessageTemplate>> AuditedTemplateRepository::listTemplates(db::Executor& executor)
{
    return m_inner->listTemplates(executor);
}

QCoro::Task<std::optional<MessageTemplate>> AuditedTemplateRepository::findTemplateById(db::Executor& executor,
                                                                                        QString id)
{
    return m_inner->findTemplateById(executor, std::move(id));
}

QCoro::Task<std::optional<MessageTemplate>>
AuditedTemplateRepository::findTemplateByName(db::Executor& executor, QString name, QString language)
{
    return m_inner->findTemplateByName(executor, std::move(name), std::move(language));
}

QCoro::Task<MessageTemplate> AuditedTemplateRepository::createTemplate(db::Executor& executor,
                                                                       MessageTemplate messageTemplate)
{
    auto write = m_inner->createTemplate(executor, std::move(messageTemplate));
    MessageTemplate stored = co_await std::move(write);
    // The event describes what the inner store returned, not what the caller passed in, so values
    // the store filled in are included.
    auto recorded = recordWrite(executor, stored, ChangeEventType::created, QStringLiteral("Template creado: "));
    co_await std::move(recorded);
    co_return stored;
}

QCoro::Task<MessageTemplate> AuditedTemplateRepository::updateTemplate(db::Executor& executor,
                                                                       MessageTemplate messageTemplate)
{
    auto write = m_inner->updateTemplate(executor, std::move(messageTemplate));
    MessageTemplate stored = co_await std::move(write);
    auto recorded = recordWrite(executor, stored, ChangeEventType::updated, QStringLiteral("Template actualizado: "));
    co_await std::move(recorded);
    co_return stored;
}

// `stored` is a reference into the caller's frame, so the caller must await this task before that
// object goes; the create and the update both do.
QCoro::Task<void> AuditedTemplateRepository::recordWrite(db::Executor& executor, const MessageTemplate& stored,
                                                         ChangeEventType eventType, QString sentence)
{
    RecordEventRequest request = RecordEventRequest::change(
        ChangeEventEntityType::whatsappTemplate, templateAuditEntityId(stored.id()), eventType, std::nullopt,
        metadataPayload(stored),
        sentence + stored.name() + QStringLiteral(" (") + stored.language() + QStringLiteral(")"));
    auto recorded = record(executor, std::move(request));
    co_await std::move(recorded);
}

// The event goes through the executor given: on a transaction handle it joins it (a call on the
// database itself would wait for that transaction forever); on the database it follows the
// committed write on its own.
QCoro::Task<void> AuditedTemplateRepository::record(db::Executor& executor, RecordEventRequest request)
{
    auto task = m_audit->recordEventOn(executor, std::move(request));
    co_await std::move(task);
}

QCoro::Task<void> AuditedTemplateRepository::deleteTemplate(db::Executor& executor, QString id)
{
    // The id is copied here, not moved, because the event below still needs it.
    auto write = m_inner->deleteTemplate(executor, id);
    co_await std::move(write);
    // The template is gone, so no metadata is attached; the sentence carries the text id, which
    // cannot be worked back from the hashed number.
    RecordEventRequest request = RecordEventRequest::change(
        ChangeEventEntityType::whatsappTemplate, templateAuditEntityId(id), ChangeEventType::deleted, std::nullopt,
        std::nullopt, QStringLiteral("Template eliminado (id=") + id + QStringLiteral(")"));
    auto recorded = record(executor, std::move(request));
    co_await std::move(recorded);
}

// Lists the templates that have an id, in the repository's order. Both arguments are held by
// reference across the await, so they must live until the task ends.
QCoro::Task<QList<MessageTemplate>> listCatalogueTemplates(TemplateRepository& repository, db::Executor& executor)
{
    auto read = repository.listTemplates(executor);
    QList<MessageTemplate> all = co_await std::move(read);
    QList<MessageTemplate> kept;
    kept.reserve(all.size());
    // `all` is local to this call, so the kept templates can be moved out of it.
    for (MessageTemplate& t : all) {
        if (!t.id().isEmpty())
            kept.append(std::move(t));
    }
    co_return kept;
}

QList<MessageTemplate> approvedTemplates(const QList<MessageTemplate>& templates)
{
    QList<MessageTemplate> approved;
    for (const MessageTemplate& t : templates) {
        // The same comparison as in SendGuard, but on the status inside the given list; the guard
        // goes by its remembered one, so the two can differ for a while.
        if (t.status() == TemplateStatus::approved())
            approved.append(t);
    }
    return approved;
}

} // namespace tallyra
