/*
 * Changes a client's WhatsApp consent by reading the stored client and writing it back with the
 * state, date and method replaced. Granting, revoking and resetting open a transaction here, while
 * setConsentOn joins the one its caller already holds. Both paths meet in writeConsentIn, where
 * the date passed in also decides whether a method is stored.
 */
#include "client/application/client_consent_service.h"

#include "client/domain/client_repository.h"
#include "db/sqlite/executor.h"
#include "platform/clock.h"

#include <functional>

namespace tallyra {

ClientConsentService::ClientConsentService(ClientStores clients, db::Executor& executor,
                                           std::shared_ptr<const Clock> clock)
    : m_clients(std::move(clients)), m_executor(&executor), m_clock(std::move(clock))
{
}

QCoro::Task<void> ClientConsentService::grantConsent(Client client)
{
    // Only the id of the passed client is used; its other fields may be out of date and are
    // ignored.
    return writeConsent(client.id(), WhatsAppConsentState::optedIn, true);
}

QCoro::Task<void> ClientConsentService::revokeConsent(Client client)
{
    return writeConsent(client.id(), WhatsAppConsentState::revoked, true);
}

QCoro::Task<void> ClientConsentService::resetConsent(Client client)
{
    return writeConsent(client.id(), WhatsAppConsentState::notAsked, false);
}

QCoro::Task<void> ClientConsentService::setConsentOn(db::Executor& executor, qint64 clientId,
                                                     WhatsAppConsentState state)
{
    // Grant and revoke stamp the time; a reset clears it.
    const std::optional<QDateTime> date =
        state == WhatsAppConsentState::notAsked ? std::nullopt : std::optional<QDateTime>(m_clock->nowUtc().toUTC());
    auto write = writeConsentIn(executor, clientId, state, date);
    co_await std::move(write);
}

QCoro::Task<void> ClientConsentService::writeConsent(qint64 clientId, WhatsAppConsentState state, bool stamped)
{
    // The clock is read before the transaction starts, so time spent waiting for the database does
    // not shift the stamp.
    const std::optional<QDateTime> date =
        stamped ? std::optional<QDateTime>(m_clock->nowUtc().toUTC()) : std::nullopt;
    auto task = db::inTransaction(*m_executor, [this, clientId, state, date](db::Executor& tx) {
        return writeConsentIn(tx, clientId, state, date);
    });
    co_await std::move(task);
}

QCoro::Task<void> ClientConsentService::writeConsentIn(db::Executor& tx, qint64 clientId,
                                                       WhatsAppConsentState state, std::optional<QDateTime> date)
{
    const Client stored = co_await m_clients.reads->getClient(tx, clientId);
    ClientFields fields = stored.fields();
    fields.whatsappConsentState = state;
    fields.whatsappConsentDate = date;
    // The method follows the date: a grant or revoke arrives with a date and gets manual, a reset
    // arrives with none and loses the method.
    fields.whatsappConsentMethod =
        date ? std::optional<WhatsAppConsentMethod>(WhatsAppConsentMethod::manual) : std::nullopt;
    auto update = m_clients.writes->updateClient(tx, Client(std::move(fields)));
    co_await std::move(update);
}

} // namespace tallyra
