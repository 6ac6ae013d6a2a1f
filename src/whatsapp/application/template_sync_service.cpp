/*
 * Brings stored templates in line with the provider's in two passes that differ in where they
 * start. The full pass fetches the provider's list, indexes the local rows by provider id and by
 * name with language, then creates or updates one row for each provider template it keeps. The
 * pending pass starts from the local rows and sends one name query for each. Both end in
 * single-row store writes that copy over status, version and provider identity, with one clock
 * reading stamped on the whole run.
 */
#include "whatsapp/application/template_sync_service.h"

#include "platform/clock.h"
#include "shared/logging/logger.h"
#include "whatsapp/application/template_repository.h"
#include "whatsapp/application/whatsapp_cloud_api.h"

#include <QHash>

namespace tallyra {

namespace {

// Uses name(), not the versioned metaName(). The separator keeps name "ab" with language "c" apart
// from name "a" with language "bc".
QString keyOf(const MessageTemplate& t)
{
    return t.name() + QLatin1Char('|') + t.language();
}

// Looks at the code alone, so a difference only in the rejection reason does not count as a change
// of status.
bool sameCode(const TemplateStatus& a, const TemplateStatus& b)
{
    return a.code() == b.code();
}

// The reason belongs with a rejection only.
void takeReason(MessageTemplate::Changes& changes, const TemplateStatus& status)
{
    // Clearing needs its own flag, because a rejectionReason left unset in the changes cannot tell
    // "clear it" from "keep it".
    if (status.isRejected())
        changes.rejectionReason = status.reason();
    else
        changes.clearRejectionReason = true;
}

// One provider template per key: the first holds the key's place, a later one replaces it only
// with a strictly greater version.
QList<MessageTemplate> newestPerKey(const QList<MessageTemplate>& remote)
{
    QList<MessageTemplate> kept;
    // Holds positions in `kept`, which stay valid because entries are appended or replaced in
    // place, never removed.
    QHash<QString, qsizetype> placeOf;
    for (const MessageTemplate& t : remote) {
        const QString key = keyOf(t);
        const auto place = placeOf.constFind(key);
        if (place == placeOf.constEnd()) {
            placeOf.insert(key, kept.size());
            // For one key with versions 2, 5, 5, 3 in that order, 2 takes the place, the first 5
            // replaces it, and the second 5 and the 3 are dropped.
            kept.append(t);
        } else if (t.version() > kept[*place].version()) {
            kept[*place] = t;
        }
    }
    return kept;
}

} // namespace

QString SyncResult::toString() const
{
    return QStringLiteral("SyncResult(added: %1, updated: %2, external: %3)").arg(added).arg(updated).arg(external);
}

TemplateSyncService::TemplateSyncService(std::shared_ptr<WhatsAppCloudApi> api,
                                         std::shared_ptr<TemplateRepository> store, db::Executor& database,
                                         IdGenerator newId, TemplateCredentialReaders::Reader accessToken,
                                         std::shared_ptr<const Clock> clock)
    : m_api(std::move(api))
    , m_store(std::move(store))
    , m_database(database)
    , m_newId(std::move(newId))
    , m_accessToken(std::move(accessToken))
    , m_clock(std::move(clock))
{
}

QCoro::Task<SyncResult> TemplateSyncService::syncFromMeta(QString wabaId)
{
    auto read = m_accessToken();
    const std::optional<QString> token = co_await std::move(read);
    auto sync = syncWithCredentials(std::move(wabaId), token.value_or(QString()));
    co_return co_await std::move(sync);
}

QCoro::Task<SyncResult> TemplateSyncService::syncPendingFromMeta(QString wabaId)
{
    auto read = m_accessToken();
    const std::optional<QString> token = co_await std::move(read);
    auto sync = syncPendingWithCredentials(std::move(wabaId), token.value_or(QString()));
    co_return co_await std::move(sync);
}

QCoro::Task<SyncResult> TemplateSyncService::syncWithCredentials(QString wabaId, QString accessToken)
{
    // The provider is asked before the store is touched, so a refused or failed request changes no
    // local row.
    auto fetch = m_api->listTemplates(std::move(accessToken), std::move(wabaId));
    const QList<MessageTemplate> remote = co_await std::move(fetch);
    auto readLocal = m_store->listTemplates(m_database);
    const QList<MessageTemplate> stored = co_await std::move(readLocal);

    // Rows without an id cannot be addressed by any screen: they go.
    QList<MessageTemplate> local;
    for (const MessageTemplate& t : stored) {
        if (!t.id().isEmpty()) {
            local.append(t);
            continue;
        }
        auto removal = m_store->deleteTemplate(m_database, t.id());
        co_await std::move(removal);
    }

    // Both indexes hold positions in `local`, which must not change from here on. Rows created in
    // the loop below are not added, so a provider template can match only a row that existed
    // before the run.
    QHash<QString, qsizetype> byMetaId;
    QHash<QString, qsizetype> byKey;
    for (qsizetype i = 0; i < local.size(); ++i) {
        if (local[i].metaId())
            byMetaId.insert(*local[i].metaId(), i);
        byKey.insert(keyOf(local[i]), i);
    }

    // Read once after the fetch, so the rows written by this run carry the same timestamps.
    const QDateTime now = m_clock->nowUtc();
    SyncResult result;
    for (const MessageTemplate& remoteTemplate : newestPerKey(remote)) {
        // By provider id first; a local template the provider never acknowledged has none yet.
        std::optional<qsizetype> match;
        if (remoteTemplate.metaId()) {
            if (const auto found = byMetaId.constFind(*remoteTemplate.metaId()); found != byMetaId.constEnd())
                match = *found;
        }
        // This also catches a local row whose metaId differs from the provider's, as when a newer
        // version of the same name and language got another id. The update below then takes over
        // the new id instead of creating a second row.
        if (!match) {
            if (const auto found = byKey.constFind(keyOf(remoteTemplate)); found != byKey.constEnd())
                match = *found;
        }

        if (!match) {
            MessageTemplate::Fields f = remoteTemplate.fields();
            // A new local id replaces whatever id the provider's value carried; a row without one
            // would be left out of the catalogue and deleted by the next full sync.
            f.id = m_newId();
            f.rejectionReason = f.status.isRejected() ? std::optional<QString>(f.status.reason()) : std::nullopt;
            f.createdAt = now;
            f.updatedAt = now;
            f.lastSyncedAt = now;
            auto create = m_store->createTemplate(m_database, MessageTemplate(std::move(f)));
            co_await std::move(create);
            ++result.added;
            continue;
        }

        const MessageTemplate& mine = local[*match];
        MessageTemplate::Changes changes;
        changes.status = remoteTemplate.status();
        changes.version = remoteTemplate.version();
        changes.metaName = remoteTemplate.metaName();
        changes.metaId = remoteTemplate.metaId();
        takeReason(changes, remoteTemplate.status());
        changes.updatedAt = now;
        changes.lastSyncedAt = now;
        // Decides only the count. The row is written either way, to refresh lastSyncedAt and the
        // version, so a template still approved under the same metaId is saved but not reported as
        // updated, even if its version moved.
        const bool changed = !sameCode(mine.status(), remoteTemplate.status()) || mine.metaId() != remoteTemplate.metaId();
        auto update = m_store->updateTemplate(m_database, mine.copyWith(changes));
        co_await std::move(update);
        if (changed)
            ++result.updated;
    }
    co_return result;
}

QCoro::Task<SyncResult> TemplateSyncService::syncPendingWithCredentials(QString wabaId, QString accessToken)
{
    auto readLocal = m_store->listTemplates(m_database);
    const QList<MessageTemplate> stored = co_await std::move(readLocal);
    QList<MessageTemplate> pending;
    for (const MessageTemplate& t : stored) {
        // Rows without an id are passed over here, not deleted as in the full sync.
        if (!t.id().isEmpty() && t.status() == TemplateStatus::pending())
            pending.append(t);
    }
    // With nothing pending, the run ends without a single provider request.
    if (pending.isEmpty())
        co_return SyncResult{};

    const QDateTime now = m_clock->nowUtc();
    SyncResult result;
    for (const MessageTemplate& mine : pending) {
        // The provider knows the template under its versioned name and may answer a name query
        // with other templates too (x_v10 for x_v1, other languages): only the exact one counts.
        const QString providerName = mine.effectiveMetaName();
        // Filled inside the try, while the store write further down stays outside it: a failed
        // query skips one template, but a failed write ends the run.
        std::optional<MessageTemplate> answer;
        try {
            // The token and account id are passed as copies because the next round of the loop
            // needs them again.
            auto ask = m_api->listTemplatesByName(accessToken, providerName, wabaId);
            const QList<MessageTemplate> found = co_await std::move(ask);
            for (const MessageTemplate& candidate : found) {
                // A candidate without a metaName never equals the name asked for, so it is passed
                // over.
                if (candidate.metaName() == providerName && candidate.language() == mine.language()) {
                    answer = candidate;
                    break;
                }
            }
        } catch (...) {
            // One unreachable template must not hold up the others; the next run asks again.
            Logger::get(QStringLiteral("tallyra.whatsapp.templates"))
                .warning(QStringLiteral("pending template not checked at the provider (id=") + mine.id()
                             + QLatin1Char(')'),
                         std::current_exception());
            continue;
        }
        // Unlike in the full sync, an unchanged row is not written at all, so its lastSyncedAt
        // keeps the older value.
        if (!answer || sameCode(answer->status(), mine.status()))
            continue;

        MessageTemplate::Changes changes;
        changes.status = answer->status();
        takeReason(changes, answer->status());
        changes.updatedAt = now;
        changes.lastSyncedAt = now;
        changes.version = answer->version();
        changes.metaId = answer->metaId();
        changes.metaName = answer->metaName();
        auto update = m_store->updateTemplate(m_database, mine.copyWith(changes));
        co_await std::move(update);
        // Needs no test: only a changed status code gets this far.
        ++result.updated;
    }
    co_return result;
}

} // namespace tallyra
