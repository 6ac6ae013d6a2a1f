#pragma once

#include "documents/domain/documents_ports.h"

#include <memory>

namespace tallyra {

namespace db {
class Executor;
}

class ClientReader;

// Business names of the clients whose ids the documents folders carry. Never fails: a failed
// read is logged and gives no names (the picker then shows "Cliente desconocido").
class RepositoryClientNameLookup final : public ClientNameLookup {
public:
    RepositoryClientNameLookup(std::shared_ptr<ClientReader> clients, db::Executor& executor);

    // Ids without a client are absent.
    QCoro::Task<QHash<qint64, QString>> namesFor(QList<qint64> ids) override;

private:
    std::shared_ptr<ClientReader> m_clients;
    db::Executor& m_executor;
};

} // namespace tallyra
