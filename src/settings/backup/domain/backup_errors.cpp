/*
 * Composes the texts that backup and restore failures show or log. The errors about a chosen file
 * keep the path, versions or vault answer they were given and build their text on each toString
 * call. AutoBackupNotMade works the other way round: notMadeText builds the whole text during
 * construction and the base class holds it as the message.
 */
#include "settings/backup/domain/backup_errors.h"

#include <QDir>

namespace tallyra {

// The base is initialised before m_path, so it receives the path before the move takes it out of
// the parameter.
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
    // The first arg fills %1 and the second %2: version 12 against a supported 9 reads (v12) and
    // (v9).
    return QStringLiteral("El backup tiene una versión de esquema más nueva (v%1) que la app actual (v%2). "
                          "Actualizá la app antes de restaurar este archivo.")
        .arg(m_version)
        .arg(m_supportedVersion);
}

namespace {
QString notMadeText(AutoBackupNotMade::Cause cause, const QString& folder, const QString& detail)
{
    const QString shown = QDir::toNativeSeparators(folder);
    QString why;
    switch (cause) {
    case AutoBackupNotMade::Cause::diskFull:
        why = QStringLiteral("no queda espacio libre en el disco de la carpeta %1. Liberá espacio en ese disco "
                             "(vaciá la papelera, borrá o mové archivos que no uses).")
                  .arg(shown);
        break;
    case AutoBackupNotMade::Cause::readOnly:
        why = QStringLiteral("la carpeta %1 está en una unidad de solo lectura. Revisá que la unidad permita "
                             "escribir.")
                  .arg(shown);
        break;
    case AutoBackupNotMade::Cause::noPermission:
        why = QStringLiteral("no tenés permiso para escribir en la carpeta %1. Revisá los permisos de esa carpeta.")
                  .arg(shown);
        break;
    case AutoBackupNotMade::Cause::other:
        // Both values go in with one call, so a folder whose name contains "%2" does not get the
        // detail put inside it.
        why = QStringLiteral("falló al escribirla en la carpeta %1. %2").arg(shown, detail);
        break;
    }
    return QStringLiteral("No se hizo la copia de seguridad automática: ") + why
        + QStringLiteral(" Tus datos no cambiaron; la copia se vuelve a intentar la próxima vez que abras "
                         "Tallyra.");
}
} // namespace

// The base initialiser runs first, so notMadeText reads the folder before it is moved into
// m_folder.
AutoBackupNotMade::AutoBackupNotMade(Cause cause, QString folder, QString detail)
    : Error(notMadeText(cause, folder, detail))
    , m_cause(cause)
    , m_folder(std::move(folder))
{
}

VaultWarningRequiredException::VaultWarningRequiredException(VaultPresence presence) : m_presence(presence) {}

QString VaultWarningRequiredException::toString() const
{
    return QStringLiteral("VaultWarningRequiredException: vault presence=") + vaultPresenceText(m_presence)
           + QStringLiteral(" — show confirmation dialog before staging restore.");
}

} // namespace tallyra
