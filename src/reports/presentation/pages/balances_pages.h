#pragma once

#include "reports/domain/report_filters.h"
#include "reports/domain/report_results.h"
#include "reports/presentation/pages/report_page_shell.h"

class QComboBox;

namespace tallyra {

class ReportFilterBar;

// The top-debtors counts offered, in this order.
inline constexpr int kTopDebtorsChoices[] = {5, 10, 20, 30, 50};

// The balances preview's rows: client, CUIT ("-" without one), categoría, status, balance.
QList<QStringList> balanceRows(const BalanceReport& report);
// The top-debtors preview's rows: position from 1, client, CUIT, categoría, debt.
QList<QStringList> topDebtorRows(const BalanceReport& report, int n);

// "/reports/balances" ("Saldos por cliente"): every client's balance now, narrowed by the filter
// bar with the debtor and creditor chips; exported as "reporte-saldos_<date>".
// Children: the shell's, the filter bar, "reportPreviewTable" or "reportEmptyState".
class BalancesPage final : public ReportPageShell {
    Q_OBJECT
public:
    explicit BalancesPage(ReportScreensDeps deps, QWidget* parent = nullptr);
    const ReportFilters& filters() const { return m_filters; }
    // What the filter bar hands over: stored, then loaded.
    void setFilters(ReportFilters filters);
    ReportFilterBar* filterBar() const { return m_bar; }
    // The loaded report; none until one is.
    const BalanceReport* report() const { return m_loaded ? &m_loaded->report : nullptr; }

    // A report with its preview's rows, formatted off the UI thread (thousands of clients).
    struct Formatted {
        BalanceReport report;
        QList<QStringList> rows;
    };

protected:
    QWidget* buildDataBody(QWidget* parent) override;
    ExportWrite exportWrite(ReportFormat format) override;

private:
    void load();

    ReportFilters m_filters;
    std::optional<Formatted> m_loaded;
    ReportFilterBar* m_bar;
};

// "/reports/top-debtors" ("Top deudores"): the N clients that owe the most now; a new N re-slices
// the loaded report. Exported as "top-<N>-deudores_<date>"; its snack bar offers no "Ver".
// Children: the shell's, "topNSelector", "reportPreviewTable" or "reportEmptyState".
class TopDebtorsPage final : public ReportPageShell {
    Q_OBJECT
public:
    explicit TopDebtorsPage(ReportScreensDeps deps, QWidget* parent = nullptr);
    int topN() const { return m_topN; }
    void setTopN(int n);
    QComboBox* topNSelector() const { return m_selector; }
    const std::optional<BalanceReport>& report() const { return m_report; }

protected:
    QWidget* buildDataBody(QWidget* parent) override;
    ExportWrite exportWrite(ReportFormat format) override;
    bool exportOffersView() const override { return false; }

private:
    int m_topN = 10;
    std::optional<BalanceReport> m_report;
    QComboBox* m_selector;
};

} // namespace tallyra
