#pragma once

#include "client/domain/client.h"
#include "client/domain/client_repository.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace tallyra {

namespace db {
class Executor;
}

class Clock;

// Grants, revokes and resets a client's WhatsApp consent; the only way the consent changes.
// Each change re-reads the stored client and writes it back with only the consent fields
// changed, in one transaction, so a caller's stale copy never undoes a newer edit. Grant and
// revoke stamp the clock's current UTC time with the method manual; reset clears both.
class ClientConsentService {
public:
    ClientConsentService(ClientStores clients, db::Executor& executor, std::shared_ptr<const Clock> clock);

    QCoro::Task<void> grantConsent(Client client);
    QCoro::Task<void> revokeConsent(Client client);
    QCoro::Task<void> resetConsent(Client client);
    // One of the three by the state it leads to (opted in: grant, revoked: revoke, not asked:
    // reset), inside a caller's transaction.
    QCoro::Task<void> setConsentOn(db::Executor& executor, qint64 clientId, WhatsAppConsentState state);

private:
    QCoro::Task<void> writeConsent(qint64 clientId, WhatsAppConsentState state, bool stamped);
    QCoro::Task<void> writeConsentIn(db::Executor& tx, qint64 clientId, WhatsAppConsentState state,
                                     std::optional<QDateTime> date);

    ClientStores m_clients;
    db::Executor* m_executor;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace tallyra
