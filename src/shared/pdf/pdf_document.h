#pragma once

#include "core/error.h"
#include "shared/pdf/pdf_elements.h"

#include <QFont>
#include <QMarginsF>

#include <functional>
#include <vector>

class QIODevice;

namespace tallyra::pdf {

// A file the PDF could not be written to.
TALLYRA_DECLARE_ERROR(PdfWriteError, Error)

// What a header or footer knows of its page: its number (from 1) and the document's page count.
struct PageContext {
    int pageNumber = 1;
    int pageCount = 1;
};
using PageBuilder = std::function<ElementPtr(const PageContext&)>;

// A multi-page A4 document: body elements flow down the pages between the header and the
// footer of each page. An element is never split; one taller than a page gets a page of its own.
struct Document {
    QString title;
    QFont font;                               // family and weight of every text; sizes come from the elements
    QMarginsF margins{36, 36, 36, 36};        // points
    PageBuilder header;                       // none: no header
    PageBuilder footer;                       // none: no footer
    std::vector<ElementPtr> body;
};

// Told how far the writing has come, in thousandths (measuring the body is the first 300);
// whatever it throws stops the writing and reaches the caller.
using ProgressCallback = std::function<void(int doneThousandths)>;

// Lays the document out (again, until the page count the headers and footers were given is the
// real one) and writes it. Returns the number of pages. Throws PdfWriteError. Headers, footers
// and elements may be used from several threads at once (they are immutable).
int writePdf(const Document& document, const QString& path);
int writePdf(const Document& document, QIODevice* device, const ProgressCallback& progress = {});
// The same with the pages painted in `parts` parts at once, each on a thread of its own, and
// joined (0: as many as the document's length and the machine's cores make worth it).
int writePdfInParts(const Document& document, QIODevice* device, int parts, const ProgressCallback& progress = {});

} // namespace tallyra::pdf
