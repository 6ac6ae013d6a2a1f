/*
 * Lets a template message through only when its template counts as approved, remembering each
 * status with the time it was learned. The shorter check overloads fill in the database and the
 * credential readers for the last one, which decides from the store, from memory or from the
 * provider's list. A separate refresh renews aged entries with a single list request, so that
 * checks made later inside a transaction find recent ones. Both paths share the cache and the rule
 * that matches a stored template to a listed one.
 */
#include "whatsapp/application/send_guard.h"

#include "db/sqlite/executor.h"
#include "platform/clock.h"
#include "shared/logging/logger.h"
#include "whatsapp/application/template_repository.h"
#include "whatsapp/application/whatsapp_cloud_api.h"

namespace tallyra {

// The base is initialised before the member, so the message is built while `templateId` still
// holds its text.
TemplateNotApprovedError::TemplateNotApprovedError(QString templateId)
    : Error(QStringLiteral("template ") + templateId + QStringLiteral(" is not approved"))
    , m_templateId(std::move(templateId))
{
}

QString TemplateNotApprovedError::toString() const
{
    return typeName() + QStringLiteral(": ") + message();
}

SendGuard::SendGuard(std::shared_ptr<TemplateRepository> store, std::shared_ptr<WhatsAppCloudApi> api,
                     db::Executor& database, TemplateCredentialReaders credentials,
                     std::shared_ptr<const Clock> clock)
    : m_store(std::move(store))
    , m_api(std::move(api))
    , m_database(database)
    , m_credentials(std::move(credentials))
    , m_clock(std::move(clock))
{
}

SendGuard::~SendGuard() = default;

QCoro::Task<void> SendGuard::check(QString templateId)
{
    return checkOn(m_database, std::move(templateId));
}

QCoro::Task<void> SendGuard::checkOn(db::Executor& executor, QString templateId)
{
    return checkOn(executor, std::move(templateId), m_credentials);
}

QCoro::Task<void> SendGuard::checkOn(db::Executor& executor, QString templateId, TemplateCredentialReaders credentials)
{
    // Taken before the awaits, so an entry's age counts from the start of the check and not from
    // the moment the answer came.
    const QDateTime now = m_clock->nowUtc();
    const auto cached = m_cache.constFind(templateId);
    std::optional<TemplateStatus> status;

    if (cached == m_cache.constEnd()) {
        // The first check of a run decides on the stored status.
        auto read = m_store->findTemplateById(executor, templateId);
        const std::optional<MessageTemplate> stored = co_await std::move(read);
        // An unknown template is refused without leaving an entry, so the next check reads the
        // store again.
        if (!stored)
            throw TemplateNotApprovedError(templateId);
        status = stored->status();
        // Stamped with the present time: the stored status now decides for a full lifetime,
        // however long ago the store received it.
        m_cache.insert(templateId, Entry{now, *status});
    } else if (cached->fetchedAt.secsTo(now) < kCacheLifetime.count() || executor.isTransaction()) {
        // Inside a transaction no request is awaited: the remembered status decides.
        status = cached->status;
    } else {
        // Reached only outside a transaction and from an age of 300 seconds; at 299 the remembered
        // status still decides. The status is copied out before the first await because another
        // check may insert into the cache meanwhile and invalidate the iterator.
        const TemplateStatus old = cached->status;
        auto readWaba = credentials.wabaId();
        const std::optional<QString> wabaId = co_await std::move(readWaba);
        auto readToken = credentials.accessToken();
        const std::optional<QString> token = co_await std::move(readToken);
        if (isBlank(wabaId) || isBlank(token)) {
            // Without a link the old status decides; the next check tries again.
            status = old;
        } else {
            // If the request throws, the insert below is skipped and the entry keeps its old time,
            // which is why the next check asks again.
            auto refresh = providerStatus(executor, templateId, *wabaId, *token);
            const std::optional<TemplateStatus> fresh = co_await std::move(refresh);
            // A template the provider no longer lists keeps its old status but gets a new time, so
            // it is not asked about again until the lifetime has passed.
            status = fresh.value_or(old);
            m_cache.insert(templateId, Entry{now, *status});
        }
    }
    // Unapproved statuses are remembered too, so a refusal can repeat from memory until the entry
    // ages.
    if (!(*status == TemplateStatus::approved()))
        throw TemplateNotApprovedError(templateId);
}

bool SendGuard::isStale(const QString& templateId, const QDateTime& now) const
{
    const auto cached = m_cache.constFind(templateId);
    // A template without an entry is not stale: refreshStale() leaves it out, and its first check
    // reads the store.
    return cached != m_cache.constEnd() && cached->fetchedAt.secsTo(now) >= kCacheLifetime.count();
}

QCoro::Task<void> SendGuard::refreshStale(QStringList templateIds)
{
    const QDateTime now = m_clock->nowUtc();
    QStringList stale;
    for (const QString& id : templateIds) {
        // Repeated ids are taken once: "a", "a", "b", all aged, give "a", "b".
        if (isStale(id, now) && !stale.contains(id))
            stale << id;
    }
    if (stale.isEmpty())
        co_return;
    try {
        auto readWaba = m_credentials.wabaId();
        const std::optional<QString> wabaId = co_await std::move(readWaba);
        auto readToken = m_credentials.accessToken();
        const std::optional<QString> token = co_await std::move(readToken);
        if (isBlank(wabaId) || isBlank(token))
            co_return;
        auto list = m_api->listTemplates(*token, *wabaId);
        const QList<MessageTemplate> atProvider = co_await std::move(list);
        for (const QString& id : stale) {
            // Looked up anew on each turn, since the inserts and awaits of earlier turns can
            // invalidate an iterator.
            const auto cached = m_cache.constFind(id);
            if (cached == m_cache.constEnd())
                continue;
            const TemplateStatus old = cached->status;
            auto match = statusIn(m_database, id, atProvider);
            const std::optional<TemplateStatus> fresh = co_await std::move(match);
            // Entries are written one by one, so a failure at a later id keeps those already
            // renewed.
            m_cache.insert(id, Entry{now, fresh.value_or(old)});
        }
    } catch (...) {
        Logger::get(QStringLiteral("tallyra.whatsapp.send_guard"))
            .warning(QStringLiteral("template statuses not refreshed; the remembered ones decide"),
                     std::current_exception());
    }
}

QCoro::Task<std::optional<TemplateStatus>> SendGuard::providerStatus(db::Executor& executor, QString templateId,
                                                                     QString wabaId, QString token)
{
    auto list = m_api->listTemplates(std::move(token), std::move(wabaId));
    const QList<MessageTemplate> atProvider = co_await std::move(list);
    auto match = statusIn(executor, std::move(templateId), atProvider);
    co_return co_await std::move(match);
}

QCoro::Task<std::optional<TemplateStatus>> SendGuard::statusIn(db::Executor& executor, QString templateId,
                                                               QList<MessageTemplate> atProvider)
{
    auto read = m_store->findTemplateById(executor, templateId);
    const std::optional<MessageTemplate> stored = co_await std::move(read);
    if (!stored)
        throw TemplateNotApprovedError(templateId);
    for (const MessageTemplate& candidate : atProvider) {
        // A stored template with a provider id is matched by that id alone, whatever its name.
        // Without one, name and language must both agree: "welcome" in "es" does not match
        // "welcome" in "en".
        const bool matches = stored->metaId()
                                 ? candidate.metaId() == stored->metaId()
                                 : candidate.name() == stored->name() && candidate.language() == stored->language();
        if (matches)
            co_return candidate.status();
    }
    co_return std::nullopt;
}

} // namespace tallyra
