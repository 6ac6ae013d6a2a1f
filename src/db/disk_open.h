#pragma once

#include "db/sqlite/database_worker.h"

#include <memory>

namespace tallyra {

class ProductPaths;

// The opener of the on-disk database: at the first statement, on the worker, it creates the
// product folder, applies a staged restore and opens "tallyra.db". Building it touches nothing.
db::DatabaseWorker::Opener openOnDiskDatabase(std::shared_ptr<const ProductPaths> paths);

// An opener for a given file (tools and tests); the pending restore is applied first as well.
db::DatabaseWorker::Opener openDatabaseFile(QString path);

// "tallyra.db" in the product folder.
QString databaseFilePath(const ProductPaths& paths);

} // namespace tallyra
