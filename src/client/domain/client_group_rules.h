#pragma once

namespace tallyra {

// Outcome of the account-group check; never stored.
enum class GroupLinkResult { ok, selfLink, parentIsAlreadyChild, childWouldBecomeMiddleNode };

} // namespace tallyra
