/*
 * Renders two PDFs from computed results: a client's account statement and a list of client
 * balances, which can be limited to the top debtors. Both take the same path: a document with
 * studio headers, then either a short message when there are no rows, or a total card followed by
 * one table. The table is filled first and appended to the body last, because the body receives
 * only the rows present at that moment. The exporters add the current time from their clock and,
 * for balances, their stored limit.
 */
#include "reports/export/statement_pdfs.h"

#include "reports/export/csv_writing.h"
#include "settings/pdf/pdf_blocks.h"
#include "shared/domain/date_functions.h"
#include "shared/domain/number_text.h"

namespace tallyra {

using namespace reportpdf;

namespace {

// The callback captures both elements by value, so they stay alive after this function returns.
// Page 1 gets the full header and the others the short one.
void useStudioHeaders(pdf::Document& document, pdf::ElementPtr first, pdf::ElementPtr later)
{
    document.header = [first, later](const pdf::PageContext& page) { return page.pageNumber == 1 ? first : later; };
    document.footer = pdfFooter;
}

pdf::ElementPtr emptyMessage(const QString& message)
{
    return text(message, 12, false, kSecondary, pdf::Text::Align::center);
}

} // namespace

QByteArray renderClientStatementPdfFromStatement(const ClientStatement& statement, const StudioSettings& settings,
                                                 const QDateTime& generatedLocal)
{
    const QString title = QStringLiteral("Extracto de cuenta corriente");
    pdf::Document document = reportDocument(title);
    useStudioHeaders(document,
                     studioHeader(settings, title,
                                  {gap(6), text(QStringLiteral("Cliente: ") + statement.clientName, 12, true)},
                                  generatedLocal),
                     runningHeader(settings, QStringLiteral("Extracto - ") + statement.clientName));
    const QList<StatementFileLine> lines = statementFileLines(statement);
    if (lines.isEmpty()) {
        document.body.push_back(emptyMessage(QStringLiteral("Este cliente no tiene movimientos registrados.")));
        return pdfBytes(document);
    }
    const Money closing = statement.closingBalance;
    // A positive balance is owed by the client: 1500 gives "Saldo deudor" in red, -1500 gives
    // "Saldo a favor" and 0 gives "Sin saldo pendiente", the last two in the usual amount colour.
    const QString cardLabel = closing > Money(0) ? QStringLiteral("Saldo deudor")
        : closing < Money(0)                     ? QStringLiteral("Saldo a favor")
                                                 : QStringLiteral("Sin saldo pendiente");
    document.body.push_back(totalCard(text(cardLabel, 13, true),
                                      amountText(formatPesos(closing), 16, true, closing > Money(0) ? kDebt : kAmount,
                                                 pdf::Text::Align::end)));
    document.body.push_back(gap(14));
    ReportTable table({{QStringLiteral("Fecha"), 1.45},
                       {QStringLiteral("Tipo"), 1.2},
                       {QStringLiteral("Descripción"), 3.25},
                       {QStringLiteral("Débito"), 1.3, true},
                       {QStringLiteral("Crédito"), 1.3, true},
                       {QStringLiteral("Saldo"), 1.4, true}});
    // A zero opening balance gets no row. Otherwise all six cells are given, blank ones included,
    // because cells are matched to columns by position and the amount has to land under "Saldo".
    if (statement.openingBalance != Money(0)) {
        table.addRow({cell(QString()), cell(QString()),
                      cell(openingBalanceLabel(statement), false, true),
                      cell(QString()), cell(QString()), amountCell(formatPesos(statement.openingBalance), true, true)},
                     kOpening);
    }
    for (const StatementFileLine& listed : lines) {
        const LedgerEntry& entry = listed.line->entry;
        // The sign picks the column: 200 is shown under "Débito", -200 is shown as 200 under
        // "Crédito", and 0 leaves both blank. The balance is taken from the line and not summed
        // here.
        table.addRow({cell(formatDateForExport(entry.occurredAt)), cell(labelOf(entry.type)), cell(entry.description),
                      amountCell(entry.amount > Money(0) ? formatPesos(entry.amount) : QString(), true),
                      amountCell(entry.amount < Money(0) ? formatPesos(-entry.amount) : QString(), true),
                      amountCell(formatPesos(listed.balance), true, true)});
    }
    table.appendTo(document.body);
    return pdfBytes(document);
}

QByteArray ClientStatementPdfExporter::render(const ClientStatement& statement, const StudioSettings& settings) const
{
    return renderClientStatementPdfFromStatement(statement, settings, m_clock->nowLocal());
}

// With topN the list becomes a ranking: the title, the source of the rows and the empty message
// change, and a "#" column is added. Without it the report's rows are listed in their own order.
QByteArray renderBalancesPdf(const BalanceReport& report, const StudioSettings& settings, std::optional<int> topN,
                             const QDateTime& generatedLocal)
{
    const QString title = topN ? QStringLiteral("Top %1 Deudores").arg(*topN) : QString(QStringLiteral("Reporte de Saldos"));
    pdf::Document document = reportDocument(title);
    useStudioHeaders(document,
                     studioHeader(settings, title,
                                  {gap(4), text(QStringLiteral("Al ") + cutOffDayText(report.asOf), 11)}, generatedLocal),
                     runningHeader(settings, title));
    const QList<BalanceSnapshot> rows = topN ? report.topDebtors(*topN) : report.rows;
    if (rows.isEmpty()) {
        document.body.push_back(emptyMessage(topN ? QStringLiteral("No hay clientes con deuda al cierre.")
                                                  : QStringLiteral("No hay clientes para mostrar.")));
        return pdfBytes(document);
    }
    // The card's figures come from the whole report and not from `rows`: a top 10 out of 35
    // debtors still says 35 and gives the report's total debt.
    document.body.push_back(totalCard(
        text(formatCount(report.debtorsCount()) + QStringLiteral(" clientes con deuda"), 11, true),
        amountText(QStringLiteral("Total cartera: ") + formatPesos(report.totalDebt()), 13, true, QColor(0, 0, 0),
                   pdf::Text::Align::end)));
    document.body.push_back(gap(14));
    std::vector<Column> columns;
    // This column and the extra cell in the loop below depend on the same test. If only one were
    // present, every value would sit one column off.
    if (topN)
        columns.push_back({QStringLiteral("#"), 0, false, 24});
    columns.insert(columns.end(), {{QStringLiteral("Cliente"), 3},
                                   {QStringLiteral("CUIT"), 2},
                                   {QStringLiteral("Categoría"), 2},
                                   {QStringLiteral("Estado"), 1.4},
                                   {QStringLiteral("Saldo"), 1.6, true}});
    ReportTable table(columns);
    int position = 0;
    for (const BalanceSnapshot& row : rows) {
        std::vector<pdf::ElementPtr> cells;
        // The increment comes before the use, so positions start at 1. They follow row order
        // alone, and two equal balances get different numbers.
        if (topN)
            cells.push_back(cell(QString::number(++position)));
        cells.push_back(cell(row.businessName));
        cells.push_back(cell(row.cuit ? row.cuit->toString() : QString()));
        cells.push_back(cell(row.categoriaNombre));
        cells.push_back(cell(labelOf(row.status)));
        // isDebtor() decides both the bold type and the red, so the two marks appear together.
        cells.push_back(amountCell(formatPesos(row.balance), true, row.isDebtor(), row.isDebtor() ? kDebt : kAmount));
        table.addRow(std::move(cells));
    }
    table.appendTo(document.body);
    return pdfBytes(document);
}

QByteArray BalanceReportPdfExporter::render(const BalanceReport& report, const StudioSettings& settings) const
{
    // One exporter serves both reports: m_topN is passed on as it is, and an empty one gives the
    // full list.
    return renderBalancesPdf(report, settings, m_topN, m_clock->nowLocal());
}

} // namespace tallyra
