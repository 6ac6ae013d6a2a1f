#pragma once

#include "settings/application/studio_logo.h"
#include "settings/domain/studio_settings_repository.h"
#include "core/error.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>

namespace tallyra {

class ProductPaths;

// The chosen logo could not be copied into the product's documents folder; nothing was saved.
TALLYRA_DECLARE_ERROR(StudioLogoCopyException, Error)

// The height of the form's logo preview, in pixels.
inline constexpr int kLogoPreviewHeight = 120;

// A logo the user picked, read once: what is copied in is these bytes, never the file again.
struct PickedLogo {
    // The chosen file's name (its extension names the copy).
    QString fileName;
    // The file's own bytes, or a copy scaled to kLogoStoredSide when the image is larger.
    QByteArray bytes;
    // The image at most as high as the form's preview.
    QImage image;
};

// Loads and saves the studio settings; a newly chosen logo is first copied to
// "studio_logo" + its lower-case extension in "tallyra" under the Documents folder.
class StudioSettingsService {
public:
    StudioSettingsService(std::shared_ptr<StudioSettingsRepository> repository,
                          std::shared_ptr<const ProductPaths> paths, db::Executor& database);

    QCoro::Task<StudioSettings> load();
    // Gives the settings actually saved (with the copied logo's path when one was given).
    QCoro::Task<StudioSettings> save(StudioSettings settings, std::optional<PickedLogo> newLogo = std::nullopt);

    // Reads and decodes the image file the user picked at `path`, on the program's work pool; a
    // large image is scaled there once, so the copy kept is small.
    // Raises PickedFileError (not a file, over kLogoFileCap, not an image the program can show).
    static QCoro::Task<PickedLogo> readPickedLogo(QString path);
    // The stored copy at `path` as the form's preview, read and decoded on the program's work pool.
    // Raises PickedFileError.
    static QCoro::Task<QImage> readStoredLogoPreview(QString path);

    // The source's extension from its last dot (dot included), in lower case; empty when the
    // file name has no dot or only a leading one.
    static QString logoExtension(const QString& sourcePath);

private:
    QCoro::Task<QString> persistLogo(PickedLogo logo) const;

    std::shared_ptr<StudioSettingsRepository> m_repository;
    std::shared_ptr<const ProductPaths> m_paths;
    db::Executor* m_database;
};

} // namespace tallyra
