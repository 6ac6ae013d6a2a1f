#pragma once

#include <QCoro/QCoroTask>

#include <functional>

namespace tallyra {

// Runs `work` on the program's work pool and resumes the caller on its own thread once it is done,
// raising again, with its own type, what the work threw. For reading remote answers, so that a
// slow or crafted one never holds the window.
QCoro::Task<void> runOffThread(std::function<void()> work);

} // namespace tallyra
