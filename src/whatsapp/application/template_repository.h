#pragma once

#include "whatsapp/domain/message_template.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tallyra {

namespace db {
class Executor;
}

class AuditServicePort;
struct RecordEventRequest;
enum class ChangeEventType;

// The local template catalogue. Every operation is one statement on the executor given.
class TemplateRepository {
public:
    virtual ~TemplateRepository() = default;

    // Every stored template, in the table's own order.
    virtual QCoro::Task<QList<MessageTemplate>> listTemplates(db::Executor& executor) = 0;
    virtual QCoro::Task<std::optional<MessageTemplate>> findTemplateById(db::Executor& executor, QString id) = 0;
    virtual QCoro::Task<std::optional<MessageTemplate>> findTemplateByName(db::Executor& executor, QString name,
                                                                           QString language) = 0;
    // Gives the template back unchanged; a second (name, language) or a reused id fails.
    virtual QCoro::Task<MessageTemplate> createTemplate(db::Executor& executor, MessageTemplate messageTemplate) = 0;
    // Writes every column of the row with the template's id; no such row is no error.
    virtual QCoro::Task<MessageTemplate> updateTemplate(db::Executor& executor, MessageTemplate messageTemplate) = 0;
    virtual QCoro::Task<void> deleteTemplate(db::Executor& executor, QString id) = 0;
};

// The store with its audit trail: each write, then one "whatsapp_template" event. The event is
// recorded after the write: when recording fails the write stays and the caller gets the error;
// when the write fails nothing is recorded. Reads go straight to the inner store.
class AuditedTemplateRepository final : public TemplateRepository {
public:
    AuditedTemplateRepository(std::shared_ptr<TemplateRepository> inner, std::shared_ptr<AuditServicePort> audit);

    QCoro::Task<QList<MessageTemplate>> listTemplates(db::Executor& executor) override;
    QCoro::Task<std::optional<MessageTemplate>> findTemplateById(db::Executor& executor, QString id) override;
    QCoro::Task<std::optional<MessageTemplate>> findTemplateByName(db::Executor& executor, QString name,
                                                                   QString language) override;
    QCoro::Task<MessageTemplate> createTemplate(db::Executor& executor, MessageTemplate messageTemplate) override;
    QCoro::Task<MessageTemplate> updateTemplate(db::Executor& executor, MessageTemplate messageTemplate) override;
    QCoro::Task<void> deleteTemplate(db::Executor& executor, QString id) override;

private:
    // The description is `sentence` + "name (language)"; the after payload the metadata.
    QCoro::Task<void> recordWrite(db::Executor& executor, const MessageTemplate& stored, ChangeEventType eventType,
                                  QString sentence);
    QCoro::Task<void> record(db::Executor& executor, RecordEventRequest request);

    std::shared_ptr<TemplateRepository> m_inner;
    std::shared_ptr<AuditServicePort> m_audit;
};

// The audit trail's integer id of a template: 31-bit FNV-1a over the id's UTF-16 code units,
// never 0. Stable across runs and machines, so every event of one template shares it.
qint64 templateAuditEntityId(const QString& templateId);

// The listing every screen shows: the stored templates that have an id, in store order.
QCoro::Task<QList<MessageTemplate>> listCatalogueTemplates(TemplateRepository& repository, db::Executor& executor);
// The approved ones among them: the choices of the flows' WhatsApp action.
QList<MessageTemplate> approvedTemplates(const QList<MessageTemplate>& templates);

} // namespace tallyra
