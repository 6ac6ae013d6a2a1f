#pragma once

#include "whatsapp_test_support.h"

#include "fake_template_provider.h"
#include "whatsapp/application/template_repository.h"
#include "whatsapp/domain/message_template.h"
#include "whatsapp/whatsapp_module_internals.h"

namespace tallyra::test {

inline const QString kWabaId = QStringLiteral("WABA-77");
inline const QDateTime kTemplateCreated(QDate(2026, 2, 20), QTime(8, 0, 0), Qt::UTC);

// A template as a screen would build it; the fields a case cares about are set afterwards.
inline MessageTemplate::Fields templateFields(const QString& id, const QString& name,
                                              TemplateStatus status = TemplateStatus::draft())
{
    MessageTemplate::Fields f;
    f.id = id;
    f.name = name;
    f.language = QStringLiteral("es_AR");
    f.bodyText = QStringLiteral("Hola {{1}}, tu saldo es {{2}}.");
    f.status = std::move(status);
    f.createdAt = kTemplateCreated;
    f.updatedAt = kTemplateCreated;
    return f;
}

// The messaging area linked to the provider's fake template catalogue.
struct TemplatesRig : WhatsAppRig {
    FakeTemplateProvider provider{server};
    std::shared_ptr<TemplateRepository> store = internals(*module).templateRepository();

    TemplatesRig() { link(); }

    MessageTemplate put(MessageTemplate::Fields fields)
    {
        return runTask(store->createTemplate(db, MessageTemplate(std::move(fields))));
    }
    std::optional<MessageTemplate> stored(const QString& id) { return runTask(store->findTemplateById(db, id)); }
    // Requests of one method, in order.
    QList<ReceivedRequest> requestsOf(const QByteArray& method) const
    {
        QList<ReceivedRequest> found;
        for (const ReceivedRequest& request : server.requests()) {
            if (request.method == method)
                found.append(request);
        }
        return found;
    }
    // The decoded value of a query key of a request.
    static QString queryOf(const ReceivedRequest& request, const QString& key)
    {
        return QUrlQuery(QUrl(QString::fromUtf8(request.path)).query(QUrl::FullyDecoded)).queryItemValue(key);
    }
    qint64 eventCount(const QString& templateId, const QString& type)
    {
        return std::get<qint64>(
            query(QStringLiteral("SELECT COUNT(*) FROM change_events WHERE entity_type = 'whatsapp_template' "
                                 "AND entity_id = ? AND event_type = ?"),
                  {templateAuditEntityId(templateId), type})
                .scalar());
    }
};

} // namespace tallyra::test
