#pragma once

#include "settings/domain/studio_settings.h"
#include "shared/pdf/pdf_document.h"
#include "shared/pdf/pdf_elements.h"

namespace tallyra {

// The building blocks that give the system's PDF documents one look.

// The studio's identity at the top of a first page: the name (or "Estudio Contable"), the CUIT
// line and one contact line of the address, "Tel: " with the phone and the e-mail. Every line
// whose data exist is printed; the header toggles belong to the report headers, not to this block.
pdf::ElementPtr studioBlock(const StudioSettings& settings);

// The thin header of the clients list's following pages: the studio name at the start and
// "Listado de clientes" at the end.
pdf::ElementPtr runningHeaderText(const StudioSettings& settings);

// "Página N de M" at the end of the line; usable directly as a document's footer.
pdf::ElementPtr pdfFooter(const pdf::PageContext& context);

struct PdfCellOptions {
    bool alignRight = false;
    bool bold = false;
};
// A table cell: 9-pt text with 6 pt of space left and right and 4 pt above and below.
pdf::ElementPtr pdfCell(const QString& text, PdfCellOptions options = {});

} // namespace tallyra
