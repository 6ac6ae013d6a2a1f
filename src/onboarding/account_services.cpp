/*
 * Wires the profile, pending email change and support ticket services, building each at its first
 * use and keeping it in a member. A getter calls the getters it depends on, so asking for the
 * studio data service also builds the profile service, its API and the pending change repository.
 * The three ticket use cases share one support API and one ticket repository. The null checks take
 * no lock, so first calls must not overlap.
 */
#include "onboarding/account_services.h"

#include "core/version.h"
#include "db/sqlite/executor.h"
#include "onboarding/application/profile_update_service.h"
#include "onboarding/application/studio_data_service.h"
#include "onboarding/application/support_state.h"
#include "onboarding/application/support_use_cases.h"
#include "onboarding/infrastructure/sqlite_pending_email_change_repository.h"
#include "onboarding/infrastructure/sqlite_ticket_repository.h"
#include "onboarding/infrastructure/http_profile_api.h"
#include "onboarding/infrastructure/http_support_api.h"
#include "shared/application/cached_future.h"
#include "core/error.h"
#include "shared/logging/logger.h"

namespace tallyra {

QString AccountServices::productSlug()
{
    return QStringLiteral("tallyra");
}

QString AccountServices::appVersion()
{
    return productVersion();
}

AccountServices::AccountServices(Deps deps) : m_deps(std::move(deps)) {}

AccountServices::~AccountServices() = default;

// httpClient() is called only when an API object is first built, not when this object is
// constructed.
std::shared_ptr<ProfileApiPort> AccountServices::profileApi()
{
    if (!m_profileApi)
        m_profileApi = std::make_shared<HttpProfileApi>(m_deps.httpClient(), m_deps.makerApi, m_deps.accountToken);
    return m_profileApi;
}

std::shared_ptr<PendingEmailChangeRepository> AccountServices::pendingEmailChangeRepository()
{
    if (!m_pendingRepository)
        m_pendingRepository = std::make_shared<SqlitePendingEmailChangeRepository>(m_deps.database);
    return m_pendingRepository;
}

// Answers whether a non-empty account token can be read. A missing reader, a failed read, no value
// and an empty text all give false, so the caller never has to handle an exception from the
// reader. The reader is taken by value so that the coroutine owns it while suspended.
QCoro::Task<bool> AccountServices::hasSession(AccountTokenReader token)
{
    if (!token)
        co_return false;
    // Declared outside the try block so that it is still empty after a failed read, which then
    // ends in false.
    std::optional<QString> value;
    try {
        // The call is inside the try block too, so a reader that throws before returning its task
        // is also caught.
        auto read = token();
        value = co_await std::move(read);
    } catch (...) {
        Logger::get(QStringLiteral("tallyra.onboarding.profile"))
            .warning(QStringLiteral("account token not read: ") + exceptionText(std::current_exception()));
    }
    co_return value && !value->isEmpty();
}

std::shared_ptr<ProfileUpdateService> AccountServices::profileUpdateService()
{
    if (!m_profileService) {
        m_profileService = std::make_shared<ProfileUpdateService>(profileApi(), pendingEmailChangeRepository(),
                                                                  m_deps.studioSettings, m_deps.clock);
    }
    return m_profileService;
}

// The session check captures a copy of the token reader and not this object, so it does not depend
// on this object's lifetime. It reads the token anew at each call.
std::shared_ptr<StudioDataService> AccountServices::studioDataService()
{
    if (!m_studioDataService) {
        m_studioDataService = std::make_shared<StudioDataService>(
            m_deps.studioSettings, profileUpdateService(), [token = m_deps.accountToken] { return hasSession(token); });
    }
    return m_studioDataService;
}

// The loader holds its own shared pointer to the repository, which keeps the repository alive as
// long as the loader. The returned reference is valid only while this object exists.
CachedFuture<std::optional<PendingEmailChange>>& AccountServices::pendingEmailChange()
{
    if (!m_pendingEmail) {
        std::shared_ptr<PendingEmailChangeRepository> repository = pendingEmailChangeRepository();
        m_pendingEmail = std::make_unique<CachedFuture<std::optional<PendingEmailChange>>>(
            [repository] { return repository->load(); });
    }
    return *m_pendingEmail;
}

std::shared_ptr<SupportApiPort> AccountServices::supportApi()
{
    if (!m_supportApi)
        m_supportApi = std::make_shared<HttpSupportApi>(m_deps.httpClient(), m_deps.makerApi, m_deps.accountToken);
    return m_supportApi;
}

std::shared_ptr<TicketRepositoryPort> AccountServices::ticketRepository()
{
    if (!m_ticketRepository)
        m_ticketRepository = std::make_shared<SqliteTicketRepository>(m_deps.database, m_deps.clock);
    return m_ticketRepository;
}

// Besides the API and the repository, a submission gets the product slug, the version and the
// installation id, all fixed when the use case is first built.
std::shared_ptr<SubmitTicketUseCase> AccountServices::submitTicketUseCase()
{
    if (!m_submit) {
        m_submit = std::make_shared<SubmitTicketUseCase>(supportApi(), ticketRepository(), productSlug(), appVersion(),
                                                         m_deps.installationId, m_deps.clock);
    }
    return m_submit;
}

std::shared_ptr<ListMyTicketsUseCase> AccountServices::listMyTicketsUseCase()
{
    if (!m_list)
        m_list = std::make_shared<ListMyTicketsUseCase>(supportApi(), ticketRepository());
    return m_list;
}

std::shared_ptr<DeleteMyTicketUseCase> AccountServices::deleteMyTicketUseCase()
{
    if (!m_delete)
        m_delete = std::make_shared<DeleteMyTicketUseCase>(supportApi(), ticketRepository());
    return m_delete;
}

// The notifier gets a function that runs the list use case, and that function shares ownership of
// it. As with pendingEmailChange(), the notifier belongs to this object.
MyTicketsNotifier& AccountServices::myTickets()
{
    if (!m_myTickets) {
        std::shared_ptr<ListMyTicketsUseCase> list = listMyTicketsUseCase();
        m_myTickets = std::make_unique<MyTicketsNotifier>([list] { return list->execute(); });
    }
    return *m_myTickets;
}

// crashDetected is read once, at the first call; later calls return the same flag object with
// whatever state it has by then.
CrashReportFlag& AccountServices::crashFlag()
{
    if (!m_crashFlag)
        m_crashFlag = std::make_unique<CrashReportFlag>(m_deps.crashDetected);
    return *m_crashFlag;
}

} // namespace tallyra
