#pragma once

#include "reports/domain/group_report.h"
#include "reports/presentation/pages/report_screen.h"
#include "reports/presentation/widgets/report_sections_table.h"

#include <QDateTime>

#include <optional>

class QStackedLayout;

namespace tallyra {

// The report part of "Reporte por grupo": every account group (the principal, its linked
// accounts and "Total grupo"), the principals without linked accounts under "Cuentas sin grupo",
// and "Total general"; built once, dated by the opening instant (which limits no balance), and
// exported as PDF, CSV or XLSX.
// Children: "groupTable" (a ReportSectionsTable: headings for the groups and "Cuentas sin grupo",
// items for the accounts, totals for "Total grupo" and "Total general").
class GroupReportScreen final : public ReportScreen {
    Q_OBJECT
public:
    explicit GroupReportScreen(ReportScreensDeps deps, QWidget* parent = nullptr);

    const QDateTime& asOf() const { return m_asOf; }
    const std::optional<GroupReport>& report() const { return m_report; }

protected:
    ExportWork exportWork(ReportFormat format) override;

private:
    QCoro::Task<void> load();
    QWidget* buildTable(QList<ReportSectionRow> lines);

    QDateTime m_asOf;
    std::optional<GroupReport> m_report;
};

// "/reports/group-report": the report while account groups are switched on; while the switch is
// still loading only a spinner, and when it is off (or failed) a spinner and then "/reports".
// Children: "groupSwitchSpinner", "GroupReportScreen".
class GroupReportPage final : public QWidget {
    Q_OBJECT
public:
    explicit GroupReportPage(ReportScreensDeps deps, QWidget* parent = nullptr);

    GroupReportScreen* screen() const { return m_screen; }
    bool showsReport() const;

private:
    void followSwitch();

    ReportScreensDeps m_deps;
    QStackedLayout* m_stack;
    GroupReportScreen* m_screen;
    bool m_leaving = false;
};

} // namespace tallyra
