#pragma once

#include "whatsapp/application/template_credential_readers.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace tallyra {

namespace db {
class Executor;
}

class Clock;
class TemplateRepository;
class WhatsAppCloudApi;

// The outcome of one sync. `external` is always 0 here. Text form:
// "SyncResult(added: <a>, updated: <u>, external: <e>)".
struct SyncResult {
    int added = 0;
    int updated = 0;
    int external = 0;

    QString toString() const;
    bool operator==(const SyncResult&) const = default;
};

// Keeps the local catalogue in step with the provider's templates, writing through the audited
// store. The full sync reads the provider's list and creates or updates local templates (it never
// deletes one that has an id, nor replaces local texts); the pending sync asks only about the
// local templates still waiting for approval.
class TemplateSyncService {
public:
    using IdGenerator = std::function<QString()>;

    // `database` outlives the service.
    TemplateSyncService(std::shared_ptr<WhatsAppCloudApi> api, std::shared_ptr<TemplateRepository> store,
                        db::Executor& database, IdGenerator newId, TemplateCredentialReaders::Reader accessToken,
                        std::shared_ptr<const Clock> clock);

    // Both read the access token first; an absent one is sent empty and the provider refuses it.
    QCoro::Task<SyncResult> syncFromMeta(QString wabaId);
    QCoro::Task<SyncResult> syncPendingFromMeta(QString wabaId);

    // A provider or store failure ends it; writes already done stay.
    QCoro::Task<SyncResult> syncWithCredentials(QString wabaId, QString accessToken);
    // Asks the provider by each pending template's versioned name and takes only the answer of
    // that exact name and language; a failed request only skips its template.
    QCoro::Task<SyncResult> syncPendingWithCredentials(QString wabaId, QString accessToken);

private:
    std::shared_ptr<WhatsAppCloudApi> m_api;
    std::shared_ptr<TemplateRepository> m_store;
    db::Executor& m_database;
    IdGenerator m_newId;
    TemplateCredentialReaders::Reader m_accessToken;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace tallyra
