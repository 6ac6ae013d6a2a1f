#pragma once

#include <QtGlobal>

#include <chrono>

namespace tallyra {

class Providers;

// At the program's end, the outcomes of messages that went out but that the database has not
// taken yet (it stayed busy, or refused them) are tried again at once and until `limit` has
// passed. Gives how many are still not written: those are logged by message id and, with `tell`,
// the person is told before the program ends (the next start shows them as of unknown outcome).
qsizetype writeHeldSendsBeforeEnd(Providers& providers, std::chrono::milliseconds limit, bool tell);

} // namespace tallyra
