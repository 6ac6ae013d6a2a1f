/*
 * Writes an automatic-backup configuration as one line of text, with "null" standing for an
 * instant that is not set.
 */
#include "settings/domain/auto_backup_config.h"

#include "shared/domain/iso_time.h"

namespace tallyra {

QString AutoBackupConfig::toString() const
{
    const QString instant = lastAutoBackupAt ? isoUtcText(*lastAutoBackupAt) : QStringLiteral("null");
    return QStringLiteral("AutoBackupConfig(lastAutoBackupAt: ") + instant + QStringLiteral(", retention: ")
        + retention.toString() + QLatin1Char(')');
}

} // namespace tallyra
