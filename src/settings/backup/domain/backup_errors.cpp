#include "settings/backup/domain/backup_errors.h"

namespace tallyra {

NotASqliteFile::NotASqliteFile(QString path) : Error(path), m_path(std::move(path)) {}

QString NotASqliteFile::toString() const
{
    return QStringLiteral("El archivo seleccionado no es una base SQLite válida: ") + m_path;
}

RestoreSchemaInvalid::RestoreSchemaInvalid(qint32 version) : m_version(version) {}

QString RestoreSchemaInvalid::toString() const
{
    return QStringLiteral("El backup tiene una versión de esquema inválida (v%1). "
                          "Es posible que el archivo esté corrupto.")
        .arg(m_version);
}

RestoreSchemaTooNew::RestoreSchemaTooNew(qint32 version, qint32 supportedVersion)
    : m_version(version), m_supportedVersion(supportedVersion)
{
}

QString RestoreSchemaTooNew::toString() const
{
    return QStringLiteral("El backup tiene una versión de esquema más nueva (v%1) que la app actual (v%2). "
                          "Actualizá la app antes de restaurar este archivo.")
        .arg(m_version)
        .arg(m_supportedVersion);
}

VaultWarningRequiredException::VaultWarningRequiredException(VaultPresence presence) : m_presence(presence) {}

QString VaultWarningRequiredException::toString() const
{
    return QStringLiteral("VaultWarningRequiredException: vault presence=") + vaultPresenceText(m_presence)
           + QStringLiteral(" — show confirmation dialog before staging restore.");
}

} // namespace tallyra
