#include "design_system/theme/brivant_fonts.h"

#include <QDirIterator>
#include <QFontDatabase>

namespace tallyra {

bool registerBrivantFonts()
{
    static const bool available = [] {
        // Registering twice would add duplicate faces, hence the one-time guard.
        QDirIterator files(QStringLiteral(":/tallyra/fonts"), {QStringLiteral("*.ttf")}, QDir::Files);
        while (files.hasNext())
            QFontDatabase::addApplicationFont(files.next());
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
