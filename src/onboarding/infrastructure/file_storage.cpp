/*
 * Works out where a version's installer is kept and prepares the folder for it. The version text
 * is checked before the file system is touched, so a refused version creates no folder.
 */
#include "onboarding/infrastructure/file_storage.h"

#include "onboarding/domain/update_errors.h"
#include "onboarding/infrastructure/file_digest.h"
#include "platform/private_files.h"

#include <QDir>

namespace tallyra {

namespace {

// No folder parts, drive letters, parent references or control characters.
bool fitsFileName(const QString& version)
{
    // Two dots are refused anywhere, so "1..2" fails as well as "../x".
    if (version.isEmpty() || version.contains(QLatin1String("..")))
        return false;
    for (const QChar c : version) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

} // namespace

FileStorage::FileStorage(std::function<QString()> temporaryFolder) : m_temporaryFolder(std::move(temporaryFolder)) {}

QString FileStorage::installerPathFor(const UpdateInfo& info) const
{
    if (!fitsFileName(info.version))
        throw UpdateRefusedException(QStringLiteral("Version text cannot be part of a file name: ") + info.version);
    // The folder function is asked on each call, not once at construction.
    const QString folder = QDir(m_temporaryFolder()).filePath(QStringLiteral("tallyra-updater"));
    QString error;
    // Ownership is checked after the folder exists and before its rights are changed; the first
    // step to fail supplies the error text.
    if (!makePrivateFolder(folder, &error) || !isOwnFolder(folder, &error))
        throw UpdateRefusedException(QStringLiteral("Download folder unusable: ") + error);
    // A folder left by an earlier run with wider rights becomes private again.
    restrictToOwner(folder);
    return QDir(folder).filePath(QStringLiteral("tallyra_") + info.version + QStringLiteral(".exe"));
}

QCoro::Task<QString> FileStorage::sha256Of(QString path) const
{
    // The digest itself comes from sha256OfFile().
    return sha256OfFile(std::move(path));
}

} // namespace tallyra
