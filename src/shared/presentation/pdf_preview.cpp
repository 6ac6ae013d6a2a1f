/*
 * Looks up the preview's factory by name and calls it.
 */
#include "shared/presentation/pdf_preview.h"

#include "platform/deferred_parts.h"

namespace tallyra {

PdfPreview* makePdfPreview(QWidget* parent)
{
    return deferredPartAs<MakePdfPreview>("pdfPreview")(parent);
}

} // namespace tallyra
