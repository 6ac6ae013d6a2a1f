#include "settings/application/studio_settings_service.h"

#include "platform/private_files.h"
#include "platform/product_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tallyra {

StudioSettingsService::StudioSettingsService(std::shared_ptr<StudioSettingsRepository> repository,
                                             std::shared_ptr<const ProductPaths> paths, db::Executor& database)
    : m_repository(std::move(repository)), m_paths(std::move(paths)), m_database(&database)
{
}

QCoro::Task<StudioSettings> StudioSettingsService::load()
{
    return m_repository->get(*m_database);
}

QCoro::Task<StudioSettings> StudioSettingsService::save(StudioSettings settings,
                                                        std::optional<QString> newLogoSourcePath)
{
    if (newLogoSourcePath)
        settings.logoPath = persistLogo(*newLogoSourcePath);
    auto write = m_repository->save(*m_database, settings);
    co_await std::move(write);
    co_return settings;
}

QString StudioSettingsService::logoExtension(const QString& sourcePath)
{
    const QString fileName = QFileInfo(sourcePath).fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {};
    return fileName.mid(dot).toLower();
}

QString StudioSettingsService::persistLogo(const QString& sourcePath) const
{
    const QString folder = m_paths->documentsProductDir();
    if (!makePrivateFolder(folder))
        throw StudioLogoCopyException(QStringLiteral("No se pudo crear la carpeta ") + folder);
    const QString target = QDir(folder).filePath(QStringLiteral("studio_logo") + logoExtension(sourcePath));

    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        throw StudioLogoCopyException(QStringLiteral("No se pudo leer el logo ") + sourcePath + QStringLiteral(": ")
                                      + source.errorString());
    // Read whole, then replace the target atomically: choosing the current copy again as the
    // new logo must not delete it before it is read.
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError)
        throw StudioLogoCopyException(QStringLiteral("No se pudo leer el logo ") + sourcePath + QStringLiteral(": ")
                                      + source.errorString());
    source.close();

    QSaveFile copy(target);
    const bool opened = copy.open(QIODevice::WriteOnly);
    if (opened)
        copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!opened || copy.write(bytes) != bytes.size() || !copy.commit())
        throw StudioLogoCopyException(QStringLiteral("No se pudo copiar el logo a ") + target + QStringLiteral(": ")
                                      + copy.errorString());
    return QFileInfo(target).absoluteFilePath();
}

} // namespace tallyra
