#pragma once

#include <QString>

namespace tallyra {

// Whether a database file holds a credential vault; unknown when it cannot be told.
enum class VaultPresence { present, absent, unknown };

// "present", "absent" or "unknown".
QString vaultPresenceName(VaultPresence presence);
// "VaultPresence." followed by the name.
QString vaultPresenceText(VaultPresence presence);

} // namespace tallyra
