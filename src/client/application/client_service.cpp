/*
 * Turns dialog input into client and assignment records and passes them to the store. Creating a
 * client and writing an assignment are single calls on the service's executor. Updating a client
 * takes more: updateClient opens a transaction, and updateClientOn rebuilds the whole record from
 * two sources, the input for the fields the user edits and the stored client for the rest. Date
 * texts and override amounts are checked before the store is called.
 */
#include "client/application/client_service.h"

#include "client/domain/client_repository.h"
#include "db/sqlite/executor.h"
#include "shared/domain/amount_range.h"
#include "shared/domain/date_functions.h"

#include <functional>

namespace tallyra {

namespace {

// The stored column text goes along only while the field is as it was read: a value equal to
// the stored one keeps its stored spelling (only what changed is written), and a text that no
// longer parses (and so read as none) is written back instead of being erased unless the user
// cleared it. A field the user changed is written from its new value.
template <typename T>
std::optional<QString> keptText(bool keep, const std::optional<T>& given, const std::optional<T>& stored,
                                const std::optional<QString>& storedText)
{
    // A value that parsed and did not change keeps its stored text whatever the keep flag says;
    // the flag matters only when the field holds none.
    if (given && given == stored)
        return storedText;
    // Here given is none or differs from stored. Both none with keep true returns the unparsable
    // text, say "abc"; keep false drops it. Clearing a field that did parse, or typing a new
    // value, makes the two differ and so gives none.
    return keep && given == stored ? storedText : std::nullopt;
}

std::optional<Money> moneyOf(const std::optional<qint64>& cents)
{
    // None stays none, meaning no override, and is not turned into zero.
    return cents ? std::optional<Money>(Money(*cents)) : std::nullopt;
}

} // namespace

ClientUpdateInput updateInputOf(const Client& client)
{
    // The keep flags stay at their default of true, so a status change started from here writes an
    // unparsable CUIT, phone or e-mail back as it was.
    ClientUpdateInput input;
    input.id = client.id();
    input.businessName = client.businessName();
    input.cuit = client.cuit();
    input.categoriaId = client.categoriaId();
    input.subcategoriaId = client.subcategoriaId();
    input.tipo = client.tipo();
    input.phone = client.phone();
    input.email = client.email();
    input.address = client.address();
    input.status = client.status();
    input.notes = client.notes();
    return input;
}

ClientService::ClientService(ClientStores clients, db::Executor& executor)
    : m_clients(std::move(clients)), m_executor(&executor)
{
}

QCoro::Task<QList<Client>> ClientService::listClients()
{
    return m_clients.reads->listClients(*m_executor);
}

QCoro::Task<QList<ClientIdentity>> ClientService::listClientIdentities()
{
    return m_clients.reads->listClientIdentities(*m_executor);
}

QCoro::Task<Client> ClientService::getClient(qint64 clientId)
{
    return m_clients.reads->getClient(*m_executor, clientId);
}

QCoro::Task<std::optional<Client>> ClientService::findByCuit(Cuit cuit, std::optional<qint64> excludeId)
{
    return m_clients.reads->findByCuit(*m_executor, std::move(cuit), excludeId);
}

QCoro::Task<QList<ServiceAssignment>> ClientService::listAssignments(qint64 clientId)
{
    return m_clients.reads->listAssignmentsByClient(*m_executor, clientId);
}

QCoro::Task<qint64> ClientService::createClient(NewClientInput input)
{
    // The id, parent link, owner and consent date are not set here and stay at their ClientFields
    // defaults; the new id comes from the store's answer.
    ClientFields fields;
    fields.businessName = std::move(input.businessName);
    fields.cuit = std::move(input.cuit);
    fields.categoriaId = input.categoriaId;
    fields.subcategoriaId = input.subcategoriaId;
    fields.tipo = input.tipo;
    fields.phone = std::move(input.phone);
    fields.email = std::move(input.email);
    fields.address = std::move(input.address);
    fields.status = ClientStatus::active;
    fields.notes = std::move(input.notes);
    fields.whatsappConsentState = WhatsAppConsentState::notAsked;
    auto create = m_clients.writes->createClient(*m_executor, Client(std::move(fields)));
    const qint64 id = co_await std::move(create);
    co_return id;
}

QCoro::Task<void> ClientService::updateClient(ClientUpdateInput input)
{
    // The read and the write share one transaction, so the parent link and consent copied from
    // the stored client cannot be overwritten with values that changed in between.
    auto task = db::inTransaction(*m_executor, [this, input](db::Executor& tx) { return updateClientOn(tx, input); });
    co_await std::move(task);
}

QCoro::Task<void> ClientService::updateClientOn(db::Executor& tx, ClientUpdateInput input)
{
    const Client stored = co_await m_clients.reads->getClient(tx, input.id);

    // Starts from an empty record, not from a copy of stored, so a field left out below would go
    // to the store at its default. A new client field needs its own line here, taken from input or
    // from stored.
    ClientFields fields;
    fields.id = input.id;
    fields.businessName = std::move(input.businessName);
    // keptText has to compare input.cuit before the next line moves it away; the phone and e-mail
    // pairs below keep the same order.
    fields.storedCuitText = keptText(input.keepStoredCuitText, input.cuit, stored.cuit(), stored.storedCuitText());
    fields.cuit = std::move(input.cuit);
    fields.categoriaId = input.categoriaId;
    fields.subcategoriaId = input.subcategoriaId;
    fields.tipo = input.tipo;
    fields.storedPhoneText = keptText(input.keepStoredPhoneText, input.phone, stored.phone(), stored.storedPhoneText());
    fields.phone = std::move(input.phone);
    fields.storedEmailText = keptText(input.keepStoredEmailText, input.email, stored.email(), stored.storedEmailText());
    fields.email = std::move(input.email);
    fields.address = std::move(input.address);
    fields.status = input.status;
    fields.notes = std::move(input.notes);
    // ClientUpdateInput has no place for these, so the values read in this transaction are carried
    // over.
    fields.parentId = stored.parentId();
    fields.whatsappConsentState = stored.whatsappConsentState();
    fields.whatsappConsentDate = stored.whatsappConsentDate();
    fields.whatsappConsentMethod = stored.whatsappConsentMethod();
    fields.ownerUserId = stored.ownerUserId();

    auto update = m_clients.writes->updateClient(tx, Client(std::move(fields)));
    co_await std::move(update);
}

QCoro::Task<qint64> ClientService::assignService(AssignServiceInput input)
{
    ServiceAssignmentFields fields;
    fields.clientId = input.clientId;
    fields.serviceId = input.serviceId;
    // A malformed date throws here, ahead of the write, and the caller sees it on awaiting the
    // task.
    fields.startDate = parseDateOnly(input.startDate);
    // The raw cents are checked before moneyOf wraps them; without an override there is nothing to
    // check.
    if (input.overrideAmountCents)
        requireAmountInRange(*input.overrideAmountCents);
    fields.overrideAmount = moneyOf(input.overrideAmountCents);
    fields.overrideReason = std::move(input.overrideReason);
    fields.mode = input.mode;
    auto create = m_clients.writes->createAssignment(*m_executor, ServiceAssignment(std::move(fields)));
    const qint64 id = co_await std::move(create);
    co_return id;
}

QCoro::Task<void> ClientService::updateAssignment(AssignmentUpdateInput input)
{
    ServiceAssignmentFields fields;
    fields.id = input.assignmentId;
    fields.clientId = input.clientId;
    fields.serviceId = input.serviceId;
    fields.startDate = parseDateOnly(input.startDate);
    // With no end date given the field stays empty, and storing it that way reopens an ended
    // assignment.
    if (input.endDate)
        fields.endDate = parseDateOnly(*input.endDate);
    if (input.overrideAmountCents)
        requireAmountInRange(*input.overrideAmountCents);
    fields.overrideAmount = moneyOf(input.overrideAmountCents);
    fields.overrideReason = std::move(input.overrideReason);
    fields.mode = AssignmentMode::recurring; // not written by the store
    auto update = m_clients.writes->updateAssignment(*m_executor, ServiceAssignment(std::move(fields)));
    co_await std::move(update);
}

QCoro::Task<void> ClientService::endAssignment(qint64 assignmentId, QString date)
{
    // The end is exclusive: an end on the 10th makes the 9th the last day covered. Parsing comes
    // first, so a malformed text leaves the assignment as it was.
    const QDateTime endDate = parseDateOnly(date);
    auto end = m_clients.writes->endAssignment(*m_executor, assignmentId, endDate);
    co_await std::move(end);
}

} // namespace tallyra
