/*
 * Lays out the change history as a PDF grid and as CSV text, both with the same four columns taken
 * from each event. The render functions build the whole content in memory, in the order of the
 * report's events, and the exporter classes adapt them to the common exporter interface. Neither
 * format uses the studio settings.
 */
#include "reports/export/audit_trail_files.h"

#include "reports/export/csv_writing.h"
#include "reports/export/report_pdf.h"

#include <algorithm>

namespace tallyra {

namespace {

// Events are shown in the machine's local time zone, so the same event can read differently on
// another machine. The caller picks the pattern: the PDF uses a two-digit year to save width, the
// CSV four digits.
QString eventTime(const ChangeEvent& event, const QString& pattern)
{
    return toDateTime(event.ts()).toLocalTime().toString(pattern);
}

// Quotes without looking at the content, unlike csvEscape, and doubles the inner quotes: a "b" c
// becomes "a ""b"" c".
QString quoted(const QString& field)
{
    QString text = field;
    text.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

pdf::ElementPtr gridCell(const QString& content, bool bold, std::optional<QColor> background = std::nullopt)
{
    auto text = std::make_shared<pdf::Text>(content, pdf::TextStyle{8, bold, QColor(0, 0, 0)}, pdf::Text::Align::start,
                                            QMarginsF(4, 3, 4, 3));
    // The border is drawn per cell, so the grid is made of the cells' own boxes; a cell without a
    // background keeps the style's default.
    pdf::BoxStyle style = pdf::BoxStyle::lines(QColor(0, 0, 0), 0.5, true);
    if (background)
        style.background = *background;
    return std::make_shared<pdf::Box>(std::move(text), style);
}

} // namespace

QByteArray renderAuditTrailPdf(const AuditTrailReport& report)
{
    const QString fromDay = report.firstDay.toString(QStringLiteral("dd/MM/yyyy"));
    const QString toDay = report.lastDay.toString(QStringLiteral("dd/MM/yyyy"));
    const QString title = QStringLiteral("Historial de cambios - ") + fromDay + QStringLiteral(" a ") + toDay;
    pdf::Document document = reportpdf::reportDocument(title);
    document.body.push_back(reportpdf::text(title, 16, true));
    document.body.push_back(reportpdf::gap(16));

    const QStringList headings = {QStringLiteral("Fecha"), QStringLiteral("Tipo"), QStringLiteral("Entidad"),
                                  QStringLiteral("Descripción")};
    // All the texts are collected before anything is laid out, because the column weights depend
    // on the longest text of every row.
    std::vector<QStringList> rows;
    rows.reserve(report.events.size());
    for (const ChangeEvent& event : report.events)
        rows.push_back({eventTime(event, QStringLiteral("dd/MM/yy HH:mm")), labelOf(event.eventType()),
                        labelOf(event.entityType()), event.humanDescription()});
    // The columns share the width by the length of their longest text (a description counts as
    // at most 60 characters, so the date and the labels keep to one line; it wraps in its share).
    std::vector<qreal> weights;
    // The heading counts as a text too, so a column has a weight even with no events. Dates such
    // as "05/03/24 14:30" have 14 characters and weigh 16; a description of 200 characters is cut
    // to 60.
    for (qsizetype c = 0; c < headings.size(); ++c) {
        qsizetype longest = headings[c].size();
        for (const QStringList& row : rows)
            longest = std::max(longest, row[c].size());
        weights.push_back(qreal(std::clamp<qsizetype>(longest + 2, 6, 60)));
    }
    // The heading and the event rows go through the same weights, which keeps their columns
    // aligned. The weights must be complete before the first call, as they are captured by
    // reference.
    auto rowOf = [&weights](const QStringList& cells, bool header) {
        std::vector<pdf::Row::Cell> row;
        for (qsizetype c = 0; c < cells.size(); ++c)
            row.push_back({gridCell(cells[c], header, header ? std::optional<QColor>(reportpdf::kGridHeader)
                                                             : std::nullopt),
                           weights[std::size_t(c)]});
        return std::make_shared<pdf::Row>(std::move(row));
    };
    // The heading row is added once, ahead of the events; a report without events gives the title
    // and this row alone.
    document.body.push_back(rowOf(headings, true));
    for (const QStringList& row : rows)
        document.body.push_back(rowOf(row, false));
    return reportpdf::pdfBytes(document);
}

QString renderAuditTrailCsv(const AuditTrailReport& report)
{
    QString text = QStringLiteral("Fecha,Tipo evento,Entidad,Descripción\n");
    for (const ChangeEvent& event : report.events) {
        // The order must match the heading line above. Only the description goes through
        // csvUserText, and it does so before quoting, so the added apostrophe lands inside the
        // quotes: =1+1 becomes "'=1+1".
        const QStringList fields = {eventTime(event, QStringLiteral("dd/MM/yyyy HH:mm")), labelOf(event.eventType()),
                                    labelOf(event.entityType()), csvUserText(event.humanDescription())};
        QStringList quotedFields;
        for (const QString& field : fields)
            quotedFields << quoted(field);
        text += quotedFields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return text;
}

QByteArray AuditTrailPdfExporter::render(const AuditTrailReport& report, const StudioSettings&) const
{
    return renderAuditTrailPdf(report);
}

QByteArray AuditTrailCsvExporter::render(const AuditTrailReport& report, const StudioSettings&) const
{
    // csvBytes adds the byte-order mark here; the text from renderAuditTrailCsv has none.
    return csvBytes(renderAuditTrailCsv(report));
}

} // namespace tallyra
