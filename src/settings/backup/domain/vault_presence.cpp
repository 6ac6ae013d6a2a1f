/*
 * Turns a vault presence into its bare name or its prefixed text.
 */
#include "settings/backup/domain/vault_presence.h"

namespace tallyra {

QString vaultPresenceName(VaultPresence presence)
{
    switch (presence) {
    case VaultPresence::present: return QStringLiteral("present");
    case VaultPresence::absent: return QStringLiteral("absent");
    case VaultPresence::unknown: break;
    }
    // Reached by unknown, and by a value outside the enum.
    return QStringLiteral("unknown");
}

QString vaultPresenceText(VaultPresence presence)
{
    return QStringLiteral("VaultPresence.") + vaultPresenceName(presence);
}

} // namespace tallyra
