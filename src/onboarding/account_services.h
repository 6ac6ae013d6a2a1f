#pragma once

#include "onboarding/application/account_readers.h"
#include "onboarding/domain/profile.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace tallyra {

namespace db {
class DatabaseConnection;
}

template <typename T>
class CachedFuture;

class Clock;
class CrashReportFlag;
class DeleteMyTicketUseCase;
class HttpClient;
class ListMyTicketsUseCase;
class MyTicketsNotifier;
class PendingEmailChangeRepository;
class ProfileApiPort;
class ProfileUpdateService;
class StudioDataService;
class StudioSettingsService;
class SubmitTicketUseCase;
class SupportApiPort;
class TicketRepositoryPort;

// The account's profile and the support desk: each object built at its first use and the same
// one handed out for the rest of the run.
class AccountServices {
public:
    // Sent with every ticket.
    static QString productSlug(); // "tallyra"
    static QString appVersion();  // the program's own version (core/version.h)

    struct Deps {
        db::DatabaseConnection& database;
        QUrl makerApi;
        std::function<std::shared_ptr<HttpClient>()> httpClient;
        std::shared_ptr<const Clock> clock;
        AccountTokenReader accountToken;
        InstallationIdSource installationId;
        std::shared_ptr<StudioSettingsService> studioSettings;
        bool crashDetected = false;
    };

    explicit AccountServices(Deps deps);
    ~AccountServices();
    AccountServices(const AccountServices&) = delete;
    AccountServices& operator=(const AccountServices&) = delete;

    std::shared_ptr<ProfileApiPort> profileApi();
    std::shared_ptr<PendingEmailChangeRepository> pendingEmailChangeRepository();
    std::shared_ptr<ProfileUpdateService> profileUpdateService();
    // The studio data page's save: here first, then the account when there is a session.
    std::shared_ptr<StudioDataService> studioDataService();
    // Whether an account session exists: a token is stored. A keyring that cannot be read
    // counts as none.
    static QCoro::Task<bool> hasSession(AccountTokenReader token);
    AccountTokenReader accountToken() const { return m_deps.accountToken; }
    // The stored pending e-mail change, kept until invalidated.
    CachedFuture<std::optional<PendingEmailChange>>& pendingEmailChange();

    std::shared_ptr<SupportApiPort> supportApi();
    std::shared_ptr<TicketRepositoryPort> ticketRepository();
    std::shared_ptr<SubmitTicketUseCase> submitTicketUseCase();
    std::shared_ptr<ListMyTicketsUseCase> listMyTicketsUseCase();
    std::shared_ptr<DeleteMyTicketUseCase> deleteMyTicketUseCase();
    MyTicketsNotifier& myTickets();
    // Whether the previous run ended uncleanly and the report is still offered.
    CrashReportFlag& crashFlag();

private:
    Deps m_deps;
    std::shared_ptr<ProfileApiPort> m_profileApi;
    std::shared_ptr<PendingEmailChangeRepository> m_pendingRepository;
    std::shared_ptr<ProfileUpdateService> m_profileService;
    std::shared_ptr<StudioDataService> m_studioDataService;
    std::unique_ptr<CachedFuture<std::optional<PendingEmailChange>>> m_pendingEmail;
    std::shared_ptr<SupportApiPort> m_supportApi;
    std::shared_ptr<TicketRepositoryPort> m_ticketRepository;
    std::shared_ptr<SubmitTicketUseCase> m_submit;
    std::shared_ptr<ListMyTicketsUseCase> m_list;
    std::shared_ptr<DeleteMyTicketUseCase> m_delete;
    std::unique_ptr<MyTicketsNotifier> m_myTickets;
    std::unique_ptr<CrashReportFlag> m_crashFlag;
};

} // namespace tallyra
