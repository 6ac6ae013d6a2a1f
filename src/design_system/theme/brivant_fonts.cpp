#include "design_system/theme/brivant_fonts.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QResource>

namespace tallyra {

namespace {

// The file's bytes where the executable holds them (stored uncompressed, see the CMake file):
// the font database and FreeType read them in place, with no copy made at the start and none
// again for each face drawn. A compressed entry is unpacked once instead.
QByteArray fontBytes(const QString& path)
{
    const QResource resource(path);
    if (!resource.isValid())
        return {};
    if (resource.compressionAlgorithm() == QResource::NoCompression)
        return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), qsizetype(resource.size()));
    return resource.uncompressedData();
}

} // namespace

bool registerBrivantFonts()
{
    static const bool available = [] {
        // Registering twice would add duplicate faces, hence the one-time guard.
        QDirIterator files(QStringLiteral(":/tallyra/fonts"), {QStringLiteral("*.ttf")}, QDir::Files);
        while (files.hasNext()) {
            const QByteArray bytes = fontBytes(files.next());
            if (!bytes.isEmpty())
                QFontDatabase::addApplicationFontFromData(bytes);
        }
        return QFontDatabase::hasFamily(QString::fromLatin1(kBrivantFontFamily));
    }();
    return available;
}

QString brivantFontFamily()
{
    if (registerBrivantFonts())
        return QString::fromLatin1(kBrivantFontFamily);
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

} // namespace tallyra
