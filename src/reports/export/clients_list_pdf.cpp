/*
 * Draws the clients list as a table with a full header on its first page and a short running one
 * afterwards. The header, footer and table rows are assembled as shared pdf elements in one
 * document, which is turned into bytes at the end. Column widths live in a single array used by
 * the heading and by each client row, so both stay aligned. A logo that cannot be decoded costs
 * the picture, not the document.
 */
#include "reports/export/clients_list_pdf.h"

#include "reports/export/report_pdf.h"
#include "platform/picked_file.h"
#include "settings/application/studio_logo.h"
#include "settings/pdf/pdf_blocks.h"
#include "shared/domain/number_text.h"
#include "shared/logging/logger.h"

#include <QImage>

namespace tallyra {

namespace {

const QColor kGrey{0x61, 0x61, 0x61};
const QColor kRule{0xBD, 0xBD, 0xBD};
const QColor kHeaderBand{0xF5, 0xF5, 0xF5};
// Relative widths of the seven columns, in the order the cells are passed to tableRow. The weights
// add up to 12.9, and the first column has twice the weight of the balance. A new column needs an
// entry here as well as in the heading and in the client rows.
constexpr qreal kWeights[] = {3, 2, 2, 2, 1.2, 1.2, 1.5};

pdf::ElementPtr boxed(pdf::ElementPtr content, std::optional<QColor> background = std::nullopt)
{
    pdf::BoxStyle style = pdf::BoxStyle::lines(QColor(0, 0, 0), 0.4, true);
    if (background)
        style.background = *background;
    return std::make_shared<pdf::Box>(std::move(content), style);
}

// Precondition: at most seven cells, since each index is used to read kWeights without a check.
// The background applies to the whole row.
pdf::ElementPtr tableRow(const std::vector<pdf::ElementPtr>& cells, std::optional<QColor> background = std::nullopt)
{
    std::vector<pdf::Row::Cell> row;
    for (std::size_t c = 0; c < cells.size(); ++c)
        row.push_back({boxed(cells[c], background), kWeights[c]});
    return std::make_shared<pdf::Row>(std::move(row));
}

pdf::ElementPtr firstPageHeader(const QString& filtersSummary, const QDateTime& generatedAt,
                                const std::optional<QByteArray>& logoBytes, qsizetype rowCount,
                                const StudioSettings& settings)
{
    std::vector<pdf::Row::Cell> top{{studioBlock(settings), 1}};
    if (logoBytes) {
        QImage logo;
        // A decoding failure is logged and leaves the image null, so the header is built without
        // it. Only PickedFileError is handled; another exception would reach the caller.
        try {
            logo = decodeLogo(QStringLiteral("studio_logo"), *logoBytes, QSize(kLogoStoredSide, kLogoStoredSide));
        } catch (const PickedFileError& unreadable) {
            Logger::get(QStringLiteral("tallyra.reports.pdf"))
                .warning(QStringLiteral("The studio logo could not be decoded (%1); the PDF is written without it")
                             .arg(unreadable.message()));
        }
        // An image that is null for whatever reason is left out, and the studio block is then the
        // row's only cell.
        if (!logo.isNull())
            top.push_back({std::make_shared<pdf::Picture>(logo, 80), 0, 80});
    }
    // The parts are stacked in this order, with the gaps as elements of their own. An empty filter
    // summary is spelled out as "sin filtros", so the line never ends at its label.
    std::vector<pdf::ElementPtr> parts{
        std::make_shared<pdf::Row>(std::move(top)),
        reportpdf::gap(12),
        std::make_shared<pdf::Rule>(0.5, kRule, 0.5),
        reportpdf::gap(8),
        reportpdf::text(QStringLiteral("Listado de clientes"), 18, true),
        reportpdf::gap(4),
        reportpdf::text(QStringLiteral("Filtros: ")
                            + (filtersSummary.isEmpty() ? QStringLiteral("sin filtros") : filtersSummary),
                        10, false, kGrey),
        reportpdf::text(QStringLiteral("Clientes: ") + formatCount(rowCount) + QStringLiteral(" · Generado: ")
                            + generatedAt.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")),
                        10, false, kGrey),
        reportpdf::gap(14),
    };
    return std::make_shared<pdf::Column>(std::move(parts));
}

} // namespace

QByteArray renderClientsListPdf(const QString& filtersSummary, const QDateTime& generatedAt,
                                const std::optional<QByteArray>& logoBytes, const QList<ClientListRow>& rows,
                                const StudioSettings& settings)
{
    pdf::Document document = reportpdf::reportDocument(QStringLiteral("Listado de clientes"));
    // Both headers are built once and shared. The count shown is that of the rows passed in, so it
    // agrees with the table below.
    const pdf::ElementPtr first = firstPageHeader(filtersSummary, generatedAt, logoBytes, rows.size(), settings);
    const pdf::ElementPtr later = runningHeaderText(settings);
    // The lambda holds its own shared pointers, so the elements live as long as the document's
    // header function does. Page numbers are compared from 1.
    document.header = [first, later](const pdf::PageContext& page) { return page.pageNumber == 1 ? first : later; };
    document.footer = pdfFooter;
    // The header and footer are set before this return, so an empty list still gives a complete
    // page with the message in place of the table.
    if (rows.isEmpty()) {
        document.body.push_back(reportpdf::text(QStringLiteral("Sin clientes con esos filtros."), 12, false, kGrey,
                                                pdf::Text::Align::center));
        return reportpdf::pdfBytes(document);
    }
    const pdf::ElementPtr header = tableRow(
        {pdfCell(QStringLiteral("Razón social"), {false, true}), pdfCell(QStringLiteral("CUIT"), {false, true}),
         pdfCell(QStringLiteral("Categoría"), {false, true}), pdfCell(QStringLiteral("Subcategoría"), {false, true}),
         pdfCell(QStringLiteral("Tipo"), {false, true}), pdfCell(QStringLiteral("Estado"), {false, true}),
         pdfCell(QStringLiteral("Saldo"), {true, true})},
        kHeaderBand);
    // The heading is placed once here, and the same element also goes along with each row below,
    // inside pdf::Continued.
    document.body.push_back(header);
    for (const ClientListRow& row : rows) {
        const Client& client = row.client;
        // A client without CUIT or subcategoría gets an empty cell, which keeps the count at
        // seven. An unreadable balance is left blank as well, so it cannot be taken for a real
        // zero.
        document.body.push_back(std::make_shared<pdf::Continued>(
            tableRow({pdfCell(client.businessName()), pdfCell(client.cuit() ? client.cuit()->toString() : QString()),
                      pdfCell(row.categoriaName), pdfCell(row.subcategoriaName.value_or(QString())),
                      pdfCell(labelOf(client.tipo())), pdfCell(labelOf(client.status())),
                      reportpdf::amountCell(row.balanceUnreadable ? QString() : formatPesos(row.balance), true)}),
            header));
    }
    return reportpdf::pdfBytes(document);
}

} // namespace tallyra
