#pragma once

#include "settings/backup/domain/vault_presence_detector.h"

namespace tallyra {

// Opens the other file read-only with a connection of its own (never the live one) and looks
// for a vault key row. The live database's own path, compared as text, is not inspected.
class SqliteVaultPresenceDetector final : public VaultPresenceDetector {
public:
    explicit SqliteVaultPresenceDetector(QString liveDatabasePath);

    QCoro::Task<VaultPresence> inspectFile(QString path) override;

    // The same inspection, synchronously.
    VaultPresence inspect(const QString& path) const;

private:
    QString m_liveDatabasePath;
};

} // namespace tallyra
