/*
 * Declares the SQLite store for message templates, with lookups by id or by name and language that
 * give an empty optional when nothing matches. The class holds no state: each coroutine works on
 * the executor passed in, which the caller must keep alive until the task has finished.
 */
#pragma once

#include "whatsapp/application/template_repository.h"

namespace tallyra {

// whatsapp_templates through single statements. Instants are whole Unix milliseconds.
class SqliteTemplateRepository final : public TemplateRepository {
public:
    QCoro::Task<QList<MessageTemplate>> listTemplates(db::Executor& executor) override;
    QCoro::Task<std::optional<MessageTemplate>> findTemplateById(db::Executor& executor, QString id) override;
    QCoro::Task<std::optional<MessageTemplate>> findTemplateByName(db::Executor& executor, QString name,
                                                                   QString language) override;
    QCoro::Task<MessageTemplate> createTemplate(db::Executor& executor, MessageTemplate messageTemplate) override;
    QCoro::Task<MessageTemplate> updateTemplate(db::Executor& executor, MessageTemplate messageTemplate) override;
    QCoro::Task<void> deleteTemplate(db::Executor& executor, QString id) override;
};

} // namespace tallyra
