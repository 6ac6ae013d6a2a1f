#pragma once

#include <QString>

namespace tallyra {

// The calling thread's stack as text, one frame per line ("#0 function (module)"), the frames
// of this function and of `skipFrames` callers left out. Empty when it cannot be captured.
QString currentStackTrace(int skipFrames = 0);

} // namespace tallyra
