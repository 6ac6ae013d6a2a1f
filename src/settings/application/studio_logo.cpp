/*
 * Reads the studio's logo file and decodes it within limits on file size and decoded size.
 * readStoredLogo() gives raw bytes; decodeLogo() turns bytes into an image, measuring it before
 * decoding any pixels. A reader registered during static initialisation supplies the user's text
 * for StoredLogoUnreadable.
 */
#include "settings/application/studio_logo.h"

#include "platform/picked_file.h"
#include "shared/domain/own_user_text.h"

#include <QBuffer>
#include <QImageReader>

namespace tallyra {

namespace {

// Rethrowing is how the type behind an exception_ptr is found; any other error gives an empty
// text.
QString storedLogoText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StoredLogoUnreadable& unreadable) {
        return unreadable.message();
    } catch (...) {
        return {};
    }
}

// Every screen that puts the logo in a document says why it could not the same way.
[[maybe_unused]] const bool g_storedLogoTextRead = (addOwnUserTextReader(&storedLogoText), true);

} // namespace

QByteArray readStoredLogo(const QString& path)
{
    return readPickedFile(path, kLogoFileCap);
}

QImage decodeLogo(const QString& path, const QByteArray& bytes, QSize bound, QSize* fullSize, QByteArray* format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    const auto notAnImage = [&path] {
        return PickedFileError(path, PickedFileError::Problem::unreadable,
                               QStringLiteral("No es una imagen PNG o JPG que se pueda abrir."),
                               QStringLiteral("not a readable image"));
    };
    if (!size.isValid())
        throw notAnImage();
    // Both outputs are filled before the checks below, so they are set even when a later step
    // throws.
    if (fullSize)
        *fullSize = size;
    if (format)
        *format = reader.format();
    // A small file can hold an image that decodes to gigabytes: refused before it is decoded.
    const qint64 decodedBytes = qint64(size.width()) * size.height() * 4;
    // With a limit of 128 MB (134,217,728 bytes), 5000 × 5000 pixels need 100,000,000 bytes and
    // pass, while 6000 × 6000 need 144,000,000 and are refused. The qint64 cast keeps the product
    // from overflowing int.
    if (decodedBytes > qint64(QImageReader::allocationLimit()) * 1024 * 1024)
        throw PickedFileError(path, PickedFileError::Problem::tooLarge,
                              QStringLiteral("La imagen mide %1 × %2 píxeles y es demasiado grande para un logo.")
                                  .arg(size.width())
                                  .arg(size.height()),
                              QStringLiteral("an image of %1x%2 pixels").arg(size.width()).arg(size.height()));
    // For a bound of 1000 × 1000, an image of 3000 × 1500 is decoded to 1000 × 500; one already
    // within the bound is not enlarged.
    if (size.width() > bound.width() || size.height() > bound.height())
        reader.setScaledSize(size.scaled(bound, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    // A valid size does not prove the pixel data is whole; damage there shows up only now.
    if (image.isNull())
        throw notAnImage();
    return image;
}

} // namespace tallyra
