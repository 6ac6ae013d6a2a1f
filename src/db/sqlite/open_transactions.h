#pragma once

namespace tallyra::db {

// How many transactions hold a database worker in this process now; cheap, from any thread.
// Tests use it to check that no request starts while one is open.
int openTransactionCount();

} // namespace tallyra::db
