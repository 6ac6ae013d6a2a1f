/*
 * Turns finished report values into PDF, CSV and XLSX bytes for the aging, projection, monthly
 * close and group reports. The PDF functions fill a document with a header, a footer and a list of
 * body elements, then hand it to pdfBytes; the CSV functions build one text that csvBytes encodes;
 * the XLSX exporters write cells straight into a workbook and encode it last. The exporter classes
 * are thin: the PDF ones add the clock's current time, and the settings matter only where a header
 * is drawn. Bucket, group and grand totals come from the report, and only the projection's month
 * subtotals are added up here.
 */
#include "reports/export/title_rule_exporters.h"

#include "reports/export/csv_writing.h"
#include "reports/export/xlsx_writing.h"
#include "shared/domain/number_text.h"

#include <QSet>

#include <algorithm>
#include <map>

namespace tallyra {

using namespace reportpdf;

namespace {

// Backs the subtotal rows of the aging and projection PDFs and also the heading row of the
// ungrouped accounts, so a new shade shows in all three.
const QColor kSubtotal{0xEE, 0xEE, 0xEE};
const QColor kGroupTotal{0xEC, 0xEF, 0xF1};
const QColor kGrandTotal{0xB0, 0xBE, 0xC5};
const QColor kFooterGroup{0x9E, 0x9E, 0x9E};
// The sheets put their column headings on row 8, so data starts right below. The two numbers must
// move together, and the banding also counts from here.
constexpr int kFirstDataRow = 9;

// The index counts from zero at the first banded row: 0 and 2 get the normal background, 1 and 3
// the alternate one.
std::uint32_t alternating(int index)
{
    return index % 2 == 0 ? kXlsxRowBg : kXlsxAltRowBg;
}

// A field always between double quotes, its quotes doubled; user text is guarded first.
QString quoted(const QString& text)
{
    QString inner = text;
    // Inner quotes are doubled before the outer pair is added; the other order would double the
    // enclosing quotes too. A name such as Bar "Sur" ends as "Bar ""Sur""".
    inner.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// Gives one element, or an empty list when the fiscal data holds no name. The result is a plain
// list so that a caller can add lines below the name, as the monthly close does with the CUIT.
std::vector<pdf::ElementPtr> nameLine(const FiscalHeaderData& data)
{
    std::vector<pdf::ElementPtr> lines;
    if (data.name)
        lines.push_back(text(*data.name, 10));
    return lines;
}

// Installs the page callbacks. The header element is built once and returned for each page, while
// the footer is built anew because it depends on the page. Both lambdas capture by value, since
// they are called after this function has returned.
void useTitleRule(pdf::Document& document, pdf::ElementPtr header, const QDateTime& generatedLocal)
{
    document.header = [header](const pdf::PageContext&) { return header; };
    document.footer = [generatedLocal](const pdf::PageContext& page) { return titleRuleFooter(generatedLocal, page); };
}

// A row of cells with lines on every side, without a header to repeat.
pdf::ElementPtr gridRow(const std::vector<qreal>& weights, const std::vector<pdf::ElementPtr>& cells,
                        std::optional<QColor> background)
{
    // Cells and weights are paired by index, so there must be at least as many weights as cells.
    std::vector<pdf::Row::Cell> row;
    row.reserve(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i)
        row.push_back({cells[i], weights[i]});
    // Without a background the row gets a colour with alpha 0, which is fully transparent, not
    // black.
    return std::make_shared<pdf::GridRow>(std::move(row), kLine, 0.5, background.value_or(QColor(0, 0, 0, 0)));
}

pdf::ElementPtr colouredCell(const QString& content, bool alignRight, bool bold, QColor color)
{
    return cell(content, alignRight, bold, color);
}

} // namespace

// Aging ---------------------------------------------------------------------------------------

QByteArray renderAgingPdf(const AgingReport& report, const StudioSettings& settings, const QDateTime& generatedLocal)
{
    const QString title = QStringLiteral("Reporte de Mora - ") + cutOffDayText(report.asOf);
    pdf::Document document = reportDocument(title);
    useTitleRule(document, titleRuleHeader(title, nameLine(FiscalHeaderBuilder::build(settings, settings.headerToggles))),
                 generatedLocal);
    // Each bucket keeps its heading even when nobody falls in it; an empty one gets a muted
    // sentence and skips the table, so no zero subtotal is drawn.
    for (const AgingBucket& bucket : report.buckets) {
        document.body.push_back(gap(12));
        document.body.push_back(text(bucket.label(), 12, true));
        document.body.push_back(gap(6));
        if (bucket.entries.isEmpty()) {
            document.body.push_back(text(QStringLiteral("Sin deudores en este rango."), 9, false, kMuted));
            continue;
        }
        GridTable table({{QStringLiteral("Cliente"), 3}, {QStringLiteral("Días vencidos"), 1.2}, {QStringLiteral("Saldo"), 1.5}});
        for (const AgingEntry& entry : bucket.entries)
            table.addRow({cell(entry.clientName), cell(QString::number(entry.daysOverdue)),
                          amountCell(formatPesos(Money(entry.outstandingCents)))});
        // The subtotal is the bucket's own total, not a sum of the rows just added. The empty
        // middle cell keeps the amount under the third column.
        table.addRow({cell(QStringLiteral("Subtotal"), false, true), cell(QString()),
                      amountCell(formatPesos(bucket.total), false, true)},
                     kSubtotal);
        table.appendTo(document.body);
    }
    // The total stands outside the loop, so it is printed even when no bucket has entries.
    document.body.push_back(gap(16));
    document.body.push_back(text(QStringLiteral("Total deuda vencida: ") + formatPesos(report.grandTotal()), 12, true));
    return pdfBytes(document);
}

// Writes a flat table: the bucket label is repeated on each entry's line, empty buckets leave no
// line, and there are no subtotals or total.
QString renderAgingCsv(const AgingReport& report)
{
    QString text = QStringLiteral("Rango,Cliente,Días vencidos,Saldo\n");
    for (const AgingBucket& bucket : report.buckets) {
        for (const AgingEntry& entry : bucket.entries) {
            // The client name goes through csvUserText first and is quoted afterwards, so the
            // quoting also covers whatever the guard returns. The label is the report's own text
            // and is only quoted. Days and amount are appended without quotes.
            text += quoted(bucket.label()) + QLatin1Char(',') + quoted(csvUserText(entry.clientName)) + QLatin1Char(',')
                + QString::number(entry.daysOverdue) + QLatin1Char(',') + csvShortAmount(entry.outstandingCents)
                + QLatin1Char('\n');
        }
    }
    return text;
}

// The clock is read once per render, so the footers of all pages carry the same moment.
QByteArray AgingReportPdfExporter::render(const AgingReport& report, const StudioSettings& settings) const
{
    return renderAgingPdf(report, settings, m_clock->nowLocal());
}

// The settings are left unnamed because the CSV has no fiscal header to fill from them.
QByteArray AgingCsvExporter::render(const AgingReport& report, const StudioSettings&) const
{
    return csvBytes(renderAgingCsv(report));
}

// The sheet is one continuous list: the row counter runs on across buckets, so the banding does
// not restart at a new bucket, and the label in the first column is what tells the buckets apart.
QByteArray AgingXlsxExporter::render(const AgingReport& report, const StudioSettings& settings) const
{
    XlsxWorkbook book(QStringLiteral("Mora con Aging"));
    book.fiscalHeader(FiscalHeaderBuilder::build(settings, settings.headerToggles),
                      QStringLiteral("Reporte de Mora - ") + cutOffDayText(report.asOf), true);
    book.headerRow(8, {QStringLiteral("Rango"), QStringLiteral("Cliente"), QStringLiteral("Días vencidos"),
                       QStringLiteral("Saldo")});
    int row = kFirstDataRow;
    for (const AgingBucket& bucket : report.buckets) {
        for (const AgingEntry& entry : bucket.entries) {
            // Row 9 gives index 0 and row 10 gives index 1, so the banding starts with the normal
            // background.
            const std::uint32_t background = alternating(row - kFirstDataRow);
            book.text(row, 0, bucket.label(), XlsxStyle::plain, background);
            book.text(row, 1, entry.clientName, XlsxStyle::plain, background);
            // The day count is stored as a text cell, unlike the balance, which goes in through
            // money.
            book.text(row, 2, QString::number(entry.daysOverdue), XlsxStyle::plain, background);
            book.money(row, 3, Money(entry.outstandingCents));
            ++row;
        }
    }
    // After the loops the counter points at the first free row, so the total follows the last
    // entry directly, or takes row 9 when there are no entries.
    book.text(row, 0, QStringLiteral("TOTAL"), XlsxStyle::bold);
    book.text(row, 1, QString());
    book.text(row, 2, QString());
    book.money(row, 3, report.grandTotal());
    return book.encode();
}

// Projection ----------------------------------------------------------------------------------

QByteArray renderProjectionPdf(const ProjectionReport& report, const StudioSettings& settings,
                               const QDateTime& generatedLocal, ExportProgress* progress)
{
    const QString title = QStringLiteral("Proyección - próximos %1 meses").arg(report.horizonMonths);
    pdf::Document document = reportDocument(title);
    useTitleRule(document, titleRuleHeader(title, nameLine(FiscalHeaderBuilder::build(settings, settings.headerToggles))),
                 generatedLocal);
    // Months in calendar order ("YYYY-MM" as text), each with its rows in report order.
    std::map<QString, std::vector<qsizetype>> months;
    // Only indexes are grouped, which avoids copying the rows. The report need not arrive sorted
    // by month, since the map orders the months by their code.
    for (qsizetype i = 0; i < report.rows.size(); ++i)
        months[report.rows[i].monthCode].push_back(i);
    // A capacity estimate that saves repeated growth on long reports: one element per row, eight
    // per month for headings, gaps and subtotal, and four for the end. With 10 rows in 2 months
    // that is 10 + 16 + 4 = 30. It does not limit what may be added.
    document.body.reserve(size_t(report.rows.size()) + 8 * months.size() + 4);
    for (const auto& [code, indexes] : months) {
        // A code like "2025-03" splits into two parts and is shown as "03/2025". A code that does
        // not split into exactly two is printed unchanged.
        const QStringList parts = code.split(QLatin1Char('-'));
        document.body.push_back(gap(12));
        document.body.push_back(text(parts.size() == 2 ? QString(parts[1] + QLatin1Char('/') + parts[0]) : code, 12, true));
        document.body.push_back(gap(6));
        // The last column is marked as amounts here because its rows are added as plain texts, not
        // as ready-made amount cells.
        GridTable table({{QStringLiteral("Cliente"), 3},
                         {QStringLiteral("Servicio"), 3},
                         {.header = QStringLiteral("Fee proyectado"), .weight = 1.6, .amounts = true}});
        Money subtotal(0);
        // A year runs to 120,000 rows: each a row of texts, the names shared with the report.
        for (const qsizetype i : indexes) {
            const ProjectionRow& row = report.rows[i];
            table.addTexts({row.clientName, row.serviceName, formatPesos(row.amount)});
            // The projection carries no month totals, so they are added up while the rows are
            // written. The subtotal is declared inside the month loop and thus starts at zero for
            // each month.
            subtotal = subtotal + row.amount;
        }
        // This row is made of cells, not texts, because it needs bold type and its own background.
        table.addRow(
            {cell(QStringLiteral("Subtotal"), false, true), cell(QString()), amountCell(formatPesos(subtotal), false, true)},
                     kSubtotal);
        table.appendTo(document.body);
    }
    // Without rows there are no months either, so the loop above has added nothing and this
    // sentence is the whole body, with no total below it.
    if (report.rows.isEmpty()) {
        document.body.push_back(
            text(QStringLiteral("Sin filas de proyección para el período seleccionado."), 10, false, kMuted));
    } else {
        document.body.push_back(gap(16));
        document.body.push_back(text(QStringLiteral("Total proyectado: ") + formatPesos(report.grandTotal()), 12, true));
    }
    if (!progress)
        return pdfBytes(document);
    // Progress is reported while the document is being encoded, in steps out of 1000, with a
    // checkpoint ahead of each report. The lambda keeps the bare pointer, so the progress object
    // must live until pdfBytes returns.
    return pdfBytes(document, [progress](int done) {
        progress->checkpoint();
        progress->report(done, 1000);
    });
}

// Lines follow the report's row order and are not regrouped by month as in the PDF. The month
// stays in its "YYYY-MM" form, and there is no total line.
QString renderProjectionCsv(const ProjectionReport& report)
{
    QString text = QStringLiteral("Mes,Cliente,Servicio,Fee proyectado\n");
    for (const ProjectionRow& row : report.rows) {
        // Client and service names pass through csvUserText before quoting; the month code is only
        // quoted.
        text += quoted(row.monthCode) + QLatin1Char(',') + quoted(csvUserText(row.clientName)) + QLatin1Char(',')
            + quoted(csvUserText(row.serviceName)) + QLatin1Char(',') + csvShortAmount(row.amount.cents())
            + QLatin1Char('\n');
    }
    return text;
}

QByteArray ProjectionReportPdfExporter::render(const ProjectionReport& report, const StudioSettings& settings) const
{
    return renderProjectionPdf(report, settings, m_clock->nowLocal());
}

// The first checkpoint comes before any work. Collecting the rows and building the tables has
// none, so the next one is reached only when pdfBytes calls back.
QByteArray ProjectionReportPdfExporter::renderTracked(const ProjectionReport& report, const StudioSettings& settings,
                                                      ExportProgress& progress) const
{
    progress.checkpoint();
    return renderProjectionPdf(report, settings, m_clock->nowLocal(), &progress);
}

QByteArray ProjectionCsvExporter::render(const ProjectionReport& report, const StudioSettings&) const
{
    return csvBytes(renderProjectionCsv(report));
}

// Keeps the report's row order and repeats the month on each row, without the month headings and
// subtotals of the PDF. The grand total is the only sum.
QByteArray ProjectionXlsxExporter::render(const ProjectionReport& report, const StudioSettings& settings) const
{
    XlsxWorkbook book(QStringLiteral("Proyección"));
    book.fiscalHeader(FiscalHeaderBuilder::build(settings, settings.headerToggles),
                      QStringLiteral("Proyección - próximos %1 meses").arg(report.horizonMonths), true);
    book.headerRow(8, {QStringLiteral("Mes"), QStringLiteral("Cliente"), QStringLiteral("Servicio"),
                       QStringLiteral("Fee proyectado")});
    int row = kFirstDataRow;
    for (const ProjectionRow& projected : report.rows) {
        const std::uint32_t background = alternating(row - kFirstDataRow);
        book.text(row, 0, projected.monthCode, XlsxStyle::plain, background);
        book.text(row, 1, projected.clientName, XlsxStyle::plain, background);
        book.text(row, 2, projected.serviceName, XlsxStyle::plain, background);
        book.money(row, 3, projected.amount);
        ++row;
    }
    // The counter has already moved past the last projected row, so the total lands on the next
    // one, or on row 9 for an empty projection.
    book.text(row, 0, QStringLiteral("TOTAL"), XlsxStyle::bold);
    book.text(row, 1, QString(), XlsxStyle::bold);
    book.text(row, 2, QString(), XlsxStyle::bold);
    book.money(row, 3, report.grandTotal());
    return book.encode();
}

// Monthly close -------------------------------------------------------------------------------

QString changeText(std::optional<double> change)
{
    // No value means there is nothing to compare with, which must stay distinct from a change of
    // zero, shown as "+0.0%".
    if (!change)
        return QStringLiteral("Sin datos previos");
    // The change arrives as a fraction: 0.25 becomes 25 and is shown as "+25.0%".
    const double percent = *change * 100.0;
    // Only the plus sign is added by hand, as QString::number already writes the minus: -0.2 gives
    // "-20.0%". That function uses a decimal point whatever the locale.
    return (percent >= 0 ? QStringLiteral("+") : QString()) + QString::number(percent, 'f', 1) + QLatin1Char('%');
}

QByteArray renderMonthlySummaryPdf(const MonthlySummary& summary, const StudioSettings& settings,
                                   const QDateTime& generatedLocal)
{
    const FiscalHeaderData data = FiscalHeaderBuilder::build(settings, settings.headerToggles);
    const QString title = QStringLiteral("Cierre Mensual - ") + monthText(summary.selectedMonth);
    std::vector<pdf::ElementPtr> lines = nameLine(data);
    // The CUIT line appears only if the fiscal data holds one. It must be added before the header
    // is built from these lines below.
    if (data.cuit)
        lines.push_back(text(QStringLiteral("CUIT: ") + data.cuit->toString(), 9, false, kSecondary));
    pdf::Document document = reportDocument(title);
    useTitleRule(document, titleRuleHeader(title, lines), generatedLocal);
    // Adds to the document through a reference, so calls must follow the order of the page. The
    // gap before a heading is a parameter because the first section sits closer to the header than
    // the later ones.
    auto section = [&document](const QString& name, qreal before) {
        document.body.push_back(gap(before));
        document.body.push_back(text(name, 12, true));
        document.body.push_back(gap(8));
    };
    section(QStringLiteral("Resumen del mes"), 16);
    GridTable figures({{QStringLiteral("Indicador"), 1}, {QStringLiteral("Valor"), 1}});
    figures.addRow({cell(QStringLiteral("Cobrado en el mes")), amountCell(formatPesos(summary.collected))});
    figures.addRow({cell(QStringLiteral("Devengado en el mes")), amountCell(formatPesos(summary.accrued))});
    figures.addRow({cell(QStringLiteral("Saldo cartera al cierre")), amountCell(formatPesos(summary.totalDebt))});
    figures.addRow(
        {cell(QStringLiteral("Flujo neto (Cobrado − Devengado)")), amountCell(formatPesos(summary.netCashFlow()))});
    // This figure is a number of clients, not money, so it uses a plain cell and formatCount where
    // the rows above use peso amounts.
    figures.addRow({cell(QStringLiteral("Clientes con deuda al cierre")), cell(formatCount(summary.debtorsCount))});
    figures.appendTo(document.body);

    section(QStringLiteral("Top deudores al cierre del mes"), 20);
    if (summary.topDebtors.isEmpty()) {
        document.body.push_back(text(QStringLiteral("Sin deudores al cierre del mes."), 9, false, kMuted));
    } else {
        GridTable debtors({{QStringLiteral("#"), 0.4}, {QStringLiteral("Cliente"), 3}, {QStringLiteral("Saldo"), 1.5}});
        // Counts from zero for the banding and is printed plus one: the first debtor shows as 1 on
        // white, the second as 2 on the band colour. The order is that of the summary; nothing is
        // sorted here.
        int position = 0;
        for (const BalanceSnapshot& row : summary.topDebtors) {
            debtors.addRow(
                {cell(QString::number(position + 1)), cell(row.businessName), amountCell(formatPesos(row.balance))},
                           position % 2 == 0 ? QColor(Qt::white) : kBand);
            ++position;
        }
        debtors.appendTo(document.body);
    }

    section(QStringLiteral("Comparativa vs mes anterior"), 20);
    // The previous month stands left of the current one. The change comes from the summary, which
    // yields no value when there is no earlier figure to compare, and changeText then prints a
    // phrase in place of a percentage.
    GridTable comparison({{QStringLiteral("Concepto"), 1},
                          {QStringLiteral("Mes anterior"), 1},
                          {QStringLiteral("Este mes"), 1},
                          {QStringLiteral("Variación"), 1}});
    comparison.addRow({cell(QStringLiteral("Cobrado")), amountCell(formatPesos(summary.previousCollected)),
                       amountCell(formatPesos(summary.collected)), cell(changeText(summary.collectedDeltaPct()))});
    comparison.addRow({cell(QStringLiteral("Devengado")), amountCell(formatPesos(summary.previousAccrued)),
                       amountCell(formatPesos(summary.accrued)), cell(changeText(summary.accruedDeltaPct()))});
    comparison.appendTo(document.body);
    return pdfBytes(document);
}

QByteArray MonthlySummaryPdfExporter::render(const MonthlySummary& summary, const StudioSettings& settings) const
{
    return renderMonthlySummaryPdf(summary, settings, m_clock->nowLocal());
}

// Group report --------------------------------------------------------------------------------

QString groupAmountText(Money amount)
{
    const qint64 cents = amount.cents();
    // The magnitude is taken in unsigned arithmetic, which wraps by definition. Negating the
    // smallest qint64 directly would overflow, whereas this gives its correct size. For -150005 it
    // gives 150005.
    const quint64 magnitude = cents < 0 ? quint64(0) - quint64(cents) : quint64(cents);
    QString whole = QString::number(magnitude / 100);
    // Walks from the right, putting a point before each group of three digits. "1234567" becomes
    // "1234.567" at position 4 and "1.234.567" at position 1. The test i > 0 keeps "500" from
    // getting a leading point.
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, QLatin1Char('.'));
    // The sign is taken from the original cents, so -50 still reads "-0,50" although its whole
    // part is zero. The remainder is padded to two digits: -150005 ends as "-1.500,05".
    return (cents < 0 ? QStringLiteral("-") : QString()) + whole + QLatin1Char(',')
        + QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

QByteArray renderGroupReportPdf(const GroupReport& report, const StudioSettings& settings,
                                const QDateTime& generatedLocal)
{
    const QString title = QStringLiteral("Reporte por Grupo");
    pdf::Document document = reportDocument(title);
    std::vector<pdf::ElementPtr> first;
    // The name is read straight from the settings and not through FiscalHeaderBuilder, so the
    // header toggles play no part in this PDF.
    if (settings.hasName())
        first.push_back(text(settings.name, 10));
    // Appended after the optional name, so that the name stays on top when there is one. The line
    // under the title shows two days: the report's cut-off and the day the file was made.
    first.insert(first.end(), {gap(12), std::make_shared<pdf::Rule>(1, kSecondary, 16), gap(10), text(title, 18, true),
                               gap(4),
                               text(QStringLiteral("Al ") + cutOffDayText(report.asOf) + QStringLiteral(" · Generado el ")
                                        + generatedLocal.toString(QStringLiteral("dd/MM/yyyy")),
                                    10, false, kSecondary),
                               gap(14)});
    const pdf::ElementPtr firstHeader = std::make_shared<pdf::Column>(std::move(first));
    // Later pages get a shorter header, with the studio's name or, lacking one, the report title.
    const pdf::ElementPtr laterHeader = std::make_shared<pdf::Column>(std::vector<pdf::ElementPtr>{
        text(settings.hasName() ? settings.name : title, 10, true), std::make_shared<pdf::Rule>(0.5, kTitleRule, 16),
        gap(6)});
    // Both headers are built once and shared by the pages; the callback only picks one. The full
    // header belongs to page 1, as page numbers start there.
    document.header = [firstHeader, laterHeader](const pdf::PageContext& page) {
        return page.pageNumber == 1 ? firstHeader : laterHeader;
    };
    // Built per page because it needs the page number and the page count. The title is captured by
    // value, so the callback does not depend on this function's local variable.
    document.footer = [title](const pdf::PageContext& page) {
        return std::make_shared<pdf::Row>(std::vector<pdf::Row::Cell>{
            {text(title, 9, false, kFooterGroup)},
            {text(QStringLiteral("Página %1 de %2").arg(page.pageNumber).arg(page.pageCount), 9, false, kFooterGroup,
                  pdf::Text::Align::end)}});
    };
    // This return comes after the header and footer are set, so an empty report still has both,
    // but no grand total bar.
    if (report.isEmpty()) {
        document.body.push_back(
            text(QStringLiteral("No hay clientes para mostrar."), 12, false, kSecondary, pdf::Text::Align::center));
        return pdfBytes(document);
    }
    // Each line below is a separate grid row, not part of one table, so the columns line up only
    // because the rows share these weights. Rows must therefore have three cells.
    const std::vector<qreal> weights{3, 1.5, 1.5};
    const QColor childText{0x42, 0x42, 0x42};
    for (const GroupReportRow& group : report.groups) {
        document.body.push_back(gridRow(weights,
                                        {cell(group.principal.businessName(), false, true),
                                         colouredCell(QStringLiteral("(Principal)"), false, false, kSecondary),
                                         amountCell(formatPesos(group.ownBalance), true, true)},
                                        kGridHeader));
        // Child accounts are set apart by leading spaces in the name and a lighter text colour, on
        // a transparent background.
        for (const ChildRow& child : group.children) {
            document.body.push_back(gridRow(weights,
                                            {colouredCell(QStringLiteral("    ") + child.client.businessName(), false,
                                                          false, childText),
                                             colouredCell(QStringLiteral("Secundaria"), false, false, kMuted),
                                             amountCell(formatPesos(child.balance), true, false, childText)},
                                            std::nullopt));
        }
        // The total is taken from the group as it is, not added up from the rows above.
        document.body.push_back(gridRow(weights,
                                        {cell(QStringLiteral("Total grupo"), false, true), cell(QString()),
                                         amountCell(formatPesos(group.total), true, true)},
                                        kGroupTotal));
        document.body.push_back(gap(12));
    }
    // The heading row and its gap appear only when there are ungrouped accounts, so a report made
    // of groups alone goes straight to the grand total.
    if (report.hasUngrouped()) {
        document.body.push_back(gridRow(weights,
                                        {cell(QStringLiteral("Cuentas sin grupo"), false, true), cell(QString()),
                                         cell(QStringLiteral("Saldo"), true, true)},
                                        kSubtotal));
        for (const UngroupedRow& row : report.ungrouped) {
            document.body.push_back(gridRow(weights,
                                            {cell(row.client.businessName()),
                                             colouredCell(QStringLiteral("Sin grupo"), false, false, kMuted),
                                             amountCell(formatPesos(row.balance), true)},
                                            std::nullopt));
        }
        document.body.push_back(gap(12));
    }
    // The grand total is a padded box around a plain row, not a grid row, so it has no cell lines
    // and does not follow the column weights above.
    pdf::BoxStyle bar;
    bar.background = kGrandTotal;
    bar.padding = QMarginsF(8, 6, 8, 6);
    document.body.push_back(std::make_shared<pdf::Box>(
        std::make_shared<pdf::Row>(std::vector<pdf::Row::Cell>{
            {text(QStringLiteral("Total general"), 11, true)},
            {amountText(formatPesos(report.grandTotal), 11, true, QColor(0, 0, 0), pdf::Text::Align::end)}}),
        bar));
    return pdfBytes(document);
}

QString renderGroupReportCsv(const GroupReport& report)
{
    // Adds the line end to what csvRow returns, so that field formatting is left to csvRow for the
    // whole file.
    const auto line = [](const QStringList& fields) {
        QString row = csvRow(fields);
        row += QLatin1Char('\n');
        return row;
    };
    QString text = line({QStringLiteral("Reporte por Grupo"), QStringLiteral("Al ") + cutOffDayText(report.asOf)});
    text += QLatin1Char('\n');
    text += line({QStringLiteral("Tipo"), QStringLiteral("Nombre"), QStringLiteral("Saldo"), QStringLiteral("Total Grupo")});
    for (const GroupReportRow& group : report.groups) {
        // The guarded name is kept because it is written twice, on the opening line and on the
        // total line of the group.
        const QString principal = csvUserText(group.principal.businessName());
        // An account's own balance goes in the third field and group totals in the fourth, with
        // the other left empty. Adding up the "Saldo" column thus does not count a group's total
        // on top of its accounts.
        text += line({QStringLiteral("Principal"), principal, groupAmountText(group.ownBalance), QString()});
        for (const ChildRow& child : group.children)
            text += line({QStringLiteral("Secundaria"), csvUserText(child.client.businessName()),
                          groupAmountText(child.balance), QString()});
        text += line({QStringLiteral("Total grupo"), principal, QString(), groupAmountText(group.total)});
        text += QLatin1Char('\n');
    }
    if (report.hasUngrouped()) {
        text += line({QStringLiteral("Sin grupo"), QString(), QString(), QString()});
        for (const UngroupedRow& row : report.ungrouped)
            text += line({QStringLiteral("Sin grupo"), csvUserText(row.client.businessName()),
                          groupAmountText(row.balance), QString()});
        text += QLatin1Char('\n');
    }
    // Not tied to any group, so even an empty report yields the title, the column headings and
    // this line.
    text += line({QStringLiteral("Total general"), QString(), QString(), groupAmountText(report.grandTotal)});
    return text;
}

QByteArray GroupReportPdfExporter::render(const GroupReport& report, const StudioSettings& settings) const
{
    return renderGroupReportPdf(report, settings, m_clock->nowLocal());
}

QByteArray GroupReportCsvExporter::render(const GroupReport& report, const StudioSettings&) const
{
    return csvBytes(renderGroupReportCsv(report));
}

QByteArray GroupReportXlsxExporter::render(const GroupReport& report, const StudioSettings& settings) const
{
    XlsxWorkbook book(QStringLiteral("Por Grupo"));
    book.fiscalHeader(FiscalHeaderBuilder::build(settings, settings.headerToggles),
                      QStringLiteral("Reporte por Grupo — al ") + cutOffDayText(report.asOf));
    book.headerRow(8, {QStringLiteral("Tipo"), QStringLiteral("Nombre"), QStringLiteral("Saldo"),
                       QStringLiteral("Total Grupo")});
    // Points at the next row to write. Each block below advances it past its own rows and leaves
    // one blank row behind.
    int row = kFirstDataRow;
    for (const GroupReportRow& group : report.groups) {
        book.text(row, 0, QStringLiteral("Principal"), XlsxStyle::bold, kXlsxTableHeaderBg);
        book.text(row, 1, group.principal.businessName(), XlsxStyle::bold, kXlsxTableHeaderBg);
        book.money(row, 2, group.ownBalance, kXlsxTableHeaderBg);
        // The cell has no text but carries the background, so the coloured band spans the four
        // columns.
        book.text(row, 3, QString(), XlsxStyle::plain, kXlsxTableHeaderBg);
        ++row;
        for (const ChildRow& child : group.children) {
            book.text(row, 0, QStringLiteral("Secundaria"), XlsxStyle::plain, kXlsxAltRowBg);
            book.text(row, 1, QStringLiteral("    ") + child.client.businessName(), XlsxStyle::plain, kXlsxAltRowBg);
            book.money(row, 2, child.balance, kXlsxAltRowBg);
            book.text(row, 3, QString(), XlsxStyle::plain, kXlsxAltRowBg);
            ++row;
        }
        book.text(row, 0, QStringLiteral("Total grupo"), XlsxStyle::bold);
        book.text(row, 1, group.principal.businessName(), XlsxStyle::bold);
        book.text(row, 2, QString());
        book.money(row, 3, group.total, kXlsxTableHeaderBg);
        // One step passes the total row and the other leaves a blank row. A group with two
        // children starting at row 9 has its total on row 12, and the next group starts on row 14.
        row += 2;
    }
    if (report.hasUngrouped()) {
        // This block has its own heading row because its balances go in the fourth column, while
        // those of grouped accounts are in the third.
        book.text(row, 0, QStringLiteral("Sin grupo"), XlsxStyle::bold, kXlsxHeaderBg);
        book.text(row, 1, QStringLiteral("Cuentas sin grupo"), XlsxStyle::bold, kXlsxHeaderBg);
        book.text(row, 2, QString(), XlsxStyle::plain, kXlsxHeaderBg);
        book.text(row, 3, QStringLiteral("Saldo"), XlsxStyle::bold, kXlsxHeaderBg);
        ++row;
        // The banding has its own counter here: the sheet row depends on how many groups came
        // before, and the first ungrouped account should get the normal background in any case.
        int index = 0;
        for (const UngroupedRow& ungrouped : report.ungrouped) {
            const std::uint32_t background = alternating(index++);
            book.text(row, 0, QStringLiteral("Sin grupo"), XlsxStyle::plain, background);
            book.text(row, 1, ungrouped.client.businessName(), XlsxStyle::plain, background);
            book.text(row, 2, QString());
            book.money(row, 3, ungrouped.balance, background);
            ++row;
        }
        // Leaves a blank row before the grand total. Without ungrouped accounts, the step of two
        // after the last group has already left it.
        ++row;
    }
    book.text(row, 0, QStringLiteral("Total general"), XlsxStyle::bold);
    book.text(row, 1, QString());
    book.text(row, 2, QString());
    book.money(row, 3, report.grandTotal, kXlsxTableHeaderBg);
    return book.encode();
}

} // namespace tallyra
