/*
 * Keeps a retention within its limits, by throwing in the constructor and by an empty result in
 * tryParse.
 */
#include "settings/domain/backup_retention.h"

namespace tallyra {

BackupRetention::BackupRetention(int value) : m_value(value)
{
    if (value < kMin || value > kMax)
        throw BackupRetentionOutOfRange(QStringLiteral("Retention must be between 3 and 90 (got: %1)").arg(value));
}

std::optional<BackupRetention> BackupRetention::tryParse(const QString& text)
{
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    // Checked before constructing, so "91" or "abc" gives nothing and the constructor's throw is
    // not reached.
    if (!ok || number < kMin || number > kMax)
        return std::nullopt;
    return BackupRetention(number);
}

QString BackupRetention::toString() const
{
    return QStringLiteral("BackupRetention(%1)").arg(m_value);
}

} // namespace tallyra
