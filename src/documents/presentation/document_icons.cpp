/*
 * Maps the icon enum of the documents screens to symbol names and has the design system draw them,
 * as a pixmap of a given size or as a QIcon.
 */
#include "documents/presentation/document_icons.h"

#include "design_system/components/design_icon.h"

namespace tallyra {

namespace {

// The Material Symbol each glyph of the documents screens is.
QString glyphName(DocumentIcon documentIcon)
{
    // There is no default label, so a compiler that checks enum switches can point out an
    // enumerator that has no name here.
    switch (documentIcon) {
    case DocumentIcon::pdfFile:
        return QStringLiteral("picture_as_pdf");
    case DocumentIcon::tableFile:
        return QStringLiteral("table_chart");
    case DocumentIcon::moreVert:
        return QStringLiteral("more_vert");
    case DocumentIcon::folder:
        return QStringLiteral("folder");
    case DocumentIcon::openInNew:
        return QStringLiteral("open_in_new");
    case DocumentIcon::visibility:
        return QStringLiteral("visibility");
    case DocumentIcon::chevronRight:
        return QStringLiteral("chevron_right");
    case DocumentIcon::person:
        return QStringLiteral("person");
    }
    // Reached only by a value outside the enum; the name is then a null string.
    return {};
}

} // namespace

QPixmap renderDocumentIcon(DocumentIcon icon, int size, const QColor& color, qreal devicePixelRatio)
{
    return designPixmap(glyphName(icon), size, color, devicePixelRatio);
}

QIcon makeDocumentIcon(DocumentIcon icon, const QColor& color)
{
    return designIcon(glyphName(icon), color);
}

} // namespace tallyra
