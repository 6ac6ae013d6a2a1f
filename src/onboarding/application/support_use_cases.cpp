/*
 * Sends, lists and deletes the user's own tickets, pairing each call to the support desk with the
 * local cache. Sending and listing treat the cache write as secondary: its failure is logged and
 * the desk's result still counts. Listing always answers from the cache, so tickets can be shown
 * while the desk is out of reach. Deleting goes the other way round, cache first.
 */
#include "onboarding/application/support_use_cases.h"

#include "platform/clock.h"
#include "shared/logging/logger.h"

#include <nlohmann/json.hpp>

namespace tallyra {

namespace {

Logger supportLog()
{
    return Logger::get(QStringLiteral("tallyra.onboarding.support"));
}

} // namespace

QByteArray InitTicketRequest::toJson() const
{
    // The ordered variant keeps keys as inserted; the plain json type would sort them by name.
    nlohmann::ordered_json json;
    json["productSlug"] = productSlug.toStdString();
    json["subject"] = subject.toStdString();
    json["category"] = category.toStdString();
    json["description"] = description.toStdString();
    json["appVersion"] = appVersion.toStdString();
    json["machineId"] = machineId.toStdString();
    json["hasLogs"] = hasLogs;
    // An absent reporter leaves its key out altogether instead of sending null.
    if (reporterEmail)
        json["reporterEmail"] = reporterEmail->toStdString();
    if (reporterName)
        json["reporterName"] = reporterName->toStdString();
    return QByteArray::fromStdString(json.dump());
}

SubmitTicketUseCase::SubmitTicketUseCase(std::shared_ptr<SupportApiPort> api, std::shared_ptr<TicketRepositoryPort> cache,
                                         QString productSlug, QString appVersion, InstallationIdSource machineId,
                                         std::shared_ptr<const Clock> clock)
    : m_api(std::move(api))
    , m_cache(std::move(cache))
    , m_productSlug(std::move(productSlug))
    , m_appVersion(std::move(appVersion))
    , m_machineId(std::move(machineId))
    , m_clock(std::move(clock))
{
}

QCoro::Task<QString> SubmitTicketUseCase::execute(SupportTicketDraft draft)
{
    // Checked before anything is read or sent, so a broken draft never reaches the desk.
    if (const std::optional<QString> broken = draft.validate())
        throw TicketValidationError(*broken);

    // The ticket matters more than the id: when the id cannot be read, "unknown" is sent in its
    // place.
    QString machineId = QStringLiteral("unknown");
    try {
        auto read = m_machineId();
        machineId = co_await std::move(read);
    } catch (...) {
        supportLog().fine(QStringLiteral("no installation id: ") + exceptionText(std::current_exception()));
    }

    InitTicketRequest request;
    request.productSlug = m_productSlug;
    request.subject = draft.subject.trimmed();
    request.category = ticketCategoryCode(draft.category);
    request.description = draft.description.trimmed();
    request.appVersion = m_appVersion;
    request.machineId = machineId;
    // No log is packaged yet, so none is announced.
    request.hasLogs = false;
    request.reporterEmail = draft.reporterEmail;
    request.reporterName = draft.reporterName;
    auto send = m_api->initTicket(request);
    // A failure here goes to the caller and nothing is cached, since no ticket id is known.
    const QString ticketId = co_await std::move(send);

    // Built from the trimmed subject that was sent and stamped with the local clock, so the list
    // can show the ticket without asking the desk again.
    MyTicketSummary created{ticketId, request.subject, draft.category, TicketStatus::newTicket, m_clock->nowUtc(),
                            false, std::nullopt};
    try {
        auto cache = m_cache->upsertAll({created});
        co_await std::move(cache);
    } catch (...) {
        // The ticket exists at the desk; the next refresh brings it into the cache.
        supportLog().warning(QStringLiteral("new ticket not cached: ") + exceptionText(std::current_exception()));
    }
    co_return ticketId;
}

ListMyTicketsUseCase::ListMyTicketsUseCase(std::shared_ptr<SupportApiPort> api, std::shared_ptr<TicketRepositoryPort> cache)
    : m_api(std::move(api)), m_cache(std::move(cache))
{
}

QCoro::Task<MyTicketsListing> ListMyTicketsUseCase::execute()
{
    std::optional<QList<MyTicketSummary>> fresh;
    try {
        auto list = m_api->listMyTickets(kLimit);
        fresh = co_await std::move(list);
    } catch (...) {
        supportLog().info(QStringLiteral("tickets not refreshed: ") + exceptionText(std::current_exception()));
    }
    // An empty list from the desk still counts as an answer; only a failed call leaves this unset.
    if (fresh) {
        try {
            auto write = m_cache->upsertAll(std::move(*fresh));
            co_await std::move(write);
        } catch (...) {
            supportLog().warning(QStringLiteral("refreshed tickets not cached: ")
                                 + exceptionText(std::current_exception()));
        }
    }
    // Moving the list out does not empty the optional, so this still tells whether the desk
    // answered, even when the cache write failed.
    const bool refreshed = fresh.has_value();
    // This read is not caught: without the cache there is nothing to show, and
    // MyTicketsNotifier::reload turns the failure into its error state.
    auto read = m_cache->getAll();
    QList<MyTicketSummary> cached = co_await std::move(read);
    co_return MyTicketsListing{std::move(cached), refreshed};
}

DeleteMyTicketUseCase::DeleteMyTicketUseCase(std::shared_ptr<SupportApiPort> api,
                                             std::shared_ptr<TicketRepositoryPort> cache)
    : m_api(std::move(api)), m_cache(std::move(cache))
{
}

QCoro::Task<void> DeleteMyTicketUseCase::execute(QString id)
{
    // The mark comes first: if it fails, the desk is not called, and if the desk fails afterwards,
    // the ticket stays hidden here while the caller gets the error. The id is copied for the mark
    // because the later call takes it by move.
    auto mark = m_cache->markDeleted(id);
    co_await std::move(mark);
    auto remove = m_api->deleteMyTicket(std::move(id));
    co_await std::move(remove);
}

} // namespace tallyra
