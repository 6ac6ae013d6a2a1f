#pragma once

namespace tallyra::db {

// How many transactions hold a database worker in this process now; cheap, from any thread.
// Tests use it to check that no request starts while one is open.
int openTransactionCount();

// How many pieces of work the database workers of this process have taken and not yet answered
// (an answer dropped with its connection counts as given). Tests wait for none to be left
// before they close what the answers would resume into.
int unansweredWorkCount();

} // namespace tallyra::db
