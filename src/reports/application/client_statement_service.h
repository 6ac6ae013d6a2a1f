#pragma once

#include "reports/domain/client_statement.h"

#include "settings/domain/studio_settings.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>

namespace tallyra::db {
class Executor;
}

namespace tallyra {

class LedgerRepository;

// A batch of statements, one per client, all of one day. Writing a statement is the caller's (it
// knows the folder and the format); the loop, the settings read and the stop are here.
struct StatementBatch {
    struct Member {
        qint64 clientId = 0;
        QString name;
    };
    QList<Member> members;
    QDate asOf;
    // Read once before the first statement; when it fails nothing is written and the batch throws.
    std::function<QCoro::Task<StudioSettings>()> settings;
    std::function<QCoro::Task<void>(ClientStatement, StudioSettings)> write;
    // Asked before each client; true stops the batch there.
    std::function<bool()> stopRequested;
    // After each client, written or failed.
    std::function<void(int done)> progressed;
};

struct StatementBatchOutcome {
    struct Failure {
        qint64 clientId = 0;
        QString name;
        std::exception_ptr error;
    };
    int written = 0;
    QList<Failure> failed;
    // Stopped before the last client.
    bool stopped = false;
};

// Builds statements of account through the ledger store: the statement's start and cut-off go
// into the read, the opening balance is summed by the database, and the as-of rule of
// statement_as_of.h makes the lines. A single statement lists the account's entries with their
// imputation figures; a consolidated one the live entries of the principal and its secondary
// accounts, each secondary line named by its account.
class ClientStatementService {
public:
    ClientStatementService(std::shared_ptr<LedgerRepository> ledger, db::Executor& database);

    // Throws StateError without the ledger store.
    QCoro::Task<ClientStatement> getStatement(StatementRequest request);

    // One client's failure (its read or its file) is kept and the next goes on, so a full disk
    // is told once for all of them; only the settings read ends the batch.
    QCoro::Task<StatementBatchOutcome> exportBatch(StatementBatch batch);

private:
    std::shared_ptr<LedgerRepository> m_ledger;
    db::Executor* m_database;
};

} // namespace tallyra
