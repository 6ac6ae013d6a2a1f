#pragma once

#include "core/error.h"
#include "whatsapp/application/template_credential_readers.h"
#include "whatsapp/domain/message_template.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>

#include <chrono>
#include <memory>
#include <optional>

namespace tallyra {

namespace db {
class Executor;
}

class Clock;
class TemplateRepository;
class WhatsAppCloudApi;

// A template message refused because its template is not stored or not approved. `templateId`
// is the local id, or the built-in template's name when none is stored. Text form:
// "TemplateNotApprovedError: template <id> is not approved".
class TemplateNotApprovedError final : public Error {
public:
    explicit TemplateNotApprovedError(QString templateId);
    QString typeName() const override { return QStringLiteral("TemplateNotApprovedError"); }
    QString toString() const override;
    const QString& templateId() const { return m_templateId; }

private:
    QString m_templateId;
};

// Stands before every template message: only an approved template passes. Each template's status
// is remembered for five minutes; after that the provider's list refreshes it (the store keeps
// its own status until a sync or a submission changes it). The first check of a template in a
// run decides on the stored status. No request is made inside a transaction: there a stale status
// decides as it is, and refreshStale() renews it before the caller's transaction opens.
class SendGuard {
public:
    static constexpr std::chrono::seconds kCacheLifetime{300};

    SendGuard(std::shared_ptr<TemplateRepository> store, std::shared_ptr<WhatsAppCloudApi> api,
              db::Executor& database, TemplateCredentialReaders credentials, std::shared_ptr<const Clock> clock);
    ~SendGuard();
    SendGuard(const SendGuard&) = delete;
    SendGuard& operator=(const SendGuard&) = delete;

    // Completes when the template may be sent; raises TemplateNotApprovedError, or the error of a
    // failed refresh at the provider (the remembered status then stays and is tried again).
    QCoro::Task<void> check(QString templateId);
    // The same, reading the stored template through `executor`: inside a caller's transaction (an
    // automation run) a read on the database itself would wait for that transaction to end.
    QCoro::Task<void> checkOn(db::Executor& executor, QString templateId);
    // The same with the link's readers of the caller, which inside a transaction must not load
    // the shared credentials through the database either.
    QCoro::Task<void> checkOn(db::Executor& executor, QString templateId, TemplateCredentialReaders credentials);

    // Asks the provider, once, for the status of each of `templateIds` remembered longer than the
    // lifetime, reading through the database itself: called before a transaction that will check
    // them opens. A failure is logged and leaves the remembered statuses as they were.
    QCoro::Task<void> refreshStale(QStringList templateIds);

private:
    struct Entry {
        QDateTime fetchedAt;
        TemplateStatus status;
    };
    // The provider's status of the stored template, or none when it no longer lists it.
    QCoro::Task<std::optional<TemplateStatus>> providerStatus(db::Executor& executor, QString templateId,
                                                              QString wabaId, QString token);
    // The same, out of a list the provider gave.
    QCoro::Task<std::optional<TemplateStatus>> statusIn(db::Executor& executor, QString templateId,
                                                        QList<MessageTemplate> atProvider);
    bool isStale(const QString& templateId, const QDateTime& now) const;

    std::shared_ptr<TemplateRepository> m_store;
    std::shared_ptr<WhatsAppCloudApi> m_api;
    db::Executor& m_database;
    TemplateCredentialReaders m_credentials;
    std::shared_ptr<const Clock> m_clock;
    // Never pruned: it lives as long as the guard, one entry per template checked.
    QHash<QString, Entry> m_cache;
};

} // namespace tallyra
