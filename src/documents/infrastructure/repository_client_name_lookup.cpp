/*
 * Reads the clients for all the given ids in one call and turns them into a map from id to
 * business name.
 */
#include "documents/infrastructure/repository_client_name_lookup.h"

#include "client/domain/client_repository.h"
#include "shared/logging/logger.h"

namespace tallyra {

RepositoryClientNameLookup::RepositoryClientNameLookup(std::shared_ptr<ClientReader> clients, db::Executor& executor)
    : m_clients(std::move(clients)), m_executor(executor)
{
}

QCoro::Task<QHash<qint64, QString>> RepositoryClientNameLookup::namesFor(QList<qint64> ids)
{
    QHash<qint64, QString> names;
    // No ids means no read: the empty map is returned at once.
    if (ids.isEmpty())
        co_return names;
    try {
        QCoro::Task<QList<Client>> read = m_clients->listClientsByIds(m_executor, ids);
        // Awaited inside the try, since a failure of the read is rethrown here.
        const QList<Client> clients = co_await std::move(read);
        for (const Client& client : clients)
            names.insert(client.id(), client.businessName());
    } catch (...) {
        Logger::get(QStringLiteral("tallyra.documents.client_names"))
            .warning(QStringLiteral("Could not read the names of %1 clients with documents").arg(ids.size()),
                     std::current_exception());
        // Drops names already inserted, so a failure gives an empty map and not a partial one.
        names.clear();
    }
    co_return names;
}

} // namespace tallyra
