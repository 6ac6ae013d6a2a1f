#pragma once

#include "reports/domain/client_statement.h"
#include "reports/domain/report_results.h"
#include "reports/export/fiscal_header.h"
#include "reports/export/report_exporter.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace tallyra {

// The colours (RGB) and the number format of every workbook.
inline constexpr std::uint32_t kXlsxRowBg = 0xFFFFFF;
inline constexpr std::uint32_t kXlsxAltRowBg = 0xFAFAFA;
inline constexpr std::uint32_t kXlsxTableHeaderBg = 0xE0E0E0;
inline constexpr std::uint32_t kXlsxHeaderBg = 0xF5F5F5;
inline constexpr std::uint32_t kXlsxColorDebt = 0xC62828;
inline constexpr const char* kXlsxMoneyFormat = "#,##0.00";

// plain: the background only; bold: bold text; money: the money format, aligned right.
enum class XlsxStyle { plain, bold, money };
using XlsxBackground = std::optional<std::uint32_t>;

// A one-sheet workbook built in memory. Rows and columns count from 0.
class XlsxWorkbook {
public:
    explicit XlsxWorkbook(const QString& sheetName);
    ~XlsxWorkbook();
    XlsxWorkbook(const XlsxWorkbook&) = delete;
    XlsxWorkbook& operator=(const XlsxWorkbook&) = delete;

    // A text cell; without a style it has no format at all.
    void text(int row, int column, const QString& value, std::optional<XlsxStyle> style = std::nullopt,
              XlsxBackground background = std::nullopt);
    // A number cell of cents / 100 in the money style.
    void money(int row, int column, Money amount, XlsxBackground background = std::nullopt);
    // The studio block in column 0, rows 0 to 6 (title, then each present line, then shaded
    // empty rows); gives 7. `nameOnly` writes the name and no other studio line.
    int fiscalHeader(const FiscalHeaderData& data, const QString& title, bool nameOnly = false);
    // Bold labels on the table-header background, from column 0.
    void headerRow(int row, const QStringList& labels);

    // The file's bytes. Throws StateError when encoding gives nothing.
    QByteArray encode();

private:
    lxw_format* format(std::optional<XlsxStyle> style, XlsxBackground background);

    QString m_file;
    lxw_workbook* m_workbook = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    std::map<std::pair<int, std::int64_t>, lxw_format*> m_formats;
};

class MonthlyXlsxExporter final : public RenderingExporter<MonthlyReport> {
public:
    // "Cobrado por mes" / "Cobrado", "Devengado por mes" / "Devengado".
    MonthlyXlsxExporter(QString title, ReportBreakdown breakdown, QString amountLabel)
        : m_title(std::move(title)), m_breakdown(breakdown), m_amountLabel(std::move(amountLabel))
    {
    }
    QByteArray render(const MonthlyReport& report, const StudioSettings& settings) const override;

private:
    QString m_title;
    ReportBreakdown m_breakdown;
    QString m_amountLabel;
};

class BalanceXlsxExporter final : public RenderingExporter<BalanceReport> {
public:
    QByteArray render(const BalanceReport& report, const StudioSettings& settings) const override;
};

class TopDebtorsXlsxExporter final : public RenderingExporter<BalanceReport> {
public:
    explicit TopDebtorsXlsxExporter(int n) : m_n(n) {}
    QByteArray render(const BalanceReport& report, const StudioSettings& settings) const override;

private:
    int m_n;
};

class ClientStatementXlsxExporter final : public RenderingExporter<ClientStatement> {
public:
    QByteArray render(const ClientStatement& statement, const StudioSettings& settings) const override;
};

// The sheet name of a monthly workbook: the title without what is not an ASCII letter, digit,
// "_" or blank, trimmed.
QString monthlySheetName(const QString& title);

} // namespace tallyra
