#pragma once

#include <QString>

namespace tallyra {

class FlowRunSendsStoppedException;

// What the window says of a run that was kept whole and whose sending then stopped: what it kept
// (fees accrued, messages queued), where the messages stand (sent, failed, without a recorded
// outcome, left to send), why the sending stopped (a full disk names its folder) and how the rest
// goes out: "Reenviar los pendientes" in the run's detail, which `detailOpen` says is on screen.
QString sendsStoppedText(const FlowRunSendsStoppedException& stopped, bool detailOpen);

} // namespace tallyra
