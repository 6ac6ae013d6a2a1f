#pragma once

#include "db/sqlite/executor.h"

namespace tallyra {

// The one database object: a lazily opened connection on its worker, the schema version and
// the change rules between tables. Building it opens nothing; the first statement does.
class TallyraDatabase : public db::DatabaseConnection {
    Q_OBJECT
public:
    static constexpr int kSchemaVersion = 53;

    explicit TallyraDatabase(db::DatabaseWorker::Opener opener, QObject* parent = nullptr);
    ~TallyraDatabase() override;
};

} // namespace tallyra
