#pragma once

namespace tallyra {

// Whom an automation flow writes to: every client, or only principals (speaking for their whole
// group) and clients without a group.
enum class RecipientMode { all, principalsAndUngrouped };

} // namespace tallyra
