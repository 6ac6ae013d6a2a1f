/*
 * Builds the blocks that report PDFs share and, from them, the monthly collections or accruals
 * report. Elements are shared pointers gathered in a document's body, and pdfBytes() turns the
 * finished document into bytes. A table is used in a fixed order: the constructor makes its header
 * from the columns, rows are added, and appendTo() then copies header and rows into the body. Rows
 * added after that call do not reach the body. Each row also holds the header, so that a page
 * continuing the table can repeat it.
 */
#include "reports/export/report_pdf.h"

#include "platform/picked_file.h"
#include "settings/application/studio_logo.h"
#include "settings/pdf/pdf_blocks.h"
#include "shared/domain/date_functions.h"
#include "shared/logging/logger.h"

#include <QBuffer>

namespace tallyra {

namespace reportpdf {

namespace {

constexpr qreal kRowPaddingX = 6;

// Pairs cells with columns by position and stops at the shorter list: with five columns, three
// cells give a row of three, and a sixth cell is dropped. A short row is not filled up, so its
// weights no longer match the header's; pass an empty cell to leave a column blank.
pdf::ElementPtr rowOfCells(const std::vector<Column>& columns, std::vector<pdf::ElementPtr> cells)
{
    std::vector<pdf::Row::Cell> rowCells;
    for (std::size_t i = 0; i < cells.size() && i < columns.size(); ++i)
        rowCells.push_back({std::move(cells[i]), columns[i].weight, columns[i].fixedWidth});
    return std::make_shared<pdf::Row>(std::move(rowCells));
}

} // namespace

pdf::ElementPtr text(const QString& content, qreal size, bool bold, QColor color, pdf::Text::Align align)
{
    return std::make_shared<pdf::Text>(content, pdf::TextStyle{size, bold, color}, align);
}

pdf::ElementPtr gap(qreal height)
{
    return std::make_shared<pdf::Gap>(height);
}

pdf::ElementPtr cell(const QString& content, bool alignRight, bool bold, std::optional<QColor> color)
{
    return std::make_shared<pdf::Text>(content, pdf::TextStyle{9, bold, color.value_or(QColor(0, 0, 0))},
                                       alignRight ? pdf::Text::Align::end : pdf::Text::Align::start,
                                       QMarginsF(kRowPaddingX, 4, kRowPaddingX, 4));
}

pdf::ElementPtr amountCell(const QString& amount, bool alignRight, bool bold, std::optional<QColor> color)
{
    return std::make_shared<pdf::Text>(amount, pdf::TextStyle{9, bold, color.value_or(QColor(0, 0, 0))},
                                       alignRight ? pdf::Text::Align::end : pdf::Text::Align::start,
                                       QMarginsF(kRowPaddingX, 4, kRowPaddingX, 4), pdf::Text::Fit::shrink);
}

// Unlike amountCell() it adds no padding, since the card or bar around it brings its own.
pdf::ElementPtr amountText(const QString& amount, qreal size, bool bold, QColor color, pdf::Text::Align align)
{
    return std::make_shared<pdf::Text>(amount, pdf::TextStyle{size, bold, color}, align, QMarginsF(),
                                       pdf::Text::Fit::shrink);
}

ReportTable::ReportTable(std::vector<Column> columns)
    : m_columns(std::move(columns))
{
    std::vector<pdf::ElementPtr> headers;
    for (const Column& column : m_columns) {
        // The side padding of 6 equals kRowPaddingX, which keeps each header in line with the
        // cells below it; change both together.
        headers.push_back(std::make_shared<pdf::Text>(
            column.header, pdf::TextStyle{9, true, kHeaderText},
            column.alignRight ? pdf::Text::Align::end : pdf::Text::Align::start, QMarginsF(6, 5, 6, 5)));
    }
    pdf::BoxStyle style = pdf::BoxStyle::lines(kLine, 0.5, false);
    style.background = kBand;
    m_header = std::make_shared<pdf::Box>(rowOfCells(m_columns, std::move(headers)), style);
}

pdf::ElementPtr ReportTable::rowOf(std::vector<pdf::ElementPtr> cells) const
{
    return rowOfCells(m_columns, std::move(cells));
}

void ReportTable::addRow(std::vector<pdf::ElementPtr> cells, std::optional<QColor> background)
{
    pdf::BoxStyle style = pdf::BoxStyle::lines(kLine, 0.5, false);
    if (background)
        style.background = *background;
    auto row = std::make_shared<pdf::Box>(rowOf(std::move(cells)), style);
    // Every row refers to the same header element, so repeating it on later pages needs no copy,
    // and a change to it would show on all of them.
    m_rows.push_back(std::make_shared<pdf::Continued>(std::move(row), m_header));
}

// Copies pointers and leaves the table as it was. With no rows added, the header still goes into
// the body alone.
void ReportTable::appendTo(std::vector<pdf::ElementPtr>& body) const
{
    body.push_back(m_header);
    body.insert(body.end(), m_rows.begin(), m_rows.end());
}

GridTable::GridTable(std::vector<Column> columns)
    : m_columns(std::move(columns))
{
    std::vector<pdf::ElementPtr> headers;
    for (const Column& column : m_columns)
        headers.push_back(cell(column.header, column.alignRight, true));
    // rowOf() reads m_columns, which the initializer list has already filled. The header is an
    // ordinary grid row with a fill, so it gets the same lines as the rows below.
    m_header = rowOf(headers, kGridHeader);
}

pdf::ElementPtr GridTable::rowOf(const std::vector<pdf::ElementPtr>& cells, std::optional<QColor> background) const
{
    std::vector<pdf::Row::Cell> rowCells;
    rowCells.reserve(cells.size());
    for (std::size_t i = 0; i < cells.size() && i < m_columns.size(); ++i)
        rowCells.push_back({cells[i], m_columns[i].weight, m_columns[i].fixedWidth});
    // A missing background becomes a colour with alpha 0, which leaves the row without a fill;
    // QColor(0, 0, 0) without the fourth argument would be opaque black.
    return std::make_shared<pdf::GridRow>(std::move(rowCells), kLine, 0.5, background.value_or(QColor(0, 0, 0, 0)));
}

void GridTable::addRow(std::vector<pdf::ElementPtr> cells, std::optional<QColor> background)
{
    m_rows.push_back(std::make_shared<pdf::Continued>(rowOf(cells, background), m_header));
}

void GridTable::addTexts(std::vector<QString> texts)
{
    // The description shared by plain rows is built at the first call. Each row then holds just a
    // pointer to it and its own strings, instead of one element per cell, which is where the
    // memory is saved.
    if (!m_plainRows) {
        m_plainRows = std::make_shared<pdf::TextGridRow::Table>();
        for (const Column& column : m_columns) {
            // The element is null because this entry only carries the column's widths; the texts
            // come from each row.
            m_plainRows->columns.push_back({nullptr, column.weight, column.fixedWidth});
            m_plainRows->aligns.push_back(column.alignRight ? pdf::Text::Align::end : pdf::Text::Align::start);
            // Fit depends on `amounts` and not on the alignment: a column that is only
            // right-aligned still wraps its text.
            m_plainRows->fits.push_back(column.amounts ? pdf::Text::Fit::shrink : pdf::Text::Fit::wrap);
        }
        // Font size, padding and line values repeat those of cell() and rowOf(). Change them
        // together, or plain rows will look different from the rows of addRow() in the same table.
        m_plainRows->style = pdf::TextStyle{9, false, QColor(0, 0, 0)};
        m_plainRows->padding = QMarginsF(kRowPaddingX, 4, kRowPaddingX, 4);
        m_plainRows->lineColor = kLine;
        m_plainRows->lineWidth = 0.5;
        m_plainRows->header = m_header;
    }
    // Plain rows join the same list as those of addRow(), so both kinds can be mixed and keep the
    // order of the calls.
    m_rows.push_back(std::make_shared<pdf::TextGridRow>(m_plainRows, std::move(texts)));
}

void GridTable::appendTo(std::vector<pdf::ElementPtr>& body) const
{
    body.push_back(m_header);
    body.insert(body.end(), m_rows.begin(), m_rows.end());
}

pdf::ElementPtr totalCard(pdf::ElementPtr left, pdf::ElementPtr right)
{
    pdf::BoxStyle style;
    style.background = kCard;
    style.radius = 4;
    style.padding = QMarginsF(14, 10, 14, 10);
    auto row = std::make_shared<pdf::Row>(std::vector<pdf::Row::Cell>{{std::move(left)}, {std::move(right)}});
    return std::make_shared<pdf::Box>(std::move(row), style);
}

pdf::ElementPtr studioLogo(const StudioSettings& settings)
{
    // logoPath is dereferenced after this check, so the check has to stay first.
    if (!settings.headerToggles.showLogo || !settings.hasLogo())
        return nullptr;
    // The stored copy lives in a user folder: read as a picked file is, sized before it is decoded.
    const QString path = settings.logoPath->trimmed();
    QImage image;
    // Both reading and decoding are covered, but only for PickedFileError; any other exception
    // leaves this function instead of giving a PDF without a logo.
    try {
        image = decodeLogo(path, readStoredLogo(path), QSize(kLogoStoredSide, kLogoStoredSide));
    } catch (const PickedFileError& unreadable) {
        Logger::get(QStringLiteral("tallyra.reports.pdf"))
            .warning(QStringLiteral("The studio logo could not be read (%1); the PDF is written without it")
                         .arg(unreadable.message()));
        return nullptr;
    }
    return std::make_shared<pdf::Picture>(image, 40);
}

// The time is printed as received, with no zone conversion, so the caller passes local time. In
// the pattern MM is the month and mm the minutes: 5 March 2025 at 14:07 gives "05/03/2025 14:07".
pdf::ElementPtr generatedLine(const QDateTime& generatedLocal)
{
    return text(QStringLiteral("Generado el ") + generatedLocal.toString(QStringLiteral("dd/MM/yyyy HH:mm")), 9,
                false, kMuted);
}

pdf::ElementPtr studioHeader(const StudioSettings& settings, const QString& title,
                             const std::vector<pdf::ElementPtr>& subtitles, const QDateTime& generatedLocal)
{
    std::vector<pdf::ElementPtr> parts;
    // A null logo means there is none to show, and the studio block then stands alone. Otherwise
    // the two share a row: the studio has weight 1, while the logo has weight 0 and a fixed width
    // of 120.
    if (pdf::ElementPtr logo = studioLogo(settings)) {
        parts.push_back(std::make_shared<pdf::Row>(
            std::vector<pdf::Row::Cell>{{studioBlock(settings), 1}, {std::move(logo), 0, 120}}));
    } else {
        parts.push_back(studioBlock(settings));
    }
    parts.push_back(gap(12));
    parts.push_back(std::make_shared<pdf::Rule>(1, kSecondary, 1));
    parts.push_back(gap(10));
    parts.push_back(text(title, 18, true));
    parts.insert(parts.end(), subtitles.begin(), subtitles.end());
    parts.push_back(gap(2));
    parts.push_back(generatedLine(generatedLocal));
    parts.push_back(gap(12));
    return std::make_shared<pdf::Column>(std::move(parts));
}

pdf::ElementPtr runningHeader(const StudioSettings& settings, const QString& shortTitle)
{
    // Without a studio name the first cell stays, with empty text, so that the title remains the
    // second cell at the end of the line.
    auto row = std::make_shared<pdf::Row>(std::vector<pdf::Row::Cell>{
        {text(settings.hasName() ? settings.name : QString(), 9, true, kSecondary)},
        {text(shortTitle, 9, false, kSecondary, pdf::Text::Align::end)},
    });
    return std::make_shared<pdf::Padded>(std::move(row), QMarginsF(0, 0, 0, 10));
}

pdf::ElementPtr titleRuleHeader(const QString& title, const std::vector<pdf::ElementPtr>& studioLines)
{
    std::vector<pdf::ElementPtr> parts{text(title, 16, true)};
    parts.insert(parts.end(), studioLines.begin(), studioLines.end());
    pdf::BoxStyle style = pdf::BoxStyle::lines(kTitleRule, 0.5, false);
    // The two margins of 8 do different work: this one keeps the text off the rule, and the outer
    // one below keeps the page's content off it.
    style.padding = QMarginsF(0, 0, 0, 8);
    auto block = std::make_shared<pdf::Box>(std::make_shared<pdf::Column>(std::move(parts)), style);
    return std::make_shared<pdf::Padded>(std::move(block), QMarginsF(0, 0, 0, 8));
}

// Needs the page context for its numbers, so it is built for each page and not once like the
// studio headers: the third page of twelve ends in "Pág. 3/12".
pdf::ElementPtr titleRuleFooter(const QDateTime& generatedLocal, const pdf::PageContext& page)
{
    const QString line = QStringLiteral("Generado el ") + generatedLocal.toString(QStringLiteral("dd/MM/yyyy HH:mm"))
        + QStringLiteral(" · Pág. ") + QString::number(page.pageNumber) + QLatin1Char('/')
        + QString::number(page.pageCount);
    return std::make_shared<pdf::Padded>(text(line, 8, false, kMuted, pdf::Text::Align::end), QMarginsF(0, 4, 0, 0));
}

pdf::Document reportDocument(const QString& title)
{
    pdf::Document document;
    document.title = title;
    document.font = QFont(QStringLiteral("Helvetica"));
    // QMarginsF takes left, top, right and bottom, so the 50 is the bottom margin.
    document.margins = QMarginsF(40, 40, 40, 50);
    return document;
}

QByteArray pdfBytes(const pdf::Document& document, const pdf::ProgressCallback& progress)
{
    QByteArray bytes;
    // The buffer writes straight into `bytes`, which is declared first so that it outlives the
    // buffer. The whole file is therefore held in memory.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    pdf::writePdf(document, &buffer, progress);
    return bytes;
}

QString monthText(const ReportMonth& month)
{
    return spanishMonthName(month.month()) + QLatin1Char(' ') + QString::number(month.year());
}

} // namespace reportpdf

using namespace reportpdf;

// The filters only supply the period line; totals and months come from the report. The caller must
// pass the filters that the report was computed with, or the header will name another period.
QByteArray renderReportPdf(const ReportFilters& filters, ReportKind kind, const MonthlyReport& report,
                           const StudioSettings& settings, const QDateTime& generatedLocal)
{
    const bool collections = kind == ReportKind::collections;
    const QString title = collections ? QStringLiteral("Reporte de Cobranzas") : QStringLiteral("Reporte de Devengamientos");
    pdf::Document document = reportDocument(title);
    const pdf::ElementPtr firstHeader = studioHeader(
        settings, title,
        {gap(4),
         text(QStringLiteral("Período: ") + monthText(filters.months.from()) + QStringLiteral(" a ")
                  + monthText(filters.months.to()),
              11),
         gap(2), text(QStringLiteral("Filtros: todos los estados · sin desglose"), 10, false, kSecondary)},
        generatedLocal);
    const pdf::ElementPtr laterHeader = runningHeader(settings, title);
    // The lambda captures both headers by value, so its shared pointers keep them alive for as
    // long as the document holds the callback. Pages count from 1.
    document.header = [firstHeader, laterHeader](const pdf::PageContext& page) {
        return page.pageNumber == 1 ? firstHeader : laterHeader;
    };
    document.footer = pdfFooter;
    // Header and footer are set before this early return, so an empty report still has its title,
    // period and page furniture around the message.
    if (report.isEmpty()) {
        document.body.push_back(
            text(QStringLiteral("Sin movimientos en el rango seleccionado."), 12, false, kSecondary, pdf::Text::Align::center));
        return pdfBytes(document);
    }
    document.body.push_back(totalCard(
        text(QStringLiteral("Total ") + (collections ? QStringLiteral("Cobrado") : QStringLiteral("Devengado")), 13, true),
        amountText(formatPesos(report.total), 16, true, QColor(0, 0, 0), pdf::Text::Align::end)));
    document.body.push_back(gap(14));
    for (const MonthBucket& bucket : report.buckets) {
        // Both conditions are needed to skip a month: one whose rows add up to zero still gets its
        // bar, with a zero amount.
        if (bucket.total == Money(0) && bucket.rows.isEmpty())
            continue;
        pdf::BoxStyle bar;
        bar.background = kBand;
        bar.padding = QMarginsF(10, 6, 10, 6);
        auto row = std::make_shared<pdf::Row>(std::vector<pdf::Row::Cell>{
            {text(monthText(bucket.month), 11, true)},
            {amountText(formatPesos(bucket.total), 11, true, QColor(0, 0, 0), pdf::Text::Align::end)}});
        document.body.push_back(std::make_shared<pdf::Box>(std::move(row), bar));
        document.body.push_back(gap(10));
    }
    return pdfBytes(document);
}

QByteArray MonthlyReportPdfExporter::render(const MonthlyReport& report, const StudioSettings& settings) const
{
    // The clock is read at each rendering, so the same report rendered twice can carry different
    // "Generado el" times.
    return renderReportPdf(m_filters, m_kind, report, settings, m_clock->nowLocal());
}

} // namespace tallyra
