#include "settings/application/studio_settings_service.h"

#include "platform/picked_file.h"
#include "platform/private_files.h"
#include "platform/product_paths.h"
#include "platform/work_pool.h"

#include <QCoro/QCoroFuture>

#include <QDir>
#include <QFileInfo>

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

QCoro::Task<StudioSettings> StudioSettingsService::save(StudioSettings settings, std::optional<PickedLogo> newLogo)
{
    if (newLogo) {
        auto copying = persistLogo(std::move(*newLogo));
        settings.logoPath = co_await std::move(copying);
    }
    auto write = m_repository->save(*m_database, settings);
    co_await std::move(write);
    co_return settings;
}

QCoro::Task<PickedLogo> StudioSettingsService::readPickedLogo(QString path)
{
    QFuture<PickedLogo> reading = runOnWorkPool([path] {
        PickedLogo logo{QFileInfo(path).fileName(), readPickedFile(path, kLogoFileCap), {}};
        const QImage decoded = QImage::fromData(logo.bytes);
        if (decoded.isNull())
            throw PickedFileError(path, PickedFileError::Problem::unreadable,
                                  QStringLiteral("No es una imagen PNG o JPG que se pueda abrir."),
                                  QStringLiteral("not a readable image"));
        // Only the preview's size is kept: a large photo decodes to a hundred megabytes, and
        // scaling it on the window's thread would hold the window.
        logo.image = decoded.height() > kLogoPreviewHeight
            ? decoded.scaledToHeight(kLogoPreviewHeight, Qt::SmoothTransformation)
            : decoded;
        return logo;
    });
    PickedLogo logo = co_await std::move(reading);
    co_return logo;
}

QString StudioSettingsService::logoExtension(const QString& sourcePath)
{
    const QString fileName = QFileInfo(sourcePath).fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {};
    return fileName.mid(dot).toLower();
}

namespace {

// The copy replaces the target whole, never written through a link at its name: choosing the
// current copy again never leaves it half written.
QString writeLogoCopy(const QString& folder, const PickedLogo& logo)
{
    QString folderError;
    if (!makePrivateFolder(folder, &folderError))
        throw StudioLogoCopyException(folderError);
    const QString target =
        QDir(folder).filePath(QStringLiteral("studio_logo") + StudioSettingsService::logoExtension(logo.fileName));
    QString writeError;
    if (!writeOwnFile(target, logo.bytes, &writeError))
        throw StudioLogoCopyException(QStringLiteral("No se pudo copiar el logo a ") + target + QStringLiteral(": ")
                                      + writeError);
    return QFileInfo(target).absoluteFilePath();
}

} // namespace

QCoro::Task<QString> StudioSettingsService::persistLogo(PickedLogo logo) const
{
    const QString folder = m_paths->documentsProductDir();
    QFuture<QString> writing = runOnWorkPool([folder, logo = std::move(logo)] { return writeLogoCopy(folder, logo); });
    QString copied = co_await std::move(writing);
    co_return copied;
}

} // namespace tallyra
