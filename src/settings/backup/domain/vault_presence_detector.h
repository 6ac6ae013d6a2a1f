#pragma once

#include "settings/backup/domain/vault_presence.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace tallyra {

// Tells whether another database file holds a credential vault. Never fails: what cannot be
// told is `unknown`.
class VaultPresenceDetector {
public:
    virtual ~VaultPresenceDetector() = default;
    virtual QCoro::Task<VaultPresence> inspectFile(QString path) = 0;
};

} // namespace tallyra
