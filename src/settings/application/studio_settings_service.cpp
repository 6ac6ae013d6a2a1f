#include "settings/application/studio_settings_service.h"

#include "platform/picked_file.h"
#include "platform/private_files.h"
#include "platform/product_paths.h"
#include "platform/work_pool.h"

#include <QCoro/QCoroFuture>

#include <QBuffer>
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

namespace {

// The image at most as high as the form's preview; a smaller one as it is.
QImage previewOf(const QImage& image)
{
    return image.height() > kLogoPreviewHeight ? image.scaledToHeight(kLogoPreviewHeight, Qt::SmoothTransformation)
                                               : image;
}

PickedLogo readPickedLogoNow(const QString& path)
{
    PickedLogo logo{QFileInfo(path).fileName(), readPickedFile(path, kLogoFileCap), {}};
    QSize fullSize;
    QByteArray format;
    const QImage stored = decodeLogo(path, logo.bytes, QSize(kLogoStoredSide, kLogoStoredSide), &fullSize, &format);
    // A large image is kept scaled, in its own format: every later use decodes the small copy.
    if (fullSize != stored.size()) {
        QByteArray scaled;
        QBuffer target(&scaled);
        target.open(QIODevice::WriteOnly);
        // A format Qt reads but cannot write is kept as PNG; the copy is read by its content.
        if (!stored.save(&target, format.constData(), format == "jpeg" ? 90 : -1)) {
            scaled.clear();
            target.seek(0);
            if (!stored.save(&target, "png"))
                throw PickedFileError(path, PickedFileError::Problem::unreadable,
                                      QStringLiteral("No se pudo preparar la imagen como logo."),
                                      QStringLiteral("the scaled image could not be encoded"));
        }
        logo.bytes = scaled;
    }
    // Only the preview's size is kept in memory.
    logo.image = previewOf(stored);
    return logo;
}

} // namespace

QCoro::Task<PickedLogo> StudioSettingsService::readPickedLogo(QString path)
{
    QFuture<PickedLogo> reading = runOnWorkPool(&readPickedLogoNow, path);
    PickedLogo logo = co_await std::move(reading);
    co_return logo;
}

QCoro::Task<QImage> StudioSettingsService::readStoredLogoPreview(QString path)
{
    QFuture<QImage> reading = runOnWorkPool([path] {
        return decodeLogo(path, readStoredLogo(path), QSize(kLogoStoredSide, kLogoPreviewHeight));
    });
    QImage image = co_await std::move(reading);
    co_return image;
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
