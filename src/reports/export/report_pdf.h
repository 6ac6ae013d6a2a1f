#pragma once

#include "platform/clock.h"
#include "reports/domain/report_filters.h"
#include "reports/domain/report_results.h"
#include "reports/export/fiscal_header.h"
#include "reports/export/report_exporter.h"
#include "settings/domain/studio_settings.h"
#include "shared/pdf/pdf_document.h"

#include <memory>

namespace tallyra {

// What every report PDF shares: A4, margins 40/40/40/50, the colours and text sizes below, the
// two header styles and their footers, the report table and the total card.
namespace reportpdf {

inline const QColor kSecondary{0x61, 0x61, 0x61};
inline const QColor kMuted{0x75, 0x75, 0x75};
inline const QColor kBand{0xF5, 0xF5, 0xF5};
inline const QColor kCard{0xEE, 0xEE, 0xEE};
inline const QColor kLine{0xE0, 0xE0, 0xE0};
inline const QColor kHeaderText{0x42, 0x42, 0x42};
inline const QColor kDebt{0xD3, 0x2F, 0x2F};
inline const QColor kAmount{0x21, 0x21, 0x21};
inline const QColor kOpening{0xFA, 0xFA, 0xFA};
inline const QColor kTitleRule{0xBD, 0xBD, 0xBD};
inline const QColor kGridHeader{0xCF, 0xD8, 0xDC};

pdf::ElementPtr text(const QString& content, qreal size, bool bold = false, QColor color = QColor(0, 0, 0),
                     pdf::Text::Align align = pdf::Text::Align::start);
pdf::ElementPtr gap(qreal height);
// A 9-point table cell, padded 6 across and 4 up and down.
pdf::ElementPtr cell(const QString& content, bool alignRight = false, bool bold = false,
                     std::optional<QColor> color = std::nullopt);
// The same for an amount, which is never broken across lines: in a column too narrow for it, it
// is drawn smaller on its one line.
pdf::ElementPtr amountCell(const QString& amount, bool alignRight = false, bool bold = false,
                           std::optional<QColor> color = std::nullopt);
// A text that stays on its one line, smaller where it does not fit (an amount outside a table).
pdf::ElementPtr amountText(const QString& amount, qreal size, bool bold = false, QColor color = QColor(0, 0, 0),
                           pdf::Text::Align align = pdf::Text::Align::start);

struct Column {
    QString header;
    qreal weight = 1;
    bool alignRight = false;
    qreal fixedWidth = 0;
    // Its cells hold amounts: in the plain rows of a grid table they stay on one line.
    bool amounts = false;
};

// The report table: a header row on #F5F5F5 (9-point bold #424242), rows separated by 0.5-point
// #E0E0E0 lines. Each row is its own block, so the table breaks across pages, and a page that
// continues it repeats the header row.
class ReportTable {
public:
    explicit ReportTable(std::vector<Column> columns);
    // Cells in column order; a background colours the whole row.
    void addRow(std::vector<pdf::ElementPtr> cells, std::optional<QColor> background = std::nullopt);
    void appendTo(std::vector<pdf::ElementPtr>& body) const;

private:
    pdf::ElementPtr rowOf(std::vector<pdf::ElementPtr> cells) const;
    std::vector<Column> m_columns;
    pdf::ElementPtr m_header;
    std::vector<pdf::ElementPtr> m_rows;
};

// A table with 0.5-point #E0E0E0 lines on every side of every cell and its header on #CFD8DC
// (the title-rule reports). Weights of 0 share the width equally.
class GridTable {
public:
    GridTable(std::vector<Column> columns);
    void addRow(std::vector<pdf::ElementPtr> cells, std::optional<QColor> background = std::nullopt);
    // A row of plain cells (as cell() makes them, aligned as their columns), without a fill: the
    // same drawing at a fraction of the memory, for tables of many thousands of rows.
    void addTexts(std::vector<QString> texts);
    void appendTo(std::vector<pdf::ElementPtr>& body) const;

private:
    pdf::ElementPtr rowOf(const std::vector<pdf::ElementPtr>& cells, std::optional<QColor> background) const;
    std::vector<Column> m_columns;
    pdf::ElementPtr m_header;
    std::shared_ptr<pdf::TextGridRow::Table> m_plainRows;
    std::vector<pdf::ElementPtr> m_rows;
};

// A card on #EEEEEE with rounded corners: one text at the start, one at the end.
pdf::ElementPtr totalCard(pdf::ElementPtr left, pdf::ElementPtr right);

// The first page's studio header: the studio (and its logo when one is set and readable), a
// rule, the title, the subtitle lines and the "Generado el" line.
pdf::ElementPtr studioHeader(const StudioSettings& settings, const QString& title,
                             const std::vector<pdf::ElementPtr>& subtitles, const QDateTime& generatedLocal);
// "Generado el dd/MM/yyyy HH:mm" at 9 point #757575.
pdf::ElementPtr generatedLine(const QDateTime& generatedLocal);
// Later pages: the studio's name at the start and the report's short title at the end.
pdf::ElementPtr runningHeader(const StudioSettings& settings, const QString& shortTitle);
// The studio's logo scaled to 40 points high; none without one, or when it cannot be read
// (logged: the PDF is still written).
pdf::ElementPtr studioLogo(const StudioSettings& settings);

// The title-rule header: the title at 16 point bold, the given studio lines, 8 points of
// space and a 0.5-point #BDBDBD rule.
pdf::ElementPtr titleRuleHeader(const QString& title, const std::vector<pdf::ElementPtr>& studioLines);
// "Generado el dd/MM/yyyy HH:mm · Pág. n/m" at 8 point #757575, at the end of the line.
pdf::ElementPtr titleRuleFooter(const QDateTime& generatedLocal, const pdf::PageContext& page);

// A document with the page and margins of every report PDF.
pdf::Document reportDocument(const QString& title);
// The document's bytes.
QByteArray pdfBytes(const pdf::Document& document, const pdf::ProgressCallback& progress = {});

// "marzo 2025".
QString monthText(const ReportMonth& month);

} // namespace reportpdf

// The collections or accruals PDF.
QByteArray renderReportPdf(const ReportFilters& filters, ReportKind kind, const MonthlyReport& report,
                           const StudioSettings& settings, const QDateTime& generatedLocal);

class MonthlyReportPdfExporter final : public RenderingExporter<MonthlyReport> {
public:
    MonthlyReportPdfExporter(ReportKind kind, ReportFilters filters,
                             std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>())
        : m_kind(kind), m_filters(std::move(filters)), m_clock(std::move(clock))
    {
    }
    QByteArray render(const MonthlyReport& report, const StudioSettings& settings) const override;

private:
    ReportKind m_kind;
    ReportFilters m_filters;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace tallyra
